/*
 * Turns a Run into JSON, CSV or plain text, and reads the JSON form back. RunToJson and
 * RunFromJson are a pair over the same keys; RunJsonLine and ParseRunJson wrap them for one line
 * of text, and AppendJsonLines puts such lines at the end of a file. CSV is made by one
 * WriteCsvHeader and then a WriteCsvRun per run, both with the same shape, since nothing in a row
 * names its columns. No state is kept between calls, so that match is up to the caller.
 */
#include "RecordJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "Printable.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

QString QStringOf(const std::string& s) { return QString::fromStdString(s); }

// The eleven run columns in the order WriteCsvHeader names them; a change here needs the same
// change there. It ends without a comma, because what follows writes its own. A missing fw_ver and
// an endedMs of 0 give empty cells.
void RunColumns(std::ostream& out, const Run& r) {
  out << CsvText(r.runId) << ',' << CsvText(r.station) << ',' << CsvText(r.operatorName) << ',' << r.machine
      << ',' << CsvText(r.tester) << ',' << CsvText(r.serial1) << ',' << CsvText(r.serial2) << ','
      << (r.fwVer ? std::to_string(*r.fwVer) : std::string()) << ',' << IsoUtc(r.startedMs) << ','
      << (r.endedMs ? IsoUtc(r.endedMs) : std::string()) << ',' << VerdictName(r.verdict);
}

// Appended after the channel columns, so files read by column position keep their places.
void UnitCodeColumn(std::ostream& out, const Run& r) { out << ',' << CsvText(r.unitCode); }

// An absent reading gives an empty cell, while a reading of 0 is still written as "0".
std::string ReadingText(const ChannelRecord& c) { return c.reading ? std::to_string(*c.reading) : std::string(); }
std::string ResultText(const ChannelRecord& c) { return Judged(c) ? ResultName(c.result) : std::string(); }

}  // namespace

