#pragma once
// Runs a stream command on a connection's transport: refused at once on a link without a byte
// stream (CAN), and otherwise as one of the link's own transfers (CanOpenComm::RunTransfer with
// kLinkItself): the device lock held for the whole exchange, so that its bytes never interleave
// with the frames of another thread's transfers, and a command left unanswered counted, so that
// the next of the link's own commands is preceded by what gets its late reply out of the way.

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/stream/stream_commands.h"

namespace drivelink {

class CommStreamLink : public StreamLink {
public:
    CommStreamLink(CanOpenComm& comm, CanOpenComm::TransferScope& transfer)
        : m_comm(comm), m_transfer(transfer)
    {}
    int ReadRaw(uint8_t* buffer, int length, int waitMs) override
    {
        return m_comm.ReadRawWithin(buffer, length, waitMs);
    }
    int WriteRaw(const uint8_t* buffer, int length) override
    {
        return m_comm.WriteRaw(buffer, length);
    }
    void DiscardInput() override { m_comm.Flush(); }
    int ReplyTimeMs(int bytes) const override { return m_comm.StreamReplyTimeMs(bytes); }
    void NoteUnanswered(int bytesLeft, bool begun) override
    {
        RequestAsked asked;
        asked.replyBytesLeft = bytesLeft;
        asked.replyBegun = begun;
        m_transfer.Unanswered(asked);
        m_leftLate = true;
    }
    // Whether the command's reply may still come (NoteUnanswered).
    bool leftLate() const { return m_leftLate; }

private:
    CanOpenComm& m_comm;
    CanOpenComm::TransferScope& m_transfer;
    bool m_leftLate = false;
};

// The drive a list of nodes names, through which the link can get back in step: the first node
// ID of the list (0: none).
inline int NamedNode(const uint8_t* nodes, uint32_t count)
{
    for (uint32_t i = 0; nodes && i < count; ++i)
        if (nodes[i] > 0 && nodes[i] < 128)
            return nodes[i];
    return 0;
}

// fn(StreamLink&) -> int, a command whose request names the drive `names` (0: none); returns
// fn's result, or -1 when the command cannot run.
template <typename Fn> int RunStreamCommand(CanOpenComm* comm, int names, Fn fn)
{
    if (!comm || comm->transportType() == TransportCan)
        return -1;
    return comm->RunTransfer(
        CanOpenComm::kLinkItself,
        [&](CanOpenComm::TransferScope& transfer) {
            CommStreamLink link(*comm, transfer);
            const int result = fn(static_cast<StreamLink&>(link));
            // A failed exchange may leave the rest of a reply behind: the next transfer starts
            // clean. A reply that may still come is counted as it comes instead.
            if (result < 0 && !link.leftLate())
                link.DiscardInput();
            return result;
        },
        true, names);
}

} // namespace drivelink
