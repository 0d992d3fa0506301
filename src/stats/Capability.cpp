#include "Capability.h"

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

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::optional<double> Index(double distance, const std::optional<double>& sd, double sigmas) {
  if (!sd || !(*sd > 0)) return std::nullopt;
  return distance / (sigmas * *sd);
}

void AddNote(std::string& note, const std::string& text) {
  note = note.empty() ? text : Arg(translate("Capability", "%1；%2"), {note, text});
}

bool SameLimits(const LimitSet& l, const Run& run) {
  for (int k = 0; k < kChannels; ++k) {
    const auto& c = run.channels[static_cast<std::size_t>(k)];
    if (l.masked[k] != c.masked || l.low[k] != c.low || l.high[k] != c.high) return false;
  }
  return true;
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

struct ChannelSums {
  std::int64_t n = 0;
  std::int32_t shift = 0;
  std::int64_t sumD = 0;
  double sumD2 = 0;
  std::int32_t min = 0, max = 0, last = 0;
  std::int64_t sumMovingRange = 0;
};

template <typename C>
void Feed(C& c, std::int32_t x) {
  if (c.n == 0) {
    c.min = c.max = c.shift = x;
  } else {
    c.min = std::min(c.min, x);
    c.max = std::max(c.max, x);
    c.sumMovingRange += std::llabs(std::int64_t{x} - c.last);
  }
  c.last = x;
  ++c.n;
  const std::int64_t d = std::int64_t{x} - c.shift;
  c.sumD += d;
  c.sumD2 += static_cast<double>(d) * static_cast<double>(d);
}

template <typename C>
double MeanOf(const C& c) {
  return c.shift + static_cast<double>(c.sumD) / static_cast<double>(c.n);
}

// Sum of squared deviations from the mean.
template <typename C>
double SquaresOf(const C& c) {
  const double n = static_cast<double>(c.n);
  const double sumD = static_cast<double>(c.sumD);
  return std::max(0.0, c.sumD2 - sumD * sumD / n);
}

template <typename C>
ChannelCapability Describe(int ch, std::int32_t low, std::int32_t high, const C& c) {
  ChannelCapability r;
  r.ch = ch;
  r.low = low;
  r.high = high;
  r.sides = SidesOf(low, high);
  r.n = c.n;
  if (c.n > 0) {
    r.mean = MeanOf(c);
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
  return r;
}

}  // namespace

void StatsAccumulator::Add(const Run& run) {
  std::size_t gi = lastGroup_;
  if (gi >= groups_.size() || !SameLimits(groups_[gi].limits, run)) {
    LimitSet limits = LimitSet::Of(run);
    auto found = index_.find(limits);
    if (found == index_.end()) {
      gi = groups_.size();
      groups_.emplace_back();
      groups_.back().limits = limits;
      groups_.back().firstMs = run.startedMs;
      index_.emplace(std::move(limits), gi);
    } else {
      gi = found->second;
    }
    lastGroup_ = gi;
  }
  Group& g = groups_[gi];

  if (runs_ > 0 && run.startedMs < newestMs_) ++outOfOrder_;
  if (runs_ == 0 || run.startedMs >= newestMs_) {
    newestMs_ = run.startedMs;
    latest_ = static_cast<int>(gi);
  }
  ++runs_;

  ++g.runs;
  g.lastMs = std::max(g.lastMs, run.startedMs);
  g.firstMs = std::min(g.firstMs, run.startedMs);
  const bool pass = run.verdict == records::RunVerdict::Pass;
  if (pass) ++g.pass;
  else if (run.verdict == records::RunVerdict::Fail) ++g.fail;
  else ++g.none;

  const std::uint64_t unitHash = run.serial2.empty() ? 0 : g.units.Prefetch(run.serial2);

  for (int k = 0; k < kChannels; ++k) {
    if (g.limits.masked[k]) continue;
    const auto& rec = run.channels[static_cast<std::size_t>(k)];
    Channel& c = g.channels[static_cast<std::size_t>(k)];
    // Without a settled reading the channel was not judged and its result says nothing.
    if (!rec.reading) continue;
    Feed(c, *rec.reading);
    if (rec.result == records::ChannelResult::High) ++c.high;
    else if (rec.result == records::ChannelResult::Low) ++c.low;
  }

  if (run.serial2.empty()) {
    ++g.anonymous;
    if (pass) ++g.anonymousPass;
  } else {
    g.units.Add(run.serial2, unitHash, pass);
  }
}

namespace {
constexpr std::uint32_t kLengthMask = (1u << 30) - 1;
constexpr std::uint32_t kFirstPass = 1u << 30;
constexpr std::uint32_t kLastPass = 1u << 31;
}  // namespace

std::uint64_t StatsAccumulator::UnitTable::Prefetch(std::string_view serial) const {
  std::uint64_t h = std::hash<std::string_view>{}(serial);
  if (h == 0) h = 1;
  if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]);
  return h;
}

