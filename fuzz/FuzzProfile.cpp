// Any bytes as an INI file: parse, look names up, update one key, and check that the update is seen
// by the reader exactly as the line it wrote reads on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "PrivateProfile.h"

using namespace sondrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PrivateProfile profile = PrivateProfile::Parse(bytes);
  for (const char* section : {"GLOBAL", "PARAMETER", "offset", "PAGE00_MASK"}) {
    for (const char* key : {"COL", "GET_SERIAL_1", "offsetfunction2", "CH00"}) {
      if (profile.GetView(section, key).size() > kProfileValueMax) __builtin_trap();
    }
  }

  // The value to write: the last bytes of the input, up to a 0 byte.
  const auto cut = bytes.rfind('\0');
  const std::string value(cut == std::string_view::npos ? bytes.substr(bytes.size() / 2) : bytes.substr(cut + 1));
  const std::string updated = UpdatePrivateProfileText(bytes, "PARAMETER", {{"GET_SERIAL_1", value}});

  std::string line = value;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string expected = PrivateProfile::Parse("[PARAMETER]\r\nGET_SERIAL_1=" + line + "\r\n").Get("PARAMETER", "GET_SERIAL_1");
  const PrivateProfile after = PrivateProfile::Parse(updated);
  if (after.Get("parameter", "get_serial_1") != expected) __builtin_trap();
  // Other sections read as before.
  if (after.Get("GLOBAL", "COL") != profile.Get("GLOBAL", "COL")) __builtin_trap();
  return 0;
}
