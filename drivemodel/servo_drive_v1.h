#pragma once
// The drive object of a first-generation drive (one axis), with the rescaling of its stored
// parameters after a change of user units.

#include "drivemodel/servo_drive_common.h"

#include <memory>
#include <string>
#include <vector>

class CServoDriveV1 : public CServoDriveCommon {
public:
    // Builds the drive object; null when the device has no such axis (axisIndex at or above
    // axisCount).
    static std::unique_ptr<CServoDriveV1> create(int commHandle, int driveIndex, Uint32 productCode,
                                                 float firmwareVersion, Uint32 axisCount,
                                                 Uint32 axisIndex,
                                                 SdoErrorCallbackFn errorCallback);
    ~CServoDriveV1() override;

    // Converts every position, velocity and acceleration parameter and the motion table from the
    // old units to the new ones recorded in m_units. Every value is read before anything is
    // written; a failed read, unusable units or factors stop it before any write, a failed write
    // stops it there. A stop is reported once through the error callback.
    drivemodel::RescaleResult RescaleUnits() override;

    // The current compensation positions (0x4621:2 and :4), used by the unit rescaling.
    bool ReadCurrentCompensationPosition1(Int32* value, int delayMs);
    bool ReadCurrentCompensationPosition2(Int32* value, int delayMs);
    bool WriteCurrentCompensationPosition1(Int32 value);
    bool WriteCurrentCompensationPosition2(Int32 value);

    // Scales of the old units and factors of the last rescaling; 0 until computed.
    double m_oldPositionScale = 0.0;
    double m_oldVelocityScale = 0.0;
    double m_oldAccelerationScale = 0.0;
    double m_positionFactor = 0.0;
    double m_velocityFactor = 0.0;
    double m_accelerationFactor = 0.0;

    // One value the rescaling converts: the object as addressed and how it is read and written.
    struct ScaledValue;

private:
    friend class CServoDriveCommon; // createFor
    CServoDriveV1(int commHandle, int driveIndex, Uint32 productCode, float firmwareVersion,
                  Uint32 axisCount, Uint32 axisIndex, SdoErrorCallbackFn errorCallback);

    struct PlannedWrite;

    drivemodel::RescaleResult computeUnitFactors();
    // Reads one value and plans its converted write; a failed read is reported.
    bool takeValue(const ScaledValue& value, Uint16 entry, std::vector<PlannedWrite>& plan);
    bool readParameters(std::vector<PlannedWrite>& plan);
    bool readMotionTable(std::vector<PlannedWrite>& plan);
    // Reports a failed read of a typed operation's object (motion objects: of an entry).
    drivemodel::RescaleResult readStopped(drivemodel::DriveObject object, Uint16 entry);
    drivemodel::RescaleResult stop(drivemodel::RescaleResult result, Uint16 index, Uint8 subIndex,
                                   const std::string& text);
};
