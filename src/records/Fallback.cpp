#include "Fallback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "RecordJson.h"
#include "RecordStore.h"
#include "RunCheck.h"
#include "RunEvents.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

namespace {

// Runs saved per transaction while taking a file in (see RecordWriter's batches).
constexpr std::size_t kTakeInBatch = 256;

std::string StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return std::string(state) + "/sondrix";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/sondrix";
}

// An open descriptor of `path`, locked, that is still the file at `path` (not one another program
// took in and removed meanwhile). -1 when it cannot be had (`create`: made when missing).
int OpenLocked(const std::string& path, bool create) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), create ? (O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0600);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat open {}, named {};
    if (::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
        open.st_dev == named.st_dev)
      return fd;
    ::close(fd);
    if (!create) return -1;  // removed after being taken in: nothing left to read
  }
  errno = EAGAIN;
  return -1;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, QByteArray& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, n);
  }
}

// An integer of JSON within [lo, hi]: a number with no fraction (a text, 1.5 or 1e12 is none).
bool IntIn(const QJsonValue& v, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)) || d != std::floor(d)) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// A time as IsoUtc() writes it, and only that form.
bool TimeOf(const QJsonValue& v, std::int64_t& ms) {
  if (!v.isString()) return false;
  const std::string text = v.toString().toStdString();
  const std::optional<std::int64_t> parsed = ParseIsoUtc(text);
  if (!parsed || IsoUtc(*parsed) != text) return false;
  ms = *parsed;
  return true;
}

// "" when `o` has no key outside `allowed`, else why.
std::string ExtraKey(const QJsonObject& o, std::initializer_list<const char*> allowed) {
  for (const QString& key : o.keys()) {
    bool known = false;
    for (const char* a : allowed) known = known || key == QLatin1String(a);
    if (!known) return Arg(translate("Fallback", "多出字段 %1"), {key.left(64).toStdString()});
  }
  return {};
}

