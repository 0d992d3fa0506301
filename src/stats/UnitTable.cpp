/*
 * Keeps one slot per distinct serial, found by linear probing from its hash, with the serial's
 * bytes appended to a shared buffer. A caller passes the value from Prefetch() on to Add(), which
 * inserts the serial or updates its last verdict; the two counts scan the slots' flag bits.
 */
#include "UnitTable.h"

#include <functional>

namespace sondrix::stats {

namespace {
constexpr std::uint32_t kLengthMask = (1u << 30) - 1;
constexpr std::uint32_t kFirstPass = 1u << 30;
constexpr std::uint32_t kLastPass = 1u << 31;
}  // namespace

std::uint64_t UnitTable::Prefetch(std::string_view serial) const {
  std::uint64_t h = std::hash<std::string_view>{}(serial);
  // Zero marks an empty slot, so a serial that hashes to it is stored under 1.
  if (h == 0) h = 1;
  if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]);
  return h;
}

bool UnitTable::Add(std::string_view serial, std::uint64_t h, bool pass) {
  // Growing first keeps the table at most half full, so the probe below is sure to meet an empty
  // slot: 64 slots take 32 serials.
  if (static_cast<std::size_t>(size_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.hash == 0) {
      slot.hash = h;
      slot.offset = static_cast<std::uint32_t>(bytes_.size());
      slot.lengthAndFlags = (static_cast<std::uint32_t>(serial.size()) & kLengthMask) | (pass ? kFirstPass | kLastPass : 0);
      bytes_.append(serial);
      ++size_;
      return true;
    }
    if (slot.hash == h && std::string_view(bytes_).substr(slot.offset, slot.lengthAndFlags & kLengthMask) == serial) {
      slot.lengthAndFlags = (slot.lengthAndFlags & ~kLastPass) | (pass ? kLastPass : 0);
      return false;
    }
  }
}

void UnitTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  // Stored serials are distinct, so no bytes are compared, and their offsets into bytes_ stay
  // valid.
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::int64_t UnitTable::FirstPassCount() const {
  std::int64_t n = 0;
  for (const Slot& s : slots_) n += (s.hash != 0 && (s.lengthAndFlags & kFirstPass)) ? 1 : 0;
  return n;
}

std::int64_t UnitTable::LastPassCount() const {
  std::int64_t n = 0;
  for (const Slot& s : slots_) n += (s.hash != 0 && (s.lengthAndFlags & kLastPass)) ? 1 : 0;
  return n;
}

}  // namespace sondrix::stats
