#pragma once
// The table of the library's open connections: each slot owns a drive model, which owns its
// transport, which owns its bus device.

#include <memory>

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/cia402/canopen_cia402.h"
#include "drivelink/src/connection/connection_table.h"

namespace drivelink {

class CanOpenItfContainer : public ConnectionTable<CanOpenCia402> {
public:
    // Wraps the transport in a new drive model in the lowest empty slot and returns the slot's
    // index, with a lease on it in `lease` when given. On -2 (table full) the transport and its
    // device have been deleted.
    int AddItf(std::unique_ptr<CanOpenComm> transport, Lease* lease = nullptr)
    {
        auto model = std::make_unique<CanOpenCia402>(transport.release());
        return add(model, lease);
    }
    int CloseItf(int commIndex) { return close(commIndex); }
    Lease GetItf(int commIndex) { return acquire(commIndex); }
};

} // namespace drivelink
