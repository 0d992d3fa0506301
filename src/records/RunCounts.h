#pragma once
// The counts of a period at the station, for the operator: runs, units, passed, failed, not judged,
// first-pass yield. A unit is its unit code, else its serial number 2 (a run with neither is a unit of
// its own). Only judged runs (PASS or FAIL) decide: a unit counts as passed or failed by its latest
// judged run, as not judged when it has none (a tester that did not answer is no failure of the
// unit), and it passed first time when its first judged run passed. Plain C++.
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
  int notJudged = 0;  // units without a judged run
  int firstPass = 0;  // units whose first judged run passed
  int Judged() const { return units - notJudged; }
  // firstPass / judged units; nothing when no unit was judged (a view shows "—", not 0 %).
  std::optional<double> FirstPassYield() const {
    if (Judged() <= 0) return std::nullopt;
    return static_cast<double>(firstPass) / Judged();
  }
};

struct CountRule {
  // Only runs with a unit code (a scanned product) count; the engineering window's runs have none.
  bool codedOnly = false;
};

// `runs` in any order. `judgedBefore`, when given, is asked with each unit's first run: true when
// the unit was tested before these runs, so it did not pass first time here.
RunCounts CountRuns(const std::vector<Run>& runs, const std::function<bool(const Run& first)>& judgedBefore = {},
                    CountRule rule = {});

}  // namespace sondrix::records
