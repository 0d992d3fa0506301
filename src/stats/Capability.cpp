#include "Capability.h"

#include "ChannelSums.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Distributions.h"
#include "RunTracker.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

// d2 for moving ranges of two consecutive readings.
constexpr double kD2 = 1.128;

// FNV-1a, 64 bit: stable across programs and platforms, unlike std::hash.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void Byte(std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  void Int(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(u >> (8 * i)));
  }
};

std::uint64_t HashOf(const LimitSet& l) {
  Fnv f;
  for (int k = 0; k < kChannels; ++k) {
    f.Byte(l.masked[k] ? 1 : 0);
    f.Int(l.low[k]);
    f.Int(l.high[k]);
  }
  return f.h;
}

std::optional<double> Index(double distance, const std::optional<double>& sd, double sigmas) {
  if (!sd || !(*sd > 0)) return std::nullopt;
  return distance / (sigmas * *sd);
}

void AddNote(std::string& note, const std::string& text) {
  note = note.empty() ? text : Arg(translate("Capability", "%1；%2"), {note, text});
}

}  // namespace

LimitSet LimitSet::Of(const Run& run) {
  LimitSet l;
  for (int k = 0; k < kChannels; ++k) {
    const auto& c = run.channels[static_cast<std::size_t>(k)];
    l.masked[k] = c.masked;
    l.low[k] = c.low;
    l.high[k] = c.high;
  }
  return l;
}

std::string LimitSet::Id() const {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(HashOf(*this)));
  return buf;
}

std::size_t StatsAccumulator::LimitHash::operator()(const LimitSet& l) const {
  return static_cast<std::size_t>(HashOf(l));
}

Sides SidesOf(std::int32_t low, std::int32_t high) {
  const bool hasLow = low > 0;
  const bool hasHigh = high < kReadingMax;
  if (hasLow && hasHigh) {
    if (low == high) return Sides::Equal;
    if (low > high) return Sides::Inverted;
    return Sides::Both;
  }
  if (hasHigh) return Sides::UpperOnly;
  if (hasLow) return Sides::LowerOnly;
  return Sides::Neither;
}

std::string SidesText(Sides sides) {
  switch (sides) {
    case Sides::Both: return "";
    case Sides::UpperOnly: return translate("Capability", "仅上限，单侧指数");
    case Sides::LowerOnly: return translate("Capability", "仅下限，单侧指数");
    case Sides::Equal: return translate("Capability", "上下限相等，无指数");
    case Sides::Inverted: return translate("Capability", "下限高于上限，无指数");
    case Sides::Neither: return translate("Capability", "无有效限值，无指数");
  }
  return "";
}

const char* DirectionName(Direction d) { return d == Direction::High ? "HIGH" : "LOW"; }

namespace {

// Sum of squared deviations from the mean.
double SquaresOf(const ChannelSums& c) {
  const double n = static_cast<double>(c.n);
  const double sumD = static_cast<double>(c.sumD);
  return std::max(0.0, c.sumD2 - sumD * sumD / n);
}

}  // namespace

ChannelCapability Describe(int ch, std::int32_t low, std::int32_t high, const ChannelSums& c, const Stability& stability) {
  ChannelCapability r;
  r.ch = ch;
  r.low = low;
  r.high = high;
  r.sides = SidesOf(low, high);
  r.n = c.n;
  if (c.n > 0) {
    r.mean = c.Mean();
    r.min = c.min;
    r.max = c.max;
  }
  if (c.n > 1) {
    r.sdOverall = std::sqrt(SquaresOf(c) / static_cast<double>(c.n - 1));
    r.sdWithin = static_cast<double>(c.sumMovingRange) / static_cast<double>(c.n - 1) / kD2;
  }
  if (r.sides == Sides::Both || r.sides == Sides::UpperOnly || r.sides == Sides::LowerOnly) {
    if (r.sides != Sides::Both) AddNote(r.note, SidesText(r.sides));
    if (c.n == 0) {
      AddNote(r.note, translate("Capability", "无读数"));
    } else if (c.n == 1) {
      AddNote(r.note, translate("Capability", "读数不足 2 个，无标准差"));
    } else {
      const double m = *r.mean;
      const double up = high - m;
      const double down = m - low;
      if (r.sides == Sides::Both) {
        r.cp = Index(static_cast<double>(std::int64_t{high} - low), r.sdWithin, 6);
        r.pp = Index(static_cast<double>(std::int64_t{high} - low), r.sdOverall, 6);
      }
      const double nearest = r.sides == Sides::Both ? std::min(up, down) : r.sides == Sides::UpperOnly ? up : down;
      r.cpk = Index(nearest, r.sdWithin, 3);
      r.ppk = Index(nearest, r.sdOverall, 3);
      if (!(*r.sdOverall > 0)) AddNote(r.note, translate("Capability", "标准差为 0，无指数"));
      else if (!(*r.sdWithin > 0)) AddNote(r.note, translate("Capability", "组内标准差为 0，无 Cp/Cpk"));
    }
  } else {
    AddNote(r.note, SidesText(r.sides));
  }
  r.stability = stability;
  if (r.Unstable()) AddNote(r.note, translate("Capability", "过程不稳定，Cp/Cpk 不可用，看 Pp/Ppk"));
  return r;
}

