#pragma once
// The program's order of stopping, in one place: the timers (no new unit is posted), the link
// (within the tester's time-out and a second), the open run handed to the record writer, the writer
// (Finish: nothing queued is lost; what cannot be saved goes to a fallback file), the line uploader
// (3 s for the line server). A thread that does not end within its bound is abandoned and the steps
// after it still run; see StopOrder.h and Worker.h.
//
// Ownership: the order borrows the dialog and its recorder; it is run by the dialog (Shutdown())
// before either goes. UI thread only.
#include <chrono>

#include "StopOrder.h"

namespace sondrix {

class CSondrixDlg;

// The names of the steps, for StopOrder::Outcome::Abandoned().
inline constexpr const char* kStopTimers = "timers";
inline constexpr const char* kStopLink = "link";
inline constexpr const char* kStopRun = "run";
inline constexpr const char* kStopWriter = "writer";
inline constexpr const char* kStopUploader = "uploader";

// What the line server is given at exit for the last runs, its pass and its thread's end together.
inline constexpr std::chrono::milliseconds kLineExitGrace{3000};

StopOrder MakeExitOrder(CSondrixDlg& dialog);

}  // namespace sondrix
