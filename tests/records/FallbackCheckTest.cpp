// Runs kept in a fallback file are checked before they are taken in: a forged or poisoned line is
// set aside in the quarantine file with its reason, never taken in and never shown, and the good
// lines after it are saved (marked as taken in from the fallback, the chain whole).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RunCheck.h"
#include "RunEvents.h"
#include "RunTracker.h"
#include "StateHome.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using KeptRun = sondrix::records::Run;
constexpr std::int64_t kKeptT0 = 1'765'000'000'000;  // 2025-12-06T05:46:40Z
constexpr std::int64_t kKeptNow = kKeptT0 + 10'000;  // "now" for the check's bounds on times

// A run as the tracker records it: five readings of page 0, every channel inside 100..900 but
// `failing` (950 when it is 0..31), then the tester gone.
KeptRun TrackedRun(const std::string& id, std::int64_t started, int failing = -1) {
  RunTracker::Setup setup;
  setup.station = "line-3";
  setup.operatorName = "王工";
  setup.newId = [id] { return id; };
  RunTracker tracker(setup);
  tracker.TesterFound(2, "/dev/hidraw3", started);
  tracker.IdentityRead("S1", "AB-20251206#0007", 258);
  PageSample s;
  s.low.fill(100);
  s.high.fill(900);
  s.ref.fill(500);
  s.mask[31] = 1;
  for (int k = 0; k < kRunChannels; ++k) s.reading[static_cast<std::size_t>(k)] = 500 + k;
  if (failing >= 0) s.reading[static_cast<std::size_t>(failing)] = 950;
  tracker.Event(RunEvent{started + 5, kPageWritten, "page 0", true});
  for (int i = 0; i < kSettleCount; ++i) tracker.Reading(s, started + 10 + i);
  tracker.TesterLost(started + 100);
  std::vector<KeptRun> runs = tracker.TakeFinished();
  return runs.at(0);
}

