// The channels of a run as bytes: runs.channels (32 × 20 bytes, laid out in RecordStore.h) and the
// two cuts of it that the statistics tables keep (a limit set, a run's readings). Plain functions
// on bytes, any thread; statistics unpack the 32 channels of every run they read, so these stay
// cheap.
#include <bit>
#include <cstring>

#include "RecordStoreInternal.h"

namespace sondrix::records {

namespace {

// Going through the unsigned type keeps the shifts well defined for negative values: -2 is stored
// as FE FF FF FF on a host of either byte order.
void PutLe32(std::string& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// No bounds check here: the unpackers compare the sizes of their inputs before the first call.
std::int32_t GetLe32(std::string_view in, std::size_t at) {
  std::uint32_t u = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, in.data() + at, 4);  // one load: statistics unpack 32 channels of every run
  } else {
    for (std::size_t i = 0; i < 4; ++i) u |= std::uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(u);
}

}  // namespace

std::string PackChannels(const std::array<ChannelRecord, kRunChannels>& channels) {
  // Zero filled, so bytes 2 and 3 of each channel, which nothing below writes, are the same in
  // every blob.
  std::string out(kRunChannels * kChannelBytes, '\0');
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const ChannelRecord& c = channels[k];
    const std::size_t at = k * kChannelBytes;
    // Bit 0 is masked, bit 1 says a reading exists; a masked channel with a reading gives 3.
    out[at] = static_cast<char>((c.masked ? 1 : 0) | (c.reading ? 2 : 0));
    out[at + 1] = static_cast<char>(static_cast<int>(c.result));
    PutLe32(out, at + 4, c.low);
    PutLe32(out, at + 8, c.high);
    PutLe32(out, at + 12, c.ref);
    // A missing reading is stored as 0, the same as a real 0; only flag bit 1 tells them apart.
    PutLe32(out, at + 16, c.reading.value_or(0));
  }
  return out;
}

bool UnpackChannels(std::string_view bytes, std::array<ChannelRecord, kRunChannels>& channels) {
  if (bytes.size() != kRunChannels * kChannelBytes) return false;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    ChannelRecord& c = channels[k];
    const std::size_t at = k * kChannelBytes;
    const auto flags = static_cast<unsigned char>(bytes[at]);
    const auto result = static_cast<unsigned char>(bytes[at + 1]);
    // Checked before the cast to the enum. A bad byte in channel 5 returns with channels 0 to 4
    // already overwritten, so the array is usable only after true.
    if (result > 3) return false;
    // The number is not in the bytes; it comes from the position, so the order of the packed array
    // matters.
    c.ch = static_cast<int>(k);
    c.masked = (flags & 1) != 0;
    c.result = static_cast<ChannelResult>(result);
    c.low = GetLe32(bytes, at + 4);
    c.high = GetLe32(bytes, at + 8);
    c.ref = GetLe32(bytes, at + 12);
    if (flags & 2)
      c.reading = GetLe32(bytes, at + 16);
    else
      c.reading.reset();
  }
  return true;
}

// Joins the two cuts made by CutJudged back into full channels. Both are indexed by channel
// position, so the limits must be the set that the readings were judged against.
bool UnpackJudged(std::string_view readings, std::string_view limits, std::array<ChannelRecord, kRunChannels>& channels) {
  if (readings.size() != kRunChannels * kJudgedBytes || limits.size() != kRunChannels * kLimitBytes) return false;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    ChannelRecord& c = channels[k];
    const std::size_t at = k * kJudgedBytes;
    const auto flags = static_cast<unsigned char>(readings[at]);
    const auto result = static_cast<unsigned char>(readings[at + 1]);
    if (result > 3) return false;
    c.ch = static_cast<int>(k);
    c.masked = (flags & 1) != 0;
    c.result = static_cast<ChannelResult>(result);
    c.low = GetLe32(limits, k * kLimitBytes);
    c.high = GetLe32(limits, k * kLimitBytes + 4);
    c.ref = GetLe32(limits, k * kLimitBytes + 8);
    if (flags & 2)
      c.reading = GetLe32(readings, at + 2);
    else
      c.reading.reset();
  }
  return true;
}

// Appends without clearing, so both strings must come in empty or UnpackJudged refuses their size.
// `packed` must be a whole blob from PackChannels, as its length is not checked.
void CutJudged(std::string_view packed, std::string& limits, std::string& readings) {
  limits.reserve(kRunChannels * kLimitBytes);
  readings.reserve(kRunChannels * kJudgedBytes);
  for (std::size_t k = 0; k < kRunChannels; ++k) {
    const std::string_view channel = packed.substr(k * kChannelBytes, kChannelBytes);
    // For channel 1, which starts at byte 20, the limits come from byte 24 on, the flags and
    // result from 20 and 21, and the reading from 36 to 39.
    limits.append(channel.substr(4, kLimitBytes));
    readings.append(channel.substr(0, 2));
    readings.append(channel.substr(16, 4));
  }
}

}  // namespace sondrix::records
