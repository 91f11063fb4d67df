// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The median of a benchmark's samples: what the side-by-side benchmarks
// compare, so that one slow run on a busy machine does not decide a ratio.

#include <algorithm>
#include <vector>

namespace tolvex::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace tolvex::bench