void StatsAccumulator::UnitTable::Add(std::string_view serial, std::uint64_t h, bool pass) {
  if (static_cast<std::size_t>(size_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.hash == 0) {
      slot.hash = h;
      slot.offset = static_cast<std::uint32_t>(bytes_.size());
      slot.lengthAndFlags = (static_cast<std::uint32_t>(serial.size()) & kLengthMask) | (pass ? kFirstPass | kLastPass : 0);
      bytes_.append(serial);
      ++size_;
      return;
    }
    if (slot.hash == h && std::string_view(bytes_).substr(slot.offset, slot.lengthAndFlags & kLengthMask) == serial) {
      slot.lengthAndFlags = (slot.lengthAndFlags & ~kLastPass) | (pass ? kLastPass : 0);
      return;
    }
  }
}

void StatsAccumulator::UnitTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::int64_t StatsAccumulator::UnitTable::FirstPassCount() const {
  std::int64_t n = 0;
  for (const Slot& s : slots_) n += (s.hash != 0 && (s.lengthAndFlags & kFirstPass)) ? 1 : 0;
  return n;
}

std::int64_t StatsAccumulator::UnitTable::LastPassCount() const {
  std::int64_t n = 0;
  for (const Slot& s : slots_) n += (s.hash != 0 && (s.lengthAndFlags & kLastPass)) ? 1 : 0;
  return n;
}

StatsReport StatsAccumulator::Finish() const {
  StatsReport report;
  report.runs = runs_;
  report.runsOutOfOrder = outOfOrder_;
  report.latestGroup = latest_;
  report.groups.reserve(groups_.size());
  for (const Group& g : groups_) {
    GroupStats s;
    s.limits = g.limits;
    s.limitsId = g.limits.Id();
    s.runs = g.runs;
    s.passRuns = g.pass;
    s.failRuns = g.fail;
    s.noneRuns = g.none;
    s.firstStartedMs = g.firstMs;
    s.lastStartedMs = g.lastMs;
    s.units = g.units.Size() + g.anonymous;
    s.firstPassUnits = g.anonymousPass + g.units.FirstPassCount();
    s.finalPassUnits = g.anonymousPass + g.units.LastPassCount();
    s.retests = s.runs - s.units;
    if (s.units > 0) {
      s.firstPassYield = static_cast<double>(s.firstPassUnits) / static_cast<double>(s.units);
      s.finalYield = static_cast<double>(s.finalPassUnits) / static_cast<double>(s.units);
    }
    for (int k = 0; k < kChannels; ++k) {
      if (g.limits.masked[k]) continue;
      const Channel& c = g.channels[static_cast<std::size_t>(k)];
      ChannelCapability cap = Describe(k, g.limits.low[k], g.limits.high[k], c);
      cap.highCount = c.high;
      cap.lowCount = c.low;
      if (c.high > 0) s.pareto.push_back({k, Direction::High, c.high});
      if (c.low > 0) s.pareto.push_back({k, Direction::Low, c.low});
      s.channels.push_back(std::move(cap));
    }
    std::stable_sort(s.pareto.begin(), s.pareto.end(), [](const ParetoEntry& a, const ParetoEntry& b) {
      if (a.count != b.count) return a.count > b.count;
      if (a.ch != b.ch) return a.ch < b.ch;
      return a.direction == Direction::High && b.direction == Direction::Low;
    });
    report.groups.push_back(std::move(s));
  }
  return report;
}

