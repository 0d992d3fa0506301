#pragma once
// Shifts of a production day: the times of day at which a shift begins ("08:00,20:00" by default,
// a setting), which shift a moment falls in and when that shift began. A shift runs from its start
// to the next start, the last one of the day across midnight into the next morning.
//
// Plain C++, no time zones: moments are local wall-clock milliseconds (the local date and time
// counted as if it were UTC, since 1970-01-01 00:00); whoever has the zone (UnitCounts.h) converts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::records {

inline constexpr const char* kDefaultShifts = "08:00,20:00";
inline constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

struct ShiftPlan {
  std::vector<int> startMinutes;  // minutes after midnight, ascending, distinct, at least one

  bool operator==(const ShiftPlan&) const = default;
};

// "HH:MM" times separated by commas (spaces allowed), in any order; nothing when a time is not
// 00:00..23:59, a time repeats, or there is none.
std::optional<ShiftPlan> ParseShifts(std::string_view text);
// The plan's text as ParseShifts takes it, ascending: "08:00,20:00".
std::string ShiftsText(const ShiftPlan& plan);
ShiftPlan DefaultShifts();

struct ShiftAt {
  int index = 0;              // into startMinutes: 0 is the earliest start of the day
  std::int64_t startLocalMs = 0;  // when this shift began (local wall clock); the day before for a
                              // moment after midnight in a shift that began the evening before
};
ShiftAt ShiftOf(const ShiftPlan& plan, std::int64_t localMs);
// Local midnight of the day `localMs` falls in.
std::int64_t DayStartLocal(std::int64_t localMs);

}  // namespace sondrix::records