std::string BadField(const char* field) { return Arg(translate("Fallback", "字段 %1 缺失或类型不对"), {field}); }

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::optional<Run> StrictRun(const QJsonObject& o, std::string& why) {
  why = ExtraKey(o, {"run_id", "station", "operator", "machine", "tester", "serial_1", "serial_2", "unit_code",
                     "fw_ver", "started", "ended", "verdict", "channels", "events", "from_fallback"});
  if (!why.empty()) return std::nullopt;
  Run r;
  // Texts; unit_code is absent from lines written before units had codes.
  for (const auto& [key, text] : {std::pair<const char*, std::string*>{"run_id", &r.runId},
                                  {"station", &r.station},
                                  {"operator", &r.operatorName},
                                  {"tester", &r.tester},
                                  {"serial_1", &r.serial1},
                                  {"serial_2", &r.serial2},
                                  {"unit_code", &r.unitCode}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && std::string_view(key) == "unit_code") continue;
    if (!v.isString()) {
      why = BadField(key);
      return std::nullopt;
    }
    *text = v.toString().toStdString();
  }
  std::int64_t n = 0;
  if (!IntIn(o.value(QLatin1String("machine")), kInt32Min, kInt32Max, n)) {
    why = BadField("machine");
    return std::nullopt;
  }
  r.machine = static_cast<int>(n);
  const QJsonValue fw = o.value(QLatin1String("fw_ver"));
  if (!fw.isNull()) {
    if (!IntIn(fw, kInt32Min, kInt32Max, n)) {
      why = BadField("fw_ver");
      return std::nullopt;
    }
    r.fwVer = static_cast<int>(n);
  }
  if (!TimeOf(o.value(QLatin1String("started")), r.startedMs)) {
    why = BadField("started");
    return std::nullopt;
  }
  // A run in a fallback file has ended; null is what a run without an end would have.
  if (const QJsonValue ended = o.value(QLatin1String("ended")); !ended.isNull() && !TimeOf(ended, r.endedMs)) {
    why = BadField("ended");
    return std::nullopt;
  }
  const QJsonValue verdict = o.value(QLatin1String("verdict"));
  const std::optional<RunVerdict> v = verdict.isString() ? VerdictFromName(verdict.toString().toStdString()) : std::nullopt;
  if (!v) {
    why = BadField("verdict");
    return std::nullopt;
  }
  r.verdict = *v;
  if (const QJsonValue mark = o.value(QLatin1String("from_fallback")); !mark.isUndefined()) {
    if (!mark.isBool()) {
      why = BadField("from_fallback");
      return std::nullopt;
    }
  }
  const QJsonValue channelsValue = o.value(QLatin1String("channels"));
  const QJsonArray channels = channelsValue.toArray();
  if (!channelsValue.isArray() || channels.size() != kRunChannels) {
    why = BadField("channels");
    return std::nullopt;
  }
  for (int k = 0; k < kRunChannels; ++k) {
    const std::string ch = std::to_string(k);
    auto bad = [&](const char* field) {
      why = Arg(translate("Fallback", "通道 %1：字段 %2 缺失或类型不对"), {ch, field});
      return std::nullopt;
    };
    if (!channels[k].isObject()) return bad("channels");
    const QJsonObject c = channels[k].toObject();
    if (why = ExtraKey(c, {"ch", "masked", "low", "high", "ref", "reading", "result"}); !why.empty()) return std::nullopt;
    ChannelRecord& out = r.channels[static_cast<std::size_t>(k)];
    if (!IntIn(c.value(QLatin1String("ch")), k, k, n)) return bad("ch");
    out.ch = k;
    const QJsonValue masked = c.value(QLatin1String("masked"));
    if (!masked.isBool()) return bad("masked");
    out.masked = masked.toBool();
    for (const auto& [key, value] : {std::pair<const char*, std::int32_t*>{"low", &out.low}, {"high", &out.high}, {"ref", &out.ref}}) {
      if (!IntIn(c.value(QLatin1String(key)), kInt32Min, kInt32Max, n)) return bad(key);
      *value = static_cast<std::int32_t>(n);
    }
    const QJsonValue reading = c.value(QLatin1String("reading"));
    if (!reading.isNull()) {
      if (!IntIn(reading, kInt32Min, kInt32Max, n)) return bad("reading");
      out.reading = static_cast<std::int32_t>(n);
    }
    // The writer gives a result exactly to a judged channel (masked, or with a reading).
    const QJsonValue result = c.value(QLatin1String("result"));
    if (result.isNull() == Judged(out)) return bad("result");
    if (!result.isNull()) {
      const std::optional<ChannelResult> named =
          result.isString() ? ResultFromName(result.toString().toStdString()) : std::nullopt;
      if (!named) return bad("result");
      out.result = *named;
    }
  }
  const QJsonValue eventsValue = o.value(QLatin1String("events"));
  if (!eventsValue.isArray()) {
    why = BadField("events");
    return std::nullopt;
  }
  for (const QJsonValue& e : eventsValue.toArray()) {
    const QJsonObject ev = e.toObject();
    RunEvent event;
    const QJsonValue kind = ev.value(QLatin1String("kind")), detail = ev.value(QLatin1String("detail")),
                     ok = ev.value(QLatin1String("ok"));
    if (!e.isObject() || !ExtraKey(ev, {"at", "kind", "detail", "ok"}).empty() ||
        !TimeOf(ev.value(QLatin1String("at")), event.atMs) || !kind.isString() || !detail.isString() || !ok.isBool()) {
      why = BadField("events");
      return std::nullopt;
    }
    event.kind = kind.toString().toStdString();
    event.detail = detail.toString().toStdString();
    event.ok = ok.toBool();
    r.events.push_back(std::move(event));
  }
  return r;
}

// One line of a fallback file as read, and what became of it.
struct KeptLine {
  std::string file;
  QByteArray bytes;
  std::optional<Run> run;  // none: set aside
  std::string why;         // why it is set aside
};

// The lines of one file, in file order, each parsed and checked.
void ReadLines(const std::string& file, const QByteArray& bytes, std::int64_t nowMs, std::vector<KeptLine>& lines) {
  for (const QByteArray& raw : bytes.split('\n')) {
    QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    KeptLine kept{file, std::move(line), std::nullopt, {}};
    kept.run = ParseKeptRun(kept.bytes, nowMs, kept.why);
    lines.push_back(std::move(kept));
  }
}