StatsReport ComputeStats(std::vector<Run> runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.startedMs < b.startedMs; });
  StatsAccumulator acc;
  for (const Run& r : runs) acc.Add(r);
  return acc.Finish();
}

ChannelCapability CapabilityOf(int ch, std::int32_t low, std::int32_t high, const std::vector<std::int32_t>& readings) {
  ChannelSums c;
  for (std::int32_t x : readings) Feed(c, x);
  return Describe(ch, low, high, c);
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

SeriesCollector::SeriesCollector(LimitSet limits, std::vector<int> channels) : limits_(std::move(limits)) {
  for (int ch : channels) {
    ChannelSeries s;
    s.ch = ch;
    s.limitsId = limits_.Id();
    if (ch >= 0 && ch < kChannels) {
      s.low = limits_.low[ch];
      s.high = limits_.high[ch];
    }
    series_.push_back(std::move(s));
  }
}

void SeriesCollector::Add(const Run& run) {
  if (!(LimitSet::Of(run) == limits_)) return;
  for (ChannelSeries& s : series_) {
    if (s.ch < 0 || s.ch >= kChannels) continue;
    const auto& rec = run.channels[static_cast<std::size_t>(s.ch)];
    if (any_ && rec.ref != s.ref) s.refChanged = true;
    s.ref = rec.ref;
    if (rec.reading && !limits_.masked[s.ch]) {
      s.readings.push_back(*rec.reading);
    }
  }
  any_ = true;
}

void YieldAccumulator::Add(const Run& run) {
  const std::int64_t hour = FloorDiv(run.startedMs + offsetMs_, 3600000);
  YieldBucket& b = hours_[hour];
  if (run.verdict == records::RunVerdict::Pass) ++b.pass;
  else if (run.verdict == records::RunVerdict::Fail) ++b.fail;
  else ++b.none;
  if (runs_ == 0) {
    firstHour_ = lastHour_ = hour;
  } else {
    firstHour_ = std::min(firstHour_, hour);
    lastHour_ = std::max(lastHour_, hour);
  }
  ++runs_;
}

int YieldAccumulator::HoursFor(int maxBuckets) const {
  static constexpr int kSteps[] = {1, 2, 3, 4, 6, 8, 12, 24, 48, 168};
  for (int h : kSteps) {
    const std::int64_t count = FloorDiv(lastHour_, h) - FloorDiv(firstHour_, h) + 1;
    if (count <= maxBuckets) return h;
  }
  return 168;
}

std::vector<YieldBucket> YieldAccumulator::Buckets(int hours) const {
  std::vector<YieldBucket> out;
  if (runs_ == 0) return out;
  if (hours <= 0) hours = 1;
  const std::int64_t first = FloorDiv(firstHour_, hours);
  const std::int64_t last = FloorDiv(lastHour_, hours);
  out.resize(static_cast<std::size_t>(last - first + 1));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].startMs = (first + static_cast<std::int64_t>(i)) * hours * 3600000 - offsetMs_;
  for (const auto& [hour, b] : hours_) {
    YieldBucket& o = out[static_cast<std::size_t>(FloorDiv(hour, hours) - first)];
    o.pass += b.pass;
    o.fail += b.fail;
    o.none += b.none;
  }
  return out;
}

}  // namespace sondrix::stats
