#include "SimBackend.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "SimStateFile.h"
#include "Tr.h"

namespace sondrix {

namespace {

std::string_view FieldName(const CommandSpec& c) { return c.name.substr(4); }

// The row that describes a field's shape: its SET where there is one, else its GET.
const CommandSpec* FieldSpec(std::string_view field) {
  const CommandSpec* get = nullptr;
  for (const CommandSpec& c : kDeviceCommands) {
    if (FieldName(c) != field) continue;
    if (c.direction == CommandDirection::Set) return &c;
    get = &c;
  }
  return get;
}

// Fields the firmware stores (every SET's field; the live readings are made, not stored).
std::vector<std::string_view> StoredFields() {
  std::vector<std::string_view> names;
  for (const CommandSpec& c : kDeviceCommands)
    if (c.direction == CommandDirection::Set) names.push_back(FieldName(c));
  return names;
}

// A value as the tester would hold it: numbers cut to the field's bits, texts to its width.
std::optional<CommandValue> Normalise(const CommandSpec& spec, const CommandValue& value) {
  HidReport r{};
  if (!EncodeField(spec, value, r)) return std::nullopt;
  return DecodeAnswer(spec, r);
}

}  // namespace

// Everything the testers hold is guarded by one mutex: the link thread reads and writes reports
// while the window's thread (the 模拟器 menu) or a test changes faults. Nothing sleeps under it.
struct SimBackend::Shared {
  std::mutex mutex;
  std::condition_variable answered;  // a report was queued or became due
  std::chrono::microseconds latency{0};
  bool realTimeouts = true;
  int openHandles = 0;
};

using SimClock = std::chrono::steady_clock;

// An input report on its way to the host: readable from `due` on; an answer held back for a read
// that must time out first is not due until then.
struct PendingAnswer {
  HidReport report;
  SimClock::time_point due;
  bool afterTimeout = false;
};

struct SimTester {
  int machine = 0;
  std::string path;
  std::map<std::string, CommandValue, std::less<>> fields;
  std::optional<ChannelValues> fixedReadings;
  std::uint32_t sample = 0;

  bool plugged = true;
  unsigned generation = 0;  // bumped by every unplug; handles of an older generation are dead
  bool muted = false;
  bool delayNext = false;
  bool extraNext = false;
  SimFaults faults;
  std::mt19937 jitter{0};         // seeded from faults.seed whenever the faults are set
  std::uint64_t answerCount = 0;  // answers produced, for late_every / extra_every
  std::string refuseReason;
  std::optional<std::uint8_t> pendingSet;  // a SET's request came, its data report is next
  std::deque<PendingAnswer> answers;       // input reports on their way, in order

  ChannelValues NextReadings() {
    ChannelValues out{};
    const CommandValue& ref = fields.at("REFDATA");
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (fixedReadings) {
        out[i] = (*fixedReadings)[i];
        continue;
      }
      // Small deterministic noise in -3..3, different per channel and per sample.
      const std::uint32_t h = (sample + 1) * 2654435761u ^ static_cast<std::uint32_t>(i + 1) * 40503u;
      const int noise = static_cast<int>((h >> 13) % 7) - 3;
      const int v = ref.numbers[i] + noise;
      out[i] = static_cast<std::uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    }
    ++sample;
    return out;
  }

  void SetFaults(const SimFaults& f) {
    faults = f;
    jitter.seed(f.seed);
  }

  void Answer(const HidReport& report) {
    if (muted) return;
    ++answerCount;
    const auto every = [this](int n) { return n > 0 && answerCount % static_cast<std::uint64_t>(n) == 0; };
    int delayMs = faults.answerDelayMs;
    if (faults.jitterMs > 0) delayMs += static_cast<int>(jitter() % (static_cast<std::uint32_t>(faults.jitterMs) + 1));
    PendingAnswer a{report, SimClock::now() + std::chrono::milliseconds(delayMs), false};
    if (delayNext || every(faults.lateEvery)) {
      delayNext = false;
      a.afterTimeout = true;
    }
    answers.push_back(a);
    if (extraNext || every(faults.extraEvery)) {
      extraNext = false;
      answers.push_back(a);
    }
  }

  // A read on this tester gave up: answers held back for that arrive now.
  void ReadTimedOut(bool realTime) {
    const auto now = SimClock::now();
    for (PendingAnswer& a : answers) {
      if (a.afterTimeout) {
        a.afterTimeout = false;
        if (a.due > now) continue;
        a.due = now;
      } else if (!realTime && a.due > now) {
        // Without real waiting, an answer slower than the read arrives right after it gave up.
        a.due = now;
      }
    }
  }

