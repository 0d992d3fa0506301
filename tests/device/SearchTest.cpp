// The search for a tester: exact identity matching, enumeration order, devices passed over and why.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
#include "TesterLock.h"
#include "hiddata.h"

namespace sondrix {
namespace {

using testing::FakeDevice;
using testing::RecordingHidBackend;

// Runs searches of hiddata_ex over a recording fake backend and checks which device path each one
// settles on, or what reason it gives for finding none. The fake's device list stands for what is
// plugged in, and a test that edits it changes what the next search sees. Most records start as a
// tester that matches machine 0 and are then altered in one respect, so a result can be put down
// to that respect. The last test takes the narrowing of device strings by itself.
FakeDevice Tester(std::string path, std::wstring manufacturer, std::wstring product = L"Kalvometrics") {
  return RecordingHidBackend::Tester(std::move(path), std::move(manufacturer), std::move(product));
}

class Search : public ::testing::Test {
 protected:
  RecordingHidBackend fake;
  // Built from the backend, so it must stay declared after it: members are constructed in this
  // order and destroyed in reverse.
  hiddata_ex link{fake};
};

TEST_F(Search, NoDeviceFindsNothing) {
  std::ostringstream out;
  ProtocolTrace trace(out);
  link.SetTrace(&trace);
  EXPECT_FALSE(link.OpenMachine(0));
  EXPECT_FALSE(link.HasDevice());
  // Nothing plugged in is not a problem to report; a reason is kept only when a matching device
  // refused to open.
  EXPECT_EQ(link.SearchProblem(), "");
  EXPECT_EQ(out.str(), "open 0 none\n");
}

TEST_F(Search, MachineStringChoosesExactlyOneMachine) {
  fake.devices.push_back(Tester("/dev/hidraw3", L"VERSION2-3"));
  // Machine 0 goes by plain "VERSION2", which this string begins with, so a prefix comparison
  // would wrongly succeed at m = 0.
  for (int m = 0; m < kMachineCount; ++m) EXPECT_EQ(link.OpenMachine(m), m == 3) << "machine " << m;
  EXPECT_FALSE(link.OpenMachine(-1));
  EXPECT_FALSE(link.OpenMachine(10));
}

struct Mismatch {
  const char* label;
  FakeDevice device;
  int machine;
};

// The label, not the bytes of the device record, in test listings and failure messages.
void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.label; }

class SearchMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(SearchMismatch, IsNotFound) {
  RecordingHidBackend fake;
  fake.devices.push_back(GetParam().device);
  hiddata_ex link(fake);
  EXPECT_FALSE(link.OpenMachine(GetParam().machine));
  EXPECT_TRUE(fake.opened.empty()) << "a device that does not match is not even opened";
}

// Both ids are set, but each case changes just one: 0x16A1 with 0x05DF, then 0x16A0 with 0x05E0.
FakeDevice WithIds(std::uint16_t vendor, std::uint16_t product) {
  FakeDevice d = Tester("p", L"VERSION2");
  d.info.vendorId = vendor;
  d.info.productId = product;
  return d;
}

FakeDevice WithoutProduct() {
  FakeDevice d = Tester("p", L"VERSION2");
  d.info.hasProduct = false;
  d.info.product.clear();
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    IdentityRules, SearchMismatch,
    ::testing::Values(Mismatch{"product in another case", Tester("p", L"VERSION2", L"KalvoMetrics"), 0},
                      Mismatch{"manufacturer in another case", Tester("p", L"version2"), 0},
                      Mismatch{"longer manufacturer is no match", Tester("p", L"VERSION2-1"), 0},
                      Mismatch{"shorter manufacturer is no match", Tester("p", L"VERSION2"), 1},
                      Mismatch{"trailing space counts", Tester("p", L"VERSION2 "), 0},
                      // U+0132 has 0x32 ('2') as its low byte: only "?" may stand for it.
                      Mismatch{"character above U+00FF", Tester("p", L"VERSION\u0132"), 0},
                      Mismatch{"product prefix", Tester("p", L"VERSION2", L"Kalvometric"), 0},
                      Mismatch{"other vendor", WithIds(0x16A1, 0x05DF), 0},
                      Mismatch{"other product id", WithIds(0x16A0, 0x05E0), 0},
                      Mismatch{"no product string", WithoutProduct(), 0}),
    [](const ::testing::TestParamInfo<Mismatch>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, and must be unique, so labels
      // must still differ after this: "product prefix" becomes "product_prefix". The cast is
      // needed because isalnum is undefined for negative char values.
      for (const char* c = info.param.label; *c; ++c) name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
      return name;
    });

TEST_F(Search, DeviceWithoutManufacturerIsSkippedAndALaterMatchFound) {
  FakeDevice anonymous = Tester("/dev/hidraw1", L"");
  anonymous.info.hasManufacturer = false;
  fake.devices = {anonymous, Tester("/dev/hidraw2", L"VERSION2")};
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.DevicePath(), "/dev/hidraw2");
}

