#pragma once
// Serial number 2 from the line server for the main window's parameter panel (--line). The panel's
// actions run on the link thread, and so does everything here after construction: the line
// server's connection is opened there on first use and closed there as the thread ends
// (Disconnect(), handed to LinkThread::AtEnd), so the window's thread never waits for the server.
// Refusals are worded for the operator in the program's language.
//
// Ownership: made at start-up, shared by the dialog and the link thread's units. Threading:
// constructed on the UI thread; every other call on the link thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "LineSerials.h"
#include "LineServer.h"
#include "LineUrl.h"
#include "ParamPanel.h"

namespace sondrix {

class LinkLineSerials : public SerialIssuer {
 public:
  // `url`: the line server. None when the URL given was refused (`urlRefused` says why): the
  // station was meant to take its numbers from a line, so every serial number 2 is refused rather
  // than counted here, where two stations would collide.
  LinkLineSerials(std::optional<records::LineUrl> url, std::string urlRefused, std::string station,
                  bool allowReissue);
  ~LinkLineSerials() override;
  LinkLineSerials(const LinkLineSerials&) = delete;
  LinkLineSerials& operator=(const LinkLineSerials&) = delete;

  // The run that the next numbers are written for (recorded with each issue); empty for none.
  void SetRunId(std::string runId) { runId_ = std::move(runId); }

  void ForUnit(const std::string& runId, const std::string& serial1) override {
    (void)serial1;
    SetRunId(runId);
  }
  Issued Issue(std::string_view fieldText, bool autoIncrease) override;
  std::string Written(const Issued& issued, bool written) override;

  // Closes the connection to the line server (on the thread that opened it); the next Issue()
  // opens a new one.
  void Disconnect();

 private:
  std::string Worded(const std::string& refusal, bool autoIncrease) const;

  const std::optional<records::LineUrl> url_;
  const std::string urlRefused_;
  const std::string station_;
  const bool allowReissue_;
  std::string runId_;
  std::unique_ptr<records::LineServer> server_;
  std::optional<LineSerialIssuer> issuer_;  // borrows *server_
};

}  // namespace sondrix
