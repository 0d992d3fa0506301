// All Set with its serial step as the window and sondrix-cli both run it, against the simulated
// tester: which authority numbers serial number 2, the parameter file written ahead of the tester,
// refusals that send nothing, and the number that stays taken when its write fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "ParamWork.h"
#include "PrivateProfile.h"
#include "RecordSerialIssuer.h"
#include "SimBackend.h"
#include "TempDir.h"
#include "hiddata.h"

namespace sondrix::station {
namespace {

class ParamWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetRealTimeouts(false);
    ASSERT_TRUE(link.OpenMachine(0));
    fields.SetText(RowOf(Param::Serial1).fieldId, "SN1-0007");
    fields.SetText(kSerial2Field, "AB-20261215#0041");
    fields.SetChecked(kAutoIncreaseCheck, true);
    WriteFile("[PARAMETER]\r\nGET_SERIAL_2=AB-20261215#0041\r\n");
  }
  void WriteFile(const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string FileSerial() const {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return PrivateProfile::Parse(bytes).Get(kParamSection, "GET_SERIAL_2");
  }
  std::string TesterSerial() const {
    const auto value = sim.Field(0, "SERIAL_2");
    return value && !value->texts.empty() ? value->texts[0] : "<none>";
  }
  ParamWorkResult AllSet(SerialIssuer* issuer, bool withFile = true) {
    std::optional<ParamFileLock> lock;
    if (withFile) lock.emplace(file, std::chrono::milliseconds(0));
    return RunParamButton(link, fields, kAllSetButton, {issuer, lock ? &*lock : nullptr, "run-1", TodayLocal});
  }

  test::TempDir dir;
  std::string file = dir.PathText("params.ini");
  std::string db = dir.PathText("records.sqlite");
  SimBackend sim{{0}};
  hiddata_ex link{sim};
  MemoryParamFields fields;
};

TEST_F(ParamWorkTest, TheRecordFileNumbersAndTheParameterFileKeepsEachNumberSent) {
  RecordSerialIssuer record(db, "line-3", false);
  for (const char* expected : {"AB-20261215#0042", "AB-20261215#0043"}) {
    const ParamWorkResult r = AllSet(&record);
    ASSERT_TRUE(r.panel.Ok()) << r.panel.status;
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.sent, expected);
    EXPECT_EQ(TesterSerial(), expected);
    EXPECT_EQ(FileSerial(), expected);
    EXPECT_TRUE(r.fileKept);
  }
  // The field set back by hand (or a parameter file copied from before): the record file still
  // goes on from the highest number it issued.
  fields.SetText(kSerial2Field, "AB-20261215#0041");
  EXPECT_EQ(AllSet(&record).sent, "AB-20261215#0044");
}

TEST_F(ParamWorkTest, WithoutAnAuthorityTheParameterFileCountsOnFromTheHigherNumber) {
  struct Case {
    const char* field;
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"AB#0041", "AB#0050", "AB#0051"},  // another program moved the file on
      {"AB#0060", "AB#0050", "AB#0061"},  // the field is ahead
      {"CD#0003", "AB#0050", "CD#0004"},  // another head: the field's own
      {"", "", "#0001"},                  // empty: the empty prefix
  };
  for (const Case& c : cases) {
    fields.SetText(kSerial2Field, c.field);
    WriteFile(std::string("[PARAMETER]\r\nGET_SERIAL_2=") + c.file + "\r\n");
    const ParamWorkResult r = AllSet(nullptr);
    EXPECT_EQ(r.sent, c.expected) << c.field << " / " << c.file;
    EXPECT_EQ(FileSerial(), c.expected) << c.field << " / " << c.file;
  }
}

TEST_F(ParamWorkTest, AFileThatCannotBeWrittenAheadSendsNothingAndItsNumberStaysTaken) {
  RecordSerialIssuer record(db, "line-3", false);
  // The file is locked, then its folder goes away: the new file cannot be put in its place.
  const std::filesystem::path folder = dir.Path("gone");
  std::filesystem::create_directory(folder);
  const std::string inFolder = (folder / "params.ini").string();
  std::ofstream(inFolder, std::ios::binary) << "[PARAMETER]\r\nGET_SERIAL_2=AB-20261215#0041\r\n";
  ParamFileLock lock(inFolder, std::chrono::milliseconds(0));
  ASSERT_TRUE(lock.Ok()) << lock.Error();
  std::filesystem::remove_all(folder);
  const ParamWorkResult r = RunParamButton(link, fields, kAllSetButton, {&record, &lock, "run-1", TodayLocal});
  EXPECT_TRUE(r.fileRefused);
  EXPECT_FALSE(r.fileError.empty());
  ASSERT_TRUE(r.panel.refused);
  EXPECT_TRUE(r.panel.failed.empty());
  EXPECT_EQ(TesterSerial().find("AB-20261215"), std::string::npos);  // the tester was not written
  ASSERT_TRUE(record.Last());
  EXPECT_EQ(AllSet(&record).sent, "AB-20261215#0043");  // #0042 was skipped, never reissued
}

TEST_F(ParamWorkTest, ANumberIssuedBeforeIsRefusedNamingTheUnitAndNothingIsSent) {
  {
    RecordSerialIssuer first(db, "line-3", false);
    ASSERT_TRUE(AllSet(&first).panel.Ok());  // AB-20261215#0042 for SN1-0007
  }
  RecordSerialIssuer record(db, "line-4", false);
  fields.SetChecked(kAutoIncreaseCheck, false);
  fields.SetText(kSerial2Field, "AB-20261215#0042");
  fields.SetText(RowOf(Param::Serial1).fieldId, "SN1-0008");
  sim.SetField(0, "SERIAL_2", CommandValue{{}, {"untouched"}});
  const ParamWorkResult r = RunParamButton(link, fields, kAllSetButton, {&record, nullptr, "run-2", TodayLocal});
  ASSERT_TRUE(r.panel.refused);
  EXPECT_NE(r.panel.refused->find("AB-20261215#0042"), std::string::npos) << *r.panel.refused;
  EXPECT_NE(r.panel.refused->find("line-3"), std::string::npos) << *r.panel.refused;
  EXPECT_NE(r.panel.refused->find("SN1-0007"), std::string::npos) << *r.panel.refused;
  EXPECT_NE(r.panel.refused->find("run-1"), std::string::npos) << *r.panel.refused;
  EXPECT_EQ(TesterSerial(), "untouched");

  RecordSerialIssuer allowed(db, "line-4", true);
  EXPECT_TRUE(RunParamButton(link, fields, kAllSetButton, {&allowed, nullptr, "run-2", TodayLocal}).panel.Ok());
  EXPECT_EQ(TesterSerial(), "AB-20261215#0042");
}

TEST_F(ParamWorkTest, OtherButtonsAreThePanelsOwnAndTouchNoAuthority) {
  RecordSerialIssuer record(db, "line-3", false);
  std::optional<ParamFileLock> lock;
  lock.emplace(file, std::chrono::milliseconds(0));
  const ParamWorkResult r = RunParamButton(link, fields, RowOf(Param::Serial2).readId, {&record, &*lock, "", TodayLocal});
  EXPECT_TRUE(r.panel.Ok()) << r.panel.status;
  EXPECT_FALSE(r.serialSent);
  EXPECT_EQ(FileSerial(), "AB-20261215#0041");
  EXPECT_FALSE(record.Last());
}

}  // namespace
}  // namespace sondrix::station
