// The simulated tester's firmware: the fields it holds and their defaults, and what it answers to
// each report (a GET's answer at its place, a SET taken as its request and its data report, live
// readings around the reference values). How and when an answer reaches the host is SimWire.cpp's.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SimTester.h"

namespace sondrix {

namespace sim_fields {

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

}  // namespace sim_fields

using sim_fields::FieldName;

namespace {

// SplitMix64: one well-mixed number from another, so a reading depends on its inputs alone.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in (0, 1).
double Unit(std::uint64_t x) { return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0; }

double PerChannel(const std::vector<double>& v, int ch) {
  if (v.empty()) return 0;
  return v.size() == 1 ? v.front() : v[static_cast<std::size_t>(ch) % v.size()];
}

}  // namespace

std::uint16_t SimProcessReading(const SimProcess& process, int machine, std::int64_t run, int ch, std::int32_t ref) {
  const std::uint64_t key = Mix(Mix(Mix(process.seed) ^ static_cast<std::uint64_t>(machine)) ^ static_cast<std::uint64_t>(run)) ^
                            static_cast<std::uint64_t>(ch) * 0xD1B54A32D192ED03ull;
  const std::uint64_t a = Mix(key), b = Mix(a), c = Mix(b), d = Mix(c);
  // Box–Muller: one standard normal from two uniforms.
  const double z = std::sqrt(-2 * std::log(Unit(a))) * std::cos(2 * 3.14159265358979323846 * Unit(b));
  const double sigma = PerChannel(process.sigma, ch);
  double v = ref + PerChannel(process.offset, ch) + process.driftPerRun * static_cast<double>(run) + sigma * z;
  if (process.stepSize != 0 && run >= process.stepAtRun) v += process.stepSize;
  if (process.outlierRate > 0 && Unit(c) < process.outlierRate) v += (Unit(d) < 0.5 ? -8 : 8) * (sigma > 0 ? sigma : 1);
  v = std::round(v);
  return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

ChannelValues SimTester::NextReadings() {
  ChannelValues out{};
  if (!fixedReadings && process.Active()) {
    const auto now = SimClock::now();
    if (!lastReading || now - *lastReading >= kSimRunGap) {
      const CommandValue& refs = fields.at("REFDATA");
      for (std::size_t i = 0; i < runReadings.size(); ++i)
        runReadings[i] = SimProcessReading(process, machine, processRuns, static_cast<int>(i), refs.numbers[i]);
      ++processRuns;
    }
    lastReading = now;
    ++sample;
    return runReadings;
  }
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

void SimTester::Receive(const HidReport& report) {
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
  RequestArrived();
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

}  // namespace sondrix
