#pragma once
// What the files library's sources share for their error reports: the optional error out-parameter
// and the text for a file that cannot be opened. Internal to src/files.
#include <filesystem>
#include <string>
#include <utility>

#include "Printable.h"
#include "Tr.h"

namespace sondrix::file_errors {

inline void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

inline std::string CannotOpen(const std::filesystem::path& path, const std::string& why) {
  return Arg(translate("Files", "无法打开“%1”：%2"), {Printable(path.string()), why});
}

}  // namespace sondrix::file_errors
