/*
 * Finds a tester by its USB identity, keeps its open handle and runs commands on it as request and
 * answer reports. OpenMachine() searches and adopts a handle; the named GET and SET operations
 * then go through Execute(), which hands the command to Ask() or Put(). Both send through
 * Exchange(), a single try that returns how it ended, and choose from that result whether to ask
 * again, read back or give up. The tries share ReceiveBuffer_, lateAnswerMs_ and lastAnswer_; a
 * new try clears the lateness, so it has to be saved before the next one starts.
 */
#include "hiddata.h"

#include <algorithm>

#include "ProtocolTrace.h"
#include "TesterLock.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

// The position is the machine number, so the order matters: 0 is the bare "VERSION2" and 3 is
// "VERSION2-3". Search() compares whole strings, so machine 0 does not also match the entries with
// a suffix.
const std::array<std::string_view, kMachineCount> MachineStringTable{
    "VERSION2",   "VERSION2-1", "VERSION2-2", "VERSION2-3", "VERSION2-4",
    "VERSION2-5", "VERSION2-6", "VERSION2-7", "VERSION2-8", "VERSION2-9",
};

namespace {
// Device strings are read into 256 units, the size the platform's string query fills.
constexpr std::size_t kDeviceStringUnits = 256;
// A device that keeps sending on its own must not hold a command forever.
constexpr int kMaxDrainedReports = 64;
}  // namespace

hiddata::hiddata(HidBackend& backend) : backend_(backend) {}

hiddata::~hiddata() = default;

std::string hiddata::NarrowDeviceString(std::wstring_view units) {
  std::string text;
  for (std::size_t i = 0; i < units.size() && i < kDeviceStringUnits; ++i) {
    // wchar_t may be signed; as an unsigned number a negative unit lands far above 255 and becomes
    // '?' instead of passing the test below.
    const auto u = static_cast<std::uint32_t>(units[i]);
    if (u == 0) break;
    text.push_back(u < 256 ? static_cast<char>(u) : '?');
  }
  return text;
}

hiddata::Match hiddata::Search(std::uint16_t vendorId, std::uint16_t productId,
                               std::string_view manufacturer, std::string_view product) {
  searchProblem_.clear();
  for (const HidDeviceInfo& d : backend_.Enumerate()) {
    if (d.vendorId != vendorId || d.productId != productId) continue;
    if (!d.hasManufacturer || NarrowDeviceString(d.manufacturer) != manufacturer) continue;
    if (!d.hasProduct || NarrowDeviceString(d.product) != product) continue;
    std::string error;
    if (auto handle = backend_.Open(d.path, error)) {
      // Reasons gathered from matches passed over earlier no longer matter once a later one opens.
      searchProblem_.clear();
      return {std::move(handle), d.path};
    }
    // Passed over; the next match may still be usable, but the operator should learn why a
    // present tester was not taken.
    if (error.empty()) error = Arg(translate("Device", "无法打开 %1"), {Printable(d.path)});
    // Reasons pile up in enumeration order, so two matches that cannot be opened leave "first;
    // second".
    if (!searchProblem_.empty()) searchProblem_ += "; ";
    searchProblem_ += error;
    // A tester held by another Sondrix program is still the tester of this machine number: taking
    // a later one with the same identity would talk to the wrong unit.
    if (IsTesterInUse(error)) break;
  }
  return {};
}

std::unique_ptr<HidHandle> hiddata::FindDevice(std::uint16_t vendorId, std::uint16_t productId,
                                               std::string_view manufacturer, std::string_view product) {
  return Search(vendorId, productId, manufacturer, product).handle;
}

// Takes ownership of the handle. The old one is closed before the new one is stored, and a null
// handle simply leaves the link closed, with an empty path whatever `path` says. A new handle
// counts as responsive until an exchange on it fails.
void hiddata::Adopt(std::unique_ptr<HidHandle> handle, std::string path) {
  CloseDevice();
  DeviceHandle = std::move(handle);
  devicePath_ = DeviceHandle ? std::move(path) : std::string();
  responsive_ = DeviceHandle != nullptr;
}

// Forgets the tester but not the history: the counters and lastAnswer_ survive, so the first
// answer of the next tester is still compared with the last one of this one.
void hiddata::CloseDevice() {
  lateAnswerMs_ = 0;
  DeviceHandle.reset();
  devicePath_.clear();
  responsive_ = false;
}

