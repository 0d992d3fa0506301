/*
 * Reads and updates INI text by one set of line rules, since ClassifyLine decides what a line is
 * on both paths. Parsing copies names and values into nested hash maps, which then serve the
 * lookups. Writing does not use those maps: it splits the text into lines, replaces or inserts
 * single ones and joins them again, so untouched lines survive. For a file given by path the order
 * is name check, replaceability check, lock, read, edit, replace.
 */
#include "PrivateProfile.h"

#include <algorithm>
#include <chrono>

#include "AtomicFile.h"
#include "FileGuard.h"
#include "TextLines.h"

namespace sondrix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// LF is absent because lines are split at it; CR is included so that CR LF files need no handling
// of their own.
bool IsBlankInLine(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Strip(std::string_view s) {
  while (!s.empty() && IsBlankInLine(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankInLine(s.back())) s.remove_suffix(1);
  return s;
}

// The two views point into the classified line and hold only while that text is unchanged.
struct LineInfo {
  enum Kind { kNothing, kSection, kEntry } kind = kNothing;
  std::string_view name;
  std::string_view value;  // blanks stripped, quotes still on
};

// `line` holds no LF; a CR at its end is a blank like any other.
LineInfo ClassifyLine(std::string_view line) {
  LineInfo info;
  const std::string_view text = Strip(line);
  if (text.empty() || text.front() == ';') return info;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return info;
    info.kind = LineInfo::kSection;
    info.name = Strip(text.substr(1, close - 1));
    return info;
  }
  // The first = splits the line, so a=b=c is name a with value b=c.
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return info;
  info.name = Strip(text.substr(0, eq));
  if (info.name.empty()) return info;
  info.kind = LineInfo::kEntry;
  info.value = Strip(text.substr(eq + 1));
  return info;
}

// What a lookup yields for a stored value: one pair of matching outer quotes off, then the cut.
std::string_view ReadValue(std::string_view value) {
  // The size test keeps a lone quote from matching itself. Quotes come off before the cut, so a
  // quoted value of 81 bytes keeps its 79 inner bytes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value.substr(0, std::min(value.size(), kProfileValueMax));
}

std::string_view SkipBom(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

using RawLine = TextLine;

// The mark is skipped for classification while the stored text keeps it. Without this, a section
// header on the first line of a marked file would not be recognised.
LineInfo ClassifyRaw(const std::vector<RawLine>& lines, std::size_t i) {
  std::string_view text = lines[i].text;
  if (i == 0) text = SkipBom(text);
  return ClassifyLine(text);
}

// The CR is part of the text and the LF is added on joining because `newline` is set, which
// together give CR LF.
RawLine WrittenLine(std::string_view a, std::string_view b, std::string_view c) {
  RawLine line;
  line.text.reserve(a.size() + b.size() + c.size() + 1);
  line.text.append(a).append(b).append(c).push_back('\r');
  line.newline = true;
  return line;
}

std::string OneLineValue(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// A name made of blanks counts as empty, because reading strips it to nothing. The forbidden
// character is the one that would end the name early on reading: ] for a section, = for a key.
bool NameWritable(std::string_view name, char forbidden) {
  if (Strip(name).empty()) return false;
  return name.find_first_of(std::string{'\r', '\n', forbidden}) == std::string_view::npos;
}

}  // namespace

// Folds case exactly as ProfileNameEqual does, since names that compare equal must hash alike for
// the maps to find them. The cast to unsigned keeps bytes from 0x80 up from being sign-extended.
std::size_t ProfileNameHash::operator()(std::string_view name) const noexcept {
  std::size_t h = 14695981039346656037ULL;  // FNV-1a over the lower-cased bytes
  for (char c : name) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 1099511628211ULL;
  }
  return h;
}

bool ProfileNameEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

PrivateProfile PrivateProfile::Parse(std::string_view bytes) {
  PrivateProfile profile;
  bytes = SkipBom(bytes);
  Entries* current = nullptr;  // null before the first section and inside a repeated one
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) lf = bytes.size();
    const LineInfo info = ClassifyLine(bytes.substr(pos, lf - pos));
    pos = lf + 1;
    if (info.kind == LineInfo::kSection) {
      // try_emplace leaves an existing section alone, so a repeated header sets `current` to null
      // and its entries are dropped. The pointer stays good as sections are added, because
      // unordered_map does not move its elements when it rehashes.
      auto [it, inserted] = profile.sections_.try_emplace(std::string(info.name));
      current = inserted ? &it->second : nullptr;
    } else if (info.kind == LineInfo::kEntry && current) {
      // The first key wins: a=1 followed by A=2 yields 1.
      if (current->find(info.name) == current->end()) {
        current->emplace(std::string(info.name), std::string(ReadValue(info.value)));
      }
    }
  }
  return profile;
}

std::optional<PrivateProfile> PrivateProfile::Load(const fs::path& path, std::string* error) {
  std::string bytes;
  if (!ReadRegularFile(path, bytes, error)) return std::nullopt;
  return Parse(bytes);
}

