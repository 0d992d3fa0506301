#pragma once
// The parameter file: the panel's fourteen fields as the keys of section "PARAMETER" of an INI file
// (each key the text of its row's read button), written and read with the private-profile rules of
// config/PrivateProfile.h. It moves texts between the fields and the file only; it never talks to
// the tester.
//
// Errors: nothing throws. A file that cannot be written or read is reported in the result and
// changes nothing (neither the file nor the fields).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ParamPanel.h"
#include "PrivateProfile.h"

namespace sondrix {

inline constexpr std::string_view kParamSection = "PARAMETER";

struct ParamFileResult {
  bool ok = false;
  // One line for the status line, UTF-8, in the program's language; names the file, and the reason
  // when !ok.
  std::string status;
  // When !ok: the file and the reason as the private-profile engine gives them (for the command line).
  std::string error;
};

// The fourteen (key, value) pairs in the panel's order: the field's text (at most 254 bytes), the
// run-off type as "1" (checked) or "0".
ProfileEntries ParamFileEntries(const ParamFields& fields);

// Puts the fourteen values of `profile`'s section "PARAMETER" into the fields: texts as the reader
// gives them (cut at 79 bytes, blanks around stripped), the run-off type checked when its value
// reads as a non-zero integer. A missing key empties its field, so a profile without the section
// empties every field and clears the run-off check box. Other controls keep their state.
void ApplyParamProfile(const PrivateProfile& profile, ParamFields& fields);

// The fourteen keys that `profile`'s section "PARAMETER" lacks, in the panel's order (all of them
// when the section is missing). A file written by the panel or by `params read` lacks none.
std::vector<std::string> MissingParamKeys(const PrivateProfile& profile);
// The keys joined for a message: "GET_FW_VER, GET_FW_YEAR".
std::string JoinKeys(const std::vector<std::string>& keys);

// Save: sets the fourteen keys in section "PARAMETER" of the file, creating it when missing; other
// sections, other keys and every other line stay as they were.
ParamFileResult SaveParamFile(const std::filesystem::path& path, const ParamFields& fields);
// Load: reads the file and applies it to the fields. A file that cannot be read (missing, not a
// regular file, too large), or one without section "PARAMETER" (a configuration file picked by
// mistake), is refused and leaves every field as it was. A section that lacks some of the keys
// loads, empties those fields, and the status names the missing keys.
ParamFileResult LoadParamFile(const std::filesystem::path& path, ParamFields& fields);

}  // namespace sondrix
