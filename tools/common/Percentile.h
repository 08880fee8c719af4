#pragma once

#include <algorithm>
#include <vector>

// The value at `fraction` (0 to 1) of `values` sorted, the nearest rank; 0 for none.
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}
