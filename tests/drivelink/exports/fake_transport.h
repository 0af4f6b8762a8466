/*
 * SendFrame takes a request apart and queues the reply frame at once, and ReceiveFrame hands out
 * queued frames one per call, returning -1 rather than waiting when there are none. The raw side
 * works the same way with bytes: WriteRaw records and may script an answer, ReadRaw drains it. One
 * plain mutex guards the dictionary, the queues and the journals, so the private helpers expect it
 * to be held already. The lock behind Lock and Unlock is a separate one that callers hold around a
 * whole exchange.
 */
#pragma once
// An in-process transport with a small SDO server behind it: objects per node, aborts and
// silences per object, text objects by segmented upload, a node-guard answer, a scripted raw
// byte stream, and a journal of every request and of every frame's COB-ID. It also notes when two
// exchanges overlap.

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "drivelink/src/canopen_comm.h"

namespace fake {

struct Request {
    int node;
    uint8_t command;
    uint16_t index;
    uint8_t sub;
    uint32_t value;
};

class FakeTransport : public drivelink::CanOpenComm {
public:
    using Key = std::tuple<int, uint16_t, uint8_t>;

    // Only the listed nodes answer. The counter behind deaths belongs to the caller and must
    // outlive the transport, because the destructor increments it.
    FakeTransport(drivelink::TransportType type, std::vector<int> nodes,
                  std::atomic<int>* deaths = nullptr)
        : CanOpenComm(type), m_nodes(std::move(nodes)), m_deaths(deaths)
    {}
    ~FakeTransport() override
    {
        if (m_deaths)
            ++*m_deaths;
    }

