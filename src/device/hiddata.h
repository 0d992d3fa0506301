#pragma once
// The device link: finds the tester among the HID devices and exchanges 65-byte reports with it
// (hiddata), and carries the tester's command set and the per-machine search (hiddata_ex).
//
// Ownership: the link owns DeviceHandle and closes it before each new search and when destroyed;
// it never holds two. The backend and the trace are borrowed and must outlive the link.
// Threading: one thread at a time. In the desktop program that is the link thread, which owns the
// link; the window's thread never calls it. Every exchange waits for its own answer up to the
// time-out, whatever happened to the exchange before.
//
// Staying in step: the tester's answers do not say which command they answer, so the link makes sure
// the report it reads can only be the answer to the request it sent.
//  - Before every request, each input report already waiting is taken without waiting and dropped
//    (trace line "stale"): a doubled answer, an answer to a command that expects none.
//  - After a read that timed out, the link is out of step: before the command returns (so before
//    anything else is sent) it waits for the late answer, at most kResyncBoundMs (the time-out once
//    more). A report that comes meanwhile is the late answer: dropped ("stale"), its delay kept
//    (LateAnswerMs()), and then the link waits until the line has been quiet for the settle time, so
//    a second copy of it is dropped too. That try of the command has failed.
//
// Recovering: a late answer says the tester is there but slow, so the command is tried again once the
// link is back in step; silence (no answer, and none during the out-of-step wait) says it is not, and
// nothing more is sent for it.
//  - A GET is asked again, up to kMaxTries tries, a new try starting only while the command has run
//    less than kRetryBudgetTimeouts time-outs. The first answer read in step is taken; a late one
//    never is, for this request or another.
//  - A SET is never repeated blindly: after its answer was late, its field is read back in step (its
//    GET). Holding what was sent, the SET succeeded; holding something else, it is sent once more,
//    with the same bytes, and read back again. A SET whose field has no GET cannot be confirmed: it
//    fails and says so (LastUnconfirmed()). Serial number 2 is therefore only ever sent again with
//    the number first sent.
//  - Each of these extra exchanges is a "retry" line of the trace and counts in Retries().
//
// A doubled answer whose copy comes only after the next request's cleaning would be read as that
// request's answer. Such a copy is byte for byte the answer read before it, so an answer equal to the
// previous one is taken only once the line stays quiet for the settle time; a report that follows
// within it shows the first to have been the copy (dropped, "stale"), and the follower is the answer.
// Answers that are really equal (a field read twice) cost that settle time.
//  - Inside an ActionScope (one user action or one timer tick), once a command met a silent tester
//    the action's remaining commands fail at once, unsent ("skipped"): a mute tester ends an action
//    within two time-outs instead of two per command.
// The bound and the settle time were chosen with bench/device/link_fault_bench (the simulated tester,
// 1 ms per report on the wire, time-out scaled to 20 ms, 400 ticks and 40 user actions per fault):
//  - Bound. With answers always 1.5 time-outs late, a bound of a quarter time-out let late answers
//    through as the next command's: 101 foreign page-0 values, 30 foreign fields, 59 foreign
//    readings recorded and 8 false "完成"; with jitter of 0..1.5 time-outs 34, 12, 24 and 0. Half a
//    time-out (just the lateness seen) and one time-out let none through. The bound is one
//    time-out: twice the lateness of the slowest answers seen, and a mute tester's failed command
//    costs two time-outs, no more.
//  - Settle time. The simulated tester's doubled answers follow each other within the wire time of
//    one report, so a settle time of 0 and of 5 ms both let nothing through; the cleaning before the
//    next request takes a copy that is already there. A real device sends a copy at a later
//    interrupt transfer, 1 to 32 ms apart for a full-speed HID device; kSettleMs waits 50 ms, so that
//    copy too is dropped here rather than left to arrive during the next exchange, at a cost small
//    beside the time-out.
//
// Errors: nothing here throws. Each exchange says whether it worked; a GET yields its value or
// nothing, and no caller ever decodes bytes that did not arrive for its own command.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DeviceCommands.h"
#include "HidBackend.h"
#include "HidReport.h"

