#include "Stability.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Distributions.h"
#include "Tr.h"

namespace sondrix::stats {

const char* RuleKey(Rule rule) {
  switch (rule) {
    case Rule::Beyond3Sigma: return "beyond_3sigma";
    case Rule::NineOneSide: return "run_of_9";
    case Rule::SixTrend: return "trend_of_6";
    case Rule::TwoOfThree2Sigma: return "2_of_3_beyond_2sigma";
    case Rule::MrBeyond: return "mr_beyond_limit";
    case Rule::FourOfFive1Sigma: return "4_of_5_beyond_1sigma";
    case Rule::EightBeyond1Sigma: return "8_beyond_1sigma";
    case Rule::FourteenAlternate: return "14_alternating";
    case Rule::FifteenWithin1Sigma: return "15_within_1sigma";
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
    case Rule::FourOfFive1Sigma: return translate("Stability", "5 点中 4 点超出 1σ");
    case Rule::EightBeyond1Sigma: return translate("Stability", "连续 8 点在 1σ 以外");
    case Rule::FourteenAlternate: return translate("Stability", "连续 14 点上下交替");
    case Rule::FifteenWithin1Sigma: return translate("Stability", "连续 15 点在 1σ 以内");
  }
  return "";
}

int RuleNumber(Rule rule) { return static_cast<int>(rule) + 1; }

double SignalRate(Rule rule) {
  // Per point, for a stable normal process with σ known; a signal is counted where its stretch of
  // firings begins. Where the exact rate is awkward the firing rate is used: it is never smaller.
  switch (rule) {
    case Rule::Beyond3Sigma: return 0.0027;          // 2 · (1 − Φ(3))
    case Rule::NineOneSide: return 0.00195;          // 2 · 0.5^9 · 0.5: a side change, then 8 more
    case Rule::SixTrend: return 0.00238;             // 2 · (1/6! − 1/7!)
    case Rule::TwoOfThree2Sigma: return 0.00205;     // 2 · p · (1 − (1 − p)^2), p = 1 − Φ(2)
    case Rule::MrBeyond: return 0.0092;              // P(|X1 − X2| > 3.267 · 1.128 σ)
    case Rule::FourOfFive1Sigma: return 0.0055;      // 2 · P(Binomial(5, 1 − Φ(1)) >= 4)
    case Rule::EightBeyond1Sigma: return 0.0001;     // (2 · (1 − Φ(1)))^8
    case Rule::FourteenAlternate: return 0.00166;    // 2 E14 / 14! − 2 E15 / 15! (Euler's zigzag numbers)
    case Rule::FifteenWithin1Sigma: return 0.00104;  // (2 Φ(1) − 1)^15 · (1 − that)
  }
  return 0;
}

namespace {

double RuleLevel(std::int64_t n) { return n < 50 ? 0.0005 : 0.001; }

// The smallest a with P(Poisson(λ) > a) <= level.
std::int64_t PoissonUpper(double lambda, double level) {
  // P(X > a) = P(a + 1, λ), the lower regularised gamma, falling as a grows.
  const auto exceeds = [lambda](std::int64_t a) { return IncompleteGammaP(static_cast<double>(a + 1), lambda); };
  std::int64_t lo = -1, hi = static_cast<std::int64_t>(lambda + 10 * std::sqrt(lambda) + 20);
  while (exceeds(hi) > level) hi *= 2;
  while (hi - lo > 1) {  // exceeds(lo) > level >= exceeds(hi)
    const std::int64_t mid = lo + (hi - lo) / 2;
    (exceeds(mid) > level ? lo : hi) = mid;
  }
  return hi;
}

// Kolmogorov's distribution, upper tail: P(sup |Brownian bridge| > c).
double KolmogorovTail(double c) {
  double sum = 0;
  for (int j = 1; j <= 100; ++j) {
    const double term = std::exp(-2.0 * j * j * c * c);
    sum += (j % 2 ? 2 : -2) * term;
    if (term < 1e-18) break;
  }
  return std::clamp(sum, 0.0, 1.0);
}

}  // namespace

std::int64_t AllowedSignals(Rule rule, std::int64_t n) {
  if (n <= 0) return 0;
  return PoissonUpper(static_cast<double>(n) * SignalRate(rule), RuleLevel(n));
}

const char* CheckKey(Check test) {
  switch (test) {
    case Check::Outlier: return "outlier";
    case Check::Shift: return "shift";
    case Check::Trend: return "trend";
  }
  return "";
}

std::string CheckText(Check test) {
  switch (test) {
    case Check::Outlier: return translate("Stability", "离群点");
    case Check::Shift: return translate("Stability", "均值偏移");
    case Check::Trend: return translate("Stability", "漂移趋势");
  }
  return "";
}

double CheckLevel(Check test, std::int64_t n) {
  switch (test) {
    case Check::Outlier: return n < 100 ? 0.006 : 0.02;
    case Check::Shift: return n < 50 ? 0 : 0.01;
    case Check::Trend: {
      const double r = 20.0 / static_cast<double>(std::max<std::int64_t>(n, 1));
      return std::clamp(0.038 * r * r, 0.005, 0.038);
    }
  }
  return 0;
}

double CheckCritical(Check test, std::int64_t n) {
  const double level = CheckLevel(test, n);
  const double dn = static_cast<double>(n);
  switch (test) {
    case Check::Outlier: {
      // Grubbs: the largest |x − x̄| / s beyond which one reading of n normal ones lies with
      // probability `level` (Bonferroni over the n readings, exact for the largest one).
      if (n < 3) return std::numeric_limits<double>::infinity();
      const double t = StudentTQuantile(1 - level / (2 * dn), dn - 2);
      return (dn - 1) / std::sqrt(dn) * std::sqrt(t * t / (dn - 2 + t * t));
    }
    case Check::Shift: {
      if (!(level > 0)) return std::numeric_limits<double>::infinity();
      double lo = 0.5, hi = 4;
      for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (KolmogorovTail(mid) > level ? lo : hi) = mid;
      }
      // σ̂ from moving ranges has the spread of a σ estimate on about 0.6 (n − 1) degrees of
      // freedom; the ratio's quantile grows as a t quantile does over the normal one.
      const double nu = std::max(1.0, 0.605 * (dn - 1));
      return hi * (1 + (hi * hi + 1) / (4 * nu));
    }
    case Check::Trend:
      if (n < 3) return std::numeric_limits<double>::infinity();
      return StudentTQuantile(1 - level / 2, dn - 2);
  }
  return 0;
}

