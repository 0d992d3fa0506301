#pragma once
// The program's order of stopping, in one place: the timers (no new unit is posted), the link
// (within the tester's time-out and a second), the line's serial numbers (their own thread, which
// no unit asks any more), the open run handed to the record writer, the writer
// (Finish: nothing queued is lost; what cannot be saved goes to a fallback file), the line uploader.
// The writer's last save and the line's last pass share the 3 s after the link has stopped, less a
// moment for the process's own end, so the exit takes at most the tester's time-out and 3 s. A thread that does not end within its bound is abandoned and the steps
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
inline constexpr const char* kStopLineSerials = "line serials";
inline constexpr const char* kStopRun = "run";
inline constexpr const char* kStopWriter = "writer";
inline constexpr const char* kStopUploader = "uploader";

// After the link has stopped: what the writer's last save and the line server's last pass share.
inline constexpr std::chrono::milliseconds kLineExitGrace{3000};
// Of that, at most this for the line's serial numbers (outcomes still queued): nothing else waits
// for it, and a request stuck in a silent server's connect is left to its thread after it.
inline constexpr std::chrono::milliseconds kLineSerialsExitGrace{500};
// And at least this, even past the share: enough for an idle thread to end and close its connection.
inline constexpr std::chrono::milliseconds kLineSerialsExitFloor{50};
// Kept of that for what follows the order: the simulator's state, the window system's end.
inline constexpr std::chrono::milliseconds kProcessEndMargin{300};

StopOrder MakeExitOrder(CSondrixDlg& dialog);

}  // namespace sondrix
