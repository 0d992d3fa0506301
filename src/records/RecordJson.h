#pragma once
// Runs as JSON and CSV: the command line's output, the export of the records window, and the
// JSON-lines fallback file of runs that could not be saved (read back by ParseRunJson).
// Times are ISO 8601 UTC with milliseconds ("2026-12-15T06:01:22.123Z"). Any thread.
#include <QByteArray>
#include <QJsonObject>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Run.h"

namespace sondrix::records {

std::string IsoUtc(std::int64_t ms);
// Inverse of IsoUtc (also accepts a date alone, as midnight UTC); nothing for other text.
std::optional<std::int64_t> ParseIsoUtc(const std::string& text);

// Fields: run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended,
// verdict, channels[{ch, masked, low, high, ref, reading, result}], events[{at, kind, detail, ok}],
// from_fallback (true for a run taken in from a fallback file).
// A channel not judged has reading and result null.
QJsonObject RunToJson(const Run& run);
std::optional<Run> RunFromJson(const QJsonObject& object);
// One line of the fallback file (no newline), and its reader.
QByteArray RunJsonLine(const Run& run);
std::optional<Run> ParseRunJson(const QByteArray& line);

// Appends one JSON line per run to `file` (created with mode 0600 when missing) and flushes it to
// the disk. False with a line in `error` when that fails; then nothing is known to be written.
bool AppendJsonLines(const std::string& file, const std::vector<Run>& runs, std::string& error);

// A run whole for a person: its fields, a table of its channels, its events.
void WriteRunText(std::ostream& out, const Run& run);

// A text cell of CSV (station, operator, tester, serials, run id): one that starts with a tab or a
// carriage return, or with "=", "+", "-", "@", "|" or one of their full-width forms (also after
// leading blanks, control characters and full-width spaces) gets a leading "'" so a spreadsheet shows
// it rather than running it as a formula; then quoted per RFC 4180 where needed. Numeric cells are
// written as numbers and never guarded: a negative reading or limit stays a number.
std::string CsvText(const std::string& text);

// CSV: wide has one row per run with chNN and chNN_result; long one row per run and channel.
enum class CsvShape { Wide, Long };
void WriteCsvHeader(std::ostream& out, CsvShape shape);
void WriteCsvRun(std::ostream& out, const Run& run, CsvShape shape);

}  // namespace sondrix::records