namespace sondrix {

class ProtocolTrace;

inline constexpr std::uint16_t TesterVendorId = 0x16A0;
inline constexpr std::uint16_t TesterProductId = 0x05DF;
inline constexpr std::string_view TesterProductString = "Kalvometrics";
inline constexpr int kMachineCount = 10;
// Manufacturer string that identifies the tester of each machine number 0..9.
extern const std::array<std::string_view, kMachineCount> MachineStringTable;

inline constexpr int kChannels = 32;
using ChannelValues = std::array<std::uint16_t, kChannels>;  // readings, references, thresholds
using ChannelMask = std::array<std::uint8_t, kChannels>;     // 0 = channel in use
using LcdLine = std::array<std::uint8_t, 16>;
using LedStatus = std::array<std::uint8_t, 3>;

// How long an answer is awaited unless the program is told otherwise, and the range `--timeout`
// accepts; milliseconds.
inline constexpr int kDefaultTimeoutMs = 1000;
inline constexpr int kMinTimeoutMs = 50;
inline constexpr int kMaxTimeoutMs = 10000;
// Out of step (see above): how long the line must stay quiet after a late answer before the next
// request goes out, and how long the late answer is awaited after the time-out (0: the time-out
// itself); milliseconds.
inline constexpr int kSettleMs = 50;
inline constexpr int kResyncBoundMs = 0;
// Recovering after a late answer (see above): tries of one GET, and how many time-outs a command
// may have run for a new try to start. Measured with bench/device/link_fault_bench (time-out 20 ms,
// settle 5 ms): with every 3rd answer late every action succeeds (the second try does); with answers
// jittered 0..1.5 time-outs, where each try misses with a chance of about one in three, 71 % of
// actions succeed (an action of 14 reads needs all of them), and 96 % with 5 tries in 8 time-outs,
// at the price of an always-late tester holding an All Set for 3.2 s instead of 1.6 s.
inline constexpr int kMaxTries = 3;
inline constexpr int kRetryBudgetTimeouts = 3;

class hiddata {
 public:
  explicit hiddata(HidBackend& backend);
  virtual ~hiddata();
  hiddata(const hiddata&) = delete;
  hiddata& operator=(const hiddata&) = delete;

  // Every event of the link goes to the trace when one is set (borrowed, may be null).
  void SetTrace(ProtocolTrace* trace) { trace_ = trace; }
  // How long a read waits for its report, in milliseconds (kDefaultTimeoutMs unless set).
  void SetTimeout(int ms) { timeoutMs_ = ms; }
  int Timeout() const { return timeoutMs_; }
  // The out-of-step wait's settle time and bound in milliseconds (kSettleMs; a bound of 0 is the
  // time-out). For measurements; the program keeps the defaults.
  void SetResync(int settleMs, int boundMs) {
    settleMs_ = settleMs;
    resyncBoundMs_ = boundMs;
  }
  int SettleMs() const { return settleMs_; }
  // Tries of a GET and the retry budget in time-outs (kMaxTries, kRetryBudgetTimeouts). For
  // measurements; the program keeps the defaults.
  void SetRetryLimits(int maxTries, int budgetTimeouts) {
    maxTries_ = maxTries;
    retryBudgetTimeouts_ = budgetTimeouts;
  }
  int ResyncBoundMs() const { return resyncBoundMs_ > 0 ? resyncBoundMs_ : timeoutMs_; }
  // A flag owned by the caller (may be null): once it is true, no further command starts and no
  // search is made. A command already started is finished, so a SET's data report always follows
  // its request. Read from the link's thread, set from any.
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  bool Cancelled() const { return cancel_ && cancel_->load(); }
  // Called at the start of every command with its table row (progress of a long action); may be
  // empty. Runs on the link's thread.
  using ExchangeObserver = std::function<void(const CommandSpec&)>;
  void SetExchangeObserver(ExchangeObserver observer) { observer_ = std::move(observer); }

  // The first present device, in enumeration order, whose four identity items equal the arguments
  // (exact, case-sensitive); left open. Null when none matches. Does not touch DeviceHandle.
  // A match that cannot be opened is passed over; its reason is kept (SearchProblem()). A match
  // held by another Sondrix program ends the search: it is the tester, only busy.
  std::unique_ptr<HidHandle> FindDevice(std::uint16_t vendorId, std::uint16_t productId,
                                        std::string_view manufacturer, std::string_view product);

  // One output report to DeviceHandle. False when there is no usable device or the write failed.
  bool WriteReport(const HidReport& report);
  // One input report into ReceiveBuffer, waiting at most Timeout(). On failure ReceiveBuffer keeps
  // its previous bytes.
  bool ReadReport();
  const HidReport& ReceiveBuffer() const { return ReceiveBuffer_; }

  // Device strings to 8-bit text: each unit below 256 becomes that byte, every other unit "?";
  // stops at the first zero unit or after 256 units.
  static std::string NarrowDeviceString(std::wstring_view units);

