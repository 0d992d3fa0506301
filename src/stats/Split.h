#pragma once
// The statistics split by who or when made the runs: per tester (machine), station, shift, operator
// or day, each part judged as a record of its own (its own limit groups), and per channel of a
// limit set the difference between a part's mean and that of the other parts, with its 95 %
// interval. Two testers reading apart show here, where mixed together they only inflate σ within
// and hide as "in control". No Qt; one thread per accumulator.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Capability.h"
#include "Shifts.h"

namespace sondrix::stats {

enum class SplitBy { Machine, Station, Shift, Operator, Day };
const char* SplitKey(SplitBy by);  // "machine", "station", "shift", "operator", "day"
std::optional<SplitBy> SplitFromKey(std::string_view key);
std::string SplitText(SplitBy by);  // in the program's words
// Whether runs split by `by` (none: not split), or kept to one tester, need their tester and
// operator read: a split by station, shift or day does with the station and start time alone.
inline bool NeedsTesterKeys(std::optional<SplitBy> by, bool oneTester) {
  return oneTester || by == SplitBy::Machine || by == SplitBy::Operator;
}

// A part's mean against the pooled other parts of the same limit set, for one channel.
struct PartDifference {
  std::string limitsId;
  int ch = 0;
  std::string part;
  std::int64_t n = 0, otherN = 0;
  double mean = 0, otherMean = 0;
  double difference = 0;    // mean − otherMean
  double low = 0, high = 0; // its 95 % interval (Welch)
  double sdWithin = 0;      // the parts' σ within, pooled: the short-term spread free of the split
  bool significant = false; // the interval leaves out 0
  bool flagged = false;     // significant and larger than sdWithin
};

struct SplitReport {
  SplitBy by = SplitBy::Machine;
  struct Part {
    std::string key;  // "0", "L1", "2026-12-01", "2026-12-01 #2" (the day's second shift), ...
    StatsReport stats;
  };
  std::vector<Part> parts;  // ordered by key (machines by number)
  std::vector<PartDifference> differences;  // by limit set, channel, part
};

// The parts' limit groups one after another (parts in order, each part's groups in theirs), with
// the part each came from: a view that lists groups shows every part's as groups of their own. The
// latest group is the newest run's of any part.
struct SplitGroups {
  StatsReport stats;
  std::vector<std::string> partOf;  // per group of `stats`, its part's key
};
SplitGroups GroupsOfParts(const SplitReport& report);

// The differences flagged (significant and larger than σ within), one line each in the program's
// words: limit set, channel, part, the difference with its 95 % interval and σ within. Empty when
// none is.
std::vector<std::string> FlaggedDifferenceLines(const SplitReport& report);

class SplitAccumulator {
 public:
  // `plan` says when shifts begin (for SplitBy::Shift); days and shifts are local time.
  explicit SplitAccumulator(SplitBy by, records::ShiftPlan plan = records::DefaultShifts());
  void Add(const Run& run);
  SplitReport Finish() const;
  // The part `run` falls in.
  std::string KeyOf(const Run& run) const;

 private:
  SplitBy by_;
  records::ShiftPlan plan_;
  std::map<std::string, StatsAccumulator> parts_;
};

}  // namespace sondrix::stats