QJsonObject AsJson(const KeptRun& r) { return RunToJson(r); }
QByteArray AsLine(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Edits one channel of a run's JSON.
QJsonObject EditedChannel(QJsonObject o, int k, const std::function<void(QJsonObject&)>& edit) {
  QJsonArray channels = o[QStringLiteral("channels")].toArray();
  QJsonObject c = channels[k].toObject();
  edit(c);
  channels[k] = c;
  o[QStringLiteral("channels")] = channels;
  return o;
}

QJsonObject Edited(QJsonObject o, const char* key, const QJsonValue& v) {
  o[QLatin1String(key)] = v;
  return o;
}

enum class Becomes { Taken, Quarantined, AlreadySaved };

struct KeptLineCase {
  const char* name;
  // The line under test, made from a genuine FAIL run ("kept-f", not saved) and the saved run.
  std::function<QByteArray(const KeptRun& fail, const KeptRun& saved)> line;
  Becomes becomes;
  const char* reason;  // a part of the reason the quarantine file gives ("" = not quarantined)
};

const KeptLineCase kKeptLineCases[] = {
    {"GenuineLine", [](const KeptRun& f, const KeptRun&) { return AsLine(AsJson(f)); }, Becomes::Taken, ""},
    {"FailFlippedToPass",
     [](const KeptRun& f, const KeptRun&) { return AsLine(Edited(AsJson(f), "verdict", QStringLiteral("PASS"))); },
     Becomes::Quarantined, "判定为 PASS"},
    {"FailFlippedToPassWithItsChannelToo",
     [](const KeptRun& f, const KeptRun&) {
       return AsLine(EditedChannel(Edited(AsJson(f), "verdict", QStringLiteral("PASS")), 3,
                               [](QJsonObject& c) { c[QStringLiteral("result")] = QStringLiteral("PASS"); }));
     },
     Becomes::Quarantined, "通道 3 的结果 PASS"},
    {"ImpossibleReading",
     [](const KeptRun& f, const KeptRun&) {
       return AsLine(EditedChannel(AsJson(f), 3, [](QJsonObject& c) { c[QStringLiteral("reading")] = 123456789; }));
     },
     Becomes::Quarantined, "123456789"},
    {"MachineOutOfRange",
     [](const KeptRun& f, const KeptRun&) { return AsLine(Edited(AsJson(f), "machine", 12345)); }, Becomes::Quarantined,
     "12345"},
    {"EndedBeforeStarted",
     [](const KeptRun& f, const KeptRun&) {
       return AsLine(Edited(AsJson(f), "ended", QString::fromStdString(IsoUtc(f.startedMs - 1))));
     },
     Becomes::Quarantined, "结束时间早于开始时间"},
    {"StartedInTheFarFuture",
     [](const KeptRun& f, const KeptRun&) {
       return AsLine(Edited(Edited(AsJson(f), "started", QStringLiteral("2999-01-01T00:00:00.000Z")), "ended",
                        QStringLiteral("2999-01-01T00:00:01.000Z")));
     },
     Becomes::Quarantined, "started"},
    {"SerialLongerThanTheTester",
     [](const KeptRun& f, const KeptRun&) { return AsLine(Edited(AsJson(f), "serial_2", QStringLiteral("AB-20251206#000000007"))); },
     Becomes::Quarantined, "serial_2"},
    {"ReadingAsText",
     [](const KeptRun& f, const KeptRun&) {
       return AsLine(EditedChannel(AsJson(f), 0, [](QJsonObject& c) { c[QStringLiteral("reading")] = QStringLiteral("500"); }));
     },
     Becomes::Quarantined, "reading"},
    {"UnknownField", [](const KeptRun& f, const KeptRun&) { return AsLine(Edited(AsJson(f), "approved", true)); },
     Becomes::Quarantined, "approved"},
    {"UnknownEventKind",
     [](const KeptRun& f, const KeptRun&) {
       QJsonObject o = AsJson(f);
       QJsonArray events = o[QStringLiteral("events")].toArray();
       QJsonObject e = events[0].toObject();
       e[QStringLiteral("kind")] = QStringLiteral("approved_by_qa");
       events[0] = e;
       o[QStringLiteral("events")] = events;
       return AsLine(o);
     },
     Becomes::Quarantined, "approved_by_qa"},
    {"SavedIdWithOtherContent",
     [](const KeptRun&, const KeptRun& s) { return AsLine(Edited(AsJson(s), "station", QStringLiteral("line-9"))); },
     Becomes::Quarantined, "已以另一内容存入记录"},
    {"SavedIdWithTheSameContent", [](const KeptRun&, const KeptRun& s) { return AsLine(AsJson(s)); },
     Becomes::AlreadySaved, ""},
    {"Garbage", [](const KeptRun&, const KeptRun&) { return QByteArray("{\"run_id\": \"x\", oops"); },
     Becomes::Quarantined, "JSON"},
    {"NotUtf8", [](const KeptRun&, const KeptRun&) { return QByteArray("\xff\xfe garbage \x80"); },
     Becomes::Quarantined, "JSON"},
};

void PrintTo(const KeptLineCase& c, std::ostream* os) { *os << c.name; }

class KeptLines : public ::testing::TestWithParam<KeptLineCase> {};

TEST_P(KeptLines, AreTakenInOnlyWhenTheProgramCouldHaveWrittenThem) {
  const KeptLineCase& c = GetParam();
  sondrix::test::ScopedStateHome state;
  sondrix::test::TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  const KeptRun saved = TrackedRun("saved-p", kKeptT0);
  const KeptRun fail = TrackedRun("kept-f", kKeptT0 + 1000, 3);
  const KeptRun after = TrackedRun("kept-after", kKeptT0 + 2000);
  ASSERT_EQ(fail.verdict, RunVerdict::Fail);
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(saved, error)) << error;
  }
  const QByteArray line = c.line(fail, saved);
  {
    std::ofstream out(FallbackPath(db), std::ios::binary);
    out << line.toStdString() << '\n' << RunJsonLine(after).toStdString() << '\n';
  }
  const std::string caseId = c.becomes == Becomes::Taken ? fail.runId : "";

  // A reader shows the kept runs that pass, and nothing of the others.
  {
    RecordStore reader;
    ASSERT_TRUE(reader.Open(db, RecordStore::Access::ReadOnly, error)) << error;
    EXPECT_TRUE(reader.FindRun("kept-after", error).has_value());
    EXPECT_EQ(reader.FindRun("kept-f", error).has_value(), c.becomes == Becomes::Taken);
    EXPECT_EQ(reader.CountRuns(error), c.becomes == Becomes::Taken ? 3 : 2) << error;
  }

  RecordStore store;
  ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.TakenIn(), c.becomes == Becomes::Quarantined ? 1 : 2);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
  // The good line after it is saved, marked as taken in from the fallback.
  const std::optional<KeptRun> got = store.FindRun("kept-after", error);
  ASSERT_TRUE(got) << error;
  KeptRun expected = after;
  expected.fromFallback = true;
  EXPECT_EQ(*got, expected);
  EXPECT_EQ(store.CountRuns(error), c.becomes == Becomes::Taken ? 3 : 2) << error;
  // The saved run is as it was.
  EXPECT_EQ(store.FindRun("saved-p", error), saved);
  if (c.becomes == Becomes::Taken) {
    KeptRun taken = fail;
    taken.fromFallback = true;
    EXPECT_EQ(store.FindRun("kept-f", error), taken);
  } else {
    EXPECT_FALSE(store.FindRun("kept-f", error).has_value());
  }

  const std::string quarantineFile = db + ".quarantine.jsonl";
  if (c.becomes == Becomes::Quarantined) {
    EXPECT_EQ(store.Quarantined(), 1);
    EXPECT_EQ(store.QuarantinedIn(), quarantineFile);
    QFile q(QString::fromStdString(quarantineFile));
    ASSERT_TRUE(q.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = q.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2);  // one line and the end
    const QJsonObject set = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_NE(set[QStringLiteral("reason")].toString().toStdString().find(c.reason), std::string::npos)
        << set[QStringLiteral("reason")].toString().toStdString();
    EXPECT_EQ(set[QStringLiteral("file")].toString().toStdString(), FallbackPath(db));
    // The line itself, whole, for a person to look at.
    const QByteArray kept = set.contains(QStringLiteral("line"))
                                ? set[QStringLiteral("line")].toString().toUtf8()
                                : QByteArray::fromBase64(set[QStringLiteral("line_base64")].toString().toLatin1());
    EXPECT_EQ(kept, line.trimmed());
  } else {
    EXPECT_EQ(store.Quarantined(), 0);
    EXPECT_FALSE(std::filesystem::exists(quarantineFile));
  }
  const std::optional<RecordStore::ChainCheck> chain = store.VerifyChain(error);
  ASSERT_TRUE(chain) << error;
  EXPECT_EQ(chain->broken, "") << chain->why;

  // Later saves go on as ever.
  ASSERT_TRUE(store.Save(TrackedRun("next", kKeptT0 + 3000), error)) << error;
}

