#pragma once
// Moving one page between the tester and the page table. The tester holds one set of thresholds,
// reference values, mask and range. The thread that owns the link (every exchange blocks for at
// most the link's time-out).
#include <string>
#include <vector>

#include "PageSetting.h"

namespace sondrix {

class hiddata_ex;

// The page of the selected cell: row × cols + col. The selection may come from a grid of another
// size (a load changes the counts, not the selection): when that page lies outside this grid or the
// table, the row and column are first held inside the grid and the page inside the table (a grid of
// 0 columns or rows gives page 0).
int CurrentPageIndex(int selectedRow, int selectedCol, int cols, int rows);

// Six GETs in order (references, upper thresholds, lower thresholds, mask, range max, range min)
// into `page0`. A GET that got no answer leaves its field as it was. True when all six answered.
bool ReadBackDeviceSettings(hiddata_ex& link, PageSetting& page0);

// Six SETs in order (mask, upper thresholds, lower thresholds, references, range max, range min),
// each value its low 16 bits; every one is sent and awaited whatever happened to the one before.
// The names of those without answer, in order (empty: all six went through).
inline constexpr int kPageWriteSteps = 6;
std::vector<std::string> WritePageSteps(hiddata_ex& link, const PageSetting& page);
// The same; true when all six went through.
bool WriteCurrentPage(hiddata_ex& link, const PageSetting& page);

}  // namespace sondrix
