#pragma once
// A small tester behind the HidBackend seam, for the panel tests: it answers every parameter GET with
// the second report of the last matching SET (the GET reads its field where the SET put it), records
// every request it receives, and can stay silent to chosen commands. Test thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HidBackend.h"
#include "hiddata.h"

namespace sondrix::testing {

class FakeTester : public HidBackend {
 public:
  // Codes of the requests received, in order (GETs and SETs).
  std::vector<std::uint8_t> requests;
  // Every report written, in order.
  std::vector<HidReport> written;
  // Requests of these codes get no answer (a SET's acknowledgement or a GET's response).
  std::set<std::uint8_t> mute;
  bool muteAll = false;

  // The report a GET of `getCode` answers with (zero until a SET or the test puts something there).
  HidReport& Answer(std::uint8_t getCode) { return answers_[getCode]; }
  // The second report of the last SET with this code.
  const HidReport& LastSecondReport(std::uint8_t setCode) const { return secondReports_.at(setCode); }
  bool HasSecondReport(std::uint8_t setCode) const { return secondReports_.count(setCode) != 0; }

  std::vector<HidDeviceInfo> Enumerate() override {
    HidDeviceInfo info;
    info.path = "fake:0";
    info.vendorId = TesterVendorId;
    info.productId = TesterProductId;
    info.hasManufacturer = true;
    info.manufacturer = Wide(MachineStringTable[0]);
    info.hasProduct = true;
    info.product = Wide(TesterProductString);
    return {info};
  }

  std::unique_ptr<HidHandle> Open(const std::string&, std::string&) override {
    return std::make_unique<Handle>(*this);
  }

 private:
  class Handle : public HidHandle {
   public:
    explicit Handle(FakeTester& tester) : tester_(tester) {}
    bool Write(const HidReport& report) override {
      tester_.Receive(report);
      return true;
    }
    HidReadStatus Read(HidReport& report, int) override {
      if (tester_.pending_.empty()) return HidReadStatus::Timeout;
      report = tester_.pending_.front();
      tester_.pending_.erase(tester_.pending_.begin());
      return HidReadStatus::Ok;
    }

   private:
    FakeTester& tester_;
  };

  static std::wstring Wide(std::string_view s) { return std::wstring(s.begin(), s.end()); }

  // SET code → the GET code that reads the same field.
  static std::uint8_t GetCodeOf(std::uint8_t setCode) {
    static const std::map<std::uint8_t, std::uint8_t> pairs = {
        {0x41, 0x40}, {0x51, 0x50}, {0x61, 0x60}, {0x71, 0x70}, {0x81, 0x80}, {0x91, 0x90},
        {0xA1, 0xA0}, {0xD1, 0xD0}, {0xD3, 0xD4}, {0xD5, 0xD6}, {0xD7, 0xD8}, {0xD9, 0xDA},
        {0xDB, 0xDC}, {0xE1, 0xE0}, {0xF2, 0xF1}, {0xD2, 0x00}};
    const auto it = pairs.find(setCode);
    return it == pairs.end() ? 0 : it->second;
  }

  void Reply(std::uint8_t code, const HidReport& report) {
    if (muteAll || mute.count(code)) return;
    pending_.push_back(report);
  }

  void Receive(const HidReport& report) {
    written.push_back(report);
    if (awaitingSecond_) {
      const std::uint8_t code = *awaitingSecond_;
      awaitingSecond_.reset();
      secondReports_[code] = report;
      if (const std::uint8_t get = GetCodeOf(code)) answers_[get] = report;
      if (code != 0xE1) Reply(code, HidReport{});  // the user ID's SET is not answered
      return;
    }
    const std::uint8_t code = report[3];
    requests.push_back(code);
    if (GetCodeOf(code) != 0 || code == 0xD2) {
      awaitingSecond_ = code;
    } else {
      Reply(code, answers_[code]);
    }
  }

  std::map<std::uint8_t, HidReport> answers_;
  std::map<std::uint8_t, HidReport> secondReports_;
  std::optional<std::uint8_t> awaitingSecond_;
  std::vector<HidReport> pending_;
};

}  // namespace sondrix::testing