  // The firmware's reaction to one output report.
  void Receive(const HidReport& report) {
    if (pendingSet) {
      const CommandSpec* spec = FindCommandByCode(*pendingSet);
      pendingSet.reset();
      fields[std::string(FieldName(*spec))] = DecodeAnswer(*spec, report);
      if (spec->reads) Answer(report);
      return;
    }
    if (report[1] != 0x01 || report[2] != 0x29) return;  // not a request: ignored
    const CommandSpec* spec = FindCommandByCode(report[3]);
    if (!spec) return;
    if (spec->direction == CommandDirection::Set) {
      pendingSet = spec->code;
      return;
    }
    HidReport answer{};
    CommandValue value;
    if (spec->encoding == FieldEncoding::ReadingsLE) {
      const ChannelValues readings = NextReadings();
      value.numbers.assign(readings.begin(), readings.end());
    } else {
      value = fields.at(std::string(FieldName(*spec)));
    }
    EncodeField(*spec, value, answer);
    Answer(answer);
  }
};

namespace {

class SimHandle : public HidHandle {
 public:
  SimHandle(std::shared_ptr<SimTester> tester, std::shared_ptr<SimBackend::Shared> shared)
      : tester_(std::move(tester)), shared_(std::move(shared)), generation_(tester_->generation) {
    ++shared_->openHandles;  // made under the mutex by SimBackend::Open
  }
  ~SimHandle() override {
    std::lock_guard lock(shared_->mutex);
    --shared_->openHandles;
  }

  bool Write(const HidReport& report) override {
    {
      std::lock_guard lock(shared_->mutex);
      if (!Alive()) return false;
    }
    Wire();
    std::lock_guard lock(shared_->mutex);
    if (!Alive()) return false;
    tester_->Receive(report);
    shared_->answered.notify_all();
    return true;
  }

  HidReadStatus Read(HidReport& report, int timeoutMs) override {
    std::unique_lock lock(shared_->mutex);
    const bool realTime = shared_->realTimeouts;
    const auto deadline = SimClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!Alive()) return HidReadStatus::Error;
      auto& answers = tester_->answers;
      const auto now = SimClock::now();
      if (!answers.empty() && !answers.front().afterTimeout &&
          (answers.front().due <= now || (!realTime && timeoutMs > 0 && answers.front().due <= deadline))) {
        report = answers.front().report;
        answers.pop_front();
        lock.unlock();
        Wire();
        return HidReadStatus::Ok;
      }
      if (timeoutMs <= 0 || !realTime || now >= deadline) break;
      auto until = deadline;
      if (!answers.empty() && !answers.front().afterTimeout && answers.front().due < until) until = answers.front().due;
      shared_->answered.wait_until(lock, until);
    }
    if (timeoutMs > 0) tester_->ReadTimedOut(realTime);
    return HidReadStatus::Timeout;
  }

 private:
  // Under the mutex.
  bool Alive() const { return tester_->plugged && tester_->generation == generation_; }
  // Not under the mutex: the time a report takes on the wire.
  void Wire() const {
    std::chrono::microseconds latency;
    {
      std::lock_guard lock(shared_->mutex);
      latency = shared_->latency;
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
  }

  std::shared_ptr<SimTester> tester_;
  std::shared_ptr<SimBackend::Shared> shared_;
  unsigned generation_;
};

}  // namespace

std::optional<CommandValue> SimDefaultField(std::string_view name, int machine) {
  auto channels = [](std::int32_t v) { return CommandValue{std::vector<std::int32_t>(kChannels, v), {}}; };
  auto number = [](std::int32_t v) { return CommandValue{{v}, {}}; };
  auto text = [](std::string t) { return CommandValue{{}, {std::move(t)}}; };
  if (name == "REFDATA") return channels(700);
  if (name == "THRESHOLDHIGH") return channels(1100);
  if (name == "THRESHOLDLOW") return channels(500);
  if (name == "MASK") return channels(0);
  if (name == "SERIAL_1") return text("SIM-" + std::to_string(machine));
  if (name == "SERIAL_2") return text("");
  if (name == "FW_VER") return number(258);
  if (name == "FW_YEAR") return number(2012);
  if (name == "FW_MONTH") return number(6);
  if (name == "FW_DATE") return number(18);
  if (name == "FW_AUTHOR") return text("SONDRIX");
  if (name == "FW_LCD_LOGO") return text("KALVOMETRICS");
  if (name == "FW_LCD_STRING") return CommandValue{{}, {"", ""}};
  if (name == "FW_LED_STATUS") return CommandValue{{0, 0, 0}, {}};
  if (name == "FW_RUNOFF_TYPE") return number(0);
  if (name == "RANGE_MAX") return number(1500);
  if (name == "RANGE_MIN") return number(10);
  if (name == "DEVICE_TYPE") return number(1);
  if (name == "FW_USER_ID") return text("");
  if (name == "RAWDATA_SPEED") return number(10);
  return std::nullopt;
}

