#pragma once
// Writes pages as a test-configuration file of the current format, the one ReadConfigFile reads
// back into the same pages (every field but Reading): "GLOBAL" with COL and ROW, then per page the
// sections ReadConfigFile names, "MAX" in "PAGE%02d_DATARANG" and "MIN" in "PAGE%02d_DATARANGE".
// Built with the INI engine's writing rules (CR LF lines) and put in place by the one atomic
// writer (files/AtomicFile.h). No Qt; nothing throws; the caller's thread.
#include <filesystem>
#include <string>
#include <vector>

#include "PageSetting.h"

namespace sondrix {

// The file's bytes for `pages` laid out as cols × rows (pages.size() must be cols × rows).
std::string ConfigFileText(const std::vector<PageSetting>& pages, int cols, int rows);

// Writes ConfigFileText to `path` atomically; false with one line naming the file and the reason.
bool WriteConfigFile(const std::filesystem::path& path, const std::vector<PageSetting>& pages, int cols, int rows,
                     std::string* error);

}  // namespace sondrix
