#pragma once
// INI files under the rules that Windows' private-profile functions apply, so that configuration and
// parameter files written on Windows read and update exactly as they did there. Shared by the two
// configuration loaders (read only) and the parameter file (read and write).
//
// Reading (PrivateProfile):
//   - the file is parsed once; every lookup afterwards is a hash lookup, no re-reading;
//   - a UTF-8 byte-order mark at the very start is skipped;
//   - lines end at LF; a CR before it, and blanks (space, tab, CR, VT, FF) around names and values,
//     are not part of them;
//   - "[name]" opens a section; text after the first "]" is ignored; a line starting with "[" but
//     holding no "]" holds nothing;
//   - a line whose first non-blank byte is ";" is a comment;
//   - "key=value" is an entry of the section above it (split at the first "="); lines before the
//     first section, lines without "=" and lines with an empty key name hold no entry;
//   - section and key names match without regard to ASCII case; the first section of a name wins
//     (entries of a later section of the same name are never seen), and within it the first key;
//   - one pair of matching outer quotes (' or ") is stripped from a value, then the value is cut to
//     its first 79 bytes;
//   - a missing section or key gives an empty value.
//
// Writing (WritePrivateProfileValues):
//   - an existing key (the one reading would find) gets its new value in its own line;
//   - a new key goes right after the last entry of its section (after the header when it has none);
//   - a new section goes at the end of the file; a missing file is created;
//   - lines written end in CR LF; every other line stays byte for byte, the byte-order mark too;
//   - the whole file is replaced atomically by files/AtomicFile.h (temporary file, sync, rename;
//     owner, group and mode kept; read-only and hard-linked files refused), under that file's lock;
//   - a CR or LF inside a value is written as a blank, so a value can never start a line of its own.
//
// Bytes in, bytes out: names and values are 8-bit text (code page 936 in practice); nothing is
// re-encoded. Paths are file-system paths (UTF-8 on Linux).
//
// Errors: nothing here throws. Functions that touch the disk return false / nullopt and put one line
// naming the file and the reason into *error (when error is not null).
// Threading: none of its own; a PrivateProfile is an immutable value once built.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sondrix {

class LockedFile;

// Longest value a lookup yields, in bytes (what fits the 80-byte buffer of the original reader).
inline constexpr std::size_t kProfileValueMax = 79;

// ASCII case-insensitive hashing and equality, usable for heterogeneous lookups by string_view.
struct ProfileNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept;
};
struct ProfileNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

class PrivateProfile {
 public:
  // An empty profile: every lookup gives "" (what a missing file reads as).
  PrivateProfile() = default;

  // Parses file contents already in memory.
  static PrivateProfile Parse(std::string_view bytes);
  // Reads and parses a whole file. nullopt when it cannot be opened or read (missing, no permission,
  // not a regular file, above 16 MiB, an I/O error); then *error says which file and why.
  static std::optional<PrivateProfile> Load(const std::filesystem::path& path, std::string* error);

  // The value of `key` in `section` by the reading rules above; "" when either is missing.
  std::string Get(std::string_view section, std::string_view key) const { return std::string(GetView(section, key)); }
  // The same without a copy; the view lives as long as this profile.
  std::string_view GetView(std::string_view section, std::string_view key) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // Number of sections that lookups can see (repeated names count once).
  std::size_t SectionCount() const { return sections_.size(); }

 private:
  using Entries = std::unordered_map<std::string, std::string, ProfileNameHash, ProfileNameEqual>;
  std::unordered_map<std::string, Entries, ProfileNameHash, ProfileNameEqual> sections_;
};

using ProfileEntries = std::vector<std::pair<std::string, std::string>>;  // key, value

// Sets each (key, value) of `entries`, in order, in `section` of the file at `path`, with one atomic
// rewrite of the file (a key named twice keeps its last value). Returns false, leaving the file as it
// was, when the file exists but cannot be read or may not be replaced, is held by another program
// (no waiting: see LockedFile), or the new file cannot be written or put in place; or when a name
// cannot be written as one (empty, holding CR or LF, a key holding "=", a section holding "]").
// A path that is a symbolic link updates the file it points to.
bool WritePrivateProfileValues(const std::filesystem::path& path, std::string_view section,
                               const ProfileEntries& entries, std::string* error);
// The same on a file this caller holds locked.
bool WritePrivateProfileValues(LockedFile& file, std::string_view section, const ProfileEntries& entries,
                               std::string* error);

// One key; the same rules.
bool WritePrivateProfileString(const std::filesystem::path& path, std::string_view section,
                               std::string_view key, std::string_view value, std::string* error);

// Applies the writing rules to file contents in memory (what WritePrivateProfileValues writes).
// Names are not checked here.
std::string UpdatePrivateProfileText(std::string_view bytes, std::string_view section,
                                     const ProfileEntries& entries);

}  // namespace sondrix