    // Dictionary set-up.
    void set(int node, uint16_t index, uint8_t sub, uint32_t value, int width = 4)
    {
        std::lock_guard<std::mutex> g(m_data);
        m_objects[{node, index, sub}] = {value, width};
    }
    void setText(int node, uint16_t index, uint8_t sub, std::string text)
    {
        std::lock_guard<std::mutex> g(m_data);
        m_texts[{node, index, sub}] = std::move(text);
    }
    void abortOn(int node, uint16_t index, uint8_t sub, uint32_t code)
    {
        std::lock_guard<std::mutex> g(m_data);
        m_aborts[{node, index, sub}] = code;
    }
    void silentOn(int node, uint16_t index, uint8_t sub)
    {
        std::lock_guard<std::mutex> g(m_data);
        m_silent[{node, index, sub}] = true;
    }
    // Looking up an object that was not set creates it with value 0 and width 4, so a later upload
    // of it is answered with 0 instead of an abort.
    uint32_t get(int node, uint16_t index, uint8_t sub)
    {
        std::lock_guard<std::mutex> g(m_data);
        return m_objects[{node, index, sub}].value;
    }
    // Requests of SDO transfers, in order (scan requests included).
    std::vector<Request> journal()
    {
        std::lock_guard<std::mutex> g(m_data);
        return m_journal;
    }
    // Clears the three records only. Objects, queued replies, scripted raw bytes and the overlap
    // count stay.
    void clearJournal()
    {
        std::lock_guard<std::mutex> g(m_data);
        m_journal.clear();
        m_rawWritten.clear();
        m_sentCobIds.clear();
    }
    // The COB-ID of every frame sent, SDO requests and node guards alike.
    std::vector<uint32_t> sentCobIds()
    {
        std::lock_guard<std::mutex> g(m_data);
        return m_sentCobIds;
    }
    // Downloads only, as (index, subindex, value).
    std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> writes()
    {
        // journal() takes the mutex itself and returns a copy, so this method must not hold the
        // mutex, which is not recursive.
        std::vector<std::tuple<uint16_t, uint8_t, uint32_t>> out;
        for (const Request& r : journal())
            if (r.command == 0x22)
                out.emplace_back(r.index, r.sub, r.value);
        return out;
    }
    void setRawReply(std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> g(m_data);
        m_raw.assign(bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> rawWritten()
    {
        std::lock_guard<std::mutex> g(m_data);
        return m_rawWritten;
    }
    // Object-list reads (stream command 4) are answered from the objects, as a drive would.
    void answerObjectLists(bool on) { m_answerLists = on; }
    void setRequestDelayMs(int ms) { m_delayMs = ms; }
    int overlaps() const { return m_overlaps; }

    int ReceiveFrame(uint32_t* cobId, uint8_t* data, int /*max*/) override
    {
        std::lock_guard<std::mutex> g(m_data);
        // Trying to receive ends the exchange for the overlap check, even when no reply was
        // queued.
        m_pending = false;
        if (m_replies.empty())
            return -1;
        // The pair is copied, so it stays valid after the pop.
        auto [cob, bytes] = m_replies.front();
        m_replies.pop_front();
        *cobId = cob;
        // The size limit is not consulted. The frames queued here have at most 8 bytes, so the
        // buffer needs room for that many.
        std::memcpy(data, bytes.data(), bytes.size());
        return static_cast<int>(bytes.size());
    }

    int SendFrame(uint32_t cobId, const uint8_t* data, int dlc) override
    {
        // The delay runs before the mutex is taken, so another thread can send in the meantime and
        // an overlap can show up.
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        std::lock_guard<std::mutex> g(m_data);
        noteExchange();
        m_sentCobIds.push_back(cobId);
        const int node = static_cast<int>(cobId & 0x7F);
        // A frame to a node that is not served counts as sent, but no reply is queued for it.
        if (!served(node))
            return dlc;
        // The guard answer goes out under the COB-ID of the request with the single state byte
        // 0x05, operational in CANopen, and no alternating toggle bit.
        if ((cobId & 0x780) == 0x700) {
            m_replies.push_back({cobId, {0x05}});
            return dlc;
        }
        if ((cobId & 0x780) != 0x600 || dlc < 4)
            return dlc;
        answer(node, data);
        return dlc;
    }

    int ReadRaw(uint8_t* buffer, int length) override
    {
        std::lock_guard<std::mutex> g(m_data);
        int n = 0;
        while (n < length && !m_raw.empty()) {
            buffer[n++] = m_raw.front();
            m_raw.pop_front();
        }
        m_pending = false;
        return n;
    }
    // The scripted stream is there at once or not at all.
    int ReadRawWithin(uint8_t* buffer, int length, int /*waitMs*/) override
    {
        return ReadRaw(buffer, length);
    }
    int LinkBytesPerSecond() const override { return 11520; }
    int WriteRaw(const uint8_t* buffer, int length) override
    {
        std::lock_guard<std::mutex> g(m_data);
        noteExchange();
        m_rawWritten.insert(m_rawWritten.end(), buffer, buffer + length);
        // The length has to fit the count exactly: two entries make 2 + 4 * 2 = 10 bytes. The
        // reply then has 2 + 8 * 2 = 18, as each entry is echoed and followed by its value.
        if (m_answerLists && length >= 2 && buffer[0] == 0x04 && length == 2 + 4 * buffer[1]) {
            m_raw.assign(buffer, buffer + 2);
            for (int i = 0; i < buffer[1]; ++i) {
                // An entry is node, index low byte, index high byte, subindex: 05 41 60 00 asks
                // node 5 for 0x6041 sub 0. An object that was not set reads as 0.
                const uint8_t* e = buffer + 2 + 4 * i;
                const uint32_t v =
                    m_objects[{e[0], static_cast<uint16_t>(e[1] | e[2] << 8), e[3]}].value;
                m_raw.insert(m_raw.end(), e, e + 4);
                for (int b = 0; b < 4; ++b)
                    m_raw.push_back(static_cast<uint8_t>(v >> (8 * b)));
            }
        }
        return length;
    }
    // Drops queued frames only. Scripted raw bytes survive a flush.
    int Flush() override
    {
        std::lock_guard<std::mutex> g(m_data);
        m_replies.clear();
        return 0;
    }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    int ReplyTimeoutMs() const override { return 5; }
    // Fills 250 values whatever the buffer number, so the array needs that room. Entry 5 of buffer
    // 2 is 2005.
    int GetBufData(int bufferNo, uint32_t* values) override
    {
        for (int i = 0; i < 250; ++i)
            values[i] = static_cast<uint32_t>(bufferNo * 1000 + i);
        return 250;
    }

private:
    struct Object {
        uint32_t value = 0;
        int width = 4;
    };

    bool served(int node) const
    {
        for (int n : m_nodes)
            if (n == node)
                return true;
        return false;
    }

    // A request while the previous exchange's reply is still outstanding means two exchanges
    // overlapped on the link.
    void noteExchange()
    {
        if (m_pending)
            ++m_overlaps;
        m_pending = true;
    }

    void reply(int node, std::vector<uint8_t> bytes)
    {
        m_replies.push_back({0x580u + node, std::move(bytes)});
    }

    // The order of the checks decides which set-up wins: silence before an abort, an abort before
    // any value, a text before a number. Silence and aborts apply to downloads and uploads alike.
    void answer(int node, const uint8_t* d)
    {
        const uint8_t cmd = d[0];
        const uint16_t index = static_cast<uint16_t>(d[1] | (d[2] << 8));
        const uint8_t sub = d[3];
        // The top byte is widened before its shift, since shifting it as an int could reach the
        // sign bit.
        const uint32_t value = static_cast<uint32_t>(d[4] | (d[5] << 8) | (d[6] << 16))
                               | (static_cast<uint32_t>(d[7]) << 24);
        const Key key{node, index, sub};
        if (cmd == 0x22 || cmd == 0x40)
            m_journal.push_back({node, cmd, index, sub, cmd == 0x22 ? value : 0});
        auto echo = [&](uint8_t c) { return std::vector<uint8_t>{c, d[1], d[2], d[3]}; };
        // A segment request carries no index, so it must be handled before the key is used. It
        // continues the text upload started last.
        if (cmd == 0x60 || cmd == 0x70) {
            segment(node, cmd);
            return;
        }
        if (m_silent.count(key))
            return;
        if (auto a = m_aborts.find(key); a != m_aborts.end()) {
            auto b = echo(0x80);
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(a->second >> (8 * i)));
            reply(node, b);
            return;
        }
        if (cmd == 0x22) {
            Object& o = m_objects[key];
            // A narrower object keeps its low bytes: width 2 turns 0x12345678 into 0x5678. Width 4
            // is set apart because shifting a 32-bit value by 32 is undefined.
            o.value = o.width == 4 ? value : value & ((1u << (8 * o.width)) - 1);
            auto b = echo(0x60);
            b.resize(8, 0);
            reply(node, b);
            return;
        }
        if (cmd != 0x40)
            return;
        if (auto t = m_texts.find(key); t != m_texts.end()) {
            // There is one segment state for all nodes, so starting another text upload replaces
            // the one under way.
            m_segText = t->second;
            m_segPos = 0;
            auto b = echo(0x41);
            const uint32_t n = static_cast<uint32_t>(m_segText.size());
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(n >> (8 * i)));
            reply(node, b);
            return;
        }
        if (m_objects.find(key) == m_objects.end()) {
            // The bytes are abort code 0x06020000, object does not exist, low byte first.
            reply(node, {0x80, d[1], d[2], d[3], 0x00, 0x00, 0x02, 0x06});
            return;
        }
        const Object& o = m_objects[key];
        // Indexed by width in bytes. The SDO command byte tells the client how many data bytes
        // count, and the frame ends after them.
        static const uint8_t cmdOfWidth[5] = {0, 0x4F, 0x4B, 0x47, 0x43};
        auto b = echo(cmdOfWidth[o.width]);
        for (int i = 0; i < o.width; ++i)
            b.push_back(static_cast<uint8_t>(o.value >> (8 * i)));
        reply(node, b);
    }