void hiddata::DropStale(const HidReport& report) {
  ++staleReports_;
  if (trace_) trace_->Stale(report);
}

void hiddata::BeginExchange() {
  lateAnswerMs_ = 0;
  if (!DeviceHandle) return;
  HidReport stale{};
  // A time-out of 0 takes only what is already queued, and the first read that yields nothing ends
  // the loop. The count is tested before the read, so a 65th report is not taken here.
  for (int i = 0; i < kMaxDrainedReports && DeviceHandle->Read(stale, 0) == HidReadStatus::Ok; ++i) DropStale(stale);
}

// Reports its outcome through lateAnswerMs_, which BeginExchange() set to 0: a value above 0 tells
// Exchange() that an answer did come, 0 that the line stayed quiet or the wait was cut short.
void hiddata::Resync() {
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
  };
  const auto timedOut = Clock::now();
  const int bound = ResyncBoundMs();
  bool heard = false;
  HidReport late{};
  // The count caps a device that keeps sending on its own; the settle wait after the late answer
  // may run past the bound by one settle time.
  for (int i = 0; DeviceHandle && !Cancelled() && i < kMaxDrainedReports; ++i) {
    // Before the first report the wait is what remains of the bound; after it, a full settle time
    // for each further report. With a bound of 1000 ms and nothing heard for 300 ms, 700 ms
    // remain; once a report arrives the next wait is 50 ms.
    const int wait = heard ? settleMs_ : bound - since(timedOut);
    if (wait <= 0) break;
    if (DeviceHandle->Read(late, wait) != HidReadStatus::Ok) break;  // quiet, or the bound passed
    DropStale(late);
    // At least the time-out and what was waited since: the read before waited that long.
    if (!heard) lateAnswerMs_ = std::max(since(requestAt_), timeoutMs_ + since(timedOut));
    // Later reports are dropped too but leave the measured delay alone, since they are not the
    // first answer.
    heard = true;
    // Stops a line that never falls quiet. With a bound of 1000 ms and a settle time of 50 ms, a
    // report taken at 1040 ms still gets its settle wait, while one taken at 1050 ms or later ends
    // the loop.
    if (since(timedOut) >= bound + settleMs_) break;
  }
}

// Holds the answer in ReceiveBuffer_ back until nothing follows it. If A was read and B comes
// within the settle time, A is dropped, B takes its place and is held back in the same way; the
// trace then shows read A, stale A, read B.
void hiddata::SettleRepeatedAnswer() {
  HidReport next{};
  for (int i = 0; DeviceHandle && i < kMaxDrainedReports; ++i) {
    // A read that fails for another reason than the time-out ends the wait as well, and the answer
    // in hand is kept.
    if (DeviceHandle->Read(next, settleMs_) != HidReadStatus::Ok) return;  // quiet: it is the answer
    DropStale(ReceiveBuffer_);
    ReceiveBuffer_ = next;
    if (trace_) trace_->Read(ReceiveBuffer_);
  }
}

bool hiddata::WriteReport(const HidReport& report) {
  // A missing device takes the same path as a failed write, so the report still appears in the
  // trace as one that did not go out.
  if (!DeviceHandle || !DeviceHandle->Write(report)) {
    responsive_ = false;
    if (trace_) trace_->WriteFailed(report);
    return false;
  }
  if (trace_) trace_->Write(report);
  return true;
}

bool hiddata::ReadReport() {
  if (!DeviceHandle) {
    if (trace_) trace_->ReadFailed();
    return false;
  }
  // The read goes into a copy, so bytes written by a read that then fails cannot reach
  // ReceiveBuffer_.
  HidReport incoming = ReceiveBuffer_;
  const HidReadStatus status = DeviceHandle->Read(incoming, timeoutMs_);
  // Stored before the failure return because Exchange() needs the difference: a time-out leads to
  // the out-of-step wait, another failure ends the try as Broken.
  lastReadTimedOut_ = status == HidReadStatus::Timeout;
  if (status != HidReadStatus::Ok) {
    responsive_ = false;
    if (trace_) trace_->ReadFailed();
    return false;
  }
  ReceiveBuffer_ = incoming;
  responsive_ = true;
  if (trace_) trace_->Read(ReceiveBuffer_);
  return true;
}

hiddata_ex::~hiddata_ex() = default;

