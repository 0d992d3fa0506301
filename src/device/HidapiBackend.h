#pragma once
// HidBackend on hidapi (hidraw on Linux). Enumeration takes the strings that the platform already
// knows (no device is opened to search); Open takes the per-tester lock first, so a tester held by
// another Sondrix process is refused with a reason. Owned by main().
// Threading: as HidBackend.h says. hidapi's library state (hid_init/hid_exit, the enumeration, the
// error text of a failed open) is process-wide and not thread-safe, so Enumerate, Open and closing a
// handle take one process-wide mutex; hid_init runs once for the first backend and hid_exit after
// the last one goes. Reads and writes of different handles run in parallel (hidraw: one descriptor
// each).
#include <cstddef>
#include <cstdint>

#include "HidBackend.h"

namespace sondrix {

// One input report as hidapi delivers it (`n` bytes) in our 65-byte form. Without numbered reports
// hidraw delivers the 64 data bytes without the report ID: they go to bytes 1..64 and byte 0 stays 0.
// Only a numbered report fills all 65 bytes, ID first. A shorter report leaves the rest zero.
HidReport InputReportFromHidapi(const std::uint8_t* data, std::size_t n);

class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) override;

 private:
  bool initialised_ = false;
};

}  // namespace sondrix