namespace {

// The length of the blank or control character at the start of `s` that a spreadsheet may drop
// before it looks for a formula: ASCII blanks and controls, the no-break space and the ideographic
// (full-width) space. 0 for anything else.
std::size_t LeadingFillerLength(std::string_view s) {
  // Unsigned, because where char is signed a UTF-8 byte from 0x80 up is negative and would pass
  // the <= 0x20 test.
  const auto b = static_cast<unsigned char>(s.front());
  if (b <= 0x20 || b == 0x7F) return 1;
  // These two take two and three bytes in UTF-8, so the whole sequence is matched and its length
  // returned; cutting off one byte would leave a broken character for the next round.
  for (std::string_view filler : {std::string_view("\xC2\xA0"), std::string_view("\xE3\x80\x80")})
    if (s.starts_with(filler)) return filler.size();
  return 0;
}

// Whether `s` starts with a character a spreadsheet reads as the start of a formula or a command:
// = + - @ |, and their full-width forms, which input methods for Chinese and Japanese type and some
// spreadsheets fold to the ASCII ones.
bool StartsWithFormulaLeader(std::string_view s) {
  if (std::string_view("=+-@|").find(s.front()) != std::string_view::npos) return true;
  for (std::string_view wide : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0", "\xEF\xBD\x9C"})
    if (s.starts_with(wide)) return true;
  return false;
}

// Skips filler until the first other character, which alone decides: "  =A1" loses two blanks and
// then matches "=", while "a=1" stops at "a" and is left as it is. Text of nothing but blanks is
// no formula.
bool LooksLikeFormula(std::string_view s) {
  // Both helpers call front(), which needs a non-empty view; this test and the loop condition see
  // to that.
  if (s.empty()) return false;
  // A leading tab or carriage return is itself taken for a formula's start by some spreadsheets.
  if (s.front() == '\t' || s.front() == '\r') return true;
  while (!s.empty()) {
    const std::size_t filler = LeadingFillerLength(s);
    if (filler == 0) return StartsWithFormulaLeader(s);
    s.remove_prefix(filler);
  }
  return false;
}

}  // namespace

std::string CsvText(const std::string& text) {
  // The "'" goes before any blanks too: a spreadsheet that trims them would otherwise meet the leader.
  const std::string guarded = LooksLikeFormula(text) ? "'" + text : std::string();
  // A guarded text holds at least the "'", so an empty `guarded` can only mean that no guard was
  // needed.
  const std::string& cell = guarded.empty() ? text : guarded;
  // RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled.
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  // For example, a"b,c becomes "a""b,c".
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string IsoUtc(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
      .toStdString();
}

// Takes text with or without milliseconds, offset or "Z"; empty text gives nothing, which
// RunFromJson relies on for a run without an end.
std::optional<std::int64_t> ParseIsoUtc(const std::string& text) {
  QDateTime t = QDateTime::fromString(QStringOf(text), Qt::ISODateWithMs);
  if (!t.isValid()) {
    const QDate d = QDate::fromString(QStringOf(text), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    t = QDateTime(d, QTime(0, 0), QTimeZone::utc());
  }
  // Text with no offset is parsed as local time. Setting the zone keeps the clock reading and only
  // changes what it refers to, so 06:00 becomes 06:00 UTC whatever the machine's zone.
  if (t.timeSpec() == Qt::LocalTime) t.setTimeZone(QTimeZone::utc());
  return t.toMSecsSinceEpoch();
}

QJsonObject RunToJson(const Run& r) {
  QJsonObject o;
  o[QStringLiteral("run_id")] = QStringOf(r.runId);
  o[QStringLiteral("station")] = QStringOf(r.station);
  o[QStringLiteral("operator")] = QStringOf(r.operatorName);
  o[QStringLiteral("machine")] = r.machine;
  o[QStringLiteral("tester")] = QStringOf(r.tester);
  o[QStringLiteral("serial_1")] = QStringOf(r.serial1);
  o[QStringLiteral("serial_2")] = QStringOf(r.serial2);
  o[QStringLiteral("unit_code")] = QStringOf(r.unitCode);
  // Null keeps "no version" apart from version 0; RunFromJson sets the field only for a number.
  o[QStringLiteral("fw_ver")] = r.fwVer ? QJsonValue(*r.fwVer) : QJsonValue(QJsonValue::Null);
  o[QStringLiteral("started")] = QStringOf(IsoUtc(r.startedMs));
  o[QStringLiteral("ended")] = r.endedMs ? QJsonValue(QStringOf(IsoUtc(r.endedMs))) : QJsonValue(QJsonValue::Null);
  o[QStringLiteral("verdict")] = QString::fromLatin1(VerdictName(r.verdict));
  QJsonArray channels;
  for (const ChannelRecord& c : r.channels) {
    QJsonObject ch;
    ch[QStringLiteral("ch")] = c.ch;
    ch[QStringLiteral("masked")] = c.masked;
    ch[QStringLiteral("low")] = c.low;
    ch[QStringLiteral("high")] = c.high;
    ch[QStringLiteral("ref")] = c.ref;
    ch[QStringLiteral("reading")] = c.reading ? QJsonValue(*c.reading) : QJsonValue(QJsonValue::Null);
    ch[QStringLiteral("result")] =
        Judged(c) ? QJsonValue(QString::fromLatin1(ResultName(c.result))) : QJsonValue(QJsonValue::Null);
    channels.append(ch);
  }
  o[QStringLiteral("channels")] = channels;
  QJsonArray events;
  for (const RunEvent& e : r.events) {
    QJsonObject ev;
    ev[QStringLiteral("at")] = QStringOf(IsoUtc(e.atMs));
    ev[QStringLiteral("kind")] = QStringOf(e.kind);
    ev[QStringLiteral("detail")] = QStringOf(e.detail);
    ev[QStringLiteral("ok")] = e.ok;
    events.append(ev);
  }
  o[QStringLiteral("events")] = events;
  o[QStringLiteral("from_fallback")] = r.fromFallback;
  return o;
}

// Strict about the run id, start, verdict and number of channels: without these there is no run.
// Other fields fall back to empty, 0 or false when missing or of another type.
std::optional<Run> RunFromJson(const QJsonObject& o) {
  Run r;
  auto text = [&](const char* key) { return o.value(QLatin1String(key)).toString().toStdString(); };
  r.runId = text("run_id");
  if (r.runId.empty()) return std::nullopt;
  r.station = text("station");
  r.operatorName = text("operator");
  r.machine = o.value(QLatin1String("machine")).toInt();
  r.tester = text("tester");
  r.serial1 = text("serial_1");
  r.serial2 = text("serial_2");
  r.unitCode = text("unit_code");  // absent in lines written before units had codes
  r.fromFallback = o.value(QLatin1String("from_fallback")).toBool();
  const QJsonValue fw = o.value(QLatin1String("fw_ver"));
  if (fw.isDouble()) r.fwVer = fw.toInt();
  const auto started = ParseIsoUtc(text("started"));
  if (!started) return std::nullopt;
  r.startedMs = *started;
  // A null "ended" reads as empty text, fails to parse and becomes 0, the value RunToJson writes
  // as null.
  r.endedMs = ParseIsoUtc(text("ended")).value_or(0);
  const auto verdict = VerdictFromName(text("verdict"));
  if (!verdict) return std::nullopt;
  r.verdict = *verdict;
  const QJsonArray channels = o.value(QLatin1String("channels")).toArray();
  if (channels.size() != kRunChannels) return std::nullopt;
  for (int k = 0; k < kRunChannels; ++k) {
    const QJsonObject ch = channels[k].toObject();
    ChannelRecord& c = r.channels[static_cast<std::size_t>(k)];
    // The place in the array gives the channel number; the stored "ch" is not read.
    c.ch = k;
    c.masked = ch.value(QLatin1String("masked")).toBool();
    c.low = ch.value(QLatin1String("low")).toInt();
    c.high = ch.value(QLatin1String("high")).toInt();
    c.ref = ch.value(QLatin1String("ref")).toInt();
    const QJsonValue reading = ch.value(QLatin1String("reading"));
    if (reading.isDouble()) c.reading = reading.toInt();
    const QJsonValue result = ch.value(QLatin1String("result"));
    // Null, missing and unknown result names all come back as Masked.
    c.result = result.isString() ? ResultFromName(result.toString().toStdString()).value_or(ChannelResult::Masked)
                                 : ChannelResult::Masked;
  }
  for (const QJsonValue& v : o.value(QLatin1String("events")).toArray()) {
    const QJsonObject ev = v.toObject();
    // An event is kept even when incomplete: an unreadable time becomes 0 and a missing "ok"
    // counts as true.
    r.events.push_back(RunEvent{ParseIsoUtc(ev.value(QLatin1String("at")).toString().toStdString()).value_or(0),
                                ev.value(QLatin1String("kind")).toString().toStdString(),
                                ev.value(QLatin1String("detail")).toString().toStdString(),
                                ev.value(QLatin1String("ok")).toBool(true)});
  }
  return r;
}

// Compact output has no line breaks of its own, and JSON escapes those inside strings, so a run
// stays on one line.
QByteArray RunJsonLine(const Run& run) { return QJsonDocument(RunToJson(run)).toJson(QJsonDocument::Compact); }

std::optional<Run> ParseRunJson(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return RunFromJson(doc.object());
}

// The lines are built in memory before the file is opened. A failure part-way can leave some of
// them in the file, even a cut one. With no runs the file is still created and synced.
bool AppendJsonLines(const std::string& file, const std::vector<Run>& runs, std::string& error) {
  QByteArray bytes;
  for (const Run& r : runs) bytes += RunJsonLine(r) + '\n';
  // O_APPEND puts each write at the file's current end, also when another process has added to it
  // meanwhile. The mode counts only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string why = std::strerror(errno);  // before anything else may change errno
    error = Arg(translate("RecordJson", "无法写入 %1：%2"), {Printable(file), why});
    return false;
  }
  const char* p = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    // write() may take less than asked: of 1000 bytes it may take 600, and then p moves on by 600
    // and 400 are left for the next round.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so a full disk is reported in its place; treating it as
      // a failure also keeps the loop from running forever.
      const std::string why = std::strerror(n < 0 ? errno : ENOSPC);
      error = Arg(translate("RecordJson", "无法写入 %1：%2"), {Printable(file), why});
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // Saved because close() may change errno.
  const int syncError = errno;
  // close() stands first in the condition so that it runs even when the sync failed. If both fail,
  // the sync's reason is reported.
  if (::close(fd) != 0 || !synced) {
    const std::string why = std::strerror(synced ? errno : syncError);
    error = Arg(translate("RecordJson", "无法写入 %1：%2"), {Printable(file), why});
    return false;
  }
  return true;
}

void WriteRunText(std::ostream& out, const Run& r) {
  out << "run_id    " << r.runId << "\nstation   " << r.station << "\noperator  " << r.operatorName
      << "\nmachine   " << r.machine << "\ntester    " << r.tester << "\nserial_1  " << r.serial1
      << "\nserial_2  " << r.serial2 << "\nunit_code " << (r.unitCode.empty() ? std::string("-") : r.unitCode)
      << "\nfw_ver    " << (r.fwVer ? std::to_string(*r.fwVer) : std::string("-"))
      << (r.fromFallback ? "\nkept      fallback file" : "") << "\nstarted   " << IsoUtc(r.startedMs) << "\nended     "
      << (r.endedMs ? IsoUtc(r.endedMs) : std::string("-")) << "\nverdict   " << VerdictName(r.verdict)
      << "\n\nch  masked  low  high  ref  reading  result\n";
  for (const ChannelRecord& c : r.channels) {
    // Room for three digits and the terminator; channel 5 prints as "05".
    char ch[4];
    std::snprintf(ch, sizeof ch, "%02d", c.ch);
    out << ch << "  " << (c.masked ? "yes" : "no") << "  " << c.low << "  " << c.high << "  " << c.ref << "  "
        << (c.reading ? std::to_string(*c.reading) : std::string("-")) << "  "
        << (Judged(c) ? ResultName(c.result) : "-") << '\n';
  }
  out << "\nevents\n";
  if (r.events.empty()) out << "  (none)\n";
  for (const RunEvent& e : r.events)
    out << "  " << IsoUtc(e.atMs) << "  " << e.kind << "  " << (e.ok ? "ok" : "FAILED") << "  " << e.detail
        << '\n';
}

// unit_code comes last in both shapes, after the channel columns, as UnitCodeColumn writes it.
void WriteCsvHeader(std::ostream& out, CsvShape shape) {
  out << "run_id,station,operator,machine,tester,serial_1,serial_2,fw_ver,started,ended,verdict";
  if (shape == CsvShape::Long) {
    out << ",ch,masked,low,high,ref,reading,result,unit_code\r\n";
    return;
  }
  char name[8];
  // Names the pairs by position: ch00,ch00_result,ch01,ch01_result and so on. WriteCsvRun writes
  // its pairs in the order of run.channels, so that order must be the channel order.
  for (int k = 0; k < kRunChannels; ++k) {
    std::snprintf(name, sizeof name, "ch%02d", k);
    out << ',' << name << ',' << name << "_result";
  }
  out << ",unit_code\r\n";
}

void WriteCsvRun(std::ostream& out, const Run& run, CsvShape shape) {
  if (shape == CsvShape::Wide) {
    RunColumns(out, run);
    for (const ChannelRecord& c : run.channels) out << ',' << ReadingText(c) << ',' << ResultText(c);
    UnitCodeColumn(out, run);
    out << "\r\n";
    return;
  }
  // Long shape: the run's columns are repeated on each channel's row, so a row can be read or
  // filtered by itself. Masked channels get a row too, with their limits.
  for (const ChannelRecord& c : run.channels) {
    RunColumns(out, run);
    out << ',' << c.ch << ',' << (c.masked ? 1 : 0) << ',' << c.low << ',' << c.high << ',' << c.ref << ','
        << ReadingText(c) << ',' << ResultText(c);
    UnitCodeColumn(out, run);
    out << "\r\n";
  }
}

}  // namespace sondrix::records