bool hiddata_ex::OpenMachine(int machine) {
  // Closing comes first so that the early returns for a cancelled link or a bad machine number
  // leave no tester of an earlier machine open.
  CloseDevice();
  if (Cancelled()) return false;
  // Guards the table index below: 0 to 9 pass, 10 is the first number refused.
  if (machine < 0 || machine >= kMachineCount) {
    searchProblem_.clear();
    if (trace_) trace_->OpenNone(machine);
    return false;
  }
  Match m = Search(TesterVendorId, TesterProductId, MachineStringTable[static_cast<std::size_t>(machine)],
                   TesterProductString);
  // A search without a result hands over a null handle, so HasDevice() below tells whether the
  // tester was found.
  Adopt(std::move(m.handle), std::move(m.path));
  if (trace_) {
    if (HasDevice())
      trace_->Open(machine, devicePath_);
    else
      trace_->OpenNone(machine);
  }
  return HasDevice();
}

// The order is fixed: clean the queue, send the request, send the data report if there is one,
// then read. Cleaning later could throw away the answer to this very request.
hiddata::Exchanged hiddata::Exchange(const CommandSpec& command, const HidReport* second) {
  BeginExchange();
  if (!WriteReport(RequestReport(command.code))) return Exchanged::Broken;
  if (second && !WriteReport(*second)) return Exchanged::Broken;
  // Taken after the last report went out, so lateness counts from there: with a time-out of 1000
  // ms, an answer 300 ms after the time-out gives a delay of about 1300 ms.
  requestAt_ = std::chrono::steady_clock::now();
  // For a command without an answer, success means its reports were written; ReceiveBuffer_ still
  // holds bytes of an earlier command.
  if (!command.reads) return Exchanged::Answered;
  if (ReadReport()) {
    // lastAnswer_ is empty until a first answer was taken, and an empty optional equals no report,
    // so that first answer costs no settle time.
    if (lastAnswer_ == ReceiveBuffer_) SettleRepeatedAnswer();
    lastAnswer_ = ReceiveBuffer_;
    return Exchanged::Answered;
  }
  if (!lastReadTimedOut_) return Exchanged::Broken;
  Resync();
  // Tested before the cancel flag, so an answer that did arrive counts as late even if the link
  // was cancelled meanwhile.
  if (lateAnswerMs_ > 0) return Exchanged::Late;
  // A cancelled wait was cut short and proves nothing about the tester; without this test it would
  // be counted as silence and stop the rest of the action.
  if (Cancelled() || !DeviceHandle) return Exchanged::Broken;
  lastSilent_ = true;
  if (actionDepth_ > 0) actionSilent_ = true;
  return Exchanged::Silent;
}

// Call it just before the extra exchange, so the count and the trace line go together and the line
// stands ahead of the reports it announces.
void hiddata::NoteRetry(std::string_view command, std::string_view what) {
  ++retries_;
  if (trace_) trace_->Retry(command, what);
}

// Place, width and encoding must agree, and the names must be equal after their first four
// characters: "SET_FW_YEAR" and "GET_FW_YEAR" both leave "FW_YEAR". Names in the table need at
// least four characters, since substr(4) throws on shorter ones. The result points into the table
// and is not a copy.
const CommandSpec* ReadBackCommand(const CommandSpec& set) {
  if (set.direction != CommandDirection::Set) return nullptr;
  for (const CommandSpec& c : kDeviceCommands)
    if (c.direction == CommandDirection::Get && c.place == set.place && c.width == set.width &&
        c.encoding == set.encoding && c.name.substr(4) == set.name.substr(4))
      return &c;
  return nullptr;
}

std::optional<CommandValue> hiddata_ex::Execute(const CommandSpec& command, const CommandValue& argument) {
  std::optional<HidReport> second;
  if (command.direction == CommandDirection::Set) {
    // Encoded before anything else happens, so an argument that does not fit ends the command
    // before the observer hears of it.
    second = EncodeSecondReport(command, argument);
    if (!second) return std::nullopt;
  }
  if (Cancelled()) return std::nullopt;
  // Called ahead of the skip test below, so progress also advances for commands that are skipped
  // in a silent action.
  if (observer_) observer_(command);
  lastSilent_ = false;
  lastUnconfirmed_ = false;
  // actionSilent_ is cleared when the next outermost ActionScope begins, so the following action
  // tries the tester again. Outside a scope the flag has no effect.
  if (actionDepth_ > 0 && actionSilent_) {
    // The action already met a silent tester: waiting again would only add two time-outs.
    lateAnswerMs_ = 0;
    lastSilent_ = true;
    if (trace_) trace_->Skipped(command.name);
    return std::nullopt;
  }
  if (command.direction == CommandDirection::Get) return Ask(command, std::chrono::steady_clock::now());
  return Put(command, *second);
}