SimBackend::SimBackend(std::vector<int> machines) : shared_(std::make_shared<Shared>()) {
  for (int m : machines) AddTester(m);
}

SimBackend::~SimBackend() {
  {
    std::lock_guard lock(stateMutex_);
    if (!stateFile_) return;
  }
  std::string error;
  if (!SaveState(error)) std::fprintf(stderr, "simulated tester: %s\n", error.c_str());
}

std::size_t SimBackend::AddTester(int machine) {
  std::lock_guard lock(shared_->mutex);
  auto t = std::make_shared<SimTester>();
  t->machine = machine;
  // Paths follow the machine number so a state file keeps fitting when the set of testers changes.
  std::string path = "sim:" + std::to_string(machine);
  for (int k = 2;; ++k) {
    bool taken = false;
    for (const auto& other : testers_) taken = taken || other->path == path;
    if (!taken) break;
    path = "sim:" + std::to_string(machine) + "." + std::to_string(k);
  }
  t->path = path;
  for (std::string_view f : StoredFields()) t->fields[std::string(f)] = *SimDefaultField(f, machine);
  testers_.push_back(std::move(t));
  return testers_.size() - 1;
}

std::size_t SimBackend::TesterCount() const {
  std::lock_guard lock(shared_->mutex);
  return testers_.size();
}

SimTester& SimBackend::At(std::size_t index) { return *testers_.at(index); }
const SimTester& SimBackend::At(std::size_t index) const { return *testers_.at(index); }

std::string SimBackend::Path(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).path;
}
int SimBackend::Machine(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).machine;
}

std::vector<HidDeviceInfo> SimBackend::Enumerate() {
  std::lock_guard lock(shared_->mutex);
  std::vector<HidDeviceInfo> out;
  for (const auto& t : testers_) {
    if (!t->plugged) continue;
    HidDeviceInfo d;
    d.path = t->path;
    d.vendorId = TesterVendorId;
    d.productId = TesterProductId;
    d.hasManufacturer = true;
    if (t->machine >= 0 && t->machine < kMachineCount) {
      const std::string_view m = MachineStringTable[static_cast<std::size_t>(t->machine)];
      d.manufacturer.assign(m.begin(), m.end());
    }
    d.hasProduct = true;
    d.product.assign(TesterProductString.begin(), TesterProductString.end());
    out.push_back(std::move(d));
  }
  return out;
}

std::unique_ptr<HidHandle> SimBackend::Open(const std::string& path, std::string& error) {
  std::lock_guard lock(shared_->mutex);
  for (const auto& t : testers_) {
    if (t->path != path || !t->plugged) continue;
    if (!t->refuseReason.empty()) {
      error = t->refuseReason;
      return nullptr;
    }
    return std::make_unique<SimHandle>(t, shared_);
  }
  error = Arg(translate("SimBackend", "%1 处没有模拟测试仪"), {path});
  return nullptr;
}

std::optional<CommandValue> SimBackend::Field(std::size_t index, std::string_view name) const {
  std::lock_guard lock(shared_->mutex);
  const auto& f = At(index).fields;
  const auto it = f.find(name);
  if (it == f.end()) return std::nullopt;
  return it->second;
}

bool SimBackend::SetField(std::size_t index, std::string_view name, const CommandValue& value) {
  std::lock_guard lock(shared_->mutex);
  auto& f = At(index).fields;
  const auto it = f.find(name);
  if (it == f.end()) return false;
  auto normalised = Normalise(*FieldSpec(name), value);
  if (!normalised) return false;
  it->second = std::move(*normalised);
  return true;
}

void SimBackend::FixReadings(std::size_t index, std::optional<ChannelValues> readings) {
  std::lock_guard lock(shared_->mutex);
  At(index).fixedReadings = readings;
}

void SimBackend::Unplug(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  SimTester& t = At(index);
  t.plugged = false;
  ++t.generation;
  t.answers.clear();
  t.pendingSet.reset();
  shared_->answered.notify_all();
}