// The runs of `lines` oldest first by start time (a file keeps its order among equal times). A run id
// read twice is taken once; a second line under that id with another content is set aside.
std::vector<KeptLine*> Order(std::vector<KeptLine>& lines) {
  std::vector<KeptLine*> runs;
  for (KeptLine& l : lines)
    if (l.run) runs.push_back(&l);
  std::stable_sort(runs.begin(), runs.end(), [](const KeptLine* a, const KeptLine* b) { return a->run->startedMs < b->run->startedMs; });
  std::map<std::string, const Run*> seen;
  std::erase_if(runs, [&](KeptLine* l) {
    const auto [at, first] = seen.emplace(l->run->runId, &*l->run);
    if (first) return false;
    if (!(*at->second == *l->run)) {
      l->why = Arg(translate("Fallback", "运行编号 %1 在暂存文件中已有另一内容"), {l->run->runId});
      l->run.reset();
    }
    return true;
  });
  return runs;
}

// Appends `bytes` to the first of `places` that takes them whole (flushed to the disk); the file that
// took them, or "" with `error` naming why each refused.
std::string AppendToFirst(const std::vector<std::string>& places, const QByteArray& bytes, std::string& error) {
  error.clear();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string& path = places[i];
    if (i > 0) MakeFolders(path.substr(0, path.find_last_of('/')));
    const int fd = OpenLocked(path, true);
    bool ok = fd >= 0;
    struct stat before {};
    if (ok) ok = ::fstat(fd, &before) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int why = errno;
    if (fd >= 0) {
      // A half-written tail would spoil the line after it: cut back to where this append began.
      if (!ok) (void)::ftruncate(fd, before.st_size);
      ::close(fd);
    }
    if (ok) {
      error.clear();
      return path;
    }
    const std::string line = Arg(translate("RecordJson", "无法写入 %1：%2"), {Printable(path), std::strerror(why)});
    error += (error.empty() ? "" : "; ") + line;
  }
  return {};
}

// The quarantine file's line for `kept`.
QByteArray QuarantineLine(const KeptLine& kept) {
  QJsonObject o;
  o[QStringLiteral("quarantined")] = QString::fromStdString(IsoUtc(NowUtcMs()));
  o[QStringLiteral("file")] = QString::fromStdString(kept.file);
  o[QStringLiteral("reason")] = QString::fromStdString(kept.why);
  const QString text = QString::fromUtf8(kept.bytes);
  if (text.toUtf8() == kept.bytes)
    o[QStringLiteral("line")] = text;
  else
    o[QStringLiteral("line_base64")] = QString::fromLatin1(kept.bytes.toBase64());
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::string StatePathFor(const std::string& databasePath, const char* suffix) {
  const QString absolute = QFileInfo(QString::fromStdString(databasePath)).absoluteFilePath();
  const QByteArray tag = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return StateFolder() + "/" + QFileInfo(absolute).fileName().toStdString() + "-" + tag.toStdString() + suffix;
}

}  // namespace

bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) == 0) return folder.empty() || S_ISDIR(st.st_mode);
  const auto slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string StateFallbackPath(const std::string& databasePath) { return StatePathFor(databasePath, ".unsaved.jsonl"); }

std::vector<std::string> QuarantinePaths(const std::string& databasePath) {
  return {databasePath + ".quarantine.jsonl", StatePathFor(databasePath, ".quarantine.jsonl")};
}

QuarantineCount CountQuarantined(const std::string& databasePath) {
  QuarantineCount count;
  for (const std::string& path : QuarantinePaths(databasePath)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    QByteArray bytes;
    const bool read = ReadAll(fd, bytes);
    ::close(fd);
    const std::int64_t lines = bytes.count('\n');
    // A file that cannot be read still holds what was set aside.
    if ((lines > 0 || !read) && count.where.empty()) count.where = path;
    count.lines += read ? lines : 1;
  }
  return count;
}

std::optional<Run> ParseKeptRun(const QByteArray& line, std::int64_t nowMs, std::string& why) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    why = Arg(translate("Fallback", "不是 JSON 对象：%1"),
              {error.error != QJsonParseError::NoError ? error.errorString().toStdString() : std::string("-")});
    return std::nullopt;
  }
  std::optional<Run> run = StrictRun(doc.object(), why);
  if (!run) return std::nullopt;
  why = WhyNotRecordable(*run, nowMs);
  if (!why.empty()) return std::nullopt;
  run->fromFallback = true;
  return run;
}

