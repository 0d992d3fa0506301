#pragma once
// The one way sondrix-cli writes JSON: straight to a stream as it goes, members in the order they
// are written, so a listing of many runs never becomes a document in memory first. Two layouts:
//   Inline    {"k": 3, "channels": [{"ch": 0, "masked": false}]}   (the statistics commands)
//   Indented  as Qt's QJsonDocument::Indented writes it, four spaces a level (records list / show),
//             so the runs the record library gives as QJsonObject go in exactly as Qt writes them.
// Values that another library has already written as JSON text go in as they are (Json, Members).
// One writer per output; not thread-safe.
#include <QJsonObject>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace sondrix::cli {

class JsonWriter {
 public:
  enum class Layout { Inline, Indented };

  JsonWriter(std::ostream& out, Layout layout) : out_(out), layout_(layout) {}

  JsonWriter& BeginObject();
  JsonWriter& BeginArray();
  // Closes the innermost object or array. A value that stands alone, outermost, is followed by a
  // line break.
  JsonWriter& End();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view utf8);
  JsonWriter& Int(long long value);
  // Shortest form that reads back to the same double ("%.17g"); null when not finite.
  JsonWriter& Number(double value);
  JsonWriter& Number(const std::optional<double>& value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A string, or null when it is empty.
  JsonWriter& StringOrNull(std::string_view utf8);
  // One value written as JSON already.
  JsonWriter& Json(std::string_view json);
  // Members of the current object written as JSON already: "\"a\": 1, \"b\": 2".
  JsonWriter& Members(std::string_view json);
  // An object as QJsonDocument writes it, at this depth: Indented, or Qt's compact form inline.
  JsonWriter& Value(const QJsonObject& object);

 private:
  void BeforeValue();
  void Quoted(std::string_view utf8);
  void NewLine(std::size_t depth);

  struct Level {
    char close;
    bool empty = true;
  };
  std::ostream& out_;
  Layout layout_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace sondrix::cli
