#pragma once
// Whether one channel's readings come from a process in control: the individuals (I) chart judged
// by the usual run rules and the moving-range (MR) chart by its upper limit. A capability index
// (Cp, Cpk) means something only for a process in control; Pp and Ppk describe what was made
// either way. No Qt; plain functions; nothing throws.
//
// Limits, as the I-MR chart draws them: centre = mean of the readings, MR̄ = average moving range
// of consecutive readings, I chart mean ± 2.66 · MR̄ (3 σ with σ = MR̄ / 1.128), its 2 σ zone at
// two thirds of that, MR chart upper limit 3.267 · MR̄. A rule is counted once for every point at
// which it fires (a run of 11 on one side fires at its 9th, 10th and 11th point).
//
// In control: no rule fires more often than a stable process makes it fire by chance. While a
// stable process of this length would be expected to break a rule less than once (λ = n · its
// false-alarm rate ≤ 1: up to about a hundred to several hundred points), one break is a signal, as
// on a paper chart. A longer series is allowed floor(λ + 6.2 · (√λ − 1)) breaks: the expected count
// with a margin of about 3 standard deviations of an over-dispersed count (a run of 12 fires 4
// times), so 10^6 readings of a stable process are not called unstable for the few hundred
// points beyond 3 σ that chance puts there, while a step, a drift or a recurring special cause
// still shows.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sondrix::stats {

enum class Rule {
  Beyond3Sigma,    // one point beyond the I chart's limits
  NineOneSide,     // 9 points in a row on one side of the centre line
  SixTrend,        // 6 points in a row, each above (or each below) the one before
  TwoOfThree2Sigma,// 2 of 3 points in a row beyond 2 σ on the same side
  MrBeyond,        // one moving range beyond the MR chart's upper limit
};
inline constexpr int kRuleCount = 5;
inline constexpr Rule kRules[kRuleCount] = {Rule::Beyond3Sigma, Rule::NineOneSide, Rule::SixTrend,
                                            Rule::TwoOfThree2Sigma, Rule::MrBeyond};
// The rule's key in JSON: "beyond_3sigma", "run_of_9", "trend_of_6", "2_of_3_beyond_2sigma",
// "mr_beyond_limit".
const char* RuleKey(Rule rule);
// The rule in the program's words and chosen language.
std::string RuleText(Rule rule);

// Chance of the rule firing at one point of a stable normal process.
double FalseAlarmRate(Rule rule);
// Breaks of the rule allowed in `n` readings (see above).
std::int64_t AllowedBreaks(Rule rule, std::int64_t n);

// I-MR constants (individuals of subgroup size 1, moving ranges of two).
inline constexpr double kImrE2 = 2.66;
inline constexpr double kImrD4 = 3.267;

struct Stability {
  bool judged = false;  // at least two readings; the rest holds nothing otherwise
  bool inControl = false;
  double centre = 0, mrBar = 0;
  double iLcl = 0, iUcl = 0, mrUcl = 0;
  std::array<std::int64_t, kRuleCount> breaks{};   // by Rule
  std::array<std::int64_t, kRuleCount> allowed{};  // breaks a stable process of this length may make
  std::int64_t Breaks(Rule r) const { return breaks[static_cast<std::size_t>(r)]; }
  std::int64_t Allowed(Rule r) const { return allowed[static_cast<std::size_t>(r)]; }
};

// The readings in time order, with their mean and average moving range already known (the
// accumulator has them exactly).
Stability StabilityOf(std::span<const std::int32_t> readings, double mean, double mrBar);
Stability StabilityOf(std::span<const std::uint16_t> readings, double mean, double mrBar);
// The same, working out the mean and the average moving range itself.
Stability StabilityOf(const std::vector<std::int32_t>& readings);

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
