#pragma once
// The running sums one channel's capability figures come from, shared by the streaming accumulator
// and CapabilityOf so both do the same arithmetic. Internal to the statistics library; no Qt.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace sondrix::stats {

struct ChannelSums {
  std::int64_t n = 0;
  // Sums of the readings' offsets from the channel's first reading: exact integers (the squares
  // too, below 2^53), so the arithmetic stays exact for the readings of a 16-bit tester.
  std::int32_t shift = 0;
  std::int64_t sumD = 0;
  double sumD2 = 0;
  std::int32_t min = 0, max = 0, last = 0;
  std::int64_t sumMovingRange = 0;  // exact: |difference| of 16-bit readings summed

  void Feed(std::int32_t x) {
    if (n == 0) {
      min = max = shift = x;
    } else {
      min = std::min(min, x);
      max = std::max(max, x);
      sumMovingRange += std::llabs(std::int64_t{x} - last);
    }
    last = x;
    ++n;
    const std::int64_t d = std::int64_t{x} - shift;
    sumD += d;
    sumD2 += static_cast<double>(d) * static_cast<double>(d);
  }
  double Mean() const { return shift + static_cast<double>(sumD) / static_cast<double>(n); }
  double MovingRangeBar() const { return static_cast<double>(sumMovingRange) / static_cast<double>(n - 1); }
};

}  // namespace sondrix::stats