void SimBackend::Replug(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).plugged = true;
}
bool SimBackend::Plugged(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).plugged;
}
void SimBackend::SetMuted(std::size_t index, bool muted) {
  std::lock_guard lock(shared_->mutex);
  At(index).muted = muted;
}
bool SimBackend::Muted(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).muted;
}
void SimBackend::DelayNextAnswer(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).delayNext = true;
}
void SimBackend::AddExtraAnswer(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).extraNext = true;
}
void SimBackend::SetFaults(std::size_t index, SimFaults faults) {
  std::lock_guard lock(shared_->mutex);
  At(index).SetFaults(faults);
  shared_->answered.notify_all();
}
SimFaults SimBackend::Faults(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).faults;
}
void SimBackend::RefuseOpen(std::size_t index, std::string reason) {
  std::lock_guard lock(shared_->mutex);
  At(index).refuseReason = std::move(reason);
}
void SimBackend::SetLatency(std::chrono::microseconds perReport) {
  std::lock_guard lock(shared_->mutex);
  shared_->latency = perReport;
}
void SimBackend::SetRealTimeouts(bool real) {
  std::lock_guard lock(shared_->mutex);
  shared_->realTimeouts = real;
}
int SimBackend::OpenHandles() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->openHandles;
}

// State file: a small INI-like text of our own. One section per tester, named by its path; one line
// per field, "NAME=value". Numbers are decimal, separated by commas; texts are bytes with everything
// outside printable ASCII (and '\' and ',') written as \xHH, several texts separated by commas.

namespace {

std::string EscapeText(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != ',') {
      out.push_back(ch);
    } else {
      out += "\\x";
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xF]);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> UnescapeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 3;
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

std::optional<CommandValue> ParseValue(const CommandSpec& spec, std::string_view text) {
  CommandValue v;
  const std::size_t numbers = NumberCount(spec.encoding);
  const std::size_t texts = TextCount(spec.encoding);
  const auto parts = Split(text);
  if (parts.size() != numbers + texts) return std::nullopt;
  for (std::string_view p : parts) {
    if (numbers) {
      if (p.empty() || p.size() > 6) return std::nullopt;
      std::int32_t n = 0;
      for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
      }
      v.numbers.push_back(n);
    } else {
      auto t = UnescapeText(p);
      if (!t) return std::nullopt;
      v.texts.push_back(std::move(*t));
    }
  }
  return Normalise(spec, v);
}

// The conditions of a tester a state file may set besides its fields: for scripts and training,
// a tester that is mute, unplugged, slow, late or chatty from the start.
struct TesterConditions {
  std::optional<bool> muted, plugged;
  std::optional<int> answerDelayMs, jitterMs, seed, lateEvery, extraEvery;
};

bool IsConditionKey(std::string_view key) {
  return key == "muted" || key == "plugged" || key == "answer_delay_ms" || key == "jitter_ms" || key == "seed" ||
         key == "late_every" || key == "extra_every";
}

// Decimal digits only, at most `max`.
std::optional<int> ParseCount(std::string_view text, int max) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

bool ParseCondition(std::string_view key, std::string_view text, TesterConditions& c) {
  if (key == "muted" || key == "plugged") {
    if (text != "0" && text != "1") return false;
    (key == "muted" ? c.muted : c.plugged) = text == "1";
    return true;
  }
  const bool delay = key == "answer_delay_ms" || key == "jitter_ms";
  const auto n = ParseCount(text, delay ? 60000 : (key == "seed" ? 999999 : 100000));
  if (!n) return false;
  if (key == "answer_delay_ms") c.answerDelayMs = *n;
  else if (key == "jitter_ms") c.jitterMs = *n;
  else if (key == "seed") c.seed = *n;
  else if (key == "late_every") c.lateEvery = *n;
  else c.extraEvery = *n;
  return true;
}

std::string FormatValue(const CommandValue& v) {
  std::string out;
  for (std::size_t i = 0; i < v.numbers.size(); ++i) out += (i ? "," : "") + std::to_string(v.numbers[i]);
  for (std::size_t i = 0; i < v.texts.size(); ++i) out += (i ? "," : "") + EscapeText(v.texts[i]);
  return out;
}

}  // namespace

bool SimBackend::OpenStateFile(const std::string& path, std::chrono::milliseconds wait, std::string& error) {
  std::lock_guard stateLock(stateMutex_);
  stateFile_.reset();
  std::string text, why;
  auto file = SimStateFile::Open(path, wait, text, why);
  if (!file) {
    error = Arg(translate("SimBackend", "模拟测试仪状态：%1"), {why});
    return false;
  }
  if (!LoadStateText(text, path, error)) return false;  // the file goes unlocked and untouched
  stateFile_ = std::move(file);
  savedState_ = StateText();
  return true;
}

