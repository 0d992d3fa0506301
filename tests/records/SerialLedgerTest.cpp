// The record file's serial numbers: one sequence per head across connections (programs) and
// restarts, refusals of numbers issued before with the unit that got them, nothing taken for a
// refused number, values bound as they are (never part of the SQL), and the migration of an older
// record file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RecordStore.h"
#include "SerialLedger.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using Outcome = SerialLedger::Outcome;

class SerialLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ledger.Open(path, error)) << error;
  }
  std::string Next(SerialLedger& l, const std::string& head, std::int64_t seed) {
    const SerialLedger::Answer a = l.Allocate(head, seed, unit, 1000, 16);
    EXPECT_EQ(a.outcome, Outcome::Issued) << a.error;
    return a.issue.serial;
  }

  test::TempDir dir;
  std::string path = dir.PathText("records.sqlite");
  LedgerUnit unit{"line-3", "run-a", "SN1"};
  SerialLedger ledger;
};

TEST_F(SerialLedgerTest, EachHeadCountsOnFromItsHighestNumberOrTheFieldsWhicheverIsHigher) {
  struct Step {
    const char* head;
    std::int64_t seed;
    const char* expected;
  };
  const Step steps[] = {
      {"AB-20261215", 41, "AB-20261215#0042"},  // nothing issued yet: the field's number plus one
      {"AB-20261215", 41, "AB-20261215#0043"},  // the same field again: after what was issued
      {"AB-20261215", 50, "AB-20261215#0051"},  // a field ahead of the file: after the field
      {"AB-20261216", 0, "AB-20261216#0001"},   // another date is another sequence
      {"", 0, "#0001"},                          // the empty head is numbered like any
      {"", 0, "#0002"},
      {"", -3, "#0003"},
  };
  for (const Step& s : steps) EXPECT_EQ(Next(ledger, s.head, s.seed), s.expected) << s.head << " " << s.seed;
}

TEST_F(SerialLedgerTest, TwoProgramsOnOneFileAndARestartNeverShareANumber) {
  SerialLedger other;  // a second program's connection to the same file
  std::string error;
  ASSERT_TRUE(other.Open(path, error)) << error;
  std::vector<std::string> issued;
  for (int i = 0; i < 4; ++i) {
    issued.push_back(Next(ledger, "AB", 7));
    issued.push_back(Next(other, "AB", 7));
  }
  ledger.Close();
  SerialLedger restarted;
  ASSERT_TRUE(restarted.Open(path, error)) << error;
  issued.push_back(Next(restarted, "AB", 7));
  const std::vector<std::string> expected = {"AB#0008", "AB#0009", "AB#0010", "AB#0011", "AB#0012",
                                             "AB#0013", "AB#0014", "AB#0015", "AB#0016"};
  EXPECT_EQ(issued, expected);
}

TEST_F(SerialLedgerTest, ANumberThatWouldNotFitIsRefusedAndNothingIsTaken) {
  const SerialLedger::Answer a = ledger.Allocate("ABCDEFGHIJK", 9999, unit, 1000, 16);
  EXPECT_EQ(a.outcome, Outcome::TooLong);
  EXPECT_EQ(a.serial, "ABCDEFGHIJK#10000");
  EXPECT_EQ(Next(ledger, "ABCDEFGHIJK", 8), "ABCDEFGHIJK#0009");
}

