#pragma once
// A HidBackend for tests: a scripted enumeration, every report written recorded, answers produced
// by a responder the test supplies, and a count of open handles. Reads never sleep: a read that finds
// no input report times out at once. Header-only; one thread.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HidBackend.h"

namespace sondrix::testing {

struct FakeDevice {
  HidDeviceInfo info;
  std::string openError;  // non-empty: Open() is refused with this reason
};

class RecordingHidBackend : public HidBackend {
 public:
  // A device with the tester's IDs and the given strings.
  static FakeDevice Tester(std::string path, std::wstring manufacturer, std::wstring product = L"Kalvometrics") {
    FakeDevice d;
    d.info.path = std::move(path);
    d.info.vendorId = 0x16A0;
    d.info.productId = 0x05DF;
    d.info.hasManufacturer = true;
    d.info.manufacturer = std::move(manufacturer);
    d.info.hasProduct = true;
    d.info.product = std::move(product);
    return d;
  }

  std::vector<FakeDevice> devices;
  // Called after every report written; what it returns is queued as an input report.
  std::function<std::optional<HidReport>(const HidReport& written)> respond;
  std::deque<HidReport> input;          // input reports waiting to be read
  std::vector<HidReport> writes;        // every report written through any handle
  int reads = 0;                        // reads that waited (time-out above zero)
  int drainReads = 0;                   // reads with a zero time-out
  int lastTimeoutMs = -1;               // time-out of the last read that waited
  std::vector<int> waits;               // time-out of every read that waited, in order
  // Called when a read that waited found nothing, before it returns (a late answer can be queued).
  std::function<void()> onReadTimeout;
  bool failWrites = false;
  bool failReads = false;               // reads return Error
  int openHandles = 0;
  int maxOpenHandles = 0;
  std::vector<std::string> opened;      // paths opened, in order

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> out;
    for (const FakeDevice& d : devices) out.push_back(d.info);
    return out;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) override {
    for (const FakeDevice& d : devices) {
      if (d.info.path != path) continue;
      if (!d.openError.empty()) {
        error = d.openError;
        return nullptr;
      }
      opened.push_back(path);
      return std::make_unique<Handle>(*this);
    }
    error = "no device " + path;
    return nullptr;
  }

 private:
  class Handle : public HidHandle {
   public:
    explicit Handle(RecordingHidBackend& b) : b_(b) {
      ++b_.openHandles;
      if (b_.openHandles > b_.maxOpenHandles) b_.maxOpenHandles = b_.openHandles;
    }
    ~Handle() override { --b_.openHandles; }
    bool Write(const HidReport& report) override {
      if (b_.failWrites) return false;
      b_.writes.push_back(report);
      if (b_.respond)
        if (auto answer = b_.respond(report)) b_.input.push_back(*answer);
      return true;
    }
    HidReadStatus Read(HidReport& report, int timeoutMs) override {
      (timeoutMs > 0 ? b_.reads : b_.drainReads)++;
      if (timeoutMs > 0) {
        b_.lastTimeoutMs = timeoutMs;
        b_.waits.push_back(timeoutMs);
      }
      if (b_.failReads) return HidReadStatus::Error;
      if (b_.input.empty()) {
        if (timeoutMs > 0 && b_.onReadTimeout) b_.onReadTimeout();
        return HidReadStatus::Timeout;
      }
      report = b_.input.front();
      b_.input.pop_front();
      return HidReadStatus::Ok;
    }

   private:
    RecordingHidBackend& b_;
  };
};

}  // namespace sondrix::testing
