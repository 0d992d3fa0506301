/*
 * Sorts runs into parts by tester, station, shift, operator or local day, and tests whether a
 * part's channel means differ from those of the other parts. Each run goes through Add, which
 * derives a text key and hands the run to the accumulator stored under it. Finish turns the
 * accumulators into per-part statistics and, given at least two parts, compares each part with the
 * rest pooled, per limit set and channel. The resulting report can then be flattened into one list
 * of groups or turned into text lines for the flagged differences.
 */
#include "Split.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Distributions.h"
#include "Tr.h"

namespace sondrix::stats {

const char* SplitKey(SplitBy by) {
  switch (by) {
    case SplitBy::Machine: return "machine";
    case SplitBy::Station: return "station";
    case SplitBy::Shift: return "shift";
    case SplitBy::Operator: return "operator";
    case SplitBy::Day: return "day";
  }
  return "";
}

// Looks the key up through SplitKey, so the spellings exist in one place. A new kind of split must
// be added to this list as well, or its key is not recognised.
std::optional<SplitBy> SplitFromKey(std::string_view key) {
  for (SplitBy by : {SplitBy::Machine, SplitBy::Station, SplitBy::Shift, SplitBy::Operator, SplitBy::Day})
    if (key == SplitKey(by)) return by;
  return std::nullopt;
}

std::string SplitText(SplitBy by) {
  switch (by) {
    case SplitBy::Machine: return translate("Split", "机号");
    case SplitBy::Station: return translate("Split", "工位");
    case SplitBy::Shift: return translate("Split", "班次");
    case SplitBy::Operator: return translate("Split", "操作员");
    case SplitBy::Day: return translate("Split", "日期");
  }
  return "";
}

SplitGroups GroupsOfParts(const SplitReport& report) {
  SplitGroups out;
  std::int64_t newest = 0;
  for (const SplitReport::Part& part : report.parts) {
    for (std::size_t i = 0; i < part.stats.groups.size(); ++i) {
      const GroupStats& g = part.stats.groups[i];
      // `latestGroup` is an index into the flattened list, so it is taken before the push below.
      // On equal start times the later group wins.
      if (out.stats.latestGroup < 0 || g.lastStartedMs >= newest) {
        newest = g.lastStartedMs;
        out.stats.latestGroup = static_cast<int>(out.stats.groups.size());
      }
      out.stats.groups.push_back(g);
      // Pushed once per group, so `partOf[i]` names the part of `groups[i]`.
      out.partOf.push_back(part.key);
    }
    out.stats.runs += part.stats.runs;
    out.stats.runsOutOfOrder += part.stats.runsOutOfOrder;
  }
  return out;
}

std::vector<std::string> FlaggedDifferenceLines(const SplitReport& report) {
  std::vector<std::string> lines;
  for (const PartDifference& d : report.differences) {
    if (!d.flagged) continue;
    char figures[160];
    std::snprintf(figures, sizeof figures, "%+.3f  [%+.3f, %+.3f]", d.difference, d.low, d.high);
    char sd[32];
    std::snprintf(sd, sizeof sd, "%.3f", d.sdWithin);
    char ch[8];
    std::snprintf(ch, sizeof ch, "%02d", d.ch);
    lines.push_back(Arg(translate("Split", "限值组 %1  通道 %2  %3 %4 与其余之差 %5 (95% 区间)，大于组内σ %6"),
                        {d.limitsId.substr(0, 8), ch, SplitText(report.by), d.part.empty() ? "—" : d.part, figures, sd}));
  }
  return lines;
}

SplitAccumulator::SplitAccumulator(SplitBy by, records::ShiftPlan plan) : by_(by), plan_(std::move(plan)) {}

namespace {

// The local wall clock of a UTC moment, as milliseconds counted as if it were UTC.
std::int64_t LocalMs(std::int64_t utcMs) {
  // Adds the UTC offset in force at that moment: at UTC+8, 28,800,000 ms. If the conversion fails,
  // the UTC value is used unchanged.
  const std::time_t t = static_cast<std::time_t>(utcMs / 1000);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return utcMs;
  return utcMs + static_cast<std::int64_t>(tm.tm_gmtoff) * 1000;
}

std::string DateOf(std::int64_t localMs) {
  const std::time_t t = static_cast<std::time_t>(records::DayStartLocal(localMs) / 1000);
  std::tm tm{};
  // `localMs` already contains the offset, so it is broken down as UTC; localtime_r would add the
  // offset a second time.
  if (gmtime_r(&t, &tm) == nullptr) return "?";
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

std::string SplitAccumulator::KeyOf(const Run& run) const {
  switch (by_) {
    case SplitBy::Machine: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%d", run.machine);
      return buf;
    }
    case SplitBy::Station: return run.station;
    case SplitBy::Operator: return run.operatorName;
    case SplitBy::Day: return DateOf(LocalMs(run.startedMs));
    case SplitBy::Shift: {
      const records::ShiftAt at = records::ShiftOf(plan_, LocalMs(run.startedMs));
      // The date is taken from the start ShiftOf returns, not from the run itself, so runs of one
      // shift share a key even when it crosses midnight. Index 0 prints as "#1".
      return DateOf(at.startLocalMs) + " #" + std::to_string(at.index + 1);
    }
  }
  return "";
}

// The first run with a new key creates its accumulator.
void SplitAccumulator::Add(const Run& run) { parts_[KeyOf(run)].Add(run); }

SplitReport SplitAccumulator::Finish() const {
  SplitReport r;
  r.by = by_;
  for (const auto& [key, acc] : parts_) r.parts.push_back({key, acc.Finish()});
  // Machine keys are numbers printed as text, and as text "10" would come before "2".
  if (by_ == SplitBy::Machine)
    std::stable_sort(r.parts.begin(), r.parts.end(),
                     [](const SplitReport::Part& a, const SplitReport::Part& b) { return std::stoi(a.key) < std::stoi(b.key); });
  if (r.parts.size() < 2) return r;

  // Every limit set with its channels, across the parts.
  struct Figures {
    std::int64_t n = 0;
    double mean = 0, sd = 0, sdWithin = 0;
  };
  std::vector<std::string> ids;
  for (const auto& p : r.parts)
    for (const GroupStats& g : p.stats.groups)
      if (std::find(ids.begin(), ids.end(), g.limitsId) == ids.end()) ids.push_back(g.limitsId);
  for (const std::string& id : ids) {
    for (int ch = 0; ch < kChannels; ++ch) {
      std::vector<std::pair<std::string, Figures>> figures;
      for (const auto& p : r.parts)
        for (const GroupStats& g : p.stats.groups) {
          if (g.limitsId != id) continue;
          // The demand for two readings keeps the divisors n - 1 below at one or more.
          for (const ChannelCapability& c : g.channels)
            if (c.ch == ch && c.n >= 2 && c.mean && c.sdOverall && c.sdWithin)
              figures.push_back({p.key, {c.n, *c.mean, *c.sdOverall, *c.sdWithin}});
        }
      if (figures.size() < 2) continue;
      // σ within pooled over the parts.
      double within = 0, df = 0;
      for (const auto& [key, f] : figures) {
        // Variances are weighted by their degrees of freedom. With n 11 and σ 2 beside n 21 and σ
        // 1, this is (10·4 + 20·1) / 30 = 2, so the pooled σ is 1.414.
        within += static_cast<double>(f.n - 1) * f.sdWithin * f.sdWithin;
        df += static_cast<double>(f.n - 1);
      }
      const double sdWithin = std::sqrt(within / df);
      for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figures& a = figures[i].second;
        // The other parts pooled: their count, mean and sum of squares about that mean.
        double n = 0, sum = 0;
        for (std::size_t j = 0; j < figures.size(); ++j)
          if (j != i) n += static_cast<double>(figures[j].second.n), sum += static_cast<double>(figures[j].second.n) * figures[j].second.mean;
        const double mean = sum / n;
        double squares = 0;
        for (std::size_t j = 0; j < figures.size(); ++j) {
          if (j == i) continue;
          const Figures& f = figures[j].second;
          // Adds the spread inside the part to the distance of its mean from the pooled mean. Two
          // parts with n 2, σ 1 and means 1 and 3 give 3 + 3 = 6, and 6 / 3 = 2 is the variance of
          // the four readings taken together.
          squares += static_cast<double>(f.n - 1) * f.sd * f.sd + static_cast<double>(f.n) * (f.mean - mean) * (f.mean - mean);
        }
        const double var = squares / (n - 1);
        const double na = static_cast<double>(a.n);
        const double va = a.sd * a.sd / na, vb = var / n;
        const double se = std::sqrt(va + vb);
        PartDifference d;
        d.limitsId = id;
        d.ch = ch;
        d.part = figures[i].first;
        d.n = a.n;
        d.otherN = static_cast<std::int64_t>(n);
        d.mean = a.mean;
        d.otherMean = mean;
        d.difference = a.mean - mean;
        d.sdWithin = sdWithin;
        // Without any spread on either side the formula for nu would divide zero by zero. The
        // interval then shrinks to the difference itself, so any difference other than zero counts
        // as significant.
        if (se > 0) {
          // Welch–Satterthwaite degrees of freedom.
          const double nu = (va + vb) * (va + vb) / (va * va / (na - 1) + vb * vb / (n - 1));
          const double t = StudentTQuantile(0.975, std::max(1.0, nu));
          d.low = d.difference - t * se;
          d.high = d.difference + t * se;
        } else {
          d.low = d.high = d.difference;
        }
        d.significant = d.low > 0 || d.high < 0;
        // Significance alone is not enough, as many runs make tiny shifts significant. A
        // difference of 0.5 with interval [0.2, 0.8] is flagged at a σ within of 0.4 but not at
        // 0.6.
        d.flagged = d.significant && std::fabs(d.difference) > sdWithin;
        r.differences.push_back(std::move(d));
      }
    }
  }
  return r;
}

}  // namespace sondrix::stats
