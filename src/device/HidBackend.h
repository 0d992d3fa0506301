#pragma once
// The one seam between the device link and the world. HidapiBackend (hidraw on Linux) and the
// simulated tester implement it; main() picks one, once. No Qt here.
//
// Threading: Enumerate() and Open() may be called from several threads at once (one link thread
// per tester). Each handle belongs to the thread that uses it: one thread at a time per handle,
// while different handles, of the same backend or not, are used at the same time from different
// threads. A handle may be closed (destroyed) on its own thread while others are in use. The
// backend outlives every thread that calls it.
#include <memory>
#include <string>
#include <vector>

#include "HidReport.h"

namespace sondrix {

// What the enumeration tells about one present HID device, without opening it.
struct HidDeviceInfo {
  std::string path;                 // platform path, e.g. "/dev/hidraw3" or "sim:0"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  bool hasManufacturer = false;     // false: the device reports no manufacturer string
  std::wstring manufacturer;        // wide text as the platform delivers it
  bool hasProduct = false;
  std::wstring product;
};

enum class HidReadStatus { Ok, Timeout, Error };

// One open device. Closing is destruction.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  // Sends all 65 bytes, byte 0 the report ID. False when the report could not be sent.
  virtual bool Write(const HidReport& report) = 0;
  // Waits at most timeoutMs for one input report. On Ok, `report` holds it with byte 0 the report
  // ID (0 for unnumbered reports) and bytes 1..64 the data; otherwise `report` is unchanged.
  virtual HidReadStatus Read(HidReport& report, int timeoutMs) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The HID devices present now, in the platform's enumeration order.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Opens a path from Enumerate(). On failure returns null and puts a reason for the operator into
  // `error` (for example "permission denied on /dev/hidraw3").
  virtual std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) = 0;
};

}  // namespace sondrix