TEST_F(Search, TwoIdenticalTestersTheFirstEveryTime) {
  fake.devices = {Tester("/dev/hidraw4", L"VERSION2"), Tester("/dev/hidraw5", L"VERSION2")};
  // Repeated because from the second round on the link already holds a tester; the search must not
  // move on to hidraw5 for that.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(link.OpenMachine(0));
    EXPECT_EQ(link.DevicePath(), "/dev/hidraw4");
  }
}

TEST_F(Search, RefusedOpenIsPassedOverForTheNextMatch) {
  FakeDevice refused = Tester("/dev/hidraw3", L"VERSION2");
  refused.openError = "permission denied on /dev/hidraw3: install packaging/70-sondrix.rules";
  fake.devices = {refused, Tester("/dev/hidraw4", L"VERSION2")};
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.DevicePath(), "/dev/hidraw4");
  EXPECT_EQ(link.SearchProblem(), "");
}

// Unlike other refusals, a tester in use ends the search: going on would silently drive a
// different unit of the same machine.
TEST_F(Search, TesterHeldElsewhereIsInUseAndTheNextMatchIsNotTaken) {
  FakeDevice held = Tester("/dev/hidraw3", L"VERSION2");
  held.openError = TesterInUseMessage("/dev/hidraw3");
  fake.devices = {held, Tester("/dev/hidraw4", L"VERSION2")};
  EXPECT_FALSE(link.OpenMachine(0));
  EXPECT_EQ(link.SearchProblem(), "/dev/hidraw3 is in use by another Sondrix program");
  EXPECT_TRUE(fake.opened.empty()) << "the second unit of machine 0 was opened";
}

TEST_F(Search, RefusedOpenAloneKeepsItsReason) {
  FakeDevice refused = Tester("/dev/hidraw3", L"VERSION2");
  refused.openError = "/dev/hidraw3 is in use by another Sondrix program";
  fake.devices = {refused};
  EXPECT_FALSE(link.OpenMachine(0));
  EXPECT_EQ(link.SearchProblem(), "/dev/hidraw3 is in use by another Sondrix program");
  // The same link must recover once the device opens, without being rebuilt.
  fake.devices[0].openError.clear();
  EXPECT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.SearchProblem(), "") << "the reason goes once the tester is found";
}

TEST_F(Search, FindDeviceLeavesDeviceHandleAlone) {
  fake.devices = {Tester("/dev/hidraw4", L"VERSION2"), Tester("/dev/hidraw5", L"VERSION2-1")};
  ASSERT_TRUE(link.OpenMachine(0));
  // The result is a separate handle, held here while the link keeps its own on hidraw4.
  auto other = link.FindDevice(TesterVendorId, TesterProductId, "VERSION2-1", "Kalvometrics");
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(link.DevicePath(), "/dev/hidraw4");
  EXPECT_TRUE(link.HasDevice());
}

TEST_F(Search, ThousandsOfSearchesHoldOneHandleAtMost) {
  fake.devices = {Tester("/dev/hidraw4", L"VERSION2")};
  for (int i = 0; i < 5000; ++i) {
    // In every hundred rounds, 50 to 59 find nothing and 60 plugs the tester in again, so lost and
    // regained devices are covered too.
    if (i % 100 == 50) fake.devices.clear();  // unplugged now and then
    if (i % 100 == 60) fake.devices = {Tester("/dev/hidraw4", L"VERSION2")};
    link.OpenMachine(0);
    ASSERT_LE(fake.openHandles, 1);
  }
  // The peak also catches an overlap inside one call, where a new handle is opened before the old
  // one is closed; the check after each call would miss that.
  EXPECT_EQ(fake.maxOpenHandles, 1);
}

TEST(NarrowDeviceString, LatinOneBytesQuestionMarksAndTheEnd) {
  EXPECT_EQ(hiddata::NarrowDeviceString(L"VERSION2"), "VERSION2");
  // U+00E9 fits in one byte and stays 0xE9; U+0100 does not and becomes "?".
  EXPECT_EQ(hiddata::NarrowDeviceString(L"\u00e9\u0100x"), "\xe9?x");
  // The explicit length 5 carries the NUL into the view; the text ends there, so "cd" is dropped.
  EXPECT_EQ(hiddata::NarrowDeviceString(std::wstring_view(L"ab\0cd", 5)), "ab");
  // Longer strings are cut: of 300 characters, 256 remain.
  EXPECT_EQ(hiddata::NarrowDeviceString(std::wstring(300, L'a')), std::string(256, 'a'));
}

}  // namespace
}  // namespace sondrix
