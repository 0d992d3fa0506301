#pragma once
// How an owner shows pages in its grid: the cell in column j, row r holds page r × cols + j. Cells
// past the last page stay as they are. UI thread (or any one thread for an off-screen grid).
#include "GridModel.h"
#include "PageSetting.h"

namespace sondrix {

enum class PageReadings { Keep, Copy };

// Copies every shown page's range, thresholds, references and mask into its cell, and with
// PageReadings::Copy its readings too (the live refresh; at start-up the readings are not bound).
void CopyPagesToGrid(const PageTableType& pages, GridModel& grid, PageReadings readings);

}  // namespace sondrix