std::optional<CommandValue> hiddata_ex::Ask(const CommandSpec& command, std::chrono::steady_clock::time_point started) {
  // Limits when a new try may start, not how long one may run. With a time-out of 1000 ms, a
  // budget of 3 and answers always 1500 ms late, a try ends after about 1550 ms with the settle
  // time; the second starts, ends near 3100 ms, and no third follows.
  const auto budget = std::chrono::milliseconds(static_cast<std::int64_t>(timeoutMs_) * retryBudgetTimeouts_);
  int late = 0;  // the lateness seen by an earlier try, kept for the command when it fails
  for (int attempt = 1;; ++attempt) {
    const Exchanged e = Exchange(command, nullptr);
    // The bytes are decoded only here, right after an answer read in step; a late one was dropped
    // in Resync() and did not touch ReceiveBuffer_.
    if (e == Exchanged::Answered) return DecodeAnswer(command, ReceiveBuffer_);
    if (e == Exchanged::Late) late = lateAnswerMs_;
    if (e != Exchanged::Late || attempt >= maxTries_ || Cancelled() ||
        std::chrono::steady_clock::now() - started >= budget) {
      // Each try clears the lateness at its start. If the first try was late by 1300 ms and the
      // second met silence, this brings the 1300 back, so the caller still learns of the late
      // answer.
      if (lateAnswerMs_ == 0) lateAnswerMs_ = late;
      return std::nullopt;
    }
    // The number is that of the try about to start, so the first retry is traced as "2".
    NoteRetry(command.name, std::to_string(attempt + 1));
  }
}

// Success is an answer in step or a read-back that matches. After a late answer it is unknown
// whether the tester took the value, so the field is read before anything is sent again.
std::optional<CommandValue> hiddata_ex::Put(const CommandSpec& command, const HidReport& second) {
  Exchanged e = Exchange(command, &second);
  if (e == Exchanged::Answered) return CommandValue{};
  // Silence is not retried; a broken link cannot be.
  if (e != Exchanged::Late) return std::nullopt;
  // Without a matching GET the command is not repeated; it fails and is marked unconfirmed, which
  // tells the caller that the value may have been stored.
  const CommandSpec* get = ReadBackCommand(command);
  if (!get) {
    lastUnconfirmed_ = true;
    if (trace_) trace_->Unconfirmed(command.name);
    return std::nullopt;
  }
  // The tester's answer to a SET echoes its data report, so the field read back is compared with
  // what that report carried, decoded as the GET decodes it.
  const CommandValue sent = DecodeAnswer(*get, second);
  // Runs at most twice: read back, send again on a mismatch, read back again. The full trace of a
  // failure shows "read-back", "2" and "read-back" as retries of the SET, with retries of the GET
  // under its own name in between.
  for (int sends = 1;; ++sends) {
    NoteRetry(command.name, "read-back");
    // The read-back gets a fresh start time and so a full retry budget of its own, not what the
    // SET left over.
    const std::optional<CommandValue> held = Ask(*get, std::chrono::steady_clock::now());
    if (!held) return std::nullopt;  // unknown whether it took: failed
    if (*held == sent) {
      lateAnswerMs_ = 0;
      return CommandValue{};
    }
    // A mismatch after the second send is final: the tester answers but does not hold the value.
    if (sends >= 2) return std::nullopt;
    // It did not take: the same bytes once more (a serial number keeps its number).
    NoteRetry(command.name, std::to_string(sends + 1));
    e = Exchange(command, &second);
    // An answer in step to the second send is enough; no further read-back follows.
    if (e == Exchanged::Answered) return CommandValue{};
    if (e != Exchanged::Late) return std::nullopt;
  }
}

