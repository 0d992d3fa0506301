// The comparison of a station's record with the line's runs, on runs made here: every kind of
// difference is named by its run and field, and what merely waits for the line is none.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "LineCompare.h"

namespace sondrix::records {
namespace {

using RunRecord = records::Run;

// Builds the same run for the same n, so two calls can stand for the two sides of a comparison. n
// has to be a single digit: it fills the last place of the run id, and a second digit would make
// the id too long for a UUID.
RunRecord ComparedRun(int n) {
  RunRecord run;
  run.runId = "00000000-0000-4000-8000-00000000000" + std::to_string(n);
  run.station = "east";
  run.operatorName = "wang";
  run.machine = 2;
  run.tester = "/dev/hidraw2";
  run.serial1 = "S1";
  run.serial2 = "AB-20261215#000" + std::to_string(n);
  run.fwVer = 258;
  // Runs start one minute apart from 2025-12-15T07:00:00Z. For n = 4 this gives 1765782240000, the
  // 07:04:00.000Z that the message about the missing run 4 is expected to show.
  run.startedMs = 1765782000000 + n * 60000;
  run.endedMs = run.startedMs + 4000;
  run.verdict = RunVerdict::Pass;
  for (int ch = 0; ch < kRunChannels; ++ch) {
    ChannelRecord& c = run.channels[static_cast<std::size_t>(ch)];
    c.ch = ch;
    // Channel 31 is the masked one: it has no reading and the result Masked, so the comparison
    // also meets an absent value that is equal on both sides.
    c.masked = ch == 31;
    c.low = 100;
    c.high = 900;
    c.ref = 500;
    // Each measured channel reads differently, 500 plus its number, so a message quoting 507 can
    // only have come from channel 7.
    c.reading = ch == 31 ? std::nullopt : std::optional<std::int32_t>(500 + ch);
    c.result = ch == 31 ? ChannelResult::Masked : ChannelResult::Pass;
  }
  // Set after startedMs and serial2, because the event takes its time and its detail from them.
  run.events = {{run.startedMs + 10, "params_written", "SERIAL_2=" + run.serial2, true}};
  return run;
}

// One change to the two sides, made after the record and the line agree on runs 1..3 with run 4
// waiting and not yet on the line; null `says` means they still agree.
struct LineDifference {
  // Also becomes the last part of the test's name, so it must be unique among the cases and hold
  // only letters, digits and underscores.
  const char* name;
  std::function<void(std::vector<RunRecord>& local, std::set<std::string>& waiting, std::vector<RunRecord>& line)> change;
  // Only a part of the expected message. Some cases give both values, others just the field's
  // label, such as "tester: ".
  const char* says;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of
// LineDifference. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LineDifference& c, std::ostream* os) { *os << c.name; }

class RecordAndLine : public ::testing::TestWithParam<LineDifference> {};

TEST_P(RecordAndLine, DifferAsSaid) {
  const LineDifference& c = GetParam();
  std::vector<RunRecord> local{ComparedRun(1), ComparedRun(2), ComparedRun(3), ComparedRun(4)};
  std::set<std::string> waiting{local[3].runId};
  // These are copies, so a change to one side leaves the other as it was. Run 4, at index 3, is
  // left out because its id is still in the waiting set.
  std::vector<RunRecord> line{local[0], local[1], local[2]};
  line[1].unitCode.clear();
  local[1].unitCode = "SCAN-7";  // the record's own: never on the line
  // Runs last, on the finished starting state, and gets all three collections by reference, so a
  // case can alter the record, the outbox or the line.
  c.change(local, waiting, line);
  const LineComparison result = CompareRecordWithLine(local, waiting, line);
  // A null pointer cannot be searched for, so the cases that expect agreement must return before
  // the text check below.
  if (!c.says) {
    EXPECT_TRUE(result.Agrees()) << result.difference;
    return;
  }
  EXPECT_FALSE(result.Agrees());
  EXPECT_NE(result.difference.find(c.says), std::string::npos) << result.difference;
}

// In the expected texts the record's value stands left of the ≠ and the line's value right of it:
// raising machine from 2 to 3 on the line gives "machine: 2 ≠ 3", and an optional value that was
// reset shows as null. The index in line is one less than the run number, so line[1] is run 2. The
// first three cases expect agreement: no change, run 4 already on the line while still waiting,
// and the line's runs in another order.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordAndLine,
    ::testing::Values(
        LineDifference{"none", [](auto&, auto&, auto&) {}, nullptr},
        LineDifference{"the_waiting_run_is_up_already", [](auto& local, auto&, auto& line) { line.push_back(local[3]); },
                   nullptr},
        LineDifference{"the_line_in_another_order",
                   [](auto&, auto&, auto& line) { std::swap(line[0], line[2]); }, nullptr},
        LineDifference{"verdict", [](auto&, auto&, auto& line) { line[1].verdict = RunVerdict::Fail; },
                   "run 00000000-0000-4000-8000-000000000002 on the line differs from the record: verdict: \"PASS\" ≠ \"FAIL\""},
        LineDifference{"serial", [](auto&, auto&, auto& line) { line[0].serial2 = "AB-20261215#0009"; },
                   "serial_2: \"AB-20261215#0001\" ≠ \"AB-20261215#0009\""},
        LineDifference{"station", [](auto&, auto&, auto& line) { line[0].station = "west"; }, "station: \"east\" ≠ \"west\""},
        LineDifference{"operator", [](auto&, auto&, auto& line) { line[0].operatorName = "li"; }, "operator: "},
        LineDifference{"machine", [](auto&, auto&, auto& line) { line[0].machine = 3; }, "machine: 2 ≠ 3"},
        LineDifference{"tester", [](auto&, auto&, auto& line) { line[0].tester = "/dev/hidraw9"; }, "tester: "},
        LineDifference{"serial_1", [](auto&, auto&, auto& line) { line[0].serial1 = "S9"; }, "serial_1: "},
        LineDifference{"firmware_gone", [](auto&, auto&, auto& line) { line[0].fwVer.reset(); }, "fw_ver: 258 ≠ null"},
        LineDifference{"started", [](auto&, auto&, auto& line) { line[2].startedMs += 1; }, "started: "},
        LineDifference{"ended", [](auto&, auto&, auto& line) { line[2].endedMs = 0; }, "ended: "},
        LineDifference{"reading", [](auto&, auto&, auto& line) { line[1].channels[7].reading = 1; },
                   "channel 7 reading: 507 ≠ 1"},
        LineDifference{"reading_gone", [](auto&, auto&, auto& line) { line[1].channels[7].reading.reset(); },
                   "channel 7 reading: 507 ≠ null"},
        LineDifference{"limit", [](auto&, auto&, auto& line) { line[1].channels[0].high = 901; }, "channel 0 high: 900 ≠ 901"},
        LineDifference{"low", [](auto&, auto&, auto& line) { line[1].channels[0].low = 99; }, "channel 0 low: "},
        LineDifference{"ref", [](auto&, auto&, auto& line) { line[1].channels[0].ref = 0; }, "channel 0 ref: "},
        LineDifference{"mask", [](auto&, auto&, auto& line) { line[1].channels[31].masked = false; },
                   "channel 31 masked: true ≠ false"},
        LineDifference{"result", [](auto&, auto&, auto& line) { line[1].channels[4].result = ChannelResult::High; },
                   "channel 4 result: \"PASS\" ≠ \"HIGH\""},
        LineDifference{"channel_missing", [](auto&, auto&, auto& line) { line[1].channels[12].ch = -1; },
                   "channel 12 not on the line"},
        LineDifference{"event_detail", [](auto&, auto&, auto& line) { line[0].events[0].detail = "SERIAL_2=X"; },
                   "event 0 detail: "},
        LineDifference{"event_ok", [](auto&, auto&, auto& line) { line[0].events[0].ok = false; }, "event 0 ok: true ≠ false"},
        LineDifference{"event_time", [](auto&, auto&, auto& line) { line[0].events[0].atMs -= 1; }, "event 0 at: "},
        LineDifference{"event_added", [](auto&, auto&, auto& line) { line[0].events.push_back(line[0].events[0]); },
                   "events: 1 ≠ 2"},
        LineDifference{"left_the_outbox_not_on_the_line", [](auto&, auto& waiting, auto&) { waiting.clear(); },
                   "run 00000000-0000-4000-8000-000000000004 (station east, started 2025-12-15T07:04:00.000Z) has left "
                   "the outbox but is not on the line"},
        LineDifference{"gone_from_the_line", [](auto&, auto&, auto& line) { line.erase(line.begin() + 1); },
                   "run 00000000-0000-4000-8000-000000000002 (station east"},
        LineDifference{"waiting_but_another_run_on_the_line",
                   [](auto& local, auto&, auto& line) {
                     // The copy keeps the run id of run 4, which is still waiting. An identical
                     // copy would count as agreement, as in the_waiting_run_is_up_already; the
                     // changed station is what turns it into a difference.
                     RunRecord forged = local[3];
                     forged.station = "station-2";
                     line.push_back(forged);
                   },
                   "run 00000000-0000-4000-8000-000000000004 still waits in the outbox, and the line holds a different "
                   "run under its id: station: \"east\" ≠ \"station-2\""},
        LineDifference{"a_run_the_record_lacks",
                   [](auto&, auto&, auto& line) { line.push_back(ComparedRun(7)); },
                   "the line holds run 00000000-0000-4000-8000-000000000007 of station east"}),
    [](const ::testing::TestParamInfo<LineDifference>& info) { return std::string(info.param.name); });

// The first difference in the record's order is the one named.
TEST(RecordAndLine, NameTheFirstDifferenceInTheRecordsOrder) {
  std::vector<RunRecord> local{ComparedRun(1), ComparedRun(2), ComparedRun(3)};
  std::vector<RunRecord> line = local;
  // The later run is changed first, and its verdict differs while run 2 differs in machine. The
  // message must still name run 2, so neither the order of these changes nor the kind of field
  // decides which one is reported.
  line[2].verdict = RunVerdict::Fail;
  line[1].machine = 9;
  // With an empty waiting set, each run of the record is expected on the line.
  const LineComparison result = CompareRecordWithLine(local, {}, line);
  EXPECT_NE(result.difference.find("run 00000000-0000-4000-8000-000000000002 on the line differs from the record: "
                                   "machine: 2 ≠ 9"),
            std::string::npos)
      << result.difference;
  // Only run 1 counts: the comparison stops at run 2, and the run that differs is not included.
  // When both sides are equal, as below, all 3 are counted.
  EXPECT_EQ(result.compared, 1);
  const LineComparison same = CompareRecordWithLine(local, {}, local);
  EXPECT_TRUE(same.Agrees());
  EXPECT_EQ(same.compared, 3);
  EXPECT_EQ(same.waiting, 0);
}

}  // namespace
}  // namespace sondrix::records
