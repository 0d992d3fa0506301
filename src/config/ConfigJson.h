#pragma once
// A loaded configuration as JSON text, for `sondrix-cli config show` and scripts that check files
// before a production run. No Qt; nothing here throws.
#include <string>

#include "ConfigFile.h"

namespace sondrix {

// {"cols": C, "rows": R, "pages": [{"page": P, "OffsetType": ..., "Percentage": ..., "OffsetUpper": ...,
// "OffsetLower": ..., "RefData": [32], "ThresholdHigh": [32], "ThresholdLow": [32], "Mask": [32],
// "RangeMax": ..., "RangeMin": ...}, ...]} for every page of result.pages, in that order, taken from
// `table`. With `gridKept` (the old format, which leaves the grid alone) cols and rows are null.
// Percentage is the shortest decimal that reads back as the same single-precision number; an
// infinite one is written as null. Ends with a line feed.
std::string ConfigLoadJson(const ConfigLoadResult& result, const PageTableType& table, bool gridKept);

}  // namespace sondrix
