// The simulated testers' state file: merged into what the file holds (comments stay), saved only
// when the state changed, locked for the run, a symbolic link followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SimulatedTester.h"
#include "SimBackend.h"
#include "SimStateFile.h"
#include "TempDir.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps CR and LF apart, so the comparisons below are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SimStateMerge, NewValuesGoInTheirLinesAndEverythingElseStays) {
  // old is the text in the file, fresh the state as newly written out, merged the result wanted.
  // Lines and their order come from old and values from fresh, so FW_VER=7 in old and FW_VER=8 in
  // fresh change one character.
  const struct {
    const char* name;
    std::string old;
    std::string fresh;
    std::string merged;
  } cases[] = {
      {"new file", "", "\n[sim:0]\nmachine=0\nFW_VER=1\n",
       "# Sondrix simulated tester state\n\n[sim:0]\nmachine=0\nFW_VER=1\n"},
      {"value in place, comments kept", "# notes\n[sim:0]\n; set by hand\nFW_VER=7\n\n; tail\n",
       "[sim:0]\nFW_VER=8\n", "# notes\n[sim:0]\n; set by hand\nFW_VER=8\n\n; tail\n"},
      {"new key after the last one", "[sim:0]\nFW_VER=7\n# end of sim:0\n[sim:3]\nFW_VER=3\n",
       "[sim:0]\nFW_VER=7\nFW_YEAR=2024\n",
       "[sim:0]\nFW_VER=7\nFW_YEAR=2024\n# end of sim:0\n[sim:3]\nFW_VER=3\n"},
      {"key no longer in the state goes", "[sim:0]\nmuted=1\nFW_VER=7\n", "[sim:0]\nFW_VER=7\n",
       "[sim:0]\nFW_VER=7\n"},
      {"CR LF lines keep their CR", "[sim:0]\r\nFW_VER=7\r\n", "[sim:0]\nFW_VER=9\n", "[sim:0]\r\nFW_VER=9\r\n"},
      {"section only in the state is added", "[sim:0]\nFW_VER=7", "[sim:0]\nFW_VER=7\n[sim:1]\nFW_VER=2\n",
       "[sim:0]\nFW_VER=7\n\n[sim:1]\nFW_VER=2\n"},
      {"repeated section left alone", "[sim:0]\nFW_VER=1\n[sim:0]\nFW_VER=2\n", "[sim:0]\nFW_VER=5\n",
       "[sim:0]\nFW_VER=5\n[sim:0]\nFW_VER=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeStateText(c.old, c.fresh), c.merged);
  }
}

class SimStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  std::unique_ptr<HidBackend> Make(const fs::path& state, std::string* error = nullptr,
                                   std::chrono::milliseconds wait = 0ms) {
    return MakeSimulatedTester({0}, state.string(), error, wait);
  }
  test::TempDir dir;
};

TEST_F(SimStateFileTest, AnUnchangedRunLeavesTheFileAloneAndACommentedOneKeepsItsComments) {
  const fs::path state = dir.Path("sim.ini");
  {
    auto b = Make(state);
    ASSERT_TRUE(b);
    // Nothing here calls SaveState: the file read after this block exists because destroying the
    // backend saves a changed state.
    SimulatedTester(b.get())->SetField(0, "FW_VER", {{7}, {}});
  }
  const std::string saved = Slurp(state);
  const std::string annotated = "# line 3, unit under repair\n" + saved + "\n[sim:9]\n; not simulated now\nFW_VER=1\n";
  // The unnamed stream closes at the end of this statement, so the text is complete before the
  // next backend loads the file.
  std::ofstream(state, std::ios::binary) << annotated;
  { ASSERT_TRUE(Make(state)); }
  EXPECT_EQ(Slurp(state), annotated) << "nothing changed, nothing written";

  {
    auto b = Make(state);
    SimBackend* sim = SimulatedTester(b.get());
    sim->SetField(0, "FW_VER", {{8}, {}});
    std::string error;
    // The explicit way to save, while the backend is still alive. It reports a failure through its
    // result and the error text.
    ASSERT_TRUE(sim->SaveState(error)) << error;
  }
  std::string expected = annotated;
  // Both strings are 8 characters long, so only the digit changes. The first match lies in the
  // saved section, as [sim:9] holds FW_VER=1 and must stay as it is.
  expected.replace(expected.find("FW_VER=7"), 8, "FW_VER=8");
  EXPECT_EQ(Slurp(state), expected);
}

TEST_F(SimStateFileTest, NoChangeMakesNoFileAndDiscardedChangesAreNotSaved) {
  const fs::path state = dir.Path("sim.ini");
  { ASSERT_TRUE(Make(state)); }
  EXPECT_FALSE(fs::exists(state));
  {
    auto b = Make(state);
    SimulatedTester(b.get())->SetField(0, "FW_VER", {{9}, {}});
    // Needed before the block ends: otherwise destroying the backend would save FW_VER=9 and
    // create the file.
    SimulatedTester(b.get())->DiscardStateChanges();
  }
  EXPECT_FALSE(fs::exists(state));
}

TEST_F(SimStateFileTest, ASecondProgramIsToldTheStateIsInUse) {
  const fs::path state = dir.Path("sim.ini");
  auto first = Make(state);
  ASSERT_TRUE(first);
  std::string error;
  // The first backend still holds the file, so no second one is made. Both belong to this test's
  // process, which is why the holder named in the message is our own process id.
  EXPECT_FALSE(Make(state, &error));
  EXPECT_NE(error.find("sim.ini”正被进程 " + std::to_string(::getpid())), std::string::npos) << error;
  SimulatedTester(first.get())->SetField(0, "FW_VER", {{5}, {}});
  // Destroying the first backend saves FW_VER=5 and releases the file. The second can open only
  // after that, and it must load the 5.
  first.reset();
  auto second = Make(state, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(SimulatedTester(second.get())->Field(0, "FW_VER"), (CommandValue{{5}, {}}));
}

TEST_F(SimStateFileTest, ALinkIsFollowedNeverReplaced) {
  const fs::path real = dir.Path("real.ini");
  const fs::path link = dir.Path("link.ini");
  fs::create_symlink(real, link);  // to a file not there yet
  // The first pass creates the target through the dangling link, the second rewrites a target that
  // exists. Both must leave the link itself in place.
  for (int value : {11, 12}) {
    auto b = Make(link);
    ASSERT_TRUE(b);
    SimulatedTester(b.get())->SetField(0, "FW_VER", {{value}, {}});
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(Slurp(real).find("FW_VER=12\n"), std::string::npos) << Slurp(real);
}

TEST_F(SimStateFileTest, AFailedSaveSaysSo) {
  const fs::path state = dir.Path("sim.ini");
  std::ofstream(state) << "[sim:0]\nFW_VER=1\n";
  auto b = Make(state);
  ASSERT_TRUE(b);
  // Done after Make, so that loading succeeds and only the later save is refused.
  fs::permissions(state, fs::perms::owner_read);  // refused even for root
  SimBackend* sim = SimulatedTester(b.get());
  sim->SetField(0, "FW_VER", {{2}, {}});
  std::string error;
  EXPECT_FALSE(sim->SaveState(error));
  EXPECT_NE(error.find("sim.ini"), std::string::npos) << error;
  EXPECT_EQ(Slurp(state), "[sim:0]\nFW_VER=1\n");
  // Drops the unsaved value so that destroying the backend does not try the refused save again.
  sim->DiscardStateChanges();
}

}  // namespace
}  // namespace sondrix