std::string SimBackend::StateFile() const {
  std::lock_guard lock(stateMutex_);
  return stateFile_ ? stateFile_->Path() : std::string();
}

void SimBackend::DiscardStateChanges() {
  std::lock_guard lock(stateMutex_);
  stateFile_.reset();
}

bool SimBackend::LoadStateText(std::string_view text, const std::string& name, std::string& error) {
  std::lock_guard lock(shared_->mutex);
  std::istringstream in{std::string(text)};
  // Parsed in full first, so a bad file changes nothing.
  std::map<std::string, std::map<std::string, CommandValue>> sections;
  std::map<std::string, TesterConditions> conditions;
  std::string line, section;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string at = std::to_string(number);
    if (line[0] == '[') {
      if (line.back() != ']') {
        error = Arg(translate("SimBackend", "%1:%2: 节标题行无效"), {name, at});
        return false;
      }
      section = line.substr(1, line.size() - 2);
      sections[section];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos || section.empty()) {
      error = Arg(translate("SimBackend", "%1:%2: 应为某个 [节] 中的 NAME=value"), {name, at});
      return false;
    }
    const std::string key = line.substr(0, eq);
    if (key == "machine") continue;  // informational
    if (IsConditionKey(key)) {
      if (!ParseCondition(key, std::string_view(line).substr(eq + 1), conditions[section])) {
        error = Arg(translate("SimBackend", "%1:%2: %3 的值无效"), {name, at, key});
        return false;
      }
      continue;
    }
    const CommandSpec* spec = FieldSpec(key);
    if (!spec || spec->direction != CommandDirection::Set) {
      error = Arg(translate("SimBackend", "%1:%2: 未知字段 %3"), {name, at, key});
      return false;
    }
    auto value = ParseValue(*spec, std::string_view(line).substr(eq + 1));
    if (!value) {
      error = Arg(translate("SimBackend", "%1:%2: %3 的值无效"), {name, at, key});
      return false;
    }
    sections[section][key] = std::move(*value);
  }
  for (auto& t : testers_) {
    if (const auto c = conditions.find(t->path); c != conditions.end()) {
      if (c->second.muted) t->muted = *c->second.muted;
      if (c->second.plugged && *c->second.plugged != t->plugged) {
        t->plugged = *c->second.plugged;
        if (!t->plugged) ++t->generation;
      }
      SimFaults f = t->faults;
      if (c->second.answerDelayMs) f.answerDelayMs = *c->second.answerDelayMs;
      if (c->second.jitterMs) f.jitterMs = *c->second.jitterMs;
      if (c->second.seed) f.seed = static_cast<std::uint32_t>(*c->second.seed);
      if (c->second.lateEvery) f.lateEvery = *c->second.lateEvery;
      if (c->second.extraEvery) f.extraEvery = *c->second.extraEvery;
      t->SetFaults(f);
    }
    const auto it = sections.find(t->path);
    if (it == sections.end()) continue;
    for (auto& [key, value] : it->second) t->fields[key] = value;
  }
  return true;
}

std::string SimBackend::StateText() const {
  std::lock_guard lock(shared_->mutex);
  std::ostringstream out;
  for (const auto& t : testers_) {
    out << "\n[" << t->path << "]\nmachine=" << t->machine << "\n";
    for (const auto& [key, value] : t->fields) out << key << "=" << FormatValue(value) << "\n";
    // Faults only when set, so a file of a well-behaved tester carries none.
    if (t->muted) out << "muted=1\n";
    if (!t->plugged) out << "plugged=0\n";
    if (t->faults.answerDelayMs) out << "answer_delay_ms=" << t->faults.answerDelayMs << "\n";
    if (t->faults.jitterMs) out << "jitter_ms=" << t->faults.jitterMs << "\n";
    if (t->faults.seed) out << "seed=" << t->faults.seed << "\n";
    if (t->faults.lateEvery) out << "late_every=" << t->faults.lateEvery << "\n";
    if (t->faults.extraEvery) out << "extra_every=" << t->faults.extraEvery << "\n";
  }
  return out.str();
}

bool SimBackend::SaveState(std::string& error) {
  std::lock_guard stateLock(stateMutex_);
  if (!stateFile_) return true;
  std::string fresh = StateText();
  if (fresh == savedState_) return true;  // nothing changed: the file stays as it is
  if (!stateFile_->Save(fresh, error)) {
    error = Arg(translate("SimBackend", "无法保存模拟测试仪状态：%1"), {error});
    return false;
  }
  savedState_ = std::move(fresh);
  return true;
}

}  // namespace sondrix
