#pragma once
// One classic CAN frame as the simulated bus carries it.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace drivesim {

struct SimFrame {
    uint32_t id = 0; // identifier: the COB-ID of a standard frame
    uint8_t dlc = 0; // 0..8
    bool remote = false;
    bool extended = false; // 29-bit identifier
    bool error = false;    // error frame of the controller
    std::array<uint8_t, 8> data{};

    static SimFrame make(uint32_t id, std::initializer_list<uint8_t> bytes)
    {
        SimFrame f;
        f.id = id;
        uint8_t n = 0;
        for (uint8_t b : bytes) {
            if (n == 8)
                break;
            f.data[n++] = b;
        }
        f.dlc = n;
        return f;
    }
    static SimFrame make(uint32_t id, uint8_t dlc, std::initializer_list<uint8_t> bytes)
    {
        SimFrame f = make(id, bytes);
        f.dlc = dlc > 8 ? 8 : dlc;
        return f;
    }
    bool operator==(const SimFrame&) const = default;
};

inline uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace drivesim
