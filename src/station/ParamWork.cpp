#include "ParamWork.h"

#include <algorithm>

#include "Gbk.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "ParamRules.h"
#include "PrivateProfile.h"
#include "RecordSerialIssuer.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix::station {

namespace {

// Serial number 2 settled before the panel runs, handed to it as it stands; the outcome of the
// write goes on to the authority that issued it.
class DecidedSerial : public SerialIssuer {
 public:
  DecidedSerial(Issued issued, SerialIssuer* authority) : issued_(std::move(issued)), authority_(authority) {}
  Issued Issue(std::string_view, bool) override { return issued_; }
  std::string Written(const Issued& issued, bool written) override {
    return authority_ ? authority_->Written(issued, written) : std::string();
  }

 private:
  Issued issued_;
  SerialIssuer* authority_;
};

bool WritesSerial2(int id) { return id == kAllSetButton || id == RowOf(Param::Serial2).writeId; }

}  // namespace

ParamFileLock::ParamFileLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  owned_ = LockedFile::Acquire(path, false, wait, &error_);
  if (owned_) file_ = &*owned_;
}

std::string ParamFileLock::Path() const { return file_ ? file_->Path().string() : std::string(); }

std::optional<std::string> ParamFileLock::Serial2() const {
  if (!file_) return std::nullopt;
  std::string bytes;
  if (!file_->Read(bytes, nullptr)) return std::nullopt;
  return PrivateProfile::Parse(bytes).Get(kParamSection, RowOf(Param::Serial2).Key());
}

bool ParamFileLock::Keep(const std::string& serial2, std::string* error) {
  if (!file_) {
    if (error) *error = error_;
    return false;
  }
  return WritePrivateProfileValues(*file_, kParamSection, {{std::string(RowOf(Param::Serial2).Key()), serial2}}, error);
}

std::string CountOnFromFile(std::string_view fieldText, const std::optional<std::string>& fileText, bool autoIncrease) {
  const std::string counted = ApplyRunningNumber(fieldText, autoIncrease);
  if (!autoIncrease || !fileText) return counted;
  const RunningNumber field = SplitRunningNumber(fieldText);
  const RunningNumber file = SplitRunningNumber(FieldText(*fileText));
  if (field.head != file.head || file.number <= field.number) return counted;
  return ApplyRunningNumber(*fileText, true);
}

ParamWorkResult RunParamButton(hiddata_ex& link, ParamFields& fields, int id, const ParamWork& work) {
  ParamWorkResult result;
  ParamPanel panel(link, fields, work.today);
  if (!WritesSerial2(id)) {
    result.panel = panel.OnButton(id);
    return result;
  }
  const ParamRow& row = RowOf(Param::Serial2);
  const std::size_t width = TextWidth(row.kind);
  const std::string fieldText(FieldText(fields.Text(kSerial2Field)));
  const bool autoIncrease = fields.Checked(kAutoIncreaseCheck);
  // A new number that cannot fit the tester is the panel's refusal, before any authority is asked:
  // a refused unit moves no count on.
  if (autoIncrease && ApplyRunningNumber(fieldText, true).size() > width) {
    result.panel = panel.OnButton(id);
    return result;
  }

  SerialIssuer::Issued issued;
  if (work.issuer) {
    work.issuer->ForUnit(work.runId, fields.Text(RowOf(Param::Serial1).fieldId));
    issued = work.issuer->Issue(fieldText, autoIncrease);
  } else {
    issued.text = CountOnFromFile(fieldText, work.file ? work.file->Serial2() : std::nullopt, autoIncrease);
    if (issued.text.size() > width)
      issued.refusal = Arg(translate("ParamWork", "下一个序列号 %1 有 %2 字节，超过测试仪的 %3 字节，请缩短前缀"),
                           {Printable(GbkToUtf8(issued.text)), std::to_string(issued.text.size()),
                            std::to_string(width)});
  }
  if (issued.refusal.empty() && autoIncrease && work.file) {
    // Written ahead: from here on the file is never behind the tester, so a kill, a fault or a failed
    // save at any later moment may skip a number but never issues one twice.
    std::string error;
    if (!work.file->Keep(issued.text, &error)) {
      if (work.issuer) work.issuer->Written(issued, false);
      result.fileRefused = true;
      result.fileError = error;
      issued = SerialIssuer::Issued{{}, Arg(translate("ParamWork", "参数文件未能写入：%1"), {error})};
    }
  }

  DecidedSerial decided(issued, work.issuer);
  panel.SetSerialIssuer(&decided);
  result.panel = panel.OnButton(id);
  if (!issued.refusal.empty()) return result;

  result.serialSent = true;
  result.sent = issued.text;
  result.held = result.panel.serial2Unverified ? std::string() : fields.Text(kSerial2Field);
  result.verified = !result.panel.serial2Unverified && result.held == TextFromDevice(TextToDevice(issued.text, width), width);
  if (autoIncrease && work.file) {
    result.fileKept = true;
    if (result.verified && result.held != result.sent) {
      // The tester kept less than was sent: the file follows it, so the next unit counts on from
      // what this one shows.
      std::string error;
      if (!work.file->Keep(result.held, &error)) {
        result.fileKept = false;
        result.fileError = error;
      }
    }
  }
  return result;
}

}  // namespace sondrix::station
