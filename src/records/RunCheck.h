#pragma once
// Whether a run is one the programs could have recorded. A run read back from a fallback file is
// checked before it is taken into the record: those files are plain text that anyone who may write
// beside the record (or in the operator's state folder) can edit, and a run taken in is chained as
// genuine from then on.
//
// What is checked:
//   - ranges: the machine number (0..9), the times (started after 2000, ended at or after started,
//     neither more than a day ahead of now), the firmware version and every reading (16 bits, as the
//     tester gives them), the lengths of the texts, serial numbers within the tester's 16 bytes;
//   - each channel's result against its reading, limits and mask, as the run tracker judges it
//     (RunTracker.h, JudgeChannel);
//   - the verdict against the channels: NONE has no reading at all; PASS and FAIL have a reading on
//     every channel (the tracker records the whole settled window); PASS has at least one channel
//     in use and none of them above or below its limits. A FAIL is not recomputed: a settled FAIL
//     window's medians may all lie inside the limits when its readings failed on different channels.
//   - the events: a known kind, a time in range, a detail of sensible length.
// Plain C++, no Qt; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Run.h"

namespace sondrix::records {

// The bounds a run's values keep.
inline constexpr int kMachineNumbers = 10;                   // machine numbers 0..9 (hiddata.h)
inline constexpr std::int64_t kTesterValueMax = 65535;       // readings and the firmware version: 16 bits
inline constexpr std::size_t kSerialBytes = 16;              // a serial number's room in the tester
inline constexpr std::size_t kMaxRunIdBytes = 64;
inline constexpr std::size_t kMaxNameBytes = 1024;           // station, operator
inline constexpr std::size_t kMaxPathBytes = 4096;           // the tester's device path
inline constexpr std::size_t kMaxUnitCodeBytes = 4096;       // a scanned code (a QR code's most)
inline constexpr std::size_t kMaxEventDetailBytes = 65536;
inline constexpr std::size_t kMaxEvents = 100000;
inline constexpr std::int64_t kEarliestRunMs = 946'684'800'000;  // 2000-01-01T00:00:00Z
inline constexpr std::int64_t kClockSlackMs = 24LL * 3600 * 1000;  // a station's clock may run a day ahead

// Why `run` is not one the programs could have recorded, in one line (the language chosen, Tr.h);
// "" when it could be. `nowMs`: UTC milliseconds, the bound for times in the future.
std::string WhyNotRecordable(const Run& run, std::int64_t nowMs);

// The bytes a UTF-8 serial number takes in the tester's code page 936: one for ASCII, the euro sign
// and a replacement character (a byte that was not GBK), two for any other character.
std::size_t TesterBytesOf(const std::string& utf8);

}  // namespace sondrix::records
