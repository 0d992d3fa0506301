/*
 * Merges a freshly written state text into the text a state file already holds, and keeps that
 * file locked while it is in use. Opening acquires the lock, reads the text and remembers it. Each
 * save merges into the remembered text and then replaces the file, so the merge relies on the lock
 * being held since the read. The merge cuts both texts into lines, walks the old ones once and
 * picks per line whether to keep, rewrite or drop it.
 */
#include "SimStateFile.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "TextLines.h"

namespace sondrix {

namespace {

using Line = TextLine;

// Lets a line with a CR LF end match like one with LF: without this, "[sim:0]\r" would not end in
// "]" and would not count as a section.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The section a line opens, when it opens one.
std::optional<std::string> SectionOf(std::string_view line) {
  line = WithoutCr(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return std::string(line.substr(1, line.size() - 2));
}

// The key of a "key=value" line; nullopt for comments, blank lines and section lines.
std::optional<std::string> KeyOf(std::string_view line) {
  line = WithoutCr(line);
  if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') return std::nullopt;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, eq));
}

// One section of the fresh text. Its keys are a vector, not a map, so that added lines keep the
// order in which they were written.
struct FreshSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // key, whole line
};

std::vector<FreshSection> ParseFresh(std::string_view fresh) {
  std::vector<FreshSection> sections;
  for (const Line& line : SplitTextLines(fresh)) {
    if (auto name = SectionOf(line.text)) {
      sections.push_back({std::move(*name), {}});
    } else if (auto key = KeyOf(line.text); key && !sections.empty()) {
      // A key line ahead of the first section has nowhere to go and is passed over.
      sections.back().keys.emplace_back(std::move(*key), std::string(WithoutCr(line.text)));
    }
  }
  return sections;
}

}  // namespace

std::string MergeStateText(std::string_view old, std::string_view fresh) {
  const std::vector<FreshSection> sections = ParseFresh(fresh);
  std::map<std::string, const FreshSection*, std::less<>> byName;
  // The pointers stay valid because `sections` is const and no longer grows.
  for (const FreshSection& s : sections) byName.emplace(s.name, &s);

  std::vector<Line> lines = SplitTextLines(old);
  // A last line without a newline gets one, or a line added after it would run on from it.
  if (!lines.empty() && !lines.back().newline) lines.back().newline = true;

  std::vector<Line> out;
  std::set<std::string, std::less<>> merged;  // sections of `fresh` already met in `old`
  const FreshSection* current = nullptr;      // the section of `fresh` being merged, if any
  std::set<std::string, std::less<>> written;  // its keys already written
  std::size_t insertAt = 0;                    // after the current section's last key (or header)

  // Runs when a section ends, at the next header or at the end of the text, and inserts the keys
  // not met in it. With "MASK=1", "# note" in the old section and a fresh RANGE_MAX, the new line
  // lands between the two, since insertAt stands just after MASK.
  auto closeSection = [&] {
    if (!current) return;
    std::vector<Line> added;
    for (const auto& [key, line] : current->keys)
      if (!written.count(key)) added.push_back({line, true});
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
    current = nullptr;
    written.clear();
  };

  for (Line& line : lines) {
    if (auto name = SectionOf(line.text)) {
      closeSection();
      out.push_back(std::move(line));
      const auto it = byName.find(*name);
      // A repeated section is left as it stands; the first of a name is the one updated.
      if (it != byName.end() && merged.insert(*name).second) {
        current = it->second;
        insertAt = out.size();
      }
      continue;
    }
    if (current) {
      if (auto key = KeyOf(line.text)) {
        const auto& keys = current->keys;
        const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == *key; });
        // The second copy of a key in one section is dropped as well, as its first copy already
        // carries the new value.
        if (it == keys.end() || written.count(*key)) continue;  // no longer part of the state
        written.insert(*key);
        // Fresh lines are held without CR, so the old line's CR is put back to keep the file's
        // line ends.
        const bool cr = !line.text.empty() && line.text.back() == '\r';
        out.push_back({it->second + (cr ? "\r" : ""), true});
        insertAt = out.size();
        continue;
      }
    }
    out.push_back(std::move(line));
  }
  closeSection();

  std::string text;
  if (out.empty()) text = "# Sondrix simulated tester state\n";
  for (const Line& line : out) {
    text += line.text;
    if (line.newline) text += '\n';
  }
  for (const FreshSection& s : sections) {
    if (merged.count(s.name)) continue;
    text += "\n[" + s.name + "]\n";
    for (const auto& [key, line] : s.keys) text += line + "\n";
  }
  return text;
}

SimStateFile::SimStateFile(std::string path, LockedFile file, std::string text)
    : path_(std::move(path)), file_(std::move(file)), text_(std::move(text)) {}

std::unique_ptr<SimStateFile> SimStateFile::Open(const std::string& path, std::chrono::milliseconds wait,
                                                 std::string& text, std::string& error) {
  std::optional<LockedFile> file = LockedFile::Acquire(path, true, wait, &error);
  if (!file) return nullptr;
  if (!file->Read(text, &error)) return nullptr;
  return std::unique_ptr<SimStateFile>(new SimStateFile(path, std::move(*file), text));
}

bool SimStateFile::Save(std::string_view fresh, std::string& error) {
  // text_ changes after the replacement has succeeded, so a failed save can be tried again from
  // the same base.
  std::string merged = MergeStateText(text_, fresh);
  if (!file_.Replace(merged, &error)) return false;
  text_ = std::move(merged);
  return true;
}

}  // namespace sondrix
