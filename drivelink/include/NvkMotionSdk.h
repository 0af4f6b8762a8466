/*
 * NvkMotionSdk: CANopen servo-drive communication library.
 *
 * Three families of plain C functions:
 *   nvkc_  open, list and close connections (CAN adapter, serial line, TCP);
 *   nvks_  act on one drive of a connection, addressed by its position in the connection's
 *          node table (drive number), and typed access to any object;
 *   nvkm_  act on several drives at once, addressed by node id.
 *
 * Every function but nvkc_GetAbortCodeMessage returns an int: 0 or more for success (a handle
 * or a count where the function says so), otherwise one of the NVK_ERR_ codes below. Buffers
 * belong to the caller; the only text the library hands out is the static abort-code text.
 * Set the abort-code variable to 0 before each call that takes one.
 */
#ifndef NVK_MOTION_SDK_H
#define NVK_MOTION_SDK_H

#include <stdint.h>

#if defined(NVK_MOTION_SDK_BUILD)
#define NVK_API __attribute__((visibility("default")))
#else
#define NVK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define NVK_OK 0
#define NVK_ERR_NO_CONNECTION (-1)    /* no connection at the handle, bad list position or kind */
#define NVK_ERR_TABLE_FULL (-2)       /* all 32 connection slots are in use */
#define NVK_ERR_STREAM (-3)           /* stream command failed or refused; nvks_GetId: bad drive */
#define NVK_ERR_TRANSFER (-5)         /* transfer failed without an abort code */
#define NVK_ERR_NOT_TCP (-6)          /* the command needs a TCP connection */
#define NVK_ERR_CAN_OPEN (-100)       /* CAN device could not be opened */
#define NVK_ERR_CAN_START (-101)      /* CAN device could not go on the bus */
#define NVK_ERR_CAN_FRAME_FLAG (-103) /* frame flag other than 0 and 1 */
#define NVK_ERR_CAN_BIT_RATE (-104)   /* bit-rate index above 7 */
#define NVK_ERR_SERIAL_OPEN (-110)    /* serial device could not be opened */
#define NVK_ERR_SERIAL_START (-111)   /* serial port could not be opened or set up */
#define NVK_ERR_TCP_CONNECT (-121)    /* TCP connection failed */
#define NVK_ERR_SDO_ABORT (-1000)     /* the drive aborted; the code is in *abortCode */

/* One entry of a drive's motion table (object 0x2710 + entry, subindexes 1 to 12). */
typedef struct MotionInfo {
    uint8_t modeOfOperation;
    uint32_t targetValue;
    uint32_t parameter1;
    uint32_t parameter2;
    uint32_t parameter3;
    uint32_t parameter4;
    uint8_t nextMotionAConditionType;
    uint32_t nextMotionAConditionValue;
    uint16_t nextMotionAIndex;
    uint8_t nextMotionBConditionType;
    uint32_t nextMotionBConditionValue;
    uint16_t nextMotionBIndex;
} MotionInfo;

/* ---- Communication ------------------------------------------------------------------------ */

/* Threads: every function may be called from any thread. The channel and port lists are
 * process-wide: a name call reads the list that the last count call of its kind built, on
 * whichever thread, so an index may have gone (-1) when another thread lists meanwhile. Listing
 * kind-1 channels leaves open kind-1 connections working. Calls on one handle may come from
 * several threads (each transfer holds the connection's lock, a sequence of them is not one
 * step); a handle is closed only when no other call on it runs. */

/* adapterType 1 Kvaser-style adapter, 2 PEAK-style adapter; bitRateIndex 0..7 = 1000, 500, 250,
 * 125, 100, 50, 20, 10 kbit/s. Scans firstNode..lastNode; returns the handle (0..31). */
NVK_API int nvkc_OpenCommCan(uint8_t adapterType, const char* channelName, uint32_t bitRateIndex,
                             uint8_t frameFlag, uint32_t acceptanceCode, uint32_t acceptanceMask,
                             int firstNode, int lastNode);
/* A port in use fails with NVK_ERR_SERIAL_START: opened exclusively or locked by another open,
 * or named by a lock file (LCK..name in /run/lock or /var/lock) of another running process. A
 * lock file of the calling process is its own: a program that locks the port so may open it. */
NVK_API int nvkc_OpenCommSerial(const char* portName, int baudRate, uint8_t byteSize,
                                uint8_t stopBits, uint8_t parity, uint8_t spare, int firstNode,
                                int lastNode);
