#pragma once
// The logic of the parameter panel, without windows: the read and write action of every row, the
// write of serial number 2 with its running number and read-back, the date stamp, All Set, and the
// three hidden buttons. The main dialog keeps the controls and hands them in as a ParamFields; the
// command line hands in fields kept in memory.
//
// Ownership: the panel borrows the link and the fields; both must outlive it.
// Threading: the thread that owns the link (the link thread in the window, against a snapshot of
// the dialog's fields; the command line's one thread); every action blocks that thread for its
// exchanges with the tester and returns when they are done.
// Errors: nothing throws. Every action returns a PanelResult naming the commands that failed and a
// line for the status line; a GET that got no answer leaves its field as it was.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParamRows.h"
#include "ParamRules.h"

namespace sondrix {

class hiddata_ex;

// The panel's controls, reached by their numeric id. Texts are bytes of code page 936; the panel
// itself takes at most the first 254 bytes of what Text() returns.
class ParamFields {
 public:
  virtual ~ParamFields() = default;
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& bytes) = 0;
  virtual bool Checked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
};

// Serial number 2 issued by someone else than the field's running number (a line server shared by
// the stations). With one set, the panel asks it before anything of a write of serial number 2 (or
// of All Set) is sent, sends exactly what it answers, and tells it afterwards whether the tester
// took it. Called on the panel's thread; may block that thread.
class SerialIssuer {
 public:
  struct Issued {
    std::string text;     // serial number 2 to send, code page 936, at most 16 bytes
    std::string refusal;  // not empty: nothing may be sent; one line saying why (UTF-8)
  };
  virtual ~SerialIssuer() = default;
  // The unit the next Issue() is for: the open run ("" when none) and serial number 1 as the same
  // action writes it (code page 936). Issuers that keep who got a number note it; others ignore it.
  virtual void ForUnit(const std::string& runId, const std::string& serial1) {
    (void)runId;
    (void)serial1;
  }
  // `fieldText`: edit 1048's text (at most 254 bytes); `autoIncrease`: check box 1067.
  virtual Issued Issue(std::string_view fieldText, bool autoIncrease) = 0;
  // After SET_SERIAL_2 and its read-back: `written` when the tester answered both and holds the text.
  // Returns why that outcome could not be kept where the issuer keeps it (one line, UTF-8), or "".
  virtual std::string Written(const Issued& issued, bool written) = 0;
};

// What one action did, for the operator.
struct PanelResult {
  // False only from OnButton, for an id that is no button of the panel; nothing was done then.
  bool handled = true;
  // Device commands that got no answer or could not be sent, in the order they were sent.
  std::vector<std::string> failed;
  // Those of `failed` whose answer did come, but after the time-out, and was dropped unread.
  std::vector<std::string> late;
  // Those of `failed` that are writes whose answer came late and whose field cannot be read back:
  // whether the tester took them is unknown.
  std::vector<std::string> unconfirmed;
  // Numbers that did not fit their parameter and went out as their low bits, one line each:
  // "SET_FW_MONTH: 已写入 44（300 超出 0..255）" (UTF-8).
  std::vector<std::string> notes;
  // True when SET_SERIAL_2 or its read-back got no answer: edit 1048 holds the text that was sent
  // (so the next unit gets the next number), and what the tester holds is unknown.
  bool serial2Unverified = false;
  // Why the action was refused before anything was sent (UTF-8); "" when it ran.
  std::string refusal;
  // One line for the main window's status line, UTF-8, in the program's language.
  std::string status;
  // Text for a message box with an OK button (only "GET_FW_LED_STATUS" shows one), UTF-8.
  std::optional<std::string> messageBox;
  // Why nothing was sent, when the serial issuer refused serial number 2 (UTF-8, one line).
  std::optional<std::string> refused;

  bool Ok() const { return handled && failed.empty() && refusal.empty() && !refused; }
};

class ParamPanel {
 public:
  using DateSource = std::function<LocalDate()>;

  // `today` gives the local date for the date stamp; tests pass a fixed one.
  ParamPanel(hiddata_ex& link, ParamFields& fields, DateSource today = TodayLocal);

  // Read action of a row: sends its GET and puts the converted value into its field (the check box
  // for the run-off type). No answer: the field keeps its content.
  PanelResult Read(Param param);
  // Write action of a row: converts the field and sends its SET. Serial number 2 goes through
  // WriteSerial2().
  PanelResult Write(Param param);
  // "SET_SERIAL_2": rewrites the running number (plus one with "Auto Increase" checked), sends it,
  // then reads serial number 2 back into edit 1048. With "Auto Increase", a new number longer than
  // the tester's field is refused before anything is sent. Without an answer to the SET or the
  // read-back, edit 1048 takes the text sent.
  PanelResult WriteSerial2();
  // "Format": puts today's date stamp into edit 1048; no device exchange.
  PanelResult Format();
  // "All Set": the write actions of all fourteen rows in the panel's order, serial number 2 with its
  // running number and read-back. Runs every step whatever happens to the others; refused as a
  // whole, before anything is sent, when the new serial number 2 would not fit.
  PanelResult AllSet();
  // The read actions of all fourteen rows in the panel's order (the command line's "params read").
  PanelResult ReadAll();

  // The hidden buttons.
  PanelResult SetLcdString();   // 1035: the two fixed test lines
  PanelResult SetLedStatus();   // 1036: 1, 0, 1
  PanelResult GetLedStatus();   // 1037: the three bytes as "%d,%d,%d" in messageBox

  // Every button of the panel by id: read and write buttons of the rows, 1000, 1005, 1035..1037.
  // Any other id: handled = false.
  PanelResult OnButton(int id);
  // Whether OnButton handles `id`.
  static bool IsButton(int id);

  // Serial number 2 from `issuer` (borrowed, may be null: the field's running number).
  void SetSerialIssuer(SerialIssuer* issuer) { issuer_ = issuer; }

 private:
  // A command that failed, right after it ran (so the link still tells whether its answer came late).
  void NoteFailed(PanelResult& result, std::string_view command) const;
  // One exchange each; false when it failed. Reads touch the field only on success.
  bool ReadInto(const ParamRow& row);
  // A number that did not fit is sent as its low bits and noted in `result`.
  bool WriteFrom(const ParamRow& row, PanelResult& result);
  // The text to send as serial number 2; nothing when the issuer refused (result.refused says why).
  std::optional<SerialIssuer::Issued> IssueSerial2(PanelResult& result);
  void WriteSerial2Into(PanelResult& result, const SerialIssuer::Issued& issued);
  // The refusal of a new serial number 2 that would not fit the tester's field; nothing when it fits.
  std::optional<std::string> Serial2Refusal() const;

  hiddata_ex& link_;
  ParamFields& fields_;
  DateSource today_;
  SerialIssuer* issuer_ = nullptr;
};

}  // namespace sondrix
