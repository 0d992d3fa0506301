#pragma once
// Which tester a scanned unit goes on: only one the operator chose. A unit sits on a tester, and only
// the operator knows which: the code alone never picks one.
//
// The operator chooses by the prefix of the scan ("2:CODE"), by scanning the tester's label just
// before or just after the unit's code, or by pressing its number when asked. No choice is needed with
// one tester on the station; in program-and-check mode, where the unit is the tester itself, the
// tester plugged in most recently that has had no unit since is taken. Otherwise the code waits and
// the desk asks; nothing starts until the question is answered (or Esc takes the code back). A code
// seen before goes back to the tester it was on (in program mode it is refused: that unit was
// programmed already, and programming it again would give it a second serial number 2); a choice of
// another tester for it is refused, naming the one it was on. A chosen tester that is busy keeps the
// scan waiting for it (ScanQueue).
//
// Ownership: owned by the station view's hub. Threading: one thread (the window's). No Qt.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StationFloor.h"

namespace sondrix::station {

// The printed labels of the testers, which the operator scans to choose one: machine -> label.
// Unnamed machines have "TESTER-N".
class TesterLabels {
 public:
  TesterLabels() = default;
  explicit TesterLabels(std::map<int, std::string> named) : named_(std::move(named)) {}
  // "0=LINE1-A,3=LINE1-D": the labels a line printed for itself. Nothing, with `error` set, for a
  // malformed list (a machine outside 0..9, an empty or repeated label).
  static std::optional<TesterLabels> Parse(const std::string& list, std::string& error);
  std::string LabelOf(int machine) const;
  // The machine whose label is `text` (exact, after surrounding blanks); nothing for any other text.
  std::optional<int> MachineOf(const std::string& text) const;

 private:
  std::map<int, std::string> named_;
};

// What the desk made of a line or a key.
struct DeskAnswer {
  enum class Kind {
    Queued,     // the scan waits for (or starts at once on) `machine`
    LabelHeld,  // a tester label came first: the next code goes on `machine`
    Asking,     // the code waits for the operator to say which tester (`text` asks)
    Refused,    // `text` says why; nothing changed
    Ignored,    // nothing to do (an empty line, a key while nothing was asked)
  };
  Kind kind = Kind::Ignored;
  std::optional<int> machine;
  std::string text;
};

class ScanDesk {
 public:
  // `serial1Bytes`: how many bytes a code takes in serial number 1 (its 8-bit encoding); in program
  // mode a code longer than kSerial1Bytes is refused before anything is sent.
  ScanDesk(UnitMode mode, TesterLabels labels, std::function<std::size_t(const std::string&)> serial1Bytes);

  void SetMode(UnitMode mode) { mode_ = mode; }
  const TesterLabels& Labels() const { return labels_; }

  // One scanner line: a tester label, or a unit's code with or without an "N:" prefix.
  DeskAnswer Line(const std::string& line, const std::vector<TesterSlot>& testers,
                  const std::vector<std::string>& running);
  // The operator pressed tester `machine`'s number while asked.
  DeskAnswer Key(int machine, const std::vector<TesterSlot>& testers, const std::vector<std::string>& running);
  // Esc: the code being asked about goes, else a label held, else the last waiting scan. False when
  // there was none.
  bool CancelLast();

  // The next scan that can start now; the hub starts it and then calls Started().
  std::optional<Assignment> Next(const std::vector<TesterSlot>& testers) { return queue_.Next(testers); }
  void Started(const std::string& code, int machine) { seen_[code] = machine; }

  const std::deque<Scan>& Waiting() const { return queue_.Waiting(); }
  // The code waiting for the operator's choice.
  const std::optional<Scan>& Asked() const { return asked_; }
  std::optional<int> HeldTester() const { return held_; }
  // The question the desk asks while a code waits for a tester.
  static std::string Question(const std::string& code);

 private:
  DeskAnswer Choose(Scan scan, int machine, const std::vector<TesterSlot>& testers,
                    const std::vector<std::string>& running);

  UnitMode mode_;
  TesterLabels labels_;
  std::function<std::size_t(const std::string&)> serial1Bytes_;
  ScanQueue queue_;
  std::optional<Scan> asked_;
  std::optional<int> held_;
  std::map<std::string, int> seen_;  // code -> the tester it last started on
};

// Serial number 1's width in the tester, bytes.
inline constexpr std::size_t kSerial1Bytes = 16;

// Splits what the scanner typed into scans: CR, LF, CR LF and Tab each end one.
std::vector<std::string> SplitScans(const std::string& typed);
// The code as shown: the GS1 group separator (0x1D) as its symbol, other control characters and bytes
// that are not UTF-8 escaped (Printable.h).
std::string ShownCode(const std::string& code);

}  // namespace sondrix::station