NVK_API int nvkc_OpenCommTcpSock(const char* ipAddress, uint16_t port, int firstNode, int lastNode);
NVK_API int nvkc_CloseComm(int commIndex);
NVK_API int nvkc_GetNumberOfAxes(int commIndex, int* count);
NVK_API const char* nvkc_GetAbortCodeMessage(uint32_t abortCode);
NVK_API int nvkc_GetNumberOfCanChannels(uint8_t adapterType);
/* name: caller's buffer of 128 bytes. */
NVK_API int nvkc_GetCanChannelName(uint8_t adapterType, int channelIndex, char* name);
NVK_API int nvkc_GetNumberOfSerialPorts(void);
NVK_API int nvkc_GetSerialPortName(int index, char* name);

/* ---- Single drive: drive commands --------------------------------------------------------- */

NVK_API int nvks_FaultReset(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode);
NVK_API int nvks_DisableVoltage(int commIndex, uint32_t driveIndex, uint32_t axis,
                                uint32_t* abortCode);
NVK_API int nvks_Shutdown(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode);
NVK_API int nvks_SwitchOn(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode);
NVK_API int nvks_EnableOperation(int commIndex, uint32_t driveIndex, uint32_t axis,
                                 uint32_t* abortCode);
NVK_API int nvks_DisableOperation(int commIndex, uint32_t driveIndex, uint32_t axis,
                                  uint32_t* abortCode);
NVK_API int nvks_QuickStop(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode);
NVK_API int nvks_Halt(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode);
NVK_API int nvks_StartHoming(int commIndex, uint32_t driveIndex, uint32_t axis,
                             uint32_t* abortCode);
NVK_API int nvks_StartAutoTuning(int commIndex, uint32_t driveIndex, uint32_t axis,
                                 uint32_t* abortCode);

/* ---- Single drive: per-axis setters (value cut to the object's width, but the motion index) */