const char* VerdictKey(Verdict v) {
  switch (v) {
    case Verdict::NotJudged: return "not_judged";
    case Verdict::TooFew: return "too_few";
    case Verdict::Stuck: return "stuck";
    case Verdict::InControl: return "in_control";
    case Verdict::Unstable: return "unstable";
  }
  return "";
}

std::string Stability::Reason() const {
  switch (verdict) {
    case Verdict::NotJudged: return translate("Stability", "读数不足 2 个");
    case Verdict::TooFew:
      return Arg(translate("Stability", "读数少于 %1 个，不判稳定性"), {std::to_string(kMinJudged)});
    case Verdict::Stuck: return translate("Stability", "读数恒定，通道卡滞");
    case Verdict::InControl: return "";
    case Verdict::Unstable: break;
  }
  std::string why;
  const auto add = [&why](const std::string& text) { why += (why.empty() ? "" : translate("Stability", "，")) + text; };
  for (Check t : kChecks)
    if (CheckSignalled(t)) add(CheckText(t));
  for (Rule r : kRules)
    if (RuleSignalled(r)) add(RuleText(r));
  return why;
}

namespace {

// `r` indexes the readings, `n` of them.
template <typename Readings>
Stability Judge(const Readings& r, std::size_t n, double mean, double mrBar, std::vector<std::uint16_t>* marks = nullptr) {
  Stability s;
  if (n < 2) return s;
  s.judged = true;
  s.centre = mean;
  s.mrBar = mrBar;
  s.iUcl = mean + kImrE2 * mrBar;
  s.iLcl = mean - kImrE2 * mrBar;
  s.mrUcl = kImrD4 * mrBar;
  // A reading stands for the unit step around it: it is beyond a line only by more than half, so
  // each line is moved out by half a unit (and a "within" line in by half).
  constexpr double kHalf = 0.5;
  const double sigma = kImrE2 * mrBar / 3.0;
  const double beyond3 = kImrE2 * mrBar + kHalf, beyond2 = 2 * sigma + kHalf, beyond1 = sigma + kHalf;
  const double within1 = sigma - kHalf, mrLine = s.mrUcl + kHalf;
  // Points with at least four bits of five set, for the 4-of-5 rule.
  static constexpr std::array<std::uint8_t, 32> kFourOfFive = [] {
    std::array<std::uint8_t, 32> t{};
    for (unsigned m = 0; m < 32; ++m) t[m] = std::popcount(m) >= 4 ? 1 : 0;
    return t;
  }();
  std::array<std::int64_t, kRuleCount> breaks{}, episodes{};
  unsigned firing = 0;  // the rules that fired at the point before, bit k for kRules[k]
  int side = 0, sideRun = 0;    // side of the centre line of the current run and its length
  int trend = 0, trendRun = 1;  // direction of the current trend and its length in points
  int alternate = 0;            // consecutive direction changes, each against the one before
  int zone1 = 0, zone2 = 0;     // 2 σ zones of the two points before
  unsigned highMask = 0, lowMask = 0;  // beyond 1 σ above / below, the last five points as bits
  int outsideRun = 0, withinRun = 0;
  std::int64_t prev = r(0);
  std::int64_t lo = prev, hi = prev;
  double cusum = 0, cusumMax = 0, squares = 0, slopeSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t xi = r(i);
    const double d = static_cast<double>(xi) - mean, ad = std::fabs(d);
    std::array<unsigned, kRuleCount> fire{};
    fire[0] = ad > beyond3;

    // Branch-free: sides and directions of a stable process change at random, and mispredicted
    // branches would cost more than the rest of the loop.
    const int sd = (d > kHalf) - (d < -kHalf);
    sideRun = (sd != 0) * ((sd == side) * sideRun + 1);
    side = sd;
    fire[1] = sideRun >= 9;

    const int dir = (xi > prev) - (xi < prev);  // 0 at the first point
    trendRun = 1 + (dir != 0) * (1 + (dir == trend) * (trendRun - 1));
    alternate = (dir != 0) * ((dir == -trend) * alternate + 1);
    trend = dir;
    fire[2] = trendRun >= 6;
    fire[4] = static_cast<double>(std::llabs(xi - prev)) > mrLine;
    fire[7] = alternate >= 13;  // 13 changes of direction: 14 points
    lo = std::min(lo, xi);
    hi = std::max(hi, xi);
    prev = xi;

    const int zone = (d > beyond2) - (d < -beyond2);
    fire[3] = (zone != 0) & ((zone == zone1) | (zone == zone2));
    zone2 = zone1;
    zone1 = zone;

    const bool high1 = d > beyond1, low1 = d < -beyond1;
    highMask = ((highMask << 1) | static_cast<unsigned>(high1)) & 31u;
    lowMask = ((lowMask << 1) | static_cast<unsigned>(low1)) & 31u;
    fire[5] = (high1 & kFourOfFive[highMask]) | (low1 & kFourOfFive[lowMask]);
    outsideRun = (high1 | low1) * (outsideRun + 1);
    fire[6] = outsideRun >= 8;
    withinRun = (ad < within1) * (withinRun + 1);
    fire[8] = withinRun >= 15;

    unsigned mask = 0;
    for (std::size_t k = 0; k < kRuleCount; ++k) mask |= fire[k] << k;
    if (mask != 0) {  // seldom, for a stable process
      for (std::size_t k = 0; k < kRuleCount; ++k) {
        breaks[k] += (mask >> k) & 1u;
        episodes[k] += (mask >> k) & ~firing >> k & 1u;
      }
    }
    firing = mask;
    if (marks != nullptr) (*marks)[i] = static_cast<std::uint16_t>(mask);

    cusum += d;
    cusumMax = std::max(cusumMax, std::fabs(cusum));
    squares += d * d;
    slopeSum += static_cast<double>(i) * d;
  }
  s.breaks = breaks;
  s.episodes = episodes;
  const auto count = static_cast<std::int64_t>(n);
  for (int k = 0; k < kRuleCount; ++k) s.allowed[static_cast<std::size_t>(k)] = AllowedSignals(kRules[k], count);
  if (count < kMinJudged) {
    s.verdict = Verdict::TooFew;
    return s;
  }
  if (lo == hi) {
    s.verdict = Verdict::Stuck;
    return s;
  }
  const double dn = static_cast<double>(n);
  const double sd = std::sqrt(squares / (dn - 1));
  const double sigmaHat = mrBar / 1.128;
  // Outlier: Grubbs' statistic.
  s.statistic[0] = sd > 0 ? std::max(hi - mean, mean - lo) / sd : 0;
  // Shift: the largest excursion of the cumulative sum, in units of σ̂ √n.
  s.statistic[1] = sigmaHat > 0 ? cusumMax / (sigmaHat * std::sqrt(dn)) : 0;
  // Trend: slope over its standard error; Σ (i − ī)(x − x̄) = Σ i (x − x̄) as Σ (x − x̄) = 0.
  const double sxx = dn * (dn * dn - 1) / 12;
  const double slope = slopeSum / sxx;
  const double residual = std::max(0.0, squares - slope * slopeSum) / (dn - 2);
  s.statistic[2] = residual > 0 ? std::fabs(slope) / std::sqrt(residual / sxx) : 0;
  bool unstable = false;
  for (int t = 0; t < kCheckCount; ++t) {
    s.critical[static_cast<std::size_t>(t)] = CheckCritical(kChecks[t], count);
    if (s.statistic[static_cast<std::size_t>(t)] > s.critical[static_cast<std::size_t>(t)]) unstable = true;
  }
  for (int k = 0; k < kRuleCount; ++k)
    if (s.episodes[static_cast<std::size_t>(k)] > s.allowed[static_cast<std::size_t>(k)]) unstable = true;
  s.verdict = unstable ? Verdict::Unstable : Verdict::InControl;
  s.inControl = !unstable;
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

std::vector<std::uint16_t> RuleMarks(const std::vector<std::int32_t>& readings) {
  std::vector<std::uint16_t> marks(readings.size(), 0);
  if (readings.size() < 2) return marks;
  const Stability s = StabilityOf(readings);
  stats::Judge([&readings](std::size_t i) { return std::int64_t{readings[i]}; }, readings.size(), s.centre, s.mrBar,
               &marks);
  return marks;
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
