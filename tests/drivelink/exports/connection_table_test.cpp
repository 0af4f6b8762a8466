// Connection table: lowest free slot, reuse, a full table, and closes that wait for running calls.
#include "drivelink/src/connection/connection_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace drivelink;

namespace {

struct Counted {
    explicit Counted(std::atomic<int>* deaths) : deaths(deaths) {}
    ~Counted() { ++*deaths; }
    std::atomic<int>* deaths;
    std::atomic<int> uses{0};
};

using Table = ConnectionTable<Counted>;

int addOne(Table& table, std::atomic<int>& deaths)
{
    auto model = std::make_unique<Counted>(&deaths);
    return table.add(model);
}

} // namespace

TEST(ConnectionTable, LowestFreeSlotAndReuse)
{
    std::atomic<int> deaths{0};
    Table table;
    EXPECT_EQ(addOne(table, deaths), 0);
    EXPECT_EQ(addOne(table, deaths), 1);
    EXPECT_EQ(table.close(0), 0);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(addOne(table, deaths), 0);
    EXPECT_EQ(addOne(table, deaths), 2);
}

TEST(ConnectionTable, CloseArguments)
{
    std::atomic<int> deaths{0};
    Table table;
    EXPECT_EQ(table.close(-1), -1);
    EXPECT_EQ(table.close(32), -1);
    EXPECT_EQ(table.close(5), 0) << "an empty slot closes fine";
    EXPECT_FALSE(table.acquire(-1));
    EXPECT_FALSE(table.acquire(32));
    EXPECT_FALSE(table.acquire(5));
}

TEST(ConnectionTable, FullTableHandsTheModelBack)
{
    std::atomic<int> deaths{0};
    {
        Table table;
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(addOne(table, deaths), i);
        auto extra = std::make_unique<Counted>(&deaths);
        EXPECT_EQ(table.add(extra), -2);
        ASSERT_TRUE(extra) << "the caller still owns the refused model";
        extra.reset();
        EXPECT_EQ(deaths, 1);
        for (int i = 0; i < 32; ++i)
            EXPECT_TRUE(table.acquire(i)) << "the open connections are untouched";
    }
    EXPECT_EQ(deaths, 33) << "the table's end closes every connection still open";
}

TEST(ConnectionTable, CloseWaitsForTheCallInFlight)
{
    std::atomic<int> deaths{0};
    Table table;
    ASSERT_EQ(addOne(table, deaths), 0);
    std::atomic<bool> inside{false};
    std::atomic<bool> sawDeath{false};
    std::thread caller([&] {
        auto lease = table.acquire(0);
        ASSERT_TRUE(lease);
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lease->uses++; // still valid: the close waits for this lease
        sawDeath = deaths.load() != 0;
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_EQ(table.close(0), 0);
    EXPECT_EQ(deaths, 1);
    caller.join();
    EXPECT_FALSE(sawDeath);
    EXPECT_FALSE(table.acquire(0));
}

TEST(ConnectionTable, NewCallsAreRefusedWhileClosing)
{
    std::atomic<int> deaths{0};
    Table table;
    ASSERT_EQ(addOne(table, deaths), 0);
    auto lease = table.acquire(0);
    std::thread closer([&] { table.close(0); });
    // Wait until the close has started; then the slot admits no new call and is not reused.
    for (int i = 0; i < 2000 && table.acquire(0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(table.acquire(0));
    EXPECT_EQ(deaths, 0);
    lease = Table::Lease();
    closer.join();
    EXPECT_EQ(deaths, 1);
}

TEST(ConnectionTable, AddWithLease)
{
    std::atomic<int> deaths{0};
    Table table;
    Table::Lease lease;
    auto model = std::make_unique<Counted>(&deaths);
    Counted* raw = model.get();
    EXPECT_EQ(table.add(model, &lease), 0);
    EXPECT_EQ(lease.get(), raw);
}

// Slot 0 being opened: the opener holds the lease that add handed it.
class OpeningSlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto model = std::make_unique<Counted>(&deaths);
        ASSERT_EQ(table.add(model, &opener), 0);
    }

    std::atomic<int> deaths{0};
    Table table;
    Table::Lease opener;
};

// Until the opener's lease ends, the slot is taken but answers no other call: another thread's
// call on the number finds no connection, and its close leaves the opening alone.
TEST_F(OpeningSlot, IsReachableOnlyOnceTheOpenerIsDone)
{
    EXPECT_FALSE(table.acquire(0)) << "a half-built connection answers no call";
    {
        // On a thread of its own, so that a close waiting for the opener fails the test.
        auto close = std::async(std::launch::async, [this] { return table.close(0); });
        const bool waits = close.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
        if (waits)
            opener = Table::Lease(); // lets the waiting close end
        ASSERT_FALSE(waits) << "a close waits for the open instead of finding the slot empty";
        EXPECT_EQ(close.get(), 0);
    }
    EXPECT_EQ(deaths, 0);
    ASSERT_TRUE(opener);
    EXPECT_EQ(addOne(table, deaths), 1) << "the slot stays taken";
    Table::Lease moved = std::move(opener);
    EXPECT_FALSE(table.acquire(0)) << "a moved opener's lease still opens";
    moved = Table::Lease();
    auto lease = table.acquire(0);
    ASSERT_TRUE(lease) << "reachable once the open has finished";
    lease = Table::Lease();
    EXPECT_EQ(table.close(0), 0);
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(table.acquire(0));
}

// The library's end still closes a connection whose open runs on another thread, once it is done.
TEST_F(OpeningSlot, CloseAllWaitsForTheOpenThenClosesIt)
{
    auto closeAll = std::async(std::launch::async, [this] { table.closeAll(); });
    EXPECT_EQ(closeAll.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the open still uses its connection";
    EXPECT_EQ(deaths, 0);
    opener = Table::Lease();
    closeAll.get();
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(table.acquire(0));
}
