#pragma once
// The counts of a day at the station, for the operator: runs, units, passed, failed, first-pass
// yield. A unit is a serial number 2 (a run without one is a unit of its own). A unit counts as
// passed or failed by its latest run; it passed first time when its first run passed. Plain C++.
#include <vector>

#include "Run.h"

namespace sondrix::records {

struct RunCounts {
  int runs = 0;
  int units = 0;
  int passed = 0;
  int failed = 0;
  int firstPass = 0;  // units whose first run passed
  // firstPass / units; 0 when there is no unit.
  double FirstPassYield() const { return units ? static_cast<double>(firstPass) / units : 0.0; }
};

// `runs` in any order.
RunCounts CountRuns(const std::vector<Run>& runs);

}  // namespace sondrix::records