  bool HasDevice() const { return DeviceHandle != nullptr; }
  // False when there is no device or the last exchange with it got no answer (a read that timed out
  // or failed, a write that failed); true again after the next answer or a new search. It only
  // reports: the next command is sent and awaited all the same.
  bool Responsive() const { return DeviceHandle != nullptr && responsive_; }
  // When the last command's answer came, but only after its read had timed out: how long after the
  // request it came, in milliseconds (it was dropped, the command failed). 0 otherwise; cleared at
  // the start of every command and by a search.
  int LateAnswerMs() const { return lateAnswerMs_; }
  // Reports dropped unread since the link was made (each also a "stale" line of the trace).
  long long StaleReports() const { return staleReports_; }
  // Extra exchanges since the link was made because an answer came late: GETs asked again, SETs
  // read back or sent once more (each also a "retry" line of the trace). Never reset, so a caller
  // takes the difference over what it watches (a run, a session).
  long long Retries() const { return retries_; }
  // The last command got no answer and none came late (or it was skipped after such a command):
  // the tester is mute, not slow. Cleared at the start of every command.
  bool LastSilent() const { return lastSilent_; }
  // The last command was a SET whose answer came late and whose field cannot be read back: whether
  // the tester took it is unknown. It counts as failed. Cleared at the start of every command.
  bool LastUnconfirmed() const { return lastUnconfirmed_; }

  // The commands made while one of these lives are one action (a user action, a timer tick): after a
  // command met a silent tester, the others fail at once without being sent. Scopes nest; the
  // outermost one begins the action. On the link's thread only; must not outlive the link.
  class ActionScope {
   public:
    explicit ActionScope(hiddata& link) : link_(link) {
      if (link_.actionDepth_++ == 0) link_.actionSilent_ = false;
    }
    ~ActionScope() { --link_.actionDepth_; }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

   private:
    hiddata& link_;
  };
  // Path of the open tester ("" when none).
  const std::string& DevicePath() const { return devicePath_; }
  // Why the last search found no usable tester although one was present (cannot be opened, held by
  // another Sondrix); "" when it found one or none was present.
  const std::string& SearchProblem() const { return searchProblem_; }

 protected:
  struct Match {
    std::unique_ptr<HidHandle> handle;
    std::string path;
  };
  // FindDevice with the path of the match; sets SearchProblem().
  Match Search(std::uint16_t vendorId, std::uint16_t productId, std::string_view manufacturer,
               std::string_view product);
  // Replaces DeviceHandle (closing the old one first) and resets the unresponsive state.
  void Adopt(std::unique_ptr<HidHandle> handle, std::string path);
  void CloseDevice();
  // Start of every command: discards input reports already queued (a late answer) so they are
  // never taken for this command's answer.
  void BeginExchange();
  // After a read that timed out: the out-of-step wait (see the top of this file).
  void Resync();
  void DropStale(const HidReport& report);
  // The answer just read equals the one before it: it may be that one's late copy (see above).
  void SettleRepeatedAnswer();

  // How one try of a command ended.
  enum class Exchanged {
    Answered,  // its answer was read in step (or it expects none)
    Late,      // the read timed out and an answer came during the out-of-step wait
    Silent,    // the read timed out and nothing came
    Broken,    // no device, a write or read failed, or the link was cancelled
  };
  // One try: cleaning, the request and a SET's data report, the read and, after a time-out, the
  // out-of-step wait.
  Exchanged Exchange(const CommandSpec& command, const HidReport* second);
  void NoteRetry(std::string_view command, std::string_view what);

  HidBackend& backend_;
  ProtocolTrace* trace_ = nullptr;
  std::unique_ptr<HidHandle> DeviceHandle;
  HidReport ReceiveBuffer_{};
  bool responsive_ = false;
  std::string devicePath_;
  std::string searchProblem_;
  int timeoutMs_ = kDefaultTimeoutMs;
  int settleMs_ = kSettleMs;
  int resyncBoundMs_ = kResyncBoundMs;
  int maxTries_ = kMaxTries;
  int retryBudgetTimeouts_ = kRetryBudgetTimeouts;
  bool lastReadTimedOut_ = false;
  std::chrono::steady_clock::time_point requestAt_{};  // the last report of the command went out
  int lateAnswerMs_ = 0;
  long long staleReports_ = 0;
  long long retries_ = 0;
  std::optional<HidReport> lastAnswer_;  // the last answer taken in step (kept across searches)
  bool lastSilent_ = false;
  bool lastUnconfirmed_ = false;
  int actionDepth_ = 0;
  bool actionSilent_ = false;  // a command of the current action met a silent tester
  const std::atomic<bool>* cancel_ = nullptr;
  ExchangeObserver observer_;
};

// The tester's command set. Every command is one operation named as the command; all of them are
// built from one table of codes, places, widths and encodings (DeviceCommands.h).
// GETs yield their value or nothing (no device, no answer). SETs return true when every report was
// sent and, for those that read, an answer arrived (the answer itself is not looked at).
// Numbers given to a SET are reduced to their low 16 or 8 bits; texts are bytes (code page 936) cut
// to the field's width and zero-padded.
class hiddata_ex : public hiddata {
 public:
  using hiddata::hiddata;
  ~hiddata_ex() override;

