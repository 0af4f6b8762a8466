/*
 * Sets up a second-generation axis by giving the shared base class its generation profile, then
 * running the build steps in the constructor.
 */
#include "drivemodel/servo_drive_v2.h"

#include "drivemodel/generation_profiles.h"

using namespace drivemodel;

std::unique_ptr<CServoDriveV2> CServoDriveV2::create(int commHandle, int driveIndex,
                                                     Uint32 productCode, float firmwareVersion,
                                                     Uint32 axisCount, Uint32 axisIndex,
                                                     SdoErrorCallbackFn errorCallback)
{
    // The constructor is private and only the base class is a friend, so std::make_unique could
    // not be used here.
    return createFor<CServoDriveV2>(commHandle, driveIndex, productCode, firmwareVersion, axisCount,
                                    axisIndex, errorCallback);
}

CServoDriveV2::CServoDriveV2(int commHandle, int driveIndex, Uint32 productCode,
                             float firmwareVersion, Uint32 axisCount, Uint32 axisIndex,
                             SdoErrorCallbackFn errorCallback)
    : CServoDriveCommon(kSecondGenerationProfile, commHandle, driveIndex, productCode,
                        firmwareVersion, axisCount, axisIndex, errorCallback)
{
    // Runs in the body because the base must already hold the profile and axis.
    buildMasterFromTables();
    finishObjectTable();
    finishConstruction();
}

CServoDriveV2::~CServoDriveV2() = default;

// Neither reads nor writes the drive, so it cannot return ReadFailed or WriteFailed.
RescaleResult CServoDriveV2::RescaleUnits() { return RescaleResult::NotApplicable; }
