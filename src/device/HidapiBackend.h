#pragma once
// HidBackend on hidapi (hidraw on Linux). Enumeration takes the strings that the platform already
// knows (no device is opened to search); Open takes the per-tester lock first, so a tester held by
// another Sondrix process is refused with a reason. Owned by main(); one thread.
#include "HidBackend.h"

namespace sondrix {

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
