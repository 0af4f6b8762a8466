// Construction time and heap memory of drive objects of both generations, one and 128 at a time
// (128: 32 four-axis nodes, or 128 one-axis drives of the first generation). The baseline of the
// same run is the same number of plain copies of the generation's table rows. Counters:
//   bytes_per_object       heap the drive objects hold once built
//   baseline_bytes         heap the row copies hold, per copy
//   memory_ratio           bytes_per_object / baseline_bytes
//   time_ratio             construction time / time of the row copies

#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<long long> g_liveBytes{0};

void* allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept
{
    if (!p)
        return;
    g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<CServoDriveCommon> makeDrive(odtables::Generation generation, int i)
{
    if (generation == odtables::Generation::First)
        return CServoDriveV1::create(-1, i, 0x00000001, 0.1088f, 1, 0, nullptr);
    return CServoDriveV2::create(-1, i / 4, 0x40000001, 0.2071f, 4, static_cast<Uint32>(i % 4),
                                 nullptr);
}

struct Measure {
    double seconds = 0;
    long long bytes = 0;
};

template <class Build> Measure measure(int count, Build&& build)
{
    std::vector<decltype(build(0))> held;
    held.reserve(static_cast<std::size_t>(count));
    const long long before = g_liveBytes.load();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        held.push_back(build(i));
    const auto stop = Clock::now();
    benchmark::DoNotOptimize(held.data());
    Measure m{std::chrono::duration<double>(stop - start).count(), g_liveBytes.load() - before};
    return m;
}

void BM_DriveObjects(benchmark::State& state)
{
    const auto generation = static_cast<odtables::Generation>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    // Built once outside the loop: the rows themselves and the process-wide texts.
    makeDrive(generation, 0);
    Measure drives, rows;
    for (auto _ : state) {
        const Measure d = measure(count, [&](int i) { return makeDrive(generation, i); });
        const Measure r = measure(count, [&](int) {
            const auto table = odtables::rows(generation);
            return std::vector<odtables::Row>(table.begin(), table.end());
        });
        state.SetIterationTime(d.seconds);
        drives.seconds += d.seconds;
        rows.seconds += r.seconds;
        drives.bytes = d.bytes;
        rows.bytes = r.bytes;
    }
    state.counters["bytes_per_object"] = static_cast<double>(drives.bytes) / count;
    state.counters["baseline_bytes"] = static_cast<double>(rows.bytes) / count;
    state.counters["memory_ratio"] =
        static_cast<double>(drives.bytes) / static_cast<double>(rows.bytes);
    state.counters["time_ratio"] = drives.seconds / rows.seconds;
}

BENCHMARK(BM_DriveObjects)
    ->ArgNames({"generation", "objects"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 128})
    ->Args({2, 128})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
