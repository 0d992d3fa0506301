#pragma once
// Distinct units (unit codes, else serial 2 numbers) with the verdicts of their first and last run: an
// open-addressing table of 16-byte slots over one buffer of the serials' bytes, so a lookup costs
// one cache line and 10^6 units about 50 MB, where a node-based map costs several. No Qt; one
// thread per table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::stats {

class UnitTable {
 public:
  // The hash Add() wants, with the slot it starts at on its way to the cache: the caller does
  // other work in between, so the table's cache miss costs nothing.
  std::uint64_t Prefetch(std::string_view serial) const;
  // Records a run of `serial` (the first run of a serial sets both verdicts, later ones the last).
  // True when this was the serial's first run.
  bool Add(std::string_view serial, std::uint64_t hash, bool pass);
  std::int64_t Size() const { return size_; }
  std::int64_t FirstPassCount() const;
  std::int64_t LastPassCount() const;

 private:
  struct Slot {
    std::uint64_t hash = 0;  // 0: empty
    std::uint32_t offset = 0;
    std::uint32_t lengthAndFlags = 0;  // length in the low 30 bits, then first pass, last pass
  };
  void Grow();
  std::vector<Slot> slots_;
  std::string bytes_;
  std::int64_t size_ = 0;
};

}  // namespace sondrix::stats