namespace {

// CommandValue lists its numbers first and its texts second; this helper and the next fill one
// list and leave the other empty.
CommandValue Number(std::int32_t v) { return CommandValue{{v}, {}}; }
CommandValue Text(std::string_view t) { return CommandValue{{}, {std::string(t)}}; }

// Works for 16-bit channel values and for the 8-bit mask alike; the position in the list stays the
// channel index.
template <class Array>
CommandValue Numbers(const Array& values) {
  CommandValue v;
  v.numbers.assign(values.begin(), values.end());
  return v;
}

template <class Array>
std::optional<Array> ToArray(const std::optional<CommandValue>& v) {
  // A failed command and a wrong count both give nothing, so a caller never gets a half-filled
  // array: ChannelValues needs exactly 32 numbers, LedStatus 3.
  if (!v || v->numbers.size() != Array{}.size()) return std::nullopt;
  Array a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<typename Array::value_type>(v->numbers[i]);
  return a;
}

// The cast keeps the low bits without a range check: as std::uint8_t, 300 would become 44. T
// therefore has to be as wide as the field of the command.
template <class T>
std::optional<T> ToNumber(const std::optional<CommandValue>& v) {
  if (!v || v->numbers.size() != 1) return std::nullopt;
  return static_cast<T>(v->numbers[0]);
}

// An empty text is still a value, so callers can tell an empty field from a failed read.
std::optional<std::string> ToText(const std::optional<CommandValue>& v) {
  if (!v || v->texts.size() != 1) return std::nullopt;
  return v->texts[0];
}

}  // namespace

// clang-format off
std::optional<ChannelValues> hiddata_ex::GET_RAWDATA() { return ToArray<ChannelValues>(Execute(Command("GET_RAWDATA"))); }
std::optional<ChannelValues> hiddata_ex::GET_REFDATA() { return ToArray<ChannelValues>(Execute(Command("GET_REFDATA"))); }
// A successful SET yields an empty CommandValue, so has_value() carries the result and the content
// says nothing. The other SET operations below work the same way.
bool hiddata_ex::SET_REFDATA(const ChannelValues& values) { return Execute(Command("SET_REFDATA"), Numbers(values)).has_value(); }
std::optional<ChannelValues> hiddata_ex::GET_THRESHOLDHIGH() { return ToArray<ChannelValues>(Execute(Command("GET_THRESHOLDHIGH"))); }
bool hiddata_ex::SET_THRESHOLDHIGH(const ChannelValues& values) { return Execute(Command("SET_THRESHOLDHIGH"), Numbers(values)).has_value(); }
std::optional<ChannelValues> hiddata_ex::GET_THRESHOLDLOW() { return ToArray<ChannelValues>(Execute(Command("GET_THRESHOLDLOW"))); }
bool hiddata_ex::SET_THRESHOLDLOW(const ChannelValues& values) { return Execute(Command("SET_THRESHOLDLOW"), Numbers(values)).has_value(); }
std::optional<ChannelMask> hiddata_ex::GET_MASK() { return ToArray<ChannelMask>(Execute(Command("GET_MASK"))); }
bool hiddata_ex::SET_MASK(const ChannelMask& mask) { return Execute(Command("SET_MASK"), Numbers(mask)).has_value(); }

