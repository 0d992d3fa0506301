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

// Suggested limits from a group's capability: per active channel in control with an overall
// standard deviation, low = floor(mean − k·σ), high = ceil(mean + k·σ), clipped to 0..65535, the
// reference its mean rounded. Every other channel keeps the group's limits and says why.
struct SuggestedChannel {
  int ch = 0;
  bool masked = false;
  bool changed = false;          // new limits were worked out
  std::string why;               // when not changed: "masked", "unstable", "fewer_than_2_readings",
                                 // "no_spread" (σ = 0)
  std::int32_t oldLow = 0, oldHigh = 0;
  std::int32_t low = 0, high = 0;
  std::int32_t ref = 0;
  std::optional<double> mean, sdOverall;
};
struct Suggestion {
  double k = 4.5;
  std::string limitsId;  // of the group the figures come from
  std::vector<SuggestedChannel> channels;  // all 32
  LimitSet limits;       // the suggested limits and the group's masks
  // One page of a configuration with those limits, the means as references, the default limit
  // rule and a display range around every active limit.
  PageSetting Page() const;
};
inline constexpr double kDefaultSuggestK = 4.5;
Suggestion SuggestLimits(const GroupStats& group, double k = kDefaultSuggestK);

}  // namespace sondrix::stats
