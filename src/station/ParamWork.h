#pragma once
// The station's unit of work for a button of the parameter panel, the same for the window and for
// sondrix-cli: All Set and "SET_SERIAL_2" take serial number 2 from the one serial authority before
// anything is sent, keep it in the parameter file the fields came from (written ahead with Auto
// Increase, so the file is never behind the tester), then run the panel's writes; every other button
// is the panel's own action.
//
// The serial authority, in this order: the line server when the program has one, else the record
// file (RecordSerialIssuer), else the parameter file written ahead, counted on from its own number
// or the field's, whichever is higher (the window's field may be ahead of the file, another program
// may have moved the file on). A number may be skipped (a write that fails after the number was
// taken), never issued twice.
//
// Threading: the thread that owns the link (the window's link thread, the command line's one
// thread); blocks it for the tester's exchanges, the record file's transaction and the parameter
// file's lock. Nothing throws.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "AtomicFile.h"
#include "ParamPanel.h"

namespace sondrix::station {

// The parameter file the panel's fields came from, locked for one action.
class ParamFileLock {
 public:
  // A lock the caller holds already (sondrix-cli holds its file from its first read to its last
  // save); borrowed.
  explicit ParamFileLock(LockedFile& held) : file_(&held) {}
  // Locks `path`, waiting up to `wait` for another program; Error() says why when it could not.
  ParamFileLock(const std::filesystem::path& path, std::chrono::milliseconds wait);

  bool Ok() const { return file_ != nullptr; }
  const std::string& Error() const { return error_; }
  std::string Path() const;

  // Serial number 2 (key GET_SERIAL_2 of [PARAMETER]) as the file holds it now, at most 79 bytes;
  // nothing when the file cannot be read.
  std::optional<std::string> Serial2() const;
  // Sets serial number 2 in the file; every other line stays as it was.
  bool Keep(const std::string& serial2, std::string* error);

 private:
  std::optional<LockedFile> owned_;
  LockedFile* file_ = nullptr;
  std::string error_;
};

struct ParamWork {
  // The line server or the record file; null: the field's own running number (and the parameter
  // file's, when there is one). Borrowed.
  SerialIssuer* issuer = nullptr;
  // The parameter file the fields came from; null when there is none. Borrowed.
  ParamFileLock* file = nullptr;
  // The open run that the unit belongs to ("" when none), for the issuer's note of who got a number.
  std::string runId;
  ParamPanel::DateSource today = TodayLocal;
};

struct ParamWorkResult {
  PanelResult panel;
  // The action wrote serial number 2 (All Set, SET_SERIAL_2) and the number was not refused.
  bool serialSent = false;
  std::string sent;       // serial number 2 as sent (code page 936)
  std::string held;       // what the tester holds by its read-back ("" when it gave none)
  bool verified = false;  // the read-back shows what was sent, as the tester keeps it
  // With Auto Increase and a parameter file: it holds the number for the next unit to count on from.
  bool fileKept = false;
  // The parameter file could not be written ahead: nothing was sent (panel.refused says so too).
  bool fileRefused = false;
  std::string fileError;  // why the parameter file was not written, "" when it was or need not be
};

// The button `id` of the panel (ParamPanel::IsButton) on `link` with `fields`.
ParamWorkResult RunParamButton(hiddata_ex& link, ParamFields& fields, int id, const ParamWork& work);

// The parameter file as the serial authority: the next number after the file's and the field's,
// when both carry the same head; the field's alone otherwise. `autoIncrease` false: the field's
// number as it stands.
std::string CountOnFromFile(std::string_view fieldText, const std::optional<std::string>& fileText, bool autoIncrease);

}  // namespace sondrix::station
