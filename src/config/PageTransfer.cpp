/*
 * Maps the selected grid cell to a page index and moves one page's settings to or from the tester.
 * Both directions run six exchanges in a fixed order and carry on after a failure, reporting it at
 * the end. The offset rule's fields and Reading take no part.
 */
#include "PageTransfer.h"

#include <algorithm>

#include "hiddata.h"

namespace sondrix {

namespace {

std::array<std::int32_t, kPageChannels> Widen(const ChannelValues& v) {
  std::array<std::int32_t, kPageChannels> out{};
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

// Keeps the low 16 bits of a value: 70000 becomes 4464 and -1 becomes 65535.
ChannelValues Low16(const std::array<std::int32_t, kPageChannels>& v) {
  ChannelValues out{};
  std::transform(v.begin(), v.end(), out.begin(), [](std::int32_t x) { return static_cast<std::uint16_t>(x); });
  return out;
}

}  // namespace

int CurrentPageIndex(int selectedRow, int selectedCol, int cols, int rows) {
  if (cols <= 0 || rows <= 0) return 0;
  // A selection made under another column count still names its page by this one, as long as
  // that page is a cell of this grid and of the table.
  const long long page = static_cast<long long>(selectedRow) * cols + selectedCol;
  // With 5 columns and 4 rows, row 2 and column 7 left over from a wider grid give page 17, which
  // is below 20 and accepted although this grid has no column 7.
  if (selectedRow >= 0 && selectedCol >= 0 && page < static_cast<long long>(cols) * rows && page < kPageCount)
    return static_cast<int>(page);
  // In the same grid, row 6 and column 8 would be page 38, so they are held to row 3 and column 4,
  // page 19. Negative selections become 0.
  const int row = std::clamp(selectedRow, 0, rows - 1);
  const int col = std::clamp(selectedCol, 0, cols - 1);
  return std::clamp(row * cols + col, 0, kPageCount - 1);
}

bool ReadBackDeviceSettings(hiddata_ex& link, PageSetting& page0) {
  bool all = true;
  // A missing answer clears `all` but the next GET still runs, so after a false result the page
  // can mix fresh and old fields.
  if (auto v = link.GET_REFDATA()) page0.RefData = Widen(*v); else all = false;
  if (auto v = link.GET_THRESHOLDHIGH()) page0.ThresholdHigh = Widen(*v); else all = false;
  if (auto v = link.GET_THRESHOLDLOW()) page0.ThresholdLow = Widen(*v); else all = false;
  if (auto v = link.GET_MASK()) page0.Mask = *v; else all = false;
  if (auto v = link.GET_RANGE_MAX()) page0.RangeMax = *v; else all = false;
  if (auto v = link.GET_RANGE_MIN()) page0.RangeMin = *v; else all = false;
  return all;
}

std::vector<std::string> WritePageSteps(hiddata_ex& link, const PageSetting& page) {
  std::vector<std::string> failed;
  // The SET call is an argument, so it has already run when its result is looked at here; a
  // failure adds a name and does not stop the next step.
  const auto step = [&failed](bool ok, const char* name) {
    if (!ok) failed.emplace_back(name);
  };
  step(link.SET_MASK(page.Mask), "SET_MASK");
  step(link.SET_THRESHOLDHIGH(Low16(page.ThresholdHigh)), "SET_THRESHOLDHIGH");
  step(link.SET_THRESHOLDLOW(Low16(page.ThresholdLow)), "SET_THRESHOLDLOW");
  step(link.SET_REFDATA(Low16(page.RefData)), "SET_REFDATA");
  step(link.SET_RANGE_MAX(page.RangeMax), "SET_RANGE_MAX");
  step(link.SET_RANGE_MIN(page.RangeMin), "SET_RANGE_MIN");
  return failed;
}

bool WriteCurrentPage(hiddata_ex& link, const PageSetting& page) { return WritePageSteps(link, page).empty(); }

}  // namespace sondrix
