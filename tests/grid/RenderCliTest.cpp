// sondrix-cli render, in-process: what the picture holds (page defaults, configuration, tester,
// given readings) and how the command refuses bad input. The command makes its own
// QGuiApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliContext.h"
#include "Commands.h"
#include "SimBackend.h"
#include "TempDir.h"

namespace sondrix::cli {
namespace {

constexpr QRgb kGrid = qRgb(100, 100, 100);
constexpr QRgb kHatch = qRgb(155, 155, 155);
constexpr QRgb kGood = qRgb(200, 255, 200);
constexpr QRgb kHigh = qRgb(255, 200, 200);
constexpr QRgb kBar = qRgb(150, 150, 255);

class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  std::string Path(const char* name) const { return dir_.PathText(name); }

  // Runs `render` against simulated testers of `machines`, looking for machine 0.
  int Render(const Args& args, std::vector<int> machines = {3}) {
    auto sim = std::make_unique<SimBackend>(std::move(machines));
    sim->SetRealTimeouts(false);
    err_.str("");
    CliContext ctx(GlobalOptions{}, out_, err_, std::move(sim));
    for (const Command& c : AllCommands())
      if (std::string(c.name) == "render") return c.run(ctx, args);
    ADD_FAILURE() << "no render command";
    return -1;
  }

  static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xff000000u; }

  sondrix::test::TempDir dir_;
  std::ostringstream out_, err_;
};

// Without a tester: the page defaults at the main window's size, all channels masked, "LOAD".
TEST_F(RenderCli, PageDefaultsAtTheMainWindowSize) {
  ASSERT_EQ(Render({"--out", Path("a.png")}), kExitOk) << err_.str();
  const QImage img(QString::fromStdString(Path("a.png")));
  ASSERT_EQ(img.size(), QSize(563, 308));
  EXPECT_EQ(At(img, 0, 0), kGrid);
  EXPECT_EQ(At(img, 562, 307), kGrid);
  int hatch = 0;
  for (int x = 100; x < 200; ++x) hatch += At(img, x, 282) == kHatch;
  EXPECT_GT(hatch, 5) << "the LOAD footer is hatched";
}

// Given readings go into page 0; with channel 0 unmasked by a configuration its bar shows.
TEST_F(RenderCli, OldConfigurationAndReadingsMakeTheWorkedExample) {
  {
    std::ofstream ini(Path("old.ini"));
    ini << "[baseline]\nch0=700\n[upperlimit]\nch0=1100\n[lowerlimit]\nch0=500\n"
           "[datarange]\nmaxvalue=1500\nminvalue=10\n[channelenable]\nch_en0=1\n";
  }
  ASSERT_EQ(Render({"--config", Path("old.ini"), "--old", "--readings", "700", "--size", "401x301", "--out",
                    Path("b.png")}),
            kExitOk)
      << err_.str();
  const QImage img(QString::fromStdString(Path("b.png")));
  ASSERT_EQ(img.size(), QSize(401, 301));
  EXPECT_EQ(At(img, 3, 132), kBar);   // the reading bar of 700
  EXPECT_EQ(At(img, 3, 131), qRgb(255, 0, 0));  // the reference mark
  EXPECT_EQ(At(img, 4, 264), kGood);  // PASS

  ASSERT_EQ(Render({"--config", Path("old.ini"), "--old", "--readings", "1101", "--size", "401x301",
                    "--no-verdict", "--out", Path("c.png")}),
            kExitOk);
  const QImage noVerdict(QString::fromStdString(Path("c.png")));
  EXPECT_EQ(At(noVerdict, 2, 281), kGrid);  // slot bottom moved down: no footer
  EXPECT_EQ(At(noVerdict, 3, 286), kHigh);  // channel 0 is high
}

// A current-format file sets the grid's columns and rows.
TEST_F(RenderCli, CurrentConfigurationSetsTheGrid) {
  {
    std::ofstream ini(Path("cur.ini"));
    ini << "[GLOBAL]\nCOL=2\nROW=1\n";
  }
  ASSERT_EQ(Render({"--config", Path("cur.ini"), "--size", "401x301", "--out", Path("d.png")}), kExitOk)
      << err_.str();
  const QImage img(QString::fromStdString(Path("d.png")));
  EXPECT_EQ(At(img, 200, 150), kGrid) << "the line between the two columns";
}

// With a tester, page 0 is what the tester holds and one live reading: its channels are active.
TEST_F(RenderCli, TesterPageAndLiveReading) {
  ASSERT_EQ(Render({"--out", Path("e.png")}, {0}), kExitOk) << err_.str();
  const QImage img(QString::fromStdString(Path("e.png")));
  int hatch = 0;
  for (int x = 100; x < 200; ++x) hatch += At(img, x, 282) == kHatch;
  EXPECT_EQ(hatch, 0) << "not LOAD";
}

TEST_F(RenderCli, RefusesBadInput) {
  const std::string out = Path("x.png");
  const std::string thirtyThree = [] {
    std::string s = "1";
    for (int i = 1; i < 33; ++i) s += ",1";
    return s;
  }();
  const struct {
    Args args;
    int status;
  } cases[] = {
      {{}, kExitUsage},
      {{"--out"}, kExitUsage},
      {{"--out", out, "--size", "0x10"}, kExitUsage},
      {{"--out", out, "--size", "563"}, kExitUsage},
      {{"--out", out, "--size", "20000x10"}, kExitUsage},
      {{"--out", out, "--readings", "1,,2"}, kExitUsage},
      {{"--out", out, "--readings", "1,x"}, kExitUsage},
      {{"--out", out, "--readings", thirtyThree}, kExitUsage},
      {{"--out", out, "--readings", "4294967296"}, kExitUsage},
      {{"--out", out, "--old"}, kExitUsage},
      {{"--out", out, "--colour"}, kExitUsage},
      {{"--out", out, "--config", Path("missing.ini")}, kExitNoTester},
      {{"--out", Path("no/such/dir/x.png")}, kExitNoTester},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(Render(c.args), c.status) << line;
    EXPECT_FALSE(err_.str().empty()) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace sondrix::cli
