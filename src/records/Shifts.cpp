/*
 * Turns a text of start times into a sorted ShiftPlan and finds the shift a local moment belongs
 * to. ParseShifts enforces the ascending, distinct order that ShiftOf's backward search depends
 * on, so a plan filled in another way must keep it too.
 */
#include "Shifts.h"

#include <algorithm>
#include <cstdio>

namespace sondrix::records {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "H:MM" or "HH:MM".
std::optional<int> ParseTime(std::string_view t) {
  // Demands one or two characters before the colon and exactly two after: "8:00" passes, "8:0"
  // does not. The fixed length also keeps the sums below from overflowing.
  const auto colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return std::nullopt;
  int h = 0, m = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == colon) continue;
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    (i < colon ? h : m) = (i < colon ? h : m) * 10 + (t[i] - '0');
  }
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

// Floor division: moments before 1970 still fall in the right day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<ShiftPlan> ParseShifts(std::string_view text) {
  ShiftPlan plan;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma the rest of the text is taken. An empty piece, as in "" or "08:00,", fails
    // in ParseTime and rejects the whole text.
    const auto time = ParseTime(Trim(text.substr(0, comma)));
    if (!time) return std::nullopt;
    plan.startMinutes.push_back(*time);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(plan.startMinutes.begin(), plan.startMinutes.end());
  // Equal times are neighbours only because of the sort before.
  if (std::adjacent_find(plan.startMinutes.begin(), plan.startMinutes.end()) != plan.startMinutes.end())
    return std::nullopt;
  return plan;
}

std::string ShiftsText(const ShiftPlan& plan) {
  std::string out;
  char t[8];
  for (int m : plan.startMinutes) {
    std::snprintf(t, sizeof t, "%02d:%02d", m / 60 % 100, m % 60);
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

// Dereferenced unchecked, so kDefaultShifts must stay a text that ParseShifts accepts.
ShiftPlan DefaultShifts() { return *ParseShifts(kDefaultShifts); }

// One millisecond before 1970 (-1) gives day -1, starting at -86400000; plain division would give
// day 0.
std::int64_t DayStartLocal(std::int64_t localMs) { return FloorDiv(localMs, kDayMs) * kDayMs; }

ShiftAt ShiftOf(const ShiftPlan& plan, std::int64_t localMs) {
  const std::int64_t day = DayStartLocal(localMs);
  const std::int64_t intoDay = localMs - day;
  const auto& starts = plan.startMinutes;
  // An empty plan counts as one shift lasting from midnight to midnight.
  if (starts.empty()) return ShiftAt{0, day};
  // The last start at or before the moment; before the day's first start it is the evening before's.
  for (int i = static_cast<int>(starts.size()) - 1; i >= 0; --i)
    if (static_cast<std::int64_t>(starts[static_cast<std::size_t>(i)]) * 60000 <= intoDay)
      return ShiftAt{i, day + static_cast<std::int64_t>(starts[static_cast<std::size_t>(i)]) * 60000};
  // With starts 480 and 1200 (08:00, 20:00), 02:00 is before both, so the result is index 1, begun
  // at 20:00 the day before.
  const int last = static_cast<int>(starts.size()) - 1;
  return ShiftAt{last, day - kDayMs + static_cast<std::int64_t>(starts.back()) * 60000};
}

}  // namespace sondrix::records
