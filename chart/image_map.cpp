/*
 * Parses the map text once into rectangles with key and value pairs, then answers point queries.
 * hotSpotAt remembers the hit and value reads from it, so a lookup has to follow the hit test it
 * belongs to.
 */
#include "chart/image_map.h"

#include <algorithm>
#include <charconv>

namespace chart {

ImageMap::ImageMap(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        Spot spot{};
        int* coords[4] = {&spot.x1, &spot.y1, &spot.x2, &spot.y2};
        const char* p = line.data();
        const char* stop = line.data() + line.size();
        bool ok = true;
        for (int* c : coords) {
            while (p < stop && *p == ' ')
                ++p;
            // from_chars does not skip leading spaces, which is why the loop above does.
            const auto r = std::from_chars(p, stop, *c);
            if (r.ec != std::errc()) {
                ok = false;
                break;
            }
            p = r.ptr;
        }
        if (!ok)
            continue; // a malformed line is no hot spot
        // Corners may come in either order: x values 50 and 20 are stored as 20 to 50.
        if (spot.x1 > spot.x2)
            std::swap(spot.x1, spot.x2);
        if (spot.y1 > spot.y2)
            std::swap(spot.y1, spot.y2);
        std::string_view rest(p, static_cast<std::size_t>(stop - p));
        while (!rest.empty()) {
            const std::size_t tab = rest.find('\t');
            const std::string_view pair = rest.substr(0, tab);
            // The rest moves on before the pair is checked, so skipping a pair without '=' still
            // advances.
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                continue;
            std::string_view key = pair.substr(0, eq);
            while (!key.empty() && key.front() == ' ')
                key.remove_prefix(1);
            // Only the first '=' splits, so "path=a=b" has the value "a=b".
            spot.values.emplace_back(std::string(key), std::string(pair.substr(eq + 1)));
        }
        m_spots.push_back(std::move(spot));
    }
}

int ImageMap::hotSpotAt(int x, int y)
{
    // A miss leaves 0 here, so value() then returns null instead of the previous spot's data.
    m_current = 0;
    for (std::size_t i = 0; i < m_spots.size(); ++i) {
        const Spot& s = m_spots[i];
        if (x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2) {
            m_current = static_cast<int>(i) + 1;
            break;
        }
    }
    return m_current;
}

const char* ImageMap::value(std::string_view key) const
{
    if (m_current <= 0)
        return nullptr;
    // With duplicate keys the first one wins.
    for (const auto& [k, v] : m_spots[static_cast<std::size_t>(m_current - 1)].values)
        if (k == key)
            return v.c_str();
    return nullptr;
}

} // namespace chart
