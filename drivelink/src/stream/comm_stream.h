#pragma once
// Runs a stream command on a connection's transport: refused at once on a link without a byte
// stream (CAN), and with the device lock held for the whole exchange so that its bytes never
// interleave with the frames of another thread's transfers.

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/stream/stream_commands.h"

namespace drivelink {

class CommStreamLink : public StreamLink {
public:
    explicit CommStreamLink(CanOpenComm& comm) : m_comm(comm) {}
    int ReadRaw(uint8_t* buffer, int length) override { return m_comm.ReadRaw(buffer, length); }
    int WriteRaw(const uint8_t* buffer, int length) override { return m_comm.WriteRaw(buffer, length); }

private:
    CanOpenComm& m_comm;
};

// fn(StreamLink&) -> int; returns fn's result, or -1 when the command cannot run.
template <typename Fn>
int RunStreamCommand(CanOpenComm* comm, Fn fn) {
    if (!comm || comm->transportType() == TransportCan)
        return -1;
    struct Held {
        CanOpenComm& c;
        explicit Held(CanOpenComm& comm) : c(comm) { c.Lock(); }
        ~Held() { c.Unlock(); }
    } held(*comm);
    CommStreamLink link(*comm);
    return fn(static_cast<StreamLink&>(link));
}

}  // namespace drivelink
