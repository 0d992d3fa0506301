// Shifts: the setting's text, which shift a local moment falls in and when it began.
#include <gtest/gtest.h>

#include "Shifts.h"

namespace sondrix::records {
namespace {

constexpr std::int64_t kMin = 60'000;
// 2026-12-15 00:00 local wall clock, as Shifts.h counts it.
constexpr std::int64_t kDay = 1'797'292'800'000;

TEST(Shifts, SettingText) {
  struct Case {
    const char* text;
    // Minutes after midnight in ascending order, or nullopt where the whole text must be refused.
    std::optional<std::vector<int>> starts;
  };
  // 20:00 is 20 * 60 = 1200 minutes. The order of the times, a space after the comma and a
  // one-digit hour don't matter, but a trailing comma, a repeated time or an hour without minutes
  // refuses the text.
  const Case cases[] = {
      {"08:00,20:00", std::vector<int>{480, 1200}},
      {"20:00, 8:00", std::vector<int>{480, 1200}},
      {"06:00,14:00,22:00", std::vector<int>{360, 840, 1320}},
      {"00:00", std::vector<int>{0}},
      {"23:59", std::vector<int>{1439}},
      {"", std::nullopt},
      {"08:00,", std::nullopt},
      {"24:00", std::nullopt},
      {"08:60", std::nullopt},
      {"8", std::nullopt},
      {"08:00,08:00", std::nullopt},
      {"08.00", std::nullopt},
      {"-1:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto plan = ParseShifts(c.text);
    ASSERT_EQ(plan.has_value(), c.starts.has_value());
    if (plan) {
      EXPECT_EQ(plan->startMinutes, *c.starts);
    }
  }
  // Written back, a plan is sorted, with two-digit hours and no spaces.
  EXPECT_EQ(ShiftsText(*ParseShifts("20:00, 8:00")), "08:00,20:00");
  EXPECT_EQ(DefaultShifts(), *ParseShifts("08:00,20:00"));
}

TEST(Shifts, TheShiftAMomentFallsIn) {
  struct Case {
    const char* name;
    const char* plan;
    std::int64_t at;     // local, from kDay
    int index;
    std::int64_t start;  // local, from kDay
  };
  // A moment before the day's first start belongs to the last shift of the day before: at 00:00
  // the 20:00 shift has index 1 and began at 1200 - 1440 = -240 minutes, hence -4 hours. With the
  // single start 06:00, 05:00 gives 360 - 1440 = -1080 minutes, or -18 hours.
  const Case cases[] = {
      {"DayShiftStart", "08:00,20:00", 8 * 60 * kMin, 0, 8 * 60 * kMin},
      {"LastMinuteOfDayShift", "08:00,20:00", (20 * 60 - 1) * kMin + 59'999, 0, 8 * 60 * kMin},
      {"NightShiftStart", "08:00,20:00", 20 * 60 * kMin, 1, 20 * 60 * kMin},
      {"NightBeforeMidnight", "08:00,20:00", (23 * 60 + 59) * kMin, 1, 20 * 60 * kMin},
      {"NightAfterMidnight", "08:00,20:00", 0, 1, -4 * 60 * kMin},
      {"NightsLastMoment", "08:00,20:00", 8 * 60 * kMin - 1, 1, -4 * 60 * kMin},
      {"OneShiftADay", "06:00", 5 * 60 * kMin, 0, -18 * 60 * kMin},
      {"ThreeShifts", "06:00,14:00,22:00", 15 * 60 * kMin, 1, 14 * 60 * kMin},
      {"ThreeShiftsNight", "06:00,14:00,22:00", 2 * 60 * kMin, 2, -2 * 60 * kMin},
      {"MidnightStart", "00:00,12:00", 0, 0, 0},
      {"BeforeTheEpoch", "08:00,20:00", -kDay - 1, 1, -kDay - 4 * 60 * kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShiftAt s = ShiftOf(*ParseShifts(c.plan), kDay + c.at);
    EXPECT_EQ(s.index, c.index);
    EXPECT_EQ(s.startLocalMs - kDay, c.start);
  }
  EXPECT_EQ(DayStartLocal(kDay + 23 * 60 * kMin), kDay);
  EXPECT_EQ(DayStartLocal(kDay - 1), kDay - kDayMs);
  // Days round down, not toward zero: a truncating division would put -1 on day 0.
  EXPECT_EQ(DayStartLocal(-1), -kDayMs);
}

}  // namespace
}  // namespace sondrix::records
