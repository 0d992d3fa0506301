// Any bytes as a configuration file through both loaders: a refusal leaves the table untouched, an
// accepted file stays inside the table and the grid's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ConfigFile.h"

using namespace sondrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PageTableType table{};
  static const PageTableType defaults = [] {
    PageTableType t{};
    ApplyPageDefaults(t);
    return t;
  }();
  table = defaults;
  const PrivateProfile profile = PrivateProfile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));

  const ConfigLoadResult r = ReadConfigProfile(profile, "fuzz.ini", table);
  if (r.loaded) {
    if (r.cols < 0 || r.cols > kConfigMaxCols || r.rows < 0 || r.rows > kConfigMaxRows) __builtin_trap();
    if (static_cast<int>(r.pages.size()) != r.cols * r.rows || r.pages.size() > kPageCount) __builtin_trap();
    for (std::size_t p = r.pages.size(); p < table.size(); ++p) {
      if (!(table[p] == defaults[p])) __builtin_trap();
    }
  } else if (r.message.empty() || !(table == defaults)) {
    __builtin_trap();
  }
  for (const PageSetting& page : table) {
    if (page.OffsetType > 1) __builtin_trap();
    for (std::int32_t reading : page.Reading) {
      if (reading != 0) __builtin_trap();  // never part of a file
    }
  }

  table = defaults;
  const ConfigLoadResult old = ReadOldConfigProfile(profile, table);
  if (!old.loaded || table[0].OffsetType > 1) __builtin_trap();
  for (std::size_t p = 1; p < table.size(); ++p) {
    if (!(table[p] == defaults[p])) __builtin_trap();
  }
  return 0;
}
