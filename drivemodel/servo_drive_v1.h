#pragma once
// The drive object of a first-generation drive (one axis), with the rescaling of its stored
// parameters after a change of user units.

#include "drivemodel/servo_drive_common.h"
#include "drivemodel/unit_rescaling.h"

#include <array>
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
    // written, so a failed read leaves the drive untouched. A quantity whose unit cannot be used
    // (old unit never read, unknown dimension, no encoder increments, no finite factor) keeps its
    // values; the others are converted. A failed write is reported by the write and the pass goes
    // on. The result: ReadFailed, else the first refusal, else WriteFailed, else Done; each
    // quantity's own outcome is in m_quantityResults.
    drivemodel::RescaleResult RescaleUnits() override;
    drivemodel::RescaleReport LastRescaleReport() const override;

    // The current compensation positions (0x4621:2 and :4), used by the unit rescaling.
    bool ReadCurrentCompensationPosition1(Int32* value, int delayMs);
    bool ReadCurrentCompensationPosition2(Int32* value, int delayMs);
    bool WriteCurrentCompensationPosition1(Int32 value);
    bool WriteCurrentCompensationPosition2(Int32 value);

    // Outcome of the last rescaling for position, velocity and acceleration.
    std::array<drivemodel::RescaleResult, 3> m_quantityResults{};
    // The values of the last rescaling whose converted value could not be written.
    std::vector<std::string> m_unwritten;

    // Scales of the old units and factors of the last rescaling; 0 until computed. A quantity
    // whose unit could not be used keeps the values of the call before.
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

    // Decides which quantities can be converted and computes their factors; false when a read
    // the factors need failed (reported by the read).
    bool computeUnitFactors();
    bool usable(drivemodel::units::Quantity quantity) const;
    void refuse(drivemodel::units::Quantity quantity, drivemodel::RescaleResult why);
    // Reads one value of a usable quantity and plans its converted write; false when the read
    // failed (reported by the read).
    bool takeValue(const ScaledValue& value, Uint16 entry, std::vector<PlannedWrite>& plan);
    bool readParameters(std::vector<PlannedWrite>& plan);
    bool readMotionTable(std::vector<PlannedWrite>& plan);
    // "0x6081:0 Profile Velocity": the object a planned write addresses, for the report.
    std::string unwrittenName(const PlannedWrite& write);
};