std::vector<std::string> FallbackPaths(const std::string& databasePath) {
  return {FallbackPath(databasePath), StateFallbackPath(databasePath)};
}

bool HasFallbackRuns(const std::string& databasePath) {
  for (const std::string& path : FallbackPaths(databasePath)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return true;
  }
  return false;
}

KeptRuns KeepInFallback(const std::string& databasePath, const std::vector<Run>& runs) {
  KeptRuns kept;
  if (runs.empty()) return kept;
  QByteArray bytes;
  for (const Run& r : runs) bytes += RunJsonLine(r) + '\n';
  kept.where = AppendToFirst(FallbackPaths(databasePath), bytes, kept.error);
  return kept;
}

FallbackRuns ReadFallbackRuns(const std::string& databasePath) {
  FallbackRuns read;
  const std::int64_t now = NowUtcMs();
  std::vector<KeptLine> lines;
  for (const std::string& path : FallbackPaths(databasePath)) {
    const int fd = OpenLocked(path, false);
    if (fd < 0) continue;
    QByteArray bytes;
    const bool ok = ReadAll(fd, bytes);
    ::close(fd);
    read.files.push_back(path);
    if (!ok) {
      read.complete = false;
      read.error = Arg(translate("Fallback", "%1 中有无法读取的行"), {Printable(path)});
      continue;
    }
    ReadLines(path, bytes, now, lines);
  }
  // Lines that are no run are not shown: the next open for writing sets them aside.
  for (KeptLine* l : Order(lines)) read.runs.push_back(std::move(*l->run));
  for (const KeptLine& l : lines) {
    if (l.run || l.why.empty()) continue;
    ++read.refused;
    read.complete = false;
    read.error = Arg(translate("Fallback", "%1 中有无法读取的行"), {l.file});
  }
  return read;
}

bool TakeInFallback(RecordStore& store, std::int64_t& taken, std::string& error) {
  taken = 0;
  struct Held {
    std::string path;
    int fd;
    bool read;
  };
  std::vector<Held> held;
  std::vector<KeptLine> lines;
  const std::int64_t now = NowUtcMs();
  for (const std::string& path : FallbackPaths(store.Path())) {
    const int fd = OpenLocked(path, false);
    if (fd < 0) continue;
    QByteArray bytes;
    const bool read = ReadAll(fd, bytes);
    if (read) ReadLines(path, bytes, now, lines);
    held.push_back({path, fd, read});
  }
  auto release = [&](bool remove) {
    // Removed while still locked, so nobody appends to a file that is about to go; a file that could
    // not be read whole stays for a person to look at.
    for (const Held& h : held) {
      if (remove && h.read) ::unlink(h.path.c_str());
      ::close(h.fd);
    }
    return remove;
  };
  // A run saved before under the same id: the same run (saved, then kept too after an unclear
  // failure) is taken once; another content under a saved id is set aside, not saved over it.
  std::vector<Run> runs;
  for (KeptLine* l : Order(lines)) {
    const std::optional<RecordStore::Saved> saved = store.SavedAs(*l->run, error);
    if (!saved) return release(false);
    if (*saved == RecordStore::Saved::Other) {
      l->why = Arg(translate("Fallback", "运行编号 %1 已以另一内容存入记录"), {l->run->runId});
      l->run.reset();
    } else if (*saved == RecordStore::Saved::Same) {
      ++taken;
    } else {
      runs.push_back(*l->run);
    }
  }
  for (std::size_t at = 0; at < runs.size(); at += kTakeInBatch) {
    const std::size_t n = std::min(kTakeInBatch, runs.size() - at);
    if (!store.SaveAll(std::span<const Run>(runs.data() + at, n), error)) return release(false);
    taken += static_cast<std::int64_t>(n);
  }
  // Set aside only once the runs beside them are saved: a take-in that failed leaves every line
  // where it was, for the next.
  QByteArray quarantine;
  for (const KeptLine& l : lines)
    if (!l.run) quarantine += QuarantineLine(l) + '\n';
  if (!quarantine.isEmpty()) {
    std::string why;
    if (AppendToFirst(QuarantinePaths(store.Path()), quarantine, why).empty()) {
      // Nowhere to set them aside: the fallback files stay, their saved runs are found saved next time.
      release(false);
      return true;
    }
  }
  return release(true);
}

}  // namespace sondrix::records
