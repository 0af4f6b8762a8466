#pragma once
// 32-bit handles for engine objects: the low 20 bits are the slot index + 1, the high 12 bits the
// slot's generation. Freeing a slot bumps its generation, so an old handle no longer matches and
// is refused instead of reaching a freed or reused object. 0 is never a valid handle.
#include <cstdint>
#include <vector>

namespace chart {

enum class Kind : uint8_t {
    None,
    XYChart,
    PieChart,
    Axis,
    Layer,
    LineLayer,
    DataSet,
    PlotArea,
    Box,
    TextBox,
    LegendBox,
    DrawArea,
    TTFText,
    ViewPortManager,
    ImageMapHandler,
};

// Whether an object of kind `actual` may stand where `wanted` is asked for (its base kinds).
constexpr bool isA(Kind actual, Kind wanted)
{
    if (actual == wanted)
        return true;
    switch (wanted) {
    case Kind::Layer: return actual == Kind::LineLayer;
    case Kind::TextBox: return actual == Kind::LegendBox;
    case Kind::Box: return actual == Kind::TextBox || actual == Kind::LegendBox;
    default: return false;
    }
}

class HandleTable {
public:
    uint32_t add(void* object, Kind kind);
    // The object behind a handle of that kind (or a derived kind); null when the handle is 0,
    // stale or of another kind.
    void* find(uint32_t handle, Kind kind) const;
    Kind kindOf(uint32_t handle) const;
    void remove(uint32_t handle);
    int liveCount() const { return m_live; }

private:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    struct Slot {
        void* object = nullptr;
        Kind kind = Kind::None;
        uint32_t generation = 1;
    };
    const Slot* slotOf(uint32_t handle) const;

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
    int m_live = 0;
};

HandleTable& handles();

// Aborts when an engine call comes from another thread than the first caller's: the engine
// holds no lock, and a chart touched by two threads would be corrupted silently.
void assertEngineThread();

} // namespace chart
