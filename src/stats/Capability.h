#pragma once
// Process capability, yield and the failure Pareto of recorded runs, as plain functions and one
// streaming accumulator. No Qt; nothing here throws; one thread per accumulator.
//
// Runs are grouped by the limit set they were judged against (the 32 masks, lows and highs): a
// capability index against limits that changed means nothing, so groups are never mixed. A changed
// reference alone keeps the group. Within a group every figure follows the runs in time order
// (oldest first), which the moving ranges depend on.
//
// Memory: per group 32 channel accumulators, every judged reading (2 bytes; the run rules need the
// series once its limits are known) and about 50 bytes per distinct serial 2, so 10^6 runs of
// distinct units with 32 active channels cost about 115 MB.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ChannelSums.h"
#include "Run.h"
#include "Stability.h"
#include "UnitTable.h"
#include "Yield.h"

namespace sondrix::stats {

using records::Run;
inline constexpr int kChannels = records::kRunChannels;

// Readings come from the tester as unsigned 16-bit values: a low limit at or below 0 and a high
// limit at or above this can never be crossed, so the channel has no such limit in effect.
inline constexpr std::int32_t kReadingMax = 65535;

// The limits a run was judged against; equal limit sets make one group.
struct LimitSet {
  std::array<bool, kChannels> masked{};
  std::array<std::int32_t, kChannels> low{};
  std::array<std::int32_t, kChannels> high{};

  static LimitSet Of(const Run& run);
  // 16 lower-case hex digits, the same for the same limits in every database and program run.
  std::string Id() const;
  bool operator==(const LimitSet&) const = default;
};

// Which capability indices a channel's limits allow.
enum class Sides {
  Both,       // Cp, Cpk, Pp, Ppk
  UpperOnly,  // the low limit cannot be crossed: Cpk and Ppk against the high limit only
  LowerOnly,  // the high limit cannot be crossed: Cpk and Ppk against the low limit only
  Equal,      // low == high: no index
  Inverted,   // low > high: every reading fails, no index
  Neither,    // no limit in effect: no index
};
Sides SidesOf(std::int32_t low, std::int32_t high);
// The reason in the program's words and chosen language, e.g. "仅上限，单侧指数" ("" for Both).
std::string SidesText(Sides sides);

// Figures of one active channel in one group. Standard deviations need two readings; an index is
// empty when the limits do not allow it (see Sides) or its standard deviation is 0 or unknown.
struct ChannelCapability {
  int ch = 0;
  std::int32_t low = 0;
  std::int32_t high = 0;
  Sides sides = Sides::Both;
  std::int64_t n = 0;                   // runs of the group with a judged reading of this channel
  std::optional<double> mean;           // empty when n == 0
  std::optional<double> sdOverall;      // sample standard deviation (n - 1)
  std::optional<double> sdWithin;       // average moving range of consecutive readings / 1.128
  std::optional<std::int32_t> min;
  std::optional<std::int32_t> max;
  std::optional<double> cp, cpk;        // against sdWithin
  std::optional<double> pp, ppk;        // against sdOverall
  std::int64_t highCount = 0;           // HIGH results
  std::int64_t lowCount = 0;            // LOW results
  // 95 % confidence intervals of Cpk and Ppk (Bissell's normal approximation, the within σ
  // counted at the 0.6 (n − 1) degrees of freedom of a moving-range estimate); empty with the index.
  std::optional<double> cpkLow, cpkHigh, ppkLow, ppkHigh;
  // Anderson–Darling test of normality (mean and σ estimated; integer readings spread evenly over
  // their unit, so rounding alone is not taken for non-normality): A², adjusted A*² and p value.
  // Empty below 8 readings or without spread.
  std::optional<double> adStatistic, adP;
  bool NonNormal() const { return adP && *adP < 0.05; }
  // Where normality is rejected: capability by percentiles (ISO 22514: the 0.135 % and 99.865 %
  // points and the median in place of mean ± 3σ), and the fallout in ppm observed (HIGH and LOW
  // results) against that a normal process of this mean and σ would give.
  std::optional<double> p00135, median, p99865;
  std::optional<double> percentilePp, percentilePpk;
  std::optional<double> observedPpm, expectedPpm;
  // Plain words for an index left empty ("仅上限", "标准差为 0", "读数不足 2 个", ...) and for a
  // process not in control; "" otherwise.
  std::string note;
  // The I-MR chart's judgement of the readings in time order (judged: n >= 2). Cp and Cpk are
  // kept when it is not in control, but shown as unstable: Pp and Ppk are the figures to read.
  Stability stability;
  bool Unstable() const { return stability.verdict == Verdict::Unstable; }
};

enum class Direction { High, Low };
const char* DirectionName(Direction d);  // "HIGH", "LOW"

struct ParetoEntry {
  int ch = 0;
  Direction direction = Direction::High;
  std::int64_t count = 0;
  bool operator==(const ParetoEntry&) const = default;
};

struct GroupStats {
  LimitSet limits;
  std::string limitsId;
  std::int64_t runs = 0;
  std::int64_t passRuns = 0, failRuns = 0, noneRuns = 0;
  // A unit is one serial 2; a run without a serial 2 counts as a unit of its own.
  std::int64_t units = 0;
  std::int64_t firstPassUnits = 0;  // units whose first run of the group passed
  std::int64_t finalPassUnits = 0;  // units whose last run of the group passed
  std::int64_t retests = 0;         // runs after a unit's first run of the group
  std::optional<double> firstPassYield, finalYield;  // fractions 0..1, empty without units
  std::int64_t firstStartedMs = 0, lastStartedMs = 0;
  std::vector<ChannelCapability> channels;  // active channels, ascending
  std::vector<ParetoEntry> pareto;          // count descending, then channel, HIGH before LOW
  std::array<std::int32_t, kChannels> newestRef{};  // the references of the group's newest run
};

struct StatsReport {
  std::vector<GroupStats> groups;  // in the order of their first run
  std::int64_t runs = 0;
  // Runs that arrived older than one already seen; their moving ranges are not in time order.
  std::int64_t runsOutOfOrder = 0;
  // The group of the newest run (the limits in use now); -1 when there are no runs.
  int latestGroup = -1;
};

// Streams runs in (oldest first). Add costs O(32) plus one hash lookup; Finish may be called
// more than once and leaves the accumulator usable.
struct VerdictCounts;
class StatsAccumulator {
 public:
  void Add(const Run& run);
  StatsReport Finish() const;