INSTANTIATE_TEST_SUITE_P(RecordStore, KeptLines, ::testing::ValuesIn(kKeptLineCases),
                         [](const ::testing::TestParamInfo<KeptLineCase>& i) { return std::string(i.param.name); });

// The same id twice in the fallback files: the first copy is taken, a second with other content is
// set aside, and one with the same content is dropped quietly.
TEST(RecordStoreKeptLines, AnIdKeptTwiceIsTakenOnceAndAnotherContentUnderItIsSetAside) {
  sondrix::test::ScopedStateHome state;
  sondrix::test::TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  const KeptRun first = TrackedRun("kept-1", kKeptT0);
  KeptRun other = first;
  other.station = "line-9";
  ASSERT_TRUE(MakeFolders(state.Path() + "/sondrix"));
  std::string error;
  ASSERT_TRUE(AppendJsonLines(FallbackPath(db), {first, other}, error)) << error;
  ASSERT_TRUE(AppendJsonLines(StateFallbackPath(db), {first}, error)) << error;
  RecordStore store;
  ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.CountRuns(error), 1);
  EXPECT_EQ(store.FindRun("kept-1", error)->station, "line-3");
  EXPECT_EQ(store.Quarantined(), 1);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
  EXPECT_FALSE(std::filesystem::exists(StateFallbackPath(db)));
}

// A run saved, then kept too after a failure whose outcome was unclear, is the same run: taken once,
// though the copy read back carries the fallback mark and the saved one does not.
TEST(RecordStoreKeptLines, ARunSavedAndAlsoKeptIsTheSameRun) {
  sondrix::test::ScopedStateHome state;
  sondrix::test::TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  const KeptRun run = TrackedRun("both", kKeptT0);
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(run, error)) << error;
  }
  ASSERT_TRUE(AppendJsonLines(FallbackPath(db), {run}, error)) << error;
  RecordStore store;
  ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.CountRuns(error), 1);
  EXPECT_EQ(store.Quarantined(), 0);
  EXPECT_EQ(store.FindRun("both", error), run);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
}

