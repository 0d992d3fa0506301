#pragma once
// The statistics as text for people (a table per group) and as JSON for scripts. No Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Capability.h"

namespace sondrix::stats {

// {"groups": [{"limits_id", "runs", "units", "first_pass_yield", "final_yield", "retests",
//   "pareto": [{"ch", "direction", "count"}], "channels": [{"ch", "n", "mean", "sd_overall",
//   "sd_within", "min", "max", "cp", "cpk", "pp", "ppk", "high", "low"}]}]}
// Yields are fractions 0..1; a figure that cannot be computed is null. Numbers are the shortest
// decimal that reads back as the same double. Ends with a line feed.
std::string StatsJson(const StatsReport& report);

// Per group: its limits id and time span (UTC), the counts and yields, the table of active
// channels with the reason for every empty index, and the failure Pareto.
std::string StatsText(const StatsReport& report);

// "12.34" (two decimals) or "—" for an empty figure; the same in text, table and pictures.
std::string FormatIndex(const std::optional<double>& v);
// "稳定" (in control), "不稳定" (not in control) or "—" (fewer than two readings).
std::string StabilityWord(const ChannelCapability& c);
// Columns UTF-8 text takes on a terminal: CJK and full-width characters two, others one.
int DisplayColumns(const std::string& s);
// Why figure `field` ("cp", "cpk", "pp", "ppk", "sd_overall", "in_control", ...) of the channel
// is empty: a key for scripts ("one_reading", "sd_zero", "upper_limit_only", ...), the same in every
// language; and the same in the program's words and chosen language.
const char* NullReasonKey(const ChannelCapability& c, std::string_view field);
std::string NullReason(const ChannelCapability& c, std::string_view field);
// "1.23", or "— (reason)" for an empty index: a dash never stands without its reason.
std::string IndexWithReason(const ChannelCapability& c, std::string_view field, const std::optional<double>& v);
// "85.0%" or "—".
std::string FormatPercent(const std::optional<double>& fraction);
// "2026-12-15 06:00" in UTC.
std::string FormatUtcMinute(std::int64_t ms);

// The statistics split by machine, station, shift, operator or day: in JSON every part's limit
// groups as groups of their own (each with its "part"), then the differences between the parts'
// means; in text each part as StatsText says it, then the differences.
struct SplitReport;
std::string SplitJson(const SplitReport& report);
std::string SplitTextOf(const SplitReport& report);
// `utf8` as a JSON string, quoted and escaped.
std::string JsonString(const std::string& utf8);

}  // namespace sondrix::stats
