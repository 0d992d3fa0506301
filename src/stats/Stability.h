#pragma once
// Whether one channel's readings come from a process in control, judged so that the verdict can be
// trusted at any length: the individuals (I) chart's run rules, counted, and three tests aimed at
// the special causes a chart is read for. No Qt; plain functions; nothing throws.
//
// Limits, as the I-MR chart draws them: centre = mean of the readings, MR̄ = average moving range
// of consecutive readings, σ̂ = MR̄ / 1.128, I chart mean ± 2.66 · MR̄ (3 σ̂), zones at 1 and 2 σ̂,
// MR chart upper limit 3.267 · MR̄. Readings are integers: a reading is beyond (or within) a line
// only when the whole step it stands for is, i.e. by more than half a unit; a reading within half
// a unit of the centre line is on neither side. On coarse readings this makes the zone rules
// fire less often than on continuous ones, never more.
//
// Rules: beyond 3 σ̂; 9 in a row on one side; 6 in a row rising or falling; 2 of 3 beyond 2 σ̂ on
// one side; the moving range beyond its limit; 4 of 5 beyond 1 σ̂ on one side; 8 in a row beyond
// 1 σ̂ on either side; 14 in a row alternating up and down; 15 in a row within 1 σ̂. A rule is
// counted at every point at which it fires (a run of 11 on one side fires at its 9th, 10th and
// 11th point: these are the points a chart marks); a signal is a stretch of consecutive firings.
//
// The decision. Read as on paper, "any break is a signal" calls most long stable series unstable
// (a stable process breaks one of these rules about every 30 points), and "allow as many breaks
// as chance gives" hides a single wild point among 10^6. So the verdict is a family of tests, each
// with its share of a 5 % false-alarm budget, at every length:
//   outlier  Grubbs' test on the most extreme reading (against the overall σ), level 0.6 % below
//            100 readings and 2 % from there: finds one point 6 σ out at any length, even among
//            10^6 readings, where chance alone puts the largest of them near 5 σ.
//   shift    the cumulative sum of deviations from the mean, its largest excursion scaled by σ̂ √n
//            (the Brownian-bridge statistic), against Kolmogorov's distribution with an allowance
//            for σ̂ being estimated; level 1 % from 50 readings (below, a shift is a trend to the
//            next test): a step of 1.5 σ over the last half of 50 or more runs.
//   trend    the t-test of the least-squares slope against time; its level falls from 3.8 % at
//            20 runs as (20 / n)² to 0.5 %: a drift of 3 σ across only 20 runs is a t of about 4,
//            so at the shortest lengths this test needs most of the budget, and little later.
//   rules    each of the nine rules may give as many signals as a Poisson count of its chance
//            rate per point (for a stable normal process) reaches with probability 1 − 0.05 %
//            (below 50 readings) or 1 − 0.1 %: all nine together stay under 1 %.
// The levels add to at most 4.5 % at every length (the rules' share is a bound: they take far
// less); the bench (bench/stats, stability_calibration)
// measures the rate at which a stable process, integer readings included, is called unstable, and
// the rate at which the three special causes are found, from 20 to 10^6 runs.
//
// Below 10 readings nothing is called stable or unstable (too few); a channel whose readings are
// all the same is stuck: a reading that never moves says more about the sensor than the process.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sondrix::stats {

enum class Rule {
  Beyond3Sigma,       // one point beyond the I chart's limits
  NineOneSide,        // 9 points in a row on one side of the centre line
  SixTrend,           // 6 points in a row, each above (or each below) the one before
  TwoOfThree2Sigma,   // 2 of 3 points in a row beyond 2 σ on the same side
  MrBeyond,           // one moving range beyond the MR chart's upper limit
  FourOfFive1Sigma,   // 4 of 5 points in a row beyond 1 σ on the same side
  EightBeyond1Sigma,  // 8 points in a row beyond 1 σ, on either side
  FourteenAlternate,  // 14 points in a row alternating up and down
  FifteenWithin1Sigma,// 15 points in a row within 1 σ of the centre line
};
inline constexpr int kRuleCount = 9;
inline constexpr Rule kRules[kRuleCount] = {Rule::Beyond3Sigma,     Rule::NineOneSide,       Rule::SixTrend,
                                            Rule::TwoOfThree2Sigma, Rule::MrBeyond,          Rule::FourOfFive1Sigma,
                                            Rule::EightBeyond1Sigma, Rule::FourteenAlternate, Rule::FifteenWithin1Sigma};
// The rule's key in JSON: "beyond_3sigma", "run_of_9", "trend_of_6", "2_of_3_beyond_2sigma",
// "mr_beyond_limit", "4_of_5_beyond_1sigma", "8_beyond_1sigma", "14_alternating", "15_within_1sigma".
const char* RuleKey(Rule rule);
// The rule in the program's words and chosen language.
std::string RuleText(Rule rule);
// The rule's number as charts and legends show it: its place in kRules, from 1.
int RuleNumber(Rule rule);