namespace {

// The reading at fraction q of the distribution (0 < q < 1), each integer value spread evenly over
// its unit [v − 0.5, v + 0.5], so quantiles move smoothly rather than in whole steps.
double Quantile(const ValueCounts& v, double q) {
  const double target = q * static_cast<double>(v.total);
  double below = 0;
  for (std::size_t i = 0; i < v.counts.size(); ++i) {
    const double c = static_cast<double>(v.counts[i]);
    if (c > 0 && below + c >= target) return v.min + static_cast<double>(i) - 0.5 + (target - below) / c;
    below += c;
  }
  return v.min + static_cast<double>(v.counts.size()) - 0.5;
}

// log Φ(z) and log(1 − Φ(z)) without losing the far tails: erfc to z = −30, then its asymptotic
// form (a reading hundreds of σ out must still count, not become −∞).
double LogCdf(double z) {
  if (z < -30) return -0.5 * z * z - std::log(-z) - 0.5 * std::log(2 * M_PI) + std::log1p(-1 / (z * z));
  return z < -5 ? std::log(0.5 * std::erfc(-z / std::sqrt(2.0))) : std::log(NormalCdf(z));
}
double LogSurvival(double z) { return LogCdf(-z); }

// P value of the Anderson–Darling A*² with mean and σ estimated (D'Agostino & Stephens, 1986).
double AndersonDarlingP(double a) {
  if (!(a < 10)) return 0;  // beyond the formula's range, p below 1e-23
  if (a >= 0.6) return std::exp(1.2937 - 5.709 * a + 0.0186 * a * a);
  if (a >= 0.34) return std::exp(0.9177 - 4.279 * a - 1.38 * a * a);
  if (a >= 0.2) return 1 - std::exp(-8.318 + 42.796 * a - 59.938 * a * a);
  return 1 - std::exp(-13.436 + 101.14 * a - 223.73 * a * a);
}

}  // namespace

