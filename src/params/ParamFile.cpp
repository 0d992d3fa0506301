/*
 * Moves the panel's values to and from one INI section by walking the table ParamRows, so that
 * saving, loading and the search for missing keys agree on the keys and their order. Saving turns
 * the fields into entries and hands them to the profile writer in one call. Loading parses the
 * file and checks for the section before it touches a field, then fills the fields and looks for
 * missing keys.
 */
#include "ParamFile.h"

#include "ParamRows.h"
#include "ParamRules.h"
#include "TextRules.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

ProfileEntries ParamFileEntries(const ParamFields& fields) {
  ProfileEntries entries;
  entries.reserve(ParamRows.size());
  for (const ParamRow& row : ParamRows) {
    // A text gets the same FieldText treatment as in the panel's writes to the tester.
    std::string value = row.kind == ParamKind::Check ? std::string(fields.Checked(row.fieldId) ? "1" : "0")
                                                     : std::string(FieldText(fields.Text(row.fieldId)));
    entries.emplace_back(std::string(row.Key()), std::move(value));
  }
  return entries;
}

void ApplyParamProfile(const PrivateProfile& profile, ParamFields& fields) {
  for (const ParamRow& row : ParamRows) {
    const std::string_view value = profile.GetView(kParamSection, row.Key());
    // Any non-zero number ticks the box: 2 does so just as 1 does.
    if (row.kind == ParamKind::Check)
      fields.SetChecked(row.fieldId, ParseInt32(value) != 0);
    else
      fields.SetText(row.fieldId, std::string(value));
  }
}

std::vector<std::string> MissingParamKeys(const PrivateProfile& profile) {
  std::vector<std::string> missing;
  for (const ParamRow& row : ParamRows)
    if (!profile.HasKey(kParamSection, row.Key())) missing.emplace_back(row.Key());
  return missing;
}

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string text;
  // The separator goes before a key once the text holds something, so none leads or trails.
  for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
  return text;
}

ParamFileResult SaveParamFile(const std::filesystem::path& path, const ParamFields& fields) {
  ParamFileResult result;
  result.ok = WritePrivateProfileValues(path, kParamSection, ParamFileEntries(fields), &result.error);
  result.status = result.ok ? Arg(translate("ParamFile", "配置参数已保存: %1"), {Printable(path.string())})
                            : Arg(translate("ParamFile", "配置参数保存失败: %1"), {result.error});
  return result;
}

ParamFileResult LoadParamFile(const std::filesystem::path& path, ParamFields& fields) {
  ParamFileResult result;
  const std::optional<PrivateProfile> profile = PrivateProfile::Load(path, &result.error);
  if (!profile) {
    result.status = Arg(translate("ParamFile", "配置参数载入失败: %1"), {result.error});
    return result;
  }
  // This must come before ApplyParamProfile, which would take the absent section as empty values
  // and wipe what the operator typed.
  if (!profile->HasSection(kParamSection)) {
    result.error = path.string() + " has no [" + std::string(kParamSection) + "] section";
    result.status =
        Arg(translate("ParamFile", "配置参数载入失败: %1 中没有 [PARAMETER]，各项未改动"), {Printable(path.string())});
    return result;
  }
  ApplyParamProfile(*profile, fields);
  result.ok = true;
  // Missing keys leave ok true and only change the status.
  if (const std::vector<std::string> missing = MissingParamKeys(*profile); !missing.empty())
    result.status =
        Arg(translate("ParamFile", "配置参数已载入: %1；缺少 %2，这些项已清空"), {Printable(path.string()), JoinKeys(missing)});
  else
    result.status = Arg(translate("ParamFile", "配置参数已载入: %1"), {Printable(path.string())});
  return result;
}

}  // namespace sondrix