  // The runs of group `group` (an index into Finish()'s groups) judged again against `limits`,
  // which must mask the same channels, from the readings kept here: the first-pass yield and the
  // failures those limits would have given within the group, as RejudgeAccumulator counts them.
  // Empty when the group kept readings of only some active channels for a run (then the runs must
  // be read again).
  std::optional<VerdictCounts> RejudgeGroup(int group, const LimitSet& limits) const;

 private:
  struct Channel {
    ChannelSums sums;
    std::int64_t high = 0, low = 0;
    ReadingLog log;  // the readings themselves, for the run rules
  };
  struct Group {
    LimitSet limits;
    std::int64_t runs = 0, pass = 0, fail = 0, none = 0;
    std::int64_t anonymous = 0, anonymousPass = 0;
    std::int64_t firstMs = 0, lastMs = 0;
    std::array<std::int32_t, kChannels> newestRef{};
    std::array<Channel, kChannels> channels{};
    UnitTable units;
    // Per run in order: bit 0 its unit's first run of the group, bit 1 readings kept, bit 2 passed.
    std::vector<std::uint8_t> runFlags;
    bool aligned = true;  // every run kept a reading of every active channel or of none
  };
  struct LimitHash {
    std::size_t operator()(const LimitSet& l) const;
  };

  std::vector<Group> groups_;
  std::unordered_map<LimitSet, std::size_t, LimitHash> index_;
  std::size_t lastGroup_ = 0;  // runs mostly follow the run before them: checked first
  std::int64_t runs_ = 0;
  std::int64_t outOfOrder_ = 0;
  std::int64_t newestMs_ = 0;
  int latest_ = -1;
};

// All of `runs` at once; sorts a copy by start time first, so any order will do.
StatsReport ComputeStats(std::vector<Run> runs);

// The figures of one channel from its running sums against low/high, with its stability judged by
// the caller: the one place the figures are worked out.
ChannelCapability Describe(int ch, std::int32_t low, std::int32_t high, const ChannelSums& c, const Stability& stability);

// How many readings took each value: counts[v − min] for v in min..max.
struct ValueCounts {
  std::int32_t min = 0;
  std::vector<std::int64_t> counts;
  std::int64_t total = 0;
};
// Adds the intervals, the normality test and, where it rejects, the percentile figures to `c`
// (whose mean, σ and HIGH/LOW counts are set) from the distribution of its readings.
void DescribeShape(ChannelCapability& c, const ValueCounts& values);

// The capability figures of one channel from its readings in time order, against low/high: the
// same arithmetic the accumulator does, for callers holding one channel's series.
ChannelCapability CapabilityOf(int ch, std::int32_t low, std::int32_t high, const std::vector<std::int32_t>& readings);

// Cpk colour band as shown to the engineer, judged on the value rounded to two decimals so the
// colour never contradicts the printed figure: below 1.00 Poor, below 1.33 Marginal, else Capable.
enum class CpkBand { Unknown, Poor, Marginal, Capable };
CpkBand BandOf(const std::optional<double>& cpk);

// One channel's judged readings of one group, oldest first, for the pictures.
struct ChannelSeries {
  int ch = 0;
  std::string limitsId;
  std::int32_t low = 0, high = 0;
  std::int32_t ref = 0;           // the reference of the newest run
  bool refChanged = false;        // the reference was not the same in every run
  std::vector<std::int32_t> readings;
};

// Collects the given channels of the runs judged against `limits`; runs in time order.
class SeriesCollector {
 public:
  SeriesCollector(LimitSet limits, std::vector<int> channels);
  void Add(const Run& run);
  const std::vector<ChannelSeries>& Series() const { return series_; }

 private:
  LimitSet limits_;
  std::vector<ChannelSeries> series_;
  bool any_ = false;
};

}  // namespace sondrix::stats
