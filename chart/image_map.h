#pragma once
// Image maps in the engine's own text: one hot spot per line,
//   "x1 y1 x2 y2" then tab-separated "key=value" pairs (e.g. title=..., path=...).
// Hot spots are numbered from 1 in line order; the first that holds a point wins.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chart {

class ImageMap {
public:
    explicit ImageMap(std::string_view text);
    uint32_t handle = 0;
    int hotSpotAt(int x, int y);
    // A value of the hot spot found last; null when absent.
    const char* value(std::string_view key) const;

private:
    struct Spot {
        int x1, y1, x2, y2;
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<Spot> m_spots;
    int m_current = 0;
};

} // namespace chart
