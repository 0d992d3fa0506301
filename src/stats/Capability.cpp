#include "Capability.h"

#include "ChannelSums.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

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

ChannelCapability CapabilityOf(int ch, std::int32_t low, std::int32_t high, const std::vector<std::int32_t>& readings) {
  ChannelSums c;
  for (std::int32_t x : readings) c.Feed(x);
  return Describe(ch, low, high, c, StabilityOf(readings));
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
