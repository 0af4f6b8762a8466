#pragma once
// Helpers of the tunnel tests: drive frames as bytes, and a bounded check that a lock is free.
#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/tunnel/tunnel_frame.h"

namespace tunneltest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes driveFrame(std::uint32_t cobId, Bytes data)
{
    const auto f = drivelink::tunnel::EncodeFrame(drivelink::tunnel::kCmdFrameFromDrive, cobId,
                                                  data.data(), static_cast<int>(data.size()));
    return Bytes(f.begin(), f.end());
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One frame receive of a transport: its result, COB-ID and data bytes.
struct Received {
    int result;
    std::uint32_t cobId;
    Bytes data;
};

inline Received receiveFrame(drivelink::CanOpenComm& comm)
{
    std::uint32_t cobId = 0xDEAD;
    std::uint8_t data[8] = {};
    const int r = comm.ReceiveFrame(&cobId, data, 8);
    return {r, cobId, Bytes(data, data + (r > 0 ? r : 0))};
}

// True when another thread can take and give back the lock within a second.
template <typename Lockable> bool lockIsFree(Lockable& target)
{
    auto taken = std::async(std::launch::async, [&] {
        target.Lock();
        target.Unlock();
    });
    return taken.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
}

inline long long msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - t0)
        .count();
}

} // namespace tunneltest
