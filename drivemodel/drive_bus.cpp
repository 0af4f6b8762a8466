/*
 * Holds two process-wide slots, the current bus and the connection-handle provider. Either can be
 * replaced at run time: the bus is swapped through an atomic pointer, the provider under a mutex.
 */
#include "drivemodel/drive_bus.h"

#include <atomic>
#include <mutex>

namespace drivemodel {
namespace {

// Refuses every access as the library does for a handle without a connection.
class DisconnectedBus final : public DriveBus {
public:
    int readObject(int, int, Uint16, Uint8, ValueType, void*, Uint32*, int) override
    {
        return kResultNoConnection;
    }
    int writeObject(int, int, Uint16, Uint8, ValueType, Uint32, Uint32*, int) override
    {
        return kResultNoConnection;
    }
    int readString(int, int, Uint16, Uint8, char*, Uint16, Uint16*, Uint32*, int) override
    {
        return kResultNoConnection;
    }
};

DisconnectedBus g_disconnectedBus;
std::atomic<DriveBus*> g_bus{nullptr};

std::mutex g_providerMutex;
std::function<int()> g_provider;

} // namespace

// Keeps the bare pointer without owning it, so the bus must outlive its use.
void setDriveBus(DriveBus* bus) { g_bus.store(bus); }

DriveBus& driveBus()
{
    DriveBus* bus = g_bus.load();
    return bus ? *bus : g_disconnectedBus;
}

void setAppConnectionHandleProvider(std::function<int()> provider)
{
    std::lock_guard lock(g_providerMutex);
    g_provider = std::move(provider);
}

int appConnectionHandle()
{
    std::function<int()> provider;
    {
        // Copies under the lock but calls after its release, so a provider that itself calls
        // setAppConnectionHandleProvider doesn't deadlock on the non-recursive mutex.
        std::lock_guard lock(g_providerMutex);
        provider = g_provider;
    }
    return provider ? provider() : -1;
}

} // namespace drivemodel
