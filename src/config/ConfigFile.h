#pragma once
// The two test-configuration formats, read into the page table. Plain functions without any window:
// the main dialog asks for the file, calls one of these, sets its grid from the result and sends the
// current page; sondrix-cli and the tests call them the same way.
//
// Current format: section "GLOBAL" gives "COL" and "ROW"; pages 0 .. ROW × COL − 1 come from the
// sections "PAGE%02d_OFFSET", "PAGE%02d_REFDATA", "PAGE%02d_THRESHOLDHIGH", "PAGE%02d_THRESHOLDLOW",
// "PAGE%02d_DATARANG" (key "MAX"), "PAGE%02d_DATARANGE" (key "MIN") and "PAGE%02d_MASK".
// Old format: one page into page 0 from the sections "offset", "baseline", "upperlimit",
// "lowerlimit", "datarange" and "channelenable"; the grid keeps its size.
//
// What is refused (nothing in the table changes, and the result says why in words for the operator,
// naming the file and the counts): a file that cannot be opened or read, and, in the current
// format, a COL or ROW below 0 or above 10, or a ROW × COL above 50. A readable file without
// "GLOBAL" is not refused: it gives a 0 × 0 grid and reads no page.
//
// Threading: none of its own; the caller owns the table (the program's PageTable on the UI thread).
// Nothing here throws.
#include <filesystem>
#include <string>
#include <vector>

#include "PageSetting.h"
#include "PrivateProfile.h"

namespace sondrix {

// Limits of the main grid a current-format file may ask for.
inline constexpr int kConfigMaxCols = 10;
inline constexpr int kConfigMaxRows = 10;

struct ConfigLoadResult {
  bool loaded = false;     // false: refused, the table is untouched
  std::string message;     // when refused: one sentence for the operator (UTF-8 with the path as given)
  int cols = 0;            // current format: the grid's new column count, 0..10
  int rows = 0;            // current format: the grid's new row count, 0..10
  std::vector<int> pages;  // the pages that were filled, in the order read
};

// Current format from a file. On success the caller sets its grid to cols × rows, then sends the
// current page to the tester.
ConfigLoadResult ReadConfigFile(const std::filesystem::path& path, PageTableType& table);
// The same from a parsed file; `fileName` only names the file in a refusal.
ConfigLoadResult ReadConfigProfile(const PrivateProfile& profile, const std::string& fileName, PageTableType& table);

// Old format from a file: fills page 0 (rows and cols of the result stay 0, the grid keeps its size).
// "offsetfunction1" stands for the percentage rule and "offsetfunction2" for the offset rule:
// OffsetType is 0 when "offsetfunction2" is set and 1 otherwise.
ConfigLoadResult ReadOldConfigFile(const std::filesystem::path& path, PageTableType& table);
ConfigLoadResult ReadOldConfigProfile(const PrivateProfile& profile, PageTableType& table);

}  // namespace sondrix
