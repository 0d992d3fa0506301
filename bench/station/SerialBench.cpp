// What taking a serial number 2 from the record file costs the thread that asks (the link thread in
// the window): one write transaction per number, on a file that already holds many issues. Printed
// figures (the machine is shared: run it a few times).
//
//   serial_bench [--issues N] [--before M]
//
//   N numbers (default 2000) taken one after the other through one connection, after M issues
//   (default 20000) already in the file across 100 heads; then N more taken by two connections in
//   turn, as the window and sondrix-cli share one file.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "SerialLedger.h"
#include "TempDir.h"

using namespace sondrix;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int issues = 2000;
  int before = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--issues") == 0) issues = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--before") == 0) before = std::atoi(argv[i + 1]);
  }
  test::TempDir dir;
  const std::string path = dir.PathText("records.sqlite");
  records::SerialLedger a;
  records::SerialLedger b;
  std::string error;
  if (!a.Open(path, error) || !b.Open(path, error)) {
    std::fprintf(stderr, "serial_bench: %s\n", error.c_str());
    return 1;
  }
  const records::LedgerUnit unit{"bench", "run", "SN1"};
  for (int i = 0; i < before; ++i) a.Allocate("H" + std::to_string(i % 100) + "-20261215", 0, unit, i, 16);

  auto start = Clock::now();
  for (int i = 0; i < issues; ++i)
    if (a.Allocate("AB-20261215", 0, unit, i, 16).outcome != records::SerialLedger::Outcome::Issued) return 1;
  const double one = Ms(Clock::now() - start) / issues;

  start = Clock::now();
  for (int i = 0; i < issues; ++i)
    if ((i % 2 ? b : a).Allocate("CD-20261215", 0, unit, i, 16).outcome != records::SerialLedger::Outcome::Issued)
      return 1;
  const double two = Ms(Clock::now() - start) / issues;

  std::printf("issues before: %d\n", before);
  std::printf("one connection:  %.3f ms per number (%d numbers)\n", one, issues);
  std::printf("two connections: %.3f ms per number (%d numbers, taken in turn)\n", two, issues);
  return 0;
}