NVK_API int nvks_SetTargetVoltage(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                  uint32_t* abortCode);
NVK_API int nvks_SetDAxisTargetVoltage(int commIndex, uint32_t driveIndex, uint32_t axis,
                                       uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetQAxisTargetVoltage(int commIndex, uint32_t driveIndex, uint32_t axis,
                                       uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetTargetCurrent(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                  uint32_t* abortCode);
NVK_API int nvks_SetCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                 uint32_t* abortCode);
NVK_API int nvks_SetCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                 uint32_t* abortCode);
NVK_API int nvks_SetDAxisCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetDAxisCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetQAxisCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetQAxisCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetMotorMaximumSpeed(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetMaximumProfileVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                           uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetProfileVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                    uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetMaximumProfileAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetProfileAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetMaximumProfileDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetProfileDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetQuickDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetSCurveProfileJerk(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetTargetVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetLoadTorqueThreshold(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetTargetPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetHomingSwitchSearchVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetHomingZeroSearchVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                             uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetHomingAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                       uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetHomeOffset(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                               uint32_t* abortCode);
NVK_API int nvks_SetSoftLandingPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetSoftLandingVelocityLimit(int commIndex, uint32_t driveIndex, uint32_t axis,
                                             uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetControlWord(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                uint32_t* abortCode);
NVK_API int nvks_SetMaximumTorque(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                  uint32_t* abortCode);
NVK_API int nvks_SetTargetTorque(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                 uint32_t* abortCode);
NVK_API int nvks_SetTorqueOffset(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                 uint32_t* abortCode);
NVK_API int nvks_SetMotionProfileType(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetSoftLandingTorqueLimit(int commIndex, uint32_t driveIndex, uint32_t axis,
                                           uint32_t value, uint32_t* abortCode);
/* Writes the entry to 0x2700 and starts it with a rising edge of controlword bit 4. The entry is
 * 0..0xFFFF: a larger value is refused (-5) before any traffic, never cut to another entry. */
NVK_API int nvks_SetTargetMotionIndex(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetModesOfOperation(int commIndex, uint32_t driveIndex, uint32_t axis,
                                     uint32_t value, uint32_t* abortCode);
NVK_API int nvks_SetHomingMethod(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                                 uint32_t* abortCode);
NVK_API int nvks_SetSoftLandingFunction(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t value, uint32_t* abortCode);
/* Does nothing and returns 0. */
NVK_API int nvks_SetTargetProfileVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                          int32_t velocity, uint32_t* abortCode);
/* Profile-position set-point: controlword handshake around the write of 0x607A. immediate and
 * relative are true when not 0. */
NVK_API int nvks_SetProfileTargetPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                          int32_t position, uint32_t immediate, uint32_t relative,
                                          uint32_t* abortCode);

/* ---- Single drive: per-axis getters -------------------------------------------------------- */

NVK_API int nvks_GetTargetCurrent(int commIndex, uint32_t driveIndex, uint32_t axis,
                                  uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetActualCurrent(int commIndex, uint32_t driveIndex, uint32_t axis,
                                  uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetAveragedCurrent(int commIndex, uint32_t driveIndex, uint32_t axis,
                                    uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetDAxisCurrent(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetQAxisCurrent(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetDAxisCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetDAxisCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetQAxisCurrentPGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetQAxisCurrentIGain(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetMotorMaximumSpeed(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetMaximumProfileVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                           uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetProfileVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                    uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetMaximumProfileAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetProfileAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetMaximumProfileDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetProfileDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetQuickDeceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetSCurveProfileJerk(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetTargetVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetDemandVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetActualVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetLoadTorque(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                               uint32_t* abortCode);
NVK_API int nvks_GetLoadTorqueThreshold(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetTargetPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetDemandPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetActualPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                   uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetInternalPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                     uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetPositionFollowingError(int commIndex, uint32_t driveIndex, uint32_t axis,
                                           uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetHomingSwitchSearchVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                               uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetHomingZeroSearchVelocity(int commIndex, uint32_t driveIndex, uint32_t axis,
                                             uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetHomingAcceleration(int commIndex, uint32_t driveIndex, uint32_t axis,
                                       uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetHomeOffset(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                               uint32_t* abortCode);
NVK_API int nvks_GetSoftLandingPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetSoftLandingVelocityLimit(int commIndex, uint32_t driveIndex, uint32_t axis,
                                             uint32_t* value, uint32_t* abortCode);
NVK_API int nvks_GetDigitalInput(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetControlWord(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                                uint32_t* abortCode);
NVK_API int nvks_GetStatusWord(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                               uint32_t* abortCode);
NVK_API int nvks_GetErrorCode(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                              uint32_t* abortCode);
NVK_API int nvks_GetMaximumTorque(int commIndex, uint32_t driveIndex, uint32_t axis,
                                  uint16_t* value, uint32_t* abortCode);
NVK_API int nvks_GetTargetTorque(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetActualTorque(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetTorqueOffset(int commIndex, uint32_t driveIndex, uint32_t axis, uint16_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetMotionProfileType(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint16_t* value, uint32_t* abortCode);
NVK_API int nvks_GetSoftLandingTorqueLimit(int commIndex, uint32_t driveIndex, uint32_t axis,
                                           uint16_t* value, uint32_t* abortCode);
NVK_API int nvks_GetActualMotionIndex(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint16_t* value, uint32_t* abortCode);
NVK_API int nvks_GetTargetMotionIndex(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint16_t* value, uint32_t* abortCode);
NVK_API int nvks_GetModesOfOperation(int commIndex, uint32_t driveIndex, uint32_t axis,
                                     uint8_t* value, uint32_t* abortCode);
NVK_API int nvks_GetModesOfOperationDisplay(int commIndex, uint32_t driveIndex, uint32_t axis,
                                            uint8_t* value, uint32_t* abortCode);
NVK_API int nvks_GetHallPattern(int commIndex, uint32_t driveIndex, uint32_t axis, uint8_t* value,
                                uint32_t* abortCode);
NVK_API int nvks_GetHomingMethod(int commIndex, uint32_t driveIndex, uint32_t axis, uint8_t* value,
                                 uint32_t* abortCode);
NVK_API int nvks_GetSoftLandingFunction(int commIndex, uint32_t driveIndex, uint32_t axis,
                                        uint8_t* value, uint32_t* abortCode);
NVK_API int nvks_GetSoftLandingStatus(int commIndex, uint32_t driveIndex, uint32_t axis,
                                      uint8_t* value, uint32_t* abortCode);
/* channel: subindex of the analog-input object, 0..255; a larger channel is refused (-5) before
 * any traffic, the abort-code variable untouched. */
NVK_API int nvks_GetAnalogInput(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t channel,
                                uint16_t* value, uint32_t* abortCode);

/* ---- Single drive: drive-wide values and commands ----------------------------------------- */

NVK_API int nvks_GetDcLinkVoltage(int commIndex, uint32_t driveIndex, uint32_t* value,
                                  uint32_t* abortCode);
NVK_API int nvks_GetTemperature(int commIndex, uint32_t driveIndex, uint8_t* value,
                                uint32_t* abortCode);
NVK_API int nvks_GetErrorRegister(int commIndex, uint32_t driveIndex, uint8_t* value,
                                  uint32_t* abortCode);
NVK_API int nvks_GetProductCode(int commIndex, uint32_t driveIndex, uint32_t* value,
                                uint32_t* abortCode);
NVK_API int nvks_GetHardwareVersion(int commIndex, uint32_t driveIndex, uint32_t* value,
                                    uint32_t* abortCode);
NVK_API int nvks_GetSoftwareVersion(int commIndex, uint32_t driveIndex, uint32_t* value,
                                    uint32_t* abortCode);
/* Store (save) or restore (load) the drive's parameters; each takes at least 3 s. */
NVK_API int nvks_SaveParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode);
NVK_API int nvks_LoadParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode);
/* Element 0..999 of capture buffer 0..2; any other buffer or element is refused (-5) before any
 * traffic, the abort-code variable untouched. */
NVK_API int nvks_GetBuf(int commIndex, uint32_t driveIndex, uint32_t bufferNo, uint32_t element,
                        uint32_t* value, uint32_t* abortCode);
/* TCP only: one block of 250 recorded values (buffer number = channel * 4 + block, 0..255; a larger
 * number is refused (-5) before the abort-code variable is cleared). */
NVK_API int nvks_GetBufData(int commIndex, int reserved, uint32_t bufferNo, uint32_t* values,
                            uint32_t* abortCode);

/* ---- Single drive: any object ----------------------------------------------------------------- */

NVK_API int nvks_ReadInt8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, int8_t* value, uint32_t* abortCode, int delayMs);
NVK_API int nvks_ReadUint8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, uint8_t* value, uint32_t* abortCode,
                                 int delayMs);
NVK_API int nvks_ReadInt16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, int16_t* value, uint32_t* abortCode,
                                 int delayMs);
NVK_API int nvks_ReadUint16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, uint16_t* value, uint32_t* abortCode,
                                  int delayMs);
NVK_API int nvks_ReadInt32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, int32_t* value, uint32_t* abortCode,
                                 int delayMs);
NVK_API int nvks_ReadUint32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, uint32_t* value, uint32_t* abortCode,
                                  int delayMs);
NVK_API int nvks_WriteInt8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, int8_t value, uint32_t* abortCode, int delayMs);
NVK_API int nvks_WriteUint8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, uint8_t value, uint32_t* abortCode,
                                  int delayMs);
NVK_API int nvks_WriteInt16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, int16_t value, uint32_t* abortCode,
                                  int delayMs);
NVK_API int nvks_WriteUint16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                   uint8_t subIndex, uint16_t value, uint32_t* abortCode,
                                   int delayMs);
NVK_API int nvks_WriteInt32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, int32_t value, uint32_t* abortCode,
                                  int delayMs);
NVK_API int nvks_WriteUint32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                   uint8_t subIndex, uint32_t value, uint32_t* abortCode,
                                   int delayMs);
/* Expedited upload of size (1..4) bytes into value. */
NVK_API int nvks_ReadSDO(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         void* value, int size, uint32_t* abortCode, int delayMs);
/* Text object into buffer (no terminating zero); *length: the buffer's capacity on entry (0 means
 * room for the longest transfer), the number of bytes stored on return (0 on failure). */
NVK_API int nvks_ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, char* buffer, uint16_t* length,
                                  uint32_t* abortCode, int delayMs);
/* Node id of a drive number, without bus traffic; -3 for a drive number out of range. */
NVK_API int nvks_GetId(int commIndex, uint32_t driveIndex, int* nodeId, uint32_t* abortCode);
/* Node-guard probe of the node id in *nodeId; the node's state byte goes to *state. A node id
 * outside 1..127 is refused (-5) before any traffic, the abort-code variable untouched. */
NVK_API int nvks_HeartbeatMessage(int commIndex, uint32_t driveIndex, int* nodeId, uint8_t* state,
                                  uint32_t* abortCode);

/* ---- Multi drive (node ids; stream commands on serial and TCP links) ------------------------ */

/* A node id outside 1..127 is refused (-3) before any traffic, never cut to its low byte; so is a
 * whole list with one such id. The device at the other end names, in each entry of its reply, the
 * node that answered: an entry of a node it does not have names none, and the call fails (-3)
 * instead of giving a value. */

NVK_API int nvkm_EnableMotionMulti(int commIndex, const int* nodeIds, uint16_t* status,
                                   uint32_t count);
NVK_API int nvkm_DisableMotionMulti(int commIndex, const int* nodeIds, uint16_t* status,
                                    uint32_t count);
NVK_API int nvkm_HaltMotionMulti(int commIndex, const int* nodeIds, uint16_t* status,
                                 uint32_t count);
NVK_API int nvkm_QuickStopMotionMulti(int commIndex, const int* nodeIds, uint16_t* status,
                                      uint32_t count);
NVK_API int nvkm_StartMotionMulti(int commIndex, const int* nodeIds, const uint16_t* motionIndexes,
                                  uint16_t* status, uint32_t count);
NVK_API int nvkm_EnableMotion(int commIndex, int reserved, int nodeId, uint16_t* status);
NVK_API int nvkm_DisableMotion(int commIndex, int reserved, int nodeId, uint16_t* status);
NVK_API int nvkm_HaltMotion(int commIndex, int reserved, int nodeId, uint16_t* status);
NVK_API int nvkm_QuickStopMotion(int commIndex, int reserved, int nodeId, uint16_t* status);
/* motionIndex 0..0xFFFF; a larger one is refused (-3) before any traffic. */
NVK_API int nvkm_StartMotion(int commIndex, int reserved, int nodeId, uint32_t motionIndex,
                             uint16_t* status);
NVK_API int nvkm_GetStatusWord(int commIndex, int reserved, int nodeId, uint16_t* value);
NVK_API int nvkm_GetActualTorque(int commIndex, int reserved, int nodeId, uint16_t* value);
NVK_API int nvkm_GetActualVelocity(int commIndex, int reserved, int nodeId, uint32_t* value);
NVK_API int nvkm_GetActualPosition(int commIndex, int reserved, int nodeId, uint32_t* value);
NVK_API int nvkm_GetErrorCode(int commIndex, int reserved, int nodeId, uint16_t* value);
NVK_API int nvkm_GetModesOfOperationDisplay(int commIndex, int reserved, int nodeId,
                                            uint8_t* value);
NVK_API int nvkm_GetActualMotion(int commIndex, int reserved, int nodeId, uint16_t* value);
/* Up to 1000 recorded values of one object of one node (a count up to 0xFFFF asks for 1000 at
 * most; a larger count is refused (-3) before any traffic). */
NVK_API int nvkm_GetActualPositionBuf(int commIndex, int reserved, int nodeId, uint32_t* values,
                                      uint32_t count);
NVK_API int nvkm_GetActualTorqueBuf(int commIndex, int reserved, int nodeId, uint32_t* values,
                                    uint32_t count);
NVK_API int nvkm_GetActualVelocityBuf(int commIndex, int reserved, int nodeId, uint32_t* values,
                                      uint32_t count);
/* Motion-table entry motionIndex (0x2710 + entry) of a drive, by SDO. An entry above 255 is refused
 * (-5) before any traffic, the abort-code variable untouched. */
NVK_API int nvkm_GetMotionInfo(int commIndex, uint32_t driveIndex, int reserved,
                               uint32_t motionIndex, MotionInfo* info, uint32_t* abortCode);
NVK_API int nvkm_SetMotionInfo(int commIndex, uint32_t driveIndex, int reserved,
                               uint32_t motionIndex, MotionInfo info, uint32_t* abortCode);
/* TCP only: motion data, two records at a time (arrays of two elements each). */
NVK_API int nvkm_SendMotionData(int commIndex, int reserved, uint32_t id, const uint16_t* value16a,
                                const uint8_t* value8, const uint16_t* value16b,
                                const uint32_t* value32a, const uint32_t* value32b,
                                const uint32_t* value32c, int spare);
NVK_API int nvkm_RecvMotionData(int commIndex, int reserved, uint32_t id0, uint16_t* value16a,
                                uint8_t* value8, uint16_t* value16b, uint32_t* value32a,
                                uint32_t* value32b, uint32_t* value32c, uint32_t id1);
NVK_API int nvkm_SendRecvMotionDataReq(int commIndex, int reserved, uint32_t id,
                                       const uint16_t* value16a, const uint8_t* value8,
                                       const uint16_t* value16b, const uint32_t* value32a,
                                       const uint32_t* value32b, const uint32_t* value32c,
                                       int spare);
NVK_API int nvkm_SendRecvMotionDataRes(int commIndex, int reserved, int reserved2,
                                       uint16_t* value16a, uint8_t* value8, uint16_t* value16b,
                                       uint32_t* value32a, uint32_t* value32b, uint32_t* value32c,
                                       int spare);
/* Do nothing and return 0. */
NVK_API int nvkm_DisableMotionAll(int commIndex, uint16_t* status);
NVK_API int nvkm_QuickStopMotionAll(int commIndex, uint16_t* status);

#ifdef __cplusplus
}
#endif

#endif /* NVK_MOTION_SDK_H */