// Signals (stretches of firings) per point that a stable normal process gives by chance.
double SignalRate(Rule rule);
// Signals of the rule allowed in `n` readings (see the decision above).
std::int64_t AllowedSignals(Rule rule, std::int64_t n);

// The three checks of the decision (the tests below).
enum class Check { Outlier, Shift, Trend };
inline constexpr int kCheckCount = 3;
inline constexpr Check kChecks[kCheckCount] = {Check::Outlier, Check::Shift, Check::Trend};
const char* CheckKey(Check test);  // "outlier", "shift", "trend"
std::string CheckText(Check test);
// The test's level (false-alarm probability) at `n` readings, and its critical value.
double CheckLevel(Check test, std::int64_t n);
double CheckCritical(Check test, std::int64_t n);

// The verdict on a channel.
enum class Verdict {
  NotJudged,  // fewer than 2 readings: no limits either
  TooFew,     // 2..9 readings: limits drawn, no verdict
  Stuck,      // every reading the same
  InControl,
  Unstable,
};
inline constexpr std::int64_t kMinJudged = 10;
const char* VerdictKey(Verdict v);  // "not_judged", "too_few", "stuck", "in_control", "unstable"

// I-MR constants (individuals of subgroup size 1, moving ranges of two).
inline constexpr double kImrE2 = 2.66;
inline constexpr double kImrD4 = 3.267;

struct Stability {
  bool judged = false;  // at least two readings: the limits below mean something
  Verdict verdict = Verdict::NotJudged;
  bool inControl = false;  // verdict == InControl
  double centre = 0, mrBar = 0;
  double iLcl = 0, iUcl = 0, mrUcl = 0;
  std::array<std::int64_t, kRuleCount> breaks{};   // points at which the rule fires, by Rule
  std::array<std::int64_t, kRuleCount> episodes{};  // signals: stretches of consecutive firings
  std::array<std::int64_t, kRuleCount> allowed{};  // signals a stable process of this length may give
  std::array<double, kCheckCount> statistic{};      // by Check; 0 when not decided
  std::array<double, kCheckCount> critical{};
  std::int64_t Breaks(Rule r) const { return breaks[static_cast<std::size_t>(r)]; }
  std::int64_t Signals(Rule r) const { return episodes[static_cast<std::size_t>(r)]; }
  std::int64_t Allowed(Rule r) const { return allowed[static_cast<std::size_t>(r)]; }
  bool RuleSignalled(Rule r) const { return Signals(r) > Allowed(r); }
  bool CheckSignalled(Check t) const {
    const auto i = static_cast<std::size_t>(t);
    return verdict == Verdict::Unstable || verdict == Verdict::InControl ? statistic[i] > critical[i] : false;
  }
  // Why the verdict is what it is, in the program's words ("" for in control).
  std::string Reason() const;
};

// The readings in time order, with their mean and average moving range already known (the
// accumulator has them exactly).
Stability StabilityOf(std::span<const std::int32_t> readings, double mean, double mrBar);
Stability StabilityOf(std::span<const std::uint16_t> readings, double mean, double mrBar);
// The same, working out the mean and the average moving range itself.
Stability StabilityOf(const std::vector<std::int32_t>& readings);
// The rules that fire at each reading: bit k for kRules[k] (rule number k + 1); the moving-range
// rule at the later reading of its pair. For the chart that marks them.
std::vector<std::uint16_t> RuleMarks(const std::vector<std::int32_t>& readings);

// A channel's judged readings kept in time order, two bytes each while every one fits a 16-bit
// tester reading (10^6 runs of 32 channels cost 64 MB), four bytes from the first that does not.
// Kept in chunks of 64 Ki readings, so growing never copies what is kept nor needs twice its memory.
class ReadingLog {
 public:
  void Add(std::int32_t x) {
    if (!wide_.empty() || x < 0 || x > 65535) return AddWide(x);
    if ((size_ & kChunkMask) == 0) chunks_.push_back(std::make_unique_for_overwrite<std::uint16_t[]>(kChunk));
    chunks_.back()[size_ & kChunkMask] = static_cast<std::uint16_t>(x);
    ++size_;
  }
  std::size_t Size() const { return wide_.empty() ? size_ : wide_.size(); }
  std::int32_t At(std::size_t i) const {
    return wide_.empty() ? std::int32_t{chunks_[i >> kChunkBits][i & kChunkMask]} : wide_[i];
  }
  Stability Judge(double mean, double mrBar) const;

 private:
  static constexpr std::size_t kChunkBits = 16;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunkMask = kChunk - 1;
  void AddWide(std::int32_t x);
  std::vector<std::unique_ptr<std::uint16_t[]>> chunks_;
  std::size_t size_ = 0;
  std::vector<std::int32_t> wide_;
};

}  // namespace sondrix::stats