// A missing key and a key with an empty value both give an empty view; HasKey tells them apart.
std::string_view PrivateProfile::GetView(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(section);
  if (s == sections_.end()) return {};
  const auto k = s->second.find(key);
  if (k == s->second.end()) return {};
  return k->second;
}

bool PrivateProfile::HasSection(std::string_view section) const { return sections_.find(section) != sections_.end(); }

bool PrivateProfile::HasKey(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(section);
  return s != sections_.end() && s->second.find(key) != s->second.end();
}

std::string UpdatePrivateProfileText(std::string_view bytes, std::string_view section,
                                     const ProfileEntries& entries) {
  std::vector<RawLine> lines = SplitTextLines(bytes);
  const ProfileNameEqual same;

  // Only the last line can lack its LF; anything placed after it needs one.
  auto terminateLast = [&lines] {
    if (!lines.empty() && !lines.back().newline) {
      lines.back().text.push_back('\r');
      lines.back().newline = true;
    }
  };

  for (const auto& [key, rawValue] : entries) {
    const std::string value = OneLineValue(rawValue);
    // The search starts afresh for each entry, because an insertion shifts positions and an
    // earlier entry may have just added the section or key. The line count stands for "not found".
    std::size_t header = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineInfo info = ClassifyRaw(lines, i);
      if (info.kind == LineInfo::kSection && same(info.name, section)) {
        header = i;
        break;
      }
    }
    if (header == lines.size()) {
      terminateLast();
      lines.push_back(WrittenLine("[", section, "]"));
      lines.push_back(WrittenLine(key, "=", value));
      continue;
    }
    // Starting at the header puts the first key of an empty section directly below it. With the
    // lines [A], x=1, a blank one and [B], adding y leaves this at 1 and inserts at index 2, above
    // the blank line.
    std::size_t lastEntry = header;
    std::size_t found = lines.size();
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
      const LineInfo info = ClassifyRaw(lines, i);
      // A repeated header of the same name ends the search too, as reading does not see the
      // entries below it.
      if (info.kind == LineInfo::kSection) break;
      if (info.kind != LineInfo::kEntry) continue;
      if (same(info.name, key)) {
        found = i;
        break;
      }
      lastEntry = i;
    }
    if (found != lines.size()) {
      // The key keeps its spelling from the file.
      const std::string name(ClassifyRaw(lines, found).name);
      // `name` is a copy because the classified view points into the line being replaced. The old
      // value goes completely, its quotes included.
      lines[found] = WrittenLine(name, "=", value);
      continue;
    }
    // Needed when the new line goes to the very end; elsewhere the line before it already has its
    // LF.
    if (lastEntry + 1 == lines.size()) terminateLast();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), WrittenLine(key, "=", value));
  }

  std::string out;
  std::size_t size = 0;
  for (const RawLine& line : lines) size += line.text.size() + 1;
  out.reserve(size);
  for (const RawLine& line : lines) {
    out += line.text;
    if (line.newline) out.push_back('\n');
  }
  return out;
}

namespace {

// The whole list is checked before any edit, so one unusable key stops the write for the others
// too.
bool NamesWritable(const fs::path& path, std::string_view section, const ProfileEntries& entries,
                   std::string* error) {
  if (!NameWritable(section, ']')) {
    SetError(error, "cannot write \"" + path.string() + "\": unusable section name \"" + std::string(section) + "\"");
    return false;
  }
  for (const auto& entry : entries) {
    if (!NameWritable(entry.first, '=')) {
      SetError(error, "cannot write \"" + path.string() + "\": unusable key name \"" + entry.first + "\"");
      return false;
    }
  }
  return true;
}

}  // namespace

// Checks the names itself, because a caller that already holds the lock enters here directly.
// Reading and replacing go through the same locked file, so the edit rests on the content it
// replaces.
bool WritePrivateProfileValues(LockedFile& file, std::string_view section, const ProfileEntries& entries,
                               std::string* error) {
  if (!NamesWritable(file.Path(), section, entries, error)) return false;
  std::string bytes;
  if (!file.Read(bytes, error)) return false;
  return file.Replace(UpdatePrivateProfileText(bytes, section, entries), error);
}

bool WritePrivateProfileValues(const fs::path& path, std::string_view section, const ProfileEntries& entries,
                               std::string* error) {
  if (!NamesWritable(path, section, entries, error)) return false;
  // Refused before anything is created, so a refusal leaves no trace.
  if (std::string why = CheckReplaceable(path); !why.empty()) {
    SetError(error, std::move(why));
    return false;
  }
  // With a waiting time of zero, a file held by another program fails at once instead of blocking
  // the caller.
  std::optional<LockedFile> file = LockedFile::Acquire(path, true, std::chrono::milliseconds(0), error);
  if (!file) return false;
  return WritePrivateProfileValues(*file, section, entries, error);
}

bool WritePrivateProfileString(const fs::path& path, std::string_view section, std::string_view key,
                               std::string_view value, std::string* error) {
  return WritePrivateProfileValues(path, section, {{std::string(key), std::string(value)}}, error);
}

}  // namespace sondrix
