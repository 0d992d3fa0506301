#pragma once
// A fresh folder under the system's temporary directory for one test, removed with everything in
// it when the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sondrix::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sondrix-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Ok() const { return !root_.empty(); }
  std::filesystem::path Path(const std::string& name) const { return root_ / name; }
  std::string PathText(const std::string& name) const { return Path(name).string(); }

 private:
  std::filesystem::path root_;
};

}  // namespace sondrix::test
