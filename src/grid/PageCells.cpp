/*
 * Walks a grid row by row and overwrites its cells from the page table, which is only read.
 */
#include "PageCells.h"

namespace sondrix {

void CopyPagesToGrid(const PageTableType& pages, GridModel& grid, PageReadings readings) {
  const int cols = grid.GetCols();
  for (int r = 0; r < grid.GetRows(); ++r) {
    for (int j = 0; j < cols; ++j) {
      // With 4 columns, column 2 of row 1 takes page 6.
      const int p = r * cols + j;
      // Page numbers only rise along this walk, so the first one past the end finishes both loops.
      if (p >= kPageCount) return;  // the loaders never lay out more cells than pages
      const PageSetting& page = pages[static_cast<std::size_t>(p)];
      if (readings == PageReadings::Copy) grid.SetReading(j, r, page.Reading);
      grid.SetRefData(j, r, page.RefData);
      grid.SetThresholdHigh(j, r, page.ThresholdHigh);
      grid.SetThresholdLow(j, r, page.ThresholdLow);
      grid.SetMask(j, r, page.Mask);
      grid.SetRange(j, r, page.RangeMax, page.RangeMin);
    }
  }
}

}  // namespace sondrix
