#include "CliJson.h"

#include <QJsonDocument>

#include <cmath>
#include <string>

#include "WhatIfFormat.h"

namespace sondrix::cli {

void JsonWriter::NewLine(std::size_t depth) { out_ << '\n' << std::string(4 * depth, ' '); }

// The separator before a member or an element, and in Indented layout its line and indentation.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (layout_ == Layout::Indented) {
    if (!level.empty) out_ << ',';
    NewLine(levels_.size());
  } else if (!level.empty) {
    out_ << ", ";
  }
  level.empty = false;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ << '{';
  levels_.push_back({'}'});
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ << '[';
  levels_.push_back({']'});
  return *this;
}

JsonWriter& JsonWriter::End() {
  const Level level = levels_.back();
  levels_.pop_back();
  // Qt closes even an empty container on a line of its own: "[\n]".
  if (layout_ == Layout::Indented) NewLine(levels_.size());
  out_ << level.close;
  if (levels_.empty()) out_ << '\n';
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Quoted(key);
  out_ << ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  Quoted(utf8);
  return *this;
}

// The escaping and the number form are the statistics' own (WhatIfFormat.h), so JSON that the
// statistics write as text and JSON written here read the same.
void JsonWriter::Quoted(std::string_view utf8) { out_ << stats::JsonText(std::string(utf8)); }

JsonWriter& JsonWriter::Int(long long value) {
  BeforeValue();
  out_ << value;
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  out_ << stats::Number(value);
  return *this;
}

JsonWriter& JsonWriter::Number(const std::optional<double>& value) { return value ? Number(*value) : Null(); }

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
  return *this;
}

JsonWriter& JsonWriter::StringOrNull(std::string_view utf8) { return utf8.empty() ? Null() : String(utf8); }

JsonWriter& JsonWriter::Json(std::string_view json) {
  BeforeValue();
  out_ << json;
  return *this;
}

JsonWriter& JsonWriter::Members(std::string_view json) {
  if (json.empty()) return *this;
  BeforeValue();
  out_ << json;
  return *this;
}

JsonWriter& JsonWriter::Value(const QJsonObject& object) {
  BeforeValue();
  const QByteArray whole =
      QJsonDocument(object).toJson(layout_ == Layout::Indented ? QJsonDocument::Indented : QJsonDocument::Compact);
  std::string_view text(whole.constData(), static_cast<std::size_t>(whole.size()));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // Qt wrote it as a document of its own: every line after the first goes one level deeper per
  // level it stands in here.
  const std::string indent(layout_ == Layout::Indented ? 4 * levels_.size() : 0, ' ');
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out_ << text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
    if (end == std::string_view::npos) break;
    start = end + 1;
    out_ << indent;
  }
  if (levels_.empty()) out_ << '\n';
  return *this;
}

}  // namespace sondrix::cli
