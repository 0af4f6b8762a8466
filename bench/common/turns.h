#pragma once
// Two sides measured in turns against each other: each turn starts with the other side, so that
// neither always follows the other, and the result is the median of the turns' ratios, so that a
// busy machine slows both sides alike and a stalled turn does not count.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace trelm::bench {

// Runs one turn of sides a and b, b first on odd turns; returns {a's result, b's result}.
template <class A, class B> auto takeTurn(std::size_t turn, A&& a, B&& b)
{
    if (turn % 2 == 0) {
        auto first = a();
        return std::make_pair(first, b());
    }
    auto second = b();
    return std::make_pair(a(), second);
}

// The median of the values (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace trelm::bench