// Runs the tracker records pass the check whatever their verdict; the bounds hold at their edges.
TEST(RunCheck, TrackedRunsPassAndTheEdgesOfTheRangesAreKept) {
  constexpr std::int64_t now = kKeptNow;
  for (int failing : {-1, 0, 30}) EXPECT_EQ(WhyNotRecordable(TrackedRun("a-1", kKeptT0, failing), now), "") << failing;
  // Masked channel 31 failing stays a PASS; nothing settled is NONE with no reading at all.
  KeptRun none = TrackedRun("a-2", kKeptT0);
  none.verdict = RunVerdict::None;
  for (ChannelRecord& c : none.channels) {
    c.reading.reset();
    c.result = ChannelResult::Masked;
  }
  EXPECT_EQ(WhyNotRecordable(none, now), "");
  none.channels[0].reading = 500;
  EXPECT_NE(WhyNotRecordable(none, now), "");

  struct Edge {
    const char* name;
    std::function<void(KeptRun&)> edit;
    bool holds;
  };
  const Edge edges[] = {
      {"machine 9", [](KeptRun& r) { r.machine = 9; }, true},
      {"machine 10", [](KeptRun& r) { r.machine = 10; }, false},
      {"machine -1", [](KeptRun& r) { r.machine = -1; }, false},
      {"reading 65535", [](KeptRun& r) { r.channels[31].reading = 65535; }, true},  // masked channel
      {"reading 65536", [](KeptRun& r) { r.channels[31].reading = 65536; }, false},
      {"reading -1", [](KeptRun& r) { r.channels[31].reading = -1; }, false},
      {"reading equal to the high limit", [](KeptRun& r) { r.channels[0].reading = 900; }, true},
      {"serial of 16 bytes", [](KeptRun& r) { r.serial2 = "AB-20251206#0007"; }, true},
      {"serial of 8 GBK characters", [](KeptRun& r) { r.serial2 = "八个汉字八个汉字"; }, true},
      {"serial of 9 GBK characters", [](KeptRun& r) { r.serial2 = "九个汉字九个汉字九"; }, false},
      {"serial with a byte that was not GBK", [](KeptRun& r) { r.serial1 = "ABCDEFGHIJKLMNO\xEF\xBF\xBD"; }, true},
      {"serial with the euro sign", [](KeptRun& r) { r.serial1 = "ABCDEFGHIJKLMNO\xE2\x82\xAC"; }, true},
      {"ended when started", [](KeptRun& r) { r.endedMs = r.startedMs; }, true},
      {"never ended", [](KeptRun& r) { r.endedMs = 0; }, false},
      {"before 2000", [](KeptRun& r) { r.startedMs = 946'684'799'999; }, false},
      {"a day ahead", [](KeptRun& r) { r.endedMs = kKeptNow + kClockSlackMs; }, true},
      {"more than a day ahead", [](KeptRun& r) { r.endedMs = kKeptNow + kClockSlackMs + 1; }, false},
      {"firmware 65536", [](KeptRun& r) { r.fwVer = 65536; }, false},
      {"run id in capitals", [](KeptRun& r) { r.runId = "A-1"; }, false},
      {"PASS with every channel masked",
       [](KeptRun& r) {
         for (ChannelRecord& c : r.channels) {
           c.masked = true;
           c.result = ChannelResult::Masked;
         }
       },
       false},
      {"masked channel judged", [](KeptRun& r) { r.channels[31].result = ChannelResult::High; }, false},
      {"PASS with a channel left without reading", [](KeptRun& r) { r.channels[2].reading.reset(); }, false},
      {"event detail too long", [](KeptRun& r) { r.events[0].detail.assign(kMaxEventDetailBytes + 1, 'x'); }, false},
  };
  for (const Edge& e : edges) {
    KeptRun r = TrackedRun("a-3", kKeptT0);
    e.edit(r);
    EXPECT_EQ(WhyNotRecordable(r, now).empty(), e.holds) << e.name << ": " << WhyNotRecordable(r, now);
  }
}

}  // namespace
}  // namespace sondrix::records