  // Closes the handle held so far, then searches for the tester of `machine` (0..9). True when found.
  // Any other machine number closes the handle and finds nothing.
  bool OpenMachine(int machine);

  // Any command of the table, by its row: the named operations below are this with their own row.
  // A GET yields its decoded field; a SET yields an empty value once its reports went out and, when
  // it reads, its answer arrived or its field was read back holding what was sent. Nothing when the
  // command failed (after its retries), was skipped in a silent action, the link was cancelled or
  // `argument` does not fit the command (wrong count of numbers or texts; then nothing is sent).
  std::optional<CommandValue> Execute(const CommandSpec& command, const CommandValue& argument = {});

  // Page data.
  std::optional<ChannelValues> GET_RAWDATA();
  std::optional<ChannelValues> GET_REFDATA();
  bool SET_REFDATA(const ChannelValues& values);
  std::optional<ChannelValues> GET_THRESHOLDHIGH();
  bool SET_THRESHOLDHIGH(const ChannelValues& values);
  std::optional<ChannelValues> GET_THRESHOLDLOW();
  bool SET_THRESHOLDLOW(const ChannelValues& values);
  std::optional<ChannelMask> GET_MASK();
  bool SET_MASK(const ChannelMask& mask);

  // Parameters.
  std::optional<std::string> GET_SERIAL_1();
  bool SET_SERIAL_1(std::string_view text);
  std::optional<std::string> GET_SERIAL_2();
  bool SET_SERIAL_2(std::string_view text);
  std::optional<std::uint16_t> GET_FW_VER();
  bool SET_FW_VER(std::int32_t value);
  std::optional<std::uint16_t> GET_FW_YEAR();
  bool SET_FW_YEAR(std::int32_t value);
  std::optional<std::uint8_t> GET_FW_MONTH();
  bool SET_FW_MONTH(std::int32_t value);
  std::optional<std::uint8_t> GET_FW_DATE();
  bool SET_FW_DATE(std::int32_t value);
  std::optional<std::string> GET_FW_AUTHOR();
  bool SET_FW_AUTHOR(std::string_view text);
  std::optional<std::string> GET_FW_LCD_LOGO();
  bool SET_FW_LCD_LOGO(std::string_view text);
  bool SET_FW_LCD_STRING(const LcdLine& line1, const LcdLine& line2);
  bool SET_FW_LED_STATUS(std::uint8_t a, std::uint8_t b, std::uint8_t c);
  std::optional<LedStatus> GET_FW_LED_STATUS();
  bool SET_FW_RUNOFF_TYPE(std::int32_t value);
  std::optional<std::uint8_t> GET_FW_RUNOFF_TYPE();
  bool SET_RANGE_MAX(std::int32_t value);
  std::optional<std::uint16_t> GET_RANGE_MAX();
  bool SET_RANGE_MIN(std::int32_t value);
  std::optional<std::uint16_t> GET_RANGE_MIN();
  bool SET_DEVICE_TYPE(std::int32_t value);
  std::optional<std::uint8_t> GET_DEVICE_TYPE();
  std::optional<std::string> GET_FW_USER_ID();
  bool SET_FW_USER_ID(std::string_view text);  // sends two reports and reads none
  std::optional<std::uint8_t> GET_RAWDATA_SPEED();
  bool SET_RAWDATA_SPEED(std::int32_t value);

 private:
  // A GET with its retries; `started` is when the command began (its budget).
  std::optional<CommandValue> Ask(const CommandSpec& command, std::chrono::steady_clock::time_point started);
  // A SET that reads: its answer, or the read-back of its field after a late answer.
  std::optional<CommandValue> Put(const CommandSpec& command, const HidReport& second);
};

// The GET that reads back the field a SET writes (same place and width); null when there is none.
const CommandSpec* ReadBackCommand(const CommandSpec& set);

}  // namespace sondrix