    // Sends up to 7 characters, with the unused count in bits 1 to 3 and the last-segment flag in
    // bit 0. Ten characters give 0x00 with 7 of them, then for request 0x70 the byte 0x19: toggle
    // 0x10, 4 unused, last. The toggle follows the request and is not checked.
    void segment(int node, uint8_t request)
    {
        const size_t left = m_segText.size() - m_segPos;
        const size_t n = left < 7 ? left : 7;
        const bool last = m_segPos + n >= m_segText.size();
        const uint8_t toggle = request == 0x70 ? 0x10 : 0x00;
        std::vector<uint8_t> b{static_cast<uint8_t>(toggle | ((7 - n) << 1) | (last ? 1 : 0))};
        for (size_t i = 0; i < 7; ++i)
            b.push_back(i < n ? static_cast<uint8_t>(m_segText[m_segPos + i]) : 0);
        m_segPos += n;
        reply(node, b);
    }

    std::vector<int> m_nodes;
    std::atomic<int>* m_deaths;
    // Recursive, so a thread that holds the link may lock it again.
    std::recursive_mutex m_lock;
    std::mutex m_data;
    std::map<Key, Object> m_objects;
    std::map<Key, std::string> m_texts;
    std::map<Key, uint32_t> m_aborts;
    // Only the presence of a key counts.
    std::map<Key, bool> m_silent;
    std::vector<Request> m_journal;
    std::deque<std::pair<uint32_t, std::vector<uint8_t>>> m_replies;
    std::deque<uint8_t> m_raw;
    bool m_answerLists = false;
    std::vector<uint8_t> m_rawWritten;
    std::vector<uint32_t> m_sentCobIds;
    std::string m_segText;
    size_t m_segPos = 0;
    bool m_pending = false;
    // Atomic because it is read without m_data, as the delay is.
    std::atomic<int> m_overlaps{0};
    std::atomic<int> m_delayMs{0};
};

} // namespace fake
