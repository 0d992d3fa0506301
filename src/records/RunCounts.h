#pragma once
// The counts of a period at the station, for the operator: runs, units, passed, failed, first-pass
// yield. A unit is its unit code, else its serial number 2 (a run with neither is a unit of its
// own). A unit counts as passed or failed by its latest run; it passed first time when its first
// run passed. Plain C++.
#include <functional>
#include <optional>
#include <vector>

#include "Run.h"

namespace sondrix::records {

struct RunCounts {
  int runs = 0;
  int units = 0;
  int passed = 0;
  int failed = 0;
  int firstPass = 0;  // units whose first run passed
  // firstPass / units; nothing when there is no unit (a view shows "—", not 0 %).
  std::optional<double> FirstPassYield() const {
    if (units == 0) return std::nullopt;
    return static_cast<double>(firstPass) / units;
  }
};

// `runs` in any order. `judgedBefore`, when given, is asked with each unit's first run: true when
// the unit was tested before these runs, so it did not pass first time here.
RunCounts CountRuns(const std::vector<Run>& runs, const std::function<bool(const Run& first)>& judgedBefore = {});

}  // namespace sondrix::records
