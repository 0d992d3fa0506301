#pragma once
// A state folder of the test's own ($XDG_STATE_HOME, where runs the record cannot take are kept), so
// a test never writes into the user's; the earlier value comes back when it ends. Set it before any
// thread that reads the environment starts.
#include <cstdlib>
#include <optional>
#include <string>

#include "TempDir.h"

namespace sondrix::test {

class ScopedStateHome {
 public:
  ScopedStateHome() : ScopedStateHome(std::string()) {}
  // `path` "" = a fresh folder of its own.
  explicit ScopedStateHome(const std::string& path) {
    if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
    path_ = path.empty() ? dir_.PathText("state") : path;
    ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
  }
  ~ScopedStateHome() {
    if (old_)
      ::setenv("XDG_STATE_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  ScopedStateHome(const ScopedStateHome&) = delete;
  ScopedStateHome& operator=(const ScopedStateHome&) = delete;

  const std::string& Path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  std::optional<std::string> old_;
};

}  // namespace sondrix::test