TEST_F(SerialLedgerTest, AClaimOfANumberIssuedBeforeIsRefusedWithTheUnitThatGotIt) {
  const SerialLedger::Answer first = ledger.Allocate("AB", 6, unit, 5000, 16);
  ASSERT_EQ(first.issue.serial, "AB#0007");

  const LedgerUnit other{"line-4", "run-b", "SN2"};
  const SerialLedger::Answer refused = ledger.Claim("AB#0007", "AB", 7, other, false, 6000);
  ASSERT_EQ(refused.outcome, Outcome::AlreadyIssued);
  ASSERT_TRUE(refused.first);
  EXPECT_EQ(refused.first->unit.station, "line-3");
  EXPECT_EQ(refused.first->unit.runId, "run-a");
  EXPECT_EQ(refused.first->unit.serial1, "SN1");
  EXPECT_EQ(refused.first->issuedMs, 5000);

  // The same run writing its unit again, and a reissue asked for, are recorded as reissues.
  const SerialLedger::Answer again = ledger.Claim("AB#0007", "AB", 7, unit, false, 7000);
  EXPECT_EQ(again.outcome, Outcome::Issued);
  EXPECT_TRUE(again.issue.reissue);
  const SerialLedger::Answer allowed = ledger.Claim("AB#0007", "AB", 7, other, true, 8000);
  EXPECT_EQ(allowed.outcome, Outcome::Issued);
  EXPECT_TRUE(allowed.issue.reissue);
  // A claimed number counts: Auto Increase goes on after it.
  const SerialLedger::Answer claimed = ledger.Claim("AB#0020", "AB", 20, other, false, 9000);
  EXPECT_EQ(claimed.outcome, Outcome::Issued);
  EXPECT_EQ(Next(ledger, "AB", 7), "AB#0021");
  EXPECT_TRUE(ledger.Claim("AB#0020", "AB", 20, unit, false, 9000).outcome == Outcome::AlreadyIssued);
}

TEST_F(SerialLedgerTest, TextsThatLookLikeSqlAreKeptAsTheyAre) {
  const std::string head = "X'); DROP TABLE runs; --";
  const LedgerUnit odd{"a'b", "r\"1", "%s;"};
  const SerialLedger::Answer a = ledger.Allocate(head, 0, odd, 1000, 64);
  ASSERT_EQ(a.outcome, Outcome::Issued) << a.error;
  EXPECT_EQ(a.issue.serial, head + "#0001");
  const SerialLedger::Answer refused = ledger.Claim(head + "#0001", head, 1, unit, false, 2000);
  ASSERT_EQ(refused.outcome, Outcome::AlreadyIssued);
  EXPECT_EQ(refused.first->unit.station, "a'b");
  EXPECT_EQ(refused.first->unit.serial1, "%s;");
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_EQ(store.CountRuns(error).value_or(-1), 0) << error;  // the runs table is still there
}

TEST_F(SerialLedgerTest, TheOutcomeOfAWriteIsNotedAndAFailedWriteKeepsItsNumberTaken) {
  const SerialLedger::Answer a = ledger.Allocate("AB", 0, unit, 1000, 16);
  std::string error;
  EXPECT_TRUE(ledger.RecordOutcome(a.issue.id, false, error)) << error;
  EXPECT_EQ(Next(ledger, "AB", 0), "AB#0002");
}

TEST(SerialLedgerMigration, AnOlderRecordFileGetsTheTableAndKeepsItsRuns) {
  test::TempDir dir;
  const std::string path = dir.PathText("old.sqlite");
  std::string error;
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, 4, error)) << error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    records::Run run;
    run.runId = "00000000-0000-4000-8000-000000000001";
    run.startedMs = 1;
    run.endedMs = 2;
    ASSERT_TRUE(store.Save(run, error)) << error;
    EXPECT_GE(store.SchemaVersion(), 5);
  }
  SerialLedger ledger;
  ASSERT_TRUE(ledger.Open(path, error)) << error;
  EXPECT_EQ(ledger.Allocate("AB", 0, {}, 1, 16).issue.serial, "AB#0001");
  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_EQ(store.CountRuns(error).value_or(-1), 1);
}

TEST(SerialLedgerRefusal, AFileThatIsNoRecordIsRefusedAndLeftAlone) {
  test::TempDir dir;
  const std::string path = dir.PathText("notes.txt");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a database\n", f);
    std::fclose(f);
  }
  SerialLedger ledger;
  std::string error;
  EXPECT_FALSE(ledger.Open(path, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ledger.Allocate("AB", 0, {}, 1, 16).outcome, Outcome::Failed);
}

}  // namespace
}  // namespace sondrix::records
