#pragma once
// What the three families of exports share: the connection table, the call frames that look a
// handle up and map inner results to the library's result codes, and the open path that every
// open export ends in. No C++ exception leaves an export.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "drivelink/include/NvkMotionSdk.h"
#include "drivelink/src/connection/itf_container.h"

namespace drivelink::exports {

// The process-wide connection table; its end (library unload) closes every open connection.
CanOpenItfContainer& itfContainer();

// Kinds of bus device; each needs platform services of its own.
enum class DeviceKind { Kvaser, Peak, Serial, Tcp, Other };

// Enters a transport whose device is open and started into the table and scans firstNode..
// lastNode; returns the handle, or -2 (the transport and its device deleted).
int OpenConnection(std::unique_ptr<CanOpenComm> transport, DeviceKind kind, int firstNode,
                   int lastNode);

// Inner result of a drive-model operation to the export's result: 0 for success, -1000 when the
// drive aborted (its code in the caller's variable), else -5. A request refused before any
// traffic never reads as an abort.
inline int MapResult(int inner, const uint32_t* abortCode)
{
    if (inner >= 0)
        return NVK_OK;
    if (inner == CanOpenCia402::kRefused)
        return NVK_ERR_TRANSFER;
    return (abortCode && *abortCode != 0) ? NVK_ERR_SDO_ABORT : NVK_ERR_TRANSFER;
}

// Numbers bound for a wire field of fixed width. A number that does not fit its field whole is
// refused by the export before any traffic, never cut to another node, entry, buffer or channel;
// these are the only places where an export's argument becomes its wire field.
template <typename Field> std::optional<Field> WireField(uint64_t value)
{
    if (value > std::numeric_limits<Field>::max())
        return std::nullopt;
    return static_cast<Field>(value);
}
// A node id, 1 to 127, as the byte a stream command or the node guard carries it in.
inline std::optional<uint8_t> NodeByte(int nodeId)
{
    if (nodeId < 1 || nodeId > CanOpenCia301::kMaxNodeId)
        return std::nullopt;
    return static_cast<uint8_t>(nodeId);
}

// Runs fn, turning any exception into `fallback`.
template <typename Fn> int Guarded(int fallback, Fn fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return fallback;
    }
}

// The frame of the single-drive exports: -1 without a connection, -5 without an abort-code
// variable, else fn(model)'s result mapped.
template <typename Fn> int DriveCall(int commIndex, uint32_t* abortCode, Fn fn) noexcept
{
    return Guarded(NVK_ERR_TRANSFER, [&] {
        auto lease = itfContainer().GetItf(commIndex);
        if (!lease)
            return NVK_ERR_NO_CONNECTION;
        if (!abortCode)
            return NVK_ERR_TRANSFER;
        return MapResult(fn(*lease.get()), abortCode);
    });
}

// The frame of the exports that need a connection but map their own results.
template <typename Fn> int ConnectionCall(int commIndex, int fallback, Fn fn) noexcept
{
    return Guarded(fallback, [&] {
        auto lease = itfContainer().GetItf(commIndex);
        if (!lease)
            return NVK_ERR_NO_CONNECTION;
        return fn(*lease.get());
    });
}

} // namespace drivelink::exports
