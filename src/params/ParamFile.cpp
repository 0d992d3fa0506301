#include "ParamFile.h"

#include "ParamRows.h"
#include "ParamRules.h"
#include "TextRules.h"

namespace sondrix {

ProfileEntries ParamFileEntries(const ParamFields& fields) {
  ProfileEntries entries;
  entries.reserve(ParamRows.size());
  for (const ParamRow& row : ParamRows) {
    std::string value = row.kind == ParamKind::Check ? std::string(fields.Checked(row.fieldId) ? "1" : "0")
                                                     : std::string(FieldText(fields.Text(row.fieldId)));
    entries.emplace_back(std::string(row.Key()), std::move(value));
  }
  return entries;
}

void ApplyParamProfile(const PrivateProfile& profile, ParamFields& fields) {
  for (const ParamRow& row : ParamRows) {
    const std::string_view value = profile.GetView(kParamSection, row.Key());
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
  for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
  return text;
}

ParamFileResult SaveParamFile(const std::filesystem::path& path, const ParamFields& fields) {
  ParamFileResult result;
  result.ok = WritePrivateProfileValues(path, kParamSection, ParamFileEntries(fields), &result.error);
  result.status = result.ok ? "配置参数已保存: " + path.string() : "配置参数保存失败: " + result.error;
  return result;
}

ParamFileResult LoadParamFile(const std::filesystem::path& path, ParamFields& fields) {
  ParamFileResult result;
  const std::optional<PrivateProfile> profile = PrivateProfile::Load(path, &result.error);
  if (!profile) {
    result.status = "配置参数载入失败: " + result.error;
    return result;
  }
  if (!profile->HasSection(kParamSection)) {
    result.error = path.string() + " has no [" + std::string(kParamSection) + "] section";
    result.status = "配置参数载入失败: " + path.string() + " 中没有 [PARAMETER]，各项未改动";
    return result;
  }
  ApplyParamProfile(*profile, fields);
  result.ok = true;
  result.status = "配置参数已载入: " + path.string();
  if (const std::vector<std::string> missing = MissingParamKeys(*profile); !missing.empty())
    result.status += "；缺少 " + JoinKeys(missing) + "，这些项已清空";
  return result;
}

}  // namespace sondrix