void DescribeShape(ChannelCapability& c, const ValueCounts& values) {
  const std::int64_t n = values.total;
  if (n < 2 || !c.mean) return;
  const double dn = static_cast<double>(n);
  // Bissell: Var(Ĉpk) ≈ 1 / (9n) + Ĉpk² / (2ν).
  const auto interval = [&](const std::optional<double>& index, double nu, std::optional<double>& lo,
                            std::optional<double>& hi) {
    if (!index || !std::isfinite(*index)) return;
    const double half = 1.959964 * std::sqrt(1 / (9 * dn) + *index * *index / (2 * nu));
    lo = *index - half;
    hi = *index + half;
  };
  interval(c.ppk, dn - 1, c.ppkLow, c.ppkHigh);
  interval(c.cpk, std::max(1.0, 0.605 * (dn - 1)), c.cpkLow, c.cpkHigh);

  if (n < 8 || !c.sdOverall || !(*c.sdOverall > 0)) return;
  const double m = *c.mean, sd = *c.sdOverall;
  // A² = −n − (1/n) Σ_i [(2i − 1) ln Φ(z_i) + (2n − 2i + 1) ln(1 − Φ(z_i))], readings in rising
  // order. The ranks a..b of one value are spread evenly over its unit; a long block is summed by
  // Simpson's rule over that unit, a short one rank by rank.
  double sum = 0;
  std::int64_t a = 1;
  const auto term = [&](double rank, double x) {
    const double z = (x - m) / sd;
    return (2 * rank - 1) * LogCdf(z) + (2 * dn - 2 * rank + 1) * LogSurvival(z);
  };
  for (std::size_t i = 0; i < values.counts.size(); ++i) {
    const std::int64_t count = values.counts[i];
    if (count == 0) continue;
    const double v = values.min + static_cast<double>(i), cnt = static_cast<double>(count);
    const double first = static_cast<double>(a);
    if (count <= 16) {
      for (std::int64_t r = 0; r < count; ++r)
        sum += term(first + static_cast<double>(r), v - 0.5 + (static_cast<double>(r) + 0.5) / cnt);
    } else {
      // Σ over the ranks is the midpoint rule for c·∫₀¹ F(u) du, F(u) the term at rank
      // first − 0.5 + c·u and reading v − 0.5 + u; its error −(F′(1) − F′(0)) / (24 c) is added
      // back (Euler–Maclaurin), as F′ carries the factor c of the rank's weight.
      const auto f = [&](double u) { return term(first - 0.5 + cnt * u, v - 0.5 + u); };
      constexpr int kPanels = 16;
      double simpson = 0;
      for (int k = 0; k <= kPanels; ++k) {
        const double u = static_cast<double>(k) / kPanels;
        const double w = (k == 0 || k == kPanels) ? 1 : (k % 2 ? 4 : 2);
        simpson += w * f(u);
      }
      constexpr double kH = 1e-4;
      const double slope1 = (f(1 + kH) - f(1 - kH)) / (2 * kH), slope0 = (f(kH) - f(-kH)) / (2 * kH);
      sum += cnt * simpson / (3.0 * kPanels) - (slope1 - slope0) / (24 * cnt);
    }
    a += count;
  }
  const double a2 = -dn - sum / dn;
  if (!std::isfinite(a2)) return;
  c.adStatistic = a2;
  const double adjusted = a2 * (1 + 0.75 / dn + 2.25 / (dn * dn));
  c.adP = std::clamp(AndersonDarlingP(adjusted), 0.0, 1.0);
  if (!c.NonNormal()) return;

  c.p00135 = Quantile(values, 0.00135);
  c.median = Quantile(values, 0.5);
  c.p99865 = Quantile(values, 0.99865);
  const double up = *c.p99865 - *c.median, down = *c.median - *c.p00135;
  const bool hasLow = c.sides == Sides::Both || c.sides == Sides::LowerOnly;
  const bool hasHigh = c.sides == Sides::Both || c.sides == Sides::UpperOnly;
  if (c.sides == Sides::Both && *c.p99865 > *c.p00135) c.percentilePp = (c.high - c.low) / (*c.p99865 - *c.p00135);
  std::optional<double> upper, lower;
  if (hasHigh && up > 0) upper = (c.high - *c.median) / up;
  if (hasLow && down > 0) lower = (*c.median - c.low) / down;
  if (upper && lower) c.percentilePpk = std::min(*upper, *lower);
  else if (upper) c.percentilePpk = upper;
  else if (lower) c.percentilePpk = lower;
  if (hasLow || hasHigh) {
    c.observedPpm = 1e6 * static_cast<double>(c.highCount + c.lowCount) / dn;
    double p = 0;
    if (hasLow) p += NormalCdf((c.low - 0.5 - m) / sd);
    if (hasHigh) p += NormalCdf((m - c.high - 0.5) / sd);
    c.expectedPpm = 1e6 * p;
  }
}

ChannelCapability CapabilityOf(int ch, std::int32_t low, std::int32_t high, const std::vector<std::int32_t>& readings) {
  ChannelSums c;
  for (std::int32_t x : readings) c.Feed(x);
  ChannelCapability cap = Describe(ch, low, high, c, StabilityOf(readings));
  ValueCounts values;
  if (!readings.empty()) {
    values.min = c.min;
    values.counts.assign(static_cast<std::size_t>(std::int64_t{c.max} - c.min + 1), 0);
    for (std::int32_t x : readings) ++values.counts[static_cast<std::size_t>(x - c.min)];
    values.total = c.n;
    for (std::int32_t x : readings) {
      const records::ChannelResult r = records::JudgeChannel(x, low, high, false);
      if (r == records::ChannelResult::High) ++cap.highCount;
      else if (r == records::ChannelResult::Low) ++cap.lowCount;
    }
  }
  DescribeShape(cap, values);
  return cap;
}

CpkBand BandOf(const std::optional<double>& cpk) {
  if (!cpk || !std::isfinite(*cpk)) return CpkBand::Unknown;
  // Judge the figure as printed ("%.2f"), so 0.996 shown as "1.00" is not called poor.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", *cpk);
  const double shown = std::strtod(buf, nullptr);
  if (shown < 1.00) return CpkBand::Poor;
  if (shown < 1.33) return CpkBand::Marginal;
  return CpkBand::Capable;
}

}  // namespace sondrix::stats
