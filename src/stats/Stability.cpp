#include "Stability.h"

#include <cmath>
#include <cstdlib>

#include "Tr.h"

namespace sondrix::stats {

const char* RuleKey(Rule rule) {
  switch (rule) {
    case Rule::Beyond3Sigma: return "beyond_3sigma";
    case Rule::NineOneSide: return "run_of_9";
    case Rule::SixTrend: return "trend_of_6";
    case Rule::TwoOfThree2Sigma: return "2_of_3_beyond_2sigma";
    case Rule::MrBeyond: return "mr_beyond_limit";
  }
  return "";
}

std::string RuleText(Rule rule) {
  switch (rule) {
    case Rule::Beyond3Sigma: return translate("Stability", "超出 3σ 控制限");
    case Rule::NineOneSide: return translate("Stability", "连续 9 点在中心线同侧");
    case Rule::SixTrend: return translate("Stability", "连续 6 点上升或下降");
    case Rule::TwoOfThree2Sigma: return translate("Stability", "3 点中 2 点超出 2σ");
    case Rule::MrBeyond: return translate("Stability", "移动极差超出控制限");
  }
  return "";
}

double FalseAlarmRate(Rule rule) {
  switch (rule) {
    case Rule::Beyond3Sigma: return 0.0027;      // 2 · (1 − Φ(3))
    case Rule::NineOneSide: return 0.0039;       // 2 · 0.5^9
    case Rule::SixTrend: return 0.0028;          // 2 / 6!
    case Rule::TwoOfThree2Sigma: return 0.0021;  // 2 · p · (1 − (1 − p)^2), p = 1 − Φ(2)
    case Rule::MrBeyond: return 0.0092;          // P(|X1 − X2| > 3.267 · 1.128 σ)
  }
  return 0;
}

std::int64_t AllowedBreaks(Rule rule, std::int64_t n) {
  const double lambda = static_cast<double>(n) * FalseAlarmRate(rule);
  if (lambda <= 1) return 0;
  return static_cast<std::int64_t>(std::floor(lambda + 6.2 * (std::sqrt(lambda) - 1)));
}

namespace {

// `r` indexes the readings, `n` of them.
template <typename Readings>
Stability Judge(const Readings& r, std::size_t n, double mean, double mrBar) {
  Stability s;
  if (n < 2) return s;
  s.judged = true;
  s.centre = mean;
  s.mrBar = mrBar;
  s.iUcl = mean + kImrE2 * mrBar;
  s.iLcl = mean - kImrE2 * mrBar;
  s.mrUcl = kImrD4 * mrBar;
  const double twoSigma = kImrE2 * mrBar * 2.0 / 3.0;
  const double zoneHigh = mean + twoSigma, zoneLow = mean - twoSigma;
  std::int64_t beyond = 0, nine = 0, six = 0, twoOfThree = 0, mr = 0;
  int side = 0, sideRun = 0;    // side of the centre line of the current run and its length
  int trend = 0, trendRun = 1;  // direction of the current trend and its length in points
  int zone1 = 0, zone2 = 0;     // 2 σ zones of the two points before
  std::int64_t prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t xi = r(i);
    const double x = static_cast<double>(xi);
    if (x > s.iUcl || x < s.iLcl) ++beyond;

    const int sd = x > mean ? 1 : x < mean ? -1 : 0;
    sideRun = sd != 0 && sd == side ? sideRun + 1 : (sd != 0 ? 1 : 0);
    side = sd;
    if (sideRun >= 9) ++nine;

    if (i > 0) {
      const int dir = xi > prev ? 1 : xi < prev ? -1 : 0;
      trendRun = dir != 0 && dir == trend ? trendRun + 1 : (dir != 0 ? 2 : 1);
      trend = dir;
      if (trendRun >= 6) ++six;
      if (static_cast<double>(std::llabs(xi - prev)) > s.mrUcl) ++mr;
    }
    prev = xi;

    const int zone = x > zoneHigh ? 1 : x < zoneLow ? -1 : 0;
    if (zone != 0 && (zone == zone1 || zone == zone2)) ++twoOfThree;
    zone2 = zone1;
    zone1 = zone;
  }
  s.breaks = {beyond, nine, six, twoOfThree, mr};
  s.inControl = true;
  for (int k = 0; k < kRuleCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    s.allowed[i] = AllowedBreaks(kRules[k], static_cast<std::int64_t>(n));
    if (s.breaks[i] > s.allowed[i]) s.inControl = false;
  }
  return s;
}

}  // namespace

Stability StabilityOf(std::span<const std::int32_t> readings, double mean, double mrBar) {
  return Judge([readings](std::size_t i) { return std::int64_t{readings[i]}; }, readings.size(), mean, mrBar);
}

Stability StabilityOf(std::span<const std::uint16_t> readings, double mean, double mrBar) {
  return Judge([readings](std::size_t i) { return std::int64_t{readings[i]}; }, readings.size(), mean, mrBar);
}

Stability ReadingLog::Judge(double mean, double mrBar) const {
  if (!wide_.empty()) return StabilityOf(std::span<const std::int32_t>(wide_), mean, mrBar);
  return stats::Judge([this](std::size_t i) { return std::int64_t{chunks_[i >> kChunkBits][i & kChunkMask]}; }, size_,
                      mean, mrBar);
}

Stability StabilityOf(const std::vector<std::int32_t>& readings) {
  if (readings.size() < 2) return {};
  // Offsets from the first reading, summed exactly, as the capability accumulator does.
  const std::int64_t shift = readings.front();
  std::int64_t sumD = 0, sumMr = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    sumD += readings[i] - shift;
    if (i > 0) sumMr += std::llabs(std::int64_t{readings[i]} - readings[i - 1]);
  }
  const double n = static_cast<double>(readings.size());
  return StabilityOf(std::span<const std::int32_t>(readings), static_cast<double>(shift) + static_cast<double>(sumD) / n,
                     static_cast<double>(sumMr) / (n - 1));
}

void ReadingLog::AddWide(std::int32_t x) {
  if (wide_.empty()) {
    wide_.reserve(size_ + 1);
    for (std::size_t i = 0; i < size_; ++i) wide_.push_back(chunks_[i >> kChunkBits][i & kChunkMask]);
    chunks_.clear();
    size_ = 0;
  }
  wide_.push_back(x);
}

}  // namespace sondrix::stats
