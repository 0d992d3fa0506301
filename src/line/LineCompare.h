#pragma once
// Whether a station's record and the line agree: every run of the record that is no longer waiting
// for the line is on the line with the same content, a run still waiting that the line already holds
// is the same run, and the line holds no run of the station that the record lacks. Content is
// compared field by field (the run's columns, its channels, its events), never through a digest of
// one side. Plain data in and out, no Qt, no connection: the caller reads both sides.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Run.h"

namespace sondrix::records {

struct LineComparison {
  std::int64_t compared = 0;  // runs found on both sides with the same content
  std::int64_t waiting = 0;   // runs of the record still waiting for the line and not on it yet
  std::string difference;     // the first difference, one line in the chosen language; "" = they agree

  bool Agrees() const { return difference.empty(); }
};

// `local`: the record's runs, oldest first, with their events; `waiting`: the run ids in its outbox;
// `line`: the line's runs of the stations concerned (those of the record and the station's own name).
LineComparison CompareRecordWithLine(const std::vector<Run>& local, const std::set<std::string>& waiting,
                                     const std::vector<Run>& line);

// The first field in which two runs of one id differ, as "field: a ≠ b" ("" when none does). The
// unit code is the record's own and not on the line.
std::string FirstRunDifference(const Run& local, const Run& line);

}  // namespace sondrix::records
