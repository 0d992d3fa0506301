#pragma once
// Rejudging and suggested limits as text for people and JSON for scripts; shared by sondrix-cli and
// the statistics tab. No Qt.
#include <optional>
#include <string>

#include "WhatIf.h"

namespace sondrix::stats {

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonText(const std::string& s);
// The shortest-round-trip-safe decimal of a double; "null" when empty.
std::string Number(double v);
std::string Number(const std::optional<double>& v);
// {"runs", "pass_runs", "fail_runs", "none_runs", "units", "first_pass_units", "first_pass_yield",
// "failures": [{"ch", "high", "low"} × 32]}.
std::string VerdictCountsJson(const VerdictCounts& c);
// "85.0% (850/1000)": a first-pass yield with the units it counts.
std::string YieldText(const VerdictCounts& c);
// The members "recorded", "rejudged", "runs_without_readings", "changed_units", "changes" (without
// the braces around them).
std::string RejudgeJson(const RejudgeReport& r);
// Recorded and rejudged side by side: runs, verdicts, units, first-pass yield, the failures of
// every channel that has any, then the first `shown` units whose verdict would change.
std::string RejudgeText(const RejudgeReport& r, std::size_t shown);

}  // namespace sondrix::stats
