#pragma once
// What the engineer asks after the capability table: what would the lot have given under other
// limits (rejudging), and which limits does the process support (suggested limits). No Qt; plain
// functions and one streaming accumulator; nothing throws; one thread per accumulator.
//
// Rejudging takes each run's recorded judged readings (the medians of the window that settled its
// verdict) and judges them again with the live verdict's own rule (records::JudgePage and
// JudgeChannel): a page with no active channel gives no verdict (NONE), as does a run that
// recorded no judged readings (nothing settled).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Capability.h"
#include "PageSetting.h"
#include "Run.h"
#include "UnitTable.h"

namespace sondrix::stats {

// The limits and masks of one page of a configuration (the thresholds as the page holds them).
LimitSet LimitSetOfPage(const PageSetting& page);

// The verdict `run`'s judged readings get against `limits`, with each channel's result in `results`
// (when not null). None when the run recorded no judged reading of a channel `limits` leaves active.
records::RunVerdict Rejudge(const Run& run, const LimitSet& limits,
                            std::array<records::ChannelResult, kChannels>* results = nullptr);

// The figures of one side of the comparison: as recorded, or as rejudged.
struct VerdictCounts {
  std::int64_t runs = 0, pass = 0, fail = 0, none = 0;
  std::int64_t units = 0, firstPassUnits = 0;  // a unit is a serial 2; a run without one is a unit
  std::optional<double> firstPassYield;       // empty without units
  std::array<std::int64_t, kChannels> high{}, low{};  // HIGH and LOW results per channel
  std::int64_t Failures(int ch) const { return high[static_cast<std::size_t>(ch)] + low[static_cast<std::size_t>(ch)]; }
};

// A unit whose first run would get another verdict.
struct VerdictChange {
  std::string serial2;  // "" for a run without a serial 2
  std::string runId;    // the unit's first run
  std::int64_t startedMs = 0;
  records::RunVerdict recorded = records::RunVerdict::None;
  records::RunVerdict rejudged = records::RunVerdict::None;
  std::vector<int> failing;  // channels outside the new limits, ascending
};

struct RejudgeReport {
  LimitSet limits;
  VerdictCounts recorded, rejudged;
  std::int64_t changedUnits = 0;       // all of them, also those not kept in `changes`
  std::vector<VerdictChange> changes;  // in the order of the units' first runs
  std::int64_t runsWithoutReadings = 0;
};

// Streams runs in (oldest first, as the unit's first run is the one judged for first-pass yield).
class RejudgeAccumulator {
 public:
  // Keeps the first `keepChanges` changed units (all with SIZE_MAX).
  explicit RejudgeAccumulator(LimitSet limits, std::size_t keepChanges = 20);
  void Add(const Run& run);
  RejudgeReport Finish() const;

 private:
  RejudgeReport report_;
  std::size_t keep_;
  UnitTable units_;          // first and last recorded verdicts per serial 2
  std::int64_t anonymous_ = 0, anonymousPass_ = 0;
};

// Suggested limits from a group's capability, safe to load: each active channel in control with
// enough readings gets a normal tolerance interval, mean ± k · s, whose factor k makes it cover at
// least `coverage` of the process with `confidence` (s the overall standard deviation of n
// readings). Two-sided limits get Howe's two-sided factor (within a few tenths of a percent of the
// exact tables from n = 10), a one-sided limit the exact one-sided factor (the non-central t) and
// stays one-sided. A limit is never widened unless `allowWider`: a wider suggestion keeps the old
// limit and is listed, as every widening applied is. Every other channel keeps its limits and
// says why.
//
// Defaults: coverage 99.99 % and confidence 95 % per channel, at least 30 readings. A page judges
// up to 32 channels at once: at 99 % per channel it would keep only 72 % of good units; at
// 99.99 % limits from 30 runs keep first-pass yield within 1 % of the process's own.
inline constexpr double kDefaultCoverage = 0.9999;
inline constexpr double kDefaultConfidence = 0.95;
inline constexpr std::int64_t kDefaultMinReadings = 30;

// The tolerance factor k for n readings of a normal process.
double ToleranceFactor(std::int64_t n, double coverage, double confidence, bool twoSided);

struct SuggestOptions {
  double coverage = kDefaultCoverage;
  double confidence = kDefaultConfidence;
  std::int64_t minReadings = kDefaultMinReadings;
  bool allowWider = false;
  std::optional<double> k;  // a fixed σ multiple instead of the tolerance factor
};

struct SuggestedChannel {
  int ch = 0;
  bool masked = false;
  bool changed = false;          // a limit moved
  bool worked = false;           // limits were worked out (they may all have been refused as wider)
  std::string why;               // when not worked out: "masked", "too_few", "unstable", "no_spread"
                                 // (σ = 0), "no_limit_in_effect", "limits_equal", "low_above_high"
  Sides sides = Sides::Both;
  std::int64_t n = 0;
  std::optional<double> k;       // the factor used
  std::int32_t oldLow = 0, oldHigh = 0;
  std::int32_t low = 0, high = 0;
  std::int32_t ref = 0;
  std::optional<double> mean, sdOverall;
  // Fallout in parts per million: expected under the limits given here from a normal process of
  // this mean and σ, and as recorded (the HIGH and LOW results under the group's limits).
  std::optional<double> expectedPpm, recordedPpm;
};

// One limit the tolerance interval would move outwards.
struct Widening {
  int ch = 0;
  bool high = false;  // the high limit, else the low one
  std::int32_t from = 0, to = 0;
  bool applied = false;  // only with allowWider
};

struct Suggestion {
  SuggestOptions options;
  std::string limitsId;  // of the group the figures come from
  std::vector<SuggestedChannel> channels;  // all 32
  std::vector<Widening> widenings;         // by channel, low before high
  LimitSet limits;       // the suggested limits and the group's masks
  // One page of a configuration with those limits, the means as references, the default limit
  // rule and a display range around every active limit.
  PageSetting Page() const;
};
Suggestion SuggestLimits(const GroupStats& group, const SuggestOptions& options = {});

}  // namespace sondrix::stats
