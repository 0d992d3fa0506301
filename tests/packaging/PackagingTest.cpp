// The installed icon and the programs' versions against their single sources: the window icon drawn
// in code and the CMake project version that also names the package.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QIcon>
#include <QImage>
#include <cstdio>
#include <string>

#include "CSondrixDlg.h"

#if !defined(SONDRIX_ICON_16) || !defined(SONDRIX_GUI) || !defined(SONDRIX_CLI) || !defined(SONDRIX_PROJECT_VERSION)
#error "the build hands in the icon, both programs and the project version"
#endif

namespace sondrix {
namespace {

// The desktop shows the installed icon where the window shows its own; at 16 px they are one picture.
TEST(InstalledIcon, SixteenPixelsAreTheWindowIcon) {
  QImage installed(QStringLiteral(SONDRIX_ICON_16));
  ASSERT_FALSE(installed.isNull()) << SONDRIX_ICON_16;
  ASSERT_EQ(installed.size(), QSize(16, 16));
  installed = installed.convertToFormat(QImage::Format_RGB32);
  const QImage window = SondrixIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(window.size(), QSize(16, 16));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(QColor(installed.pixel(x, y)).name().toStdString(), QColor(window.pixel(x, y)).name().toStdString())
          << "pixel (" << x << ", " << y << ")";
    }
  }
}

struct VersionCase {
  const char* name;
  const char* program;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ProgramVersion : public ::testing::TestWithParam<VersionCase> {};

// Standard output of `program --version` and its exit status.
std::pair<int, std::string> RunVersion(const char* program) {
  const std::string command = std::string("'") + program + "' --version 2>/dev/null </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = pclose(pipe);
  return {raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

// The version a program prints is the one the package carries: one line ending in it.
TEST_P(ProgramVersion, IsTheProjectVersion) {
  const auto [status, out] = RunVersion(GetParam().program);
  EXPECT_EQ(status, 0) << out;
  const std::string tail = std::string(" ") + SONDRIX_PROJECT_VERSION + "\n";
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion,
                         ::testing::Values(VersionCase{"sondrix", SONDRIX_GUI}, VersionCase{"sondrix_cli", SONDRIX_CLI}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sondrix
