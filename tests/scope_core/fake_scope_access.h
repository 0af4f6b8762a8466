#pragma once
// A drive for the scope's workers: sample values by object, a captured count the test scripts,
// refusals by object, silence, and a hook that runs before every transfer.
#include "scope/core/capture_plan.h"
#include "scope/core/drive_access.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace scope_test {

struct FakeScopeAccess : scope::ScopeDriveAccess {
    struct Call {
        char kind; // 'S' ReadSDO, 'R' ReadInt32, 'W' WriteInt32, 'B' GetBufData
        uint16_t index;
        uint8_t sub;
        int32_t value;
    };

    // Value of sample sub-1 of buffer object index, or of a live object.
    static int32_t sampleValue(uint16_t index, uint8_t sub)
    {
        return static_cast<int32_t>(index - 0x5200) * 1000 + sub - 500;
    }

    int ReadSDO(int handle, int, uint16_t index, uint8_t sub, void* value, int size,
                uint32_t* abortCode) override
    {
        std::lock_guard lock(m);
        before('S', index, sub);
        calls.push_back({'S', index, sub, size});
        if (handle < 0)
            return -1;
        if (const int r = fails(index, abortCode))
            return r;
        uint32_t v = live.count(index) ? live[index] : 0;
        std::memcpy(value, &v, static_cast<std::size_t>(size));
        return 0;
    }
    int ReadInt32Object(int handle, int, uint16_t index, uint8_t sub, int32_t* value,
                        uint32_t* abortCode) override
    {
        std::lock_guard lock(m);
        before('R', index, sub);
        calls.push_back({'R', index, sub, 0});
        if (handle < 0)
            return -1;
        if (const int r = fails(index, abortCode))
            return r;
        if (index == scope::kObjCapturedCount) {
            if (!counts.empty()) {
                count = counts.front();
                if (counts.size() > 1)
                    counts.erase(counts.begin());
            }
            *value = count;
            return 0;
        }
        *value = sampleValue(index, sub);
        return 0;
    }
    int WriteInt32Object(int handle, int, uint16_t index, uint8_t sub, int32_t value,
                         uint32_t*) override
    {
        std::lock_guard lock(m);
        before('W', index, sub);
        calls.push_back({'W', index, sub, value});
        if (handle < 0)
            return -1;
        if (silent)
            return kNoAnswer;
        if (index == scope::kObjCapturedCount)
            count = value;
        return 0;
    }
    int GetBufData(int handle, int, uint8_t buffer, int32_t* values, uint32_t* abortCode) override
    {
        std::lock_guard lock(m);
        const auto index = static_cast<uint16_t>(0x5200 + buffer);
        before('B', index, 0);
        calls.push_back({'B', index, 0, 0});
        if (handle < 0)
            return -1;
        if (const int r = fails(index, abortCode)) {
            values[0] = 12345; // a failed fetch may leave anything behind
            return r;
        }
        for (int s = 0; s < 250; ++s)
            values[s] = sampleValue(index, static_cast<uint8_t>(s + 1));
        return 0;
    }

    std::vector<Call> callsOf(char kind)
    {
        std::lock_guard lock(m);
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }
    std::size_t callCount()
    {
        std::lock_guard lock(m);
        return calls.size();
    }

    void before(char kind, uint16_t index, uint8_t sub)
    {
        if (hook)
            hook(kind, index, sub);
    }
    // Every later transfer fails as on a drive that stopped answering (call under the lock, as
    // the hook runs).
    void goSilent() { silent = true; }

    static constexpr int kNoAnswer = -5;
    static constexpr int kAborted = -1000;
    // A transfer nobody answers, or one of an object the drive refuses; 0 for the others.
    int fails(uint16_t index, uint32_t* abortCode) const
    {
        if (silent)
            return kNoAnswer;
        if (!failing.count(index))
            return 0;
        if (abortCode)
            *abortCode = 0x06010000;
        return kAborted;
    }

    std::mutex m;
    std::vector<Call> calls;
    std::map<uint16_t, uint32_t> live;
    std::set<uint16_t> failing; // objects the drive refuses
    bool silent = false;
    std::vector<int32_t> counts; // successive reads of the captured count; the last one repeats
    int32_t count = 1000;
    std::function<void(char, uint16_t, uint8_t)> hook; // runs under the fake's lock
};

} // namespace scope_test
