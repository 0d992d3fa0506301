/*
 * Lists, opens and talks to HID devices through hidapi. Constructing a backend starts the library
 * if needed; Enumerate copies hidapi's device list, and Open turns a path into a HidapiHandle that
 * owns both the device and its tester lock. All backends share one mutex, one user count and one
 * started flag. Reports are read and written without that mutex.
 */
#include "HidapiBackend.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "TesterLock.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

namespace {

// hidapi's process-wide state: the library is started for the first backend and stopped after the
// last, and every call that touches its global lists or error text is made under this mutex.
std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}
int libraryUsers = 0;        // backends alive; under LibraryMutex()
bool libraryStarted = false; // hid_init succeeded; under LibraryMutex()

class HidapiHandle : public HidHandle {
 public:
  HidapiHandle(hid_device* device, std::unique_ptr<TesterLock> lock) : device_(device), lock_(std::move(lock)) {}
  ~HidapiHandle() override {
    std::lock_guard guard(LibraryMutex());
    hid_close(device_);
  }  // the lock goes after the device is closed

  bool Write(const HidReport& report) override {
    return hid_write(device_, report.data(), report.size()) >= 0;
  }

  HidReadStatus Read(HidReport& report, int timeoutMs) override {
    std::array<std::uint8_t, kHidReportSize> raw{};
    // No library mutex here: this can block for the whole timeout and would hold up the other
    // testers. It reads into `raw` so that `report` keeps its contents on a timeout or error.
    const int n = hid_read_timeout(device_, raw.data(), raw.size(), timeoutMs);
    if (n < 0) return HidReadStatus::Error;
    if (n == 0) return HidReadStatus::Timeout;
    report = InputReportFromHidapi(raw.data(), static_cast<std::size_t>(n));
    return HidReadStatus::Ok;
  }

 private:
  hid_device* device_;
  std::unique_ptr<TesterLock> lock_;
};

std::string Narrow(const wchar_t* text) {
  std::string s;
  // The cast turns a negative wchar_t into a large value, so it too becomes "?".
  for (; text && *text; ++text) s.push_back(static_cast<std::uint32_t>(*text) < 128 ? static_cast<char>(*text) : '?');
  return s;
}

}  // namespace

HidReport InputReportFromHidapi(const std::uint8_t* data, std::size_t n) {
  HidReport report{};
  if (n >= report.size()) {
    std::memcpy(report.data(), data, report.size());
  } else {
    std::memcpy(report.data() + 1, data, n);
  }
  return report;
}

HidapiBackend::HidapiBackend() {
  std::lock_guard guard(LibraryMutex());
  // Counted even when hid_init fails, so that the destructor's decrement stays balanced. A backend
  // made while another lives takes over the first result without a new try.
  if (libraryUsers++ == 0) libraryStarted = hid_init() == 0;
  initialised_ = libraryStarted;
}

HidapiBackend::~HidapiBackend() {
  std::lock_guard guard(LibraryMutex());
  if (--libraryUsers == 0 && libraryStarted) {
    hid_exit();
    libraryStarted = false;
  }
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  if (!initialised_) return devices;
  std::lock_guard guard(LibraryMutex());
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* d = list; d; d = d->next) {
    HidDeviceInfo info;
    info.path = d->path ? d->path : "";
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    // hidraw gives an empty string for a device that has none; an empty identity matches nothing.
    info.hasManufacturer = d->manufacturer_string && *d->manufacturer_string;
    if (info.hasManufacturer) info.manufacturer = d->manufacturer_string;
    info.hasProduct = d->product_string && *d->product_string;
    if (info.hasProduct) info.product = d->product_string;
    devices.push_back(std::move(info));
  }
  hid_free_enumeration(list);
  return devices;
}

std::unique_ptr<HidHandle> HidapiBackend::Open(const std::string& path, std::string& error) {
  if (!initialised_) {
    error = translate("Device", "HID 库无法启动");
    return nullptr;
  }
  // `lock` stays a local until the handle takes it, so a failed open below releases the tester
  // again.
  auto lock = TesterLock::Acquire(path, error);
  if (!lock) return nullptr;
  std::lock_guard guard(LibraryMutex());
  hid_device* device = hid_open_path(path.c_str());
  if (!device) {
    // errno means something only once access() has failed, hence the order. A path that is gone
    // gives ENOENT and falls through to hidapi's own text.
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
      error = Arg(translate("Device", "没有访问 %1 的权限：请安装 packaging/70-sondrix.rules"), {Printable(path)});
    } else {
      // Read while the mutex is still held: a null handle asks for the process-wide error text,
      // which another thread's failed open could replace.
      const std::string why = Narrow(hid_error(nullptr));
      error = why.empty() ? Arg(translate("Device", "无法打开 %1"), {Printable(path)})
                         : Arg(translate("Device", "无法打开 %1：%2"), {Printable(path), why});
    }
    return nullptr;
  }
  return std::make_unique<HidapiHandle>(device, std::move(lock));
}

}  // namespace sondrix