std::optional<std::string> hiddata_ex::GET_SERIAL_1() { return ToText(Execute(Command("GET_SERIAL_1"))); }
bool hiddata_ex::SET_SERIAL_1(std::string_view text) { return Execute(Command("SET_SERIAL_1"), Text(text)).has_value(); }
std::optional<std::string> hiddata_ex::GET_SERIAL_2() { return ToText(Execute(Command("GET_SERIAL_2"))); }
bool hiddata_ex::SET_SERIAL_2(std::string_view text) { return Execute(Command("SET_SERIAL_2"), Text(text)).has_value(); }
std::optional<std::uint16_t> hiddata_ex::GET_FW_VER() { return ToNumber<std::uint16_t>(Execute(Command("GET_FW_VER"))); }
// The number is passed on as it comes, with no range check here; a caller that needs one has to
// make it first.
bool hiddata_ex::SET_FW_VER(std::int32_t value) { return Execute(Command("SET_FW_VER"), Number(value)).has_value(); }
std::optional<std::uint16_t> hiddata_ex::GET_FW_YEAR() { return ToNumber<std::uint16_t>(Execute(Command("GET_FW_YEAR"))); }
bool hiddata_ex::SET_FW_YEAR(std::int32_t value) { return Execute(Command("SET_FW_YEAR"), Number(value)).has_value(); }
std::optional<std::uint8_t> hiddata_ex::GET_FW_MONTH() { return ToNumber<std::uint8_t>(Execute(Command("GET_FW_MONTH"))); }
bool hiddata_ex::SET_FW_MONTH(std::int32_t value) { return Execute(Command("SET_FW_MONTH"), Number(value)).has_value(); }
std::optional<std::uint8_t> hiddata_ex::GET_FW_DATE() { return ToNumber<std::uint8_t>(Execute(Command("GET_FW_DATE"))); }
bool hiddata_ex::SET_FW_DATE(std::int32_t value) { return Execute(Command("SET_FW_DATE"), Number(value)).has_value(); }
std::optional<std::string> hiddata_ex::GET_FW_AUTHOR() { return ToText(Execute(Command("GET_FW_AUTHOR"))); }
bool hiddata_ex::SET_FW_AUTHOR(std::string_view text) { return Execute(Command("SET_FW_AUTHOR"), Text(text)).has_value(); }
std::optional<std::string> hiddata_ex::GET_FW_LCD_LOGO() { return ToText(Execute(Command("GET_FW_LCD_LOGO"))); }
bool hiddata_ex::SET_FW_LCD_LOGO(std::string_view text) { return Execute(Command("SET_FW_LCD_LOGO"), Text(text)).has_value(); }
// The command takes two texts, and their order decides which line is which. Each is built from the
// whole array, so all 16 bytes go on, including any zero bytes.
bool hiddata_ex::SET_FW_LCD_STRING(const LcdLine& line1, const LcdLine& line2) {
  CommandValue v;
  v.texts.emplace_back(line1.begin(), line1.end());
  v.texts.emplace_back(line2.begin(), line2.end());
  return Execute(Command("SET_FW_LCD_STRING"), v).has_value();
}
// Three separate numbers in the order a, b, c, the same count that GET_FW_LED_STATUS() demands
// when it fills a LedStatus.
bool hiddata_ex::SET_FW_LED_STATUS(std::uint8_t a, std::uint8_t b, std::uint8_t c) { return Execute(Command("SET_FW_LED_STATUS"), CommandValue{{a, b, c}, {}}).has_value(); }
std::optional<LedStatus> hiddata_ex::GET_FW_LED_STATUS() { return ToArray<LedStatus>(Execute(Command("GET_FW_LED_STATUS"))); }
bool hiddata_ex::SET_FW_RUNOFF_TYPE(std::int32_t value) { return Execute(Command("SET_FW_RUNOFF_TYPE"), Number(value)).has_value(); }
std::optional<std::uint8_t> hiddata_ex::GET_FW_RUNOFF_TYPE() { return ToNumber<std::uint8_t>(Execute(Command("GET_FW_RUNOFF_TYPE"))); }
bool hiddata_ex::SET_RANGE_MAX(std::int32_t value) { return Execute(Command("SET_RANGE_MAX"), Number(value)).has_value(); }
std::optional<std::uint16_t> hiddata_ex::GET_RANGE_MAX() { return ToNumber<std::uint16_t>(Execute(Command("GET_RANGE_MAX"))); }
bool hiddata_ex::SET_RANGE_MIN(std::int32_t value) { return Execute(Command("SET_RANGE_MIN"), Number(value)).has_value(); }
std::optional<std::uint16_t> hiddata_ex::GET_RANGE_MIN() { return ToNumber<std::uint16_t>(Execute(Command("GET_RANGE_MIN"))); }
bool hiddata_ex::SET_DEVICE_TYPE(std::int32_t value) { return Execute(Command("SET_DEVICE_TYPE"), Number(value)).has_value(); }
std::optional<std::uint8_t> hiddata_ex::GET_DEVICE_TYPE() { return ToNumber<std::uint8_t>(Execute(Command("GET_DEVICE_TYPE"))); }
std::optional<std::string> hiddata_ex::GET_FW_USER_ID() { return ToText(Execute(Command("GET_FW_USER_ID"))); }
// This command expects no answer, so true means that both reports were written, not that the
// tester stored the text; Put() has no late answer to act on and does no read-back.
bool hiddata_ex::SET_FW_USER_ID(std::string_view text) { return Execute(Command("SET_FW_USER_ID"), Text(text)).has_value(); }
std::optional<std::uint8_t> hiddata_ex::GET_RAWDATA_SPEED() { return ToNumber<std::uint8_t>(Execute(Command("GET_RAWDATA_SPEED"))); }
bool hiddata_ex::SET_RAWDATA_SPEED(std::int32_t value) { return Execute(Command("SET_RAWDATA_SPEED"), Number(value)).has_value(); }
// clang-format on

}  // namespace sondrix
