#include "ExitOrder.h"

#include <algorithm>
#include <memory>

#include "CSondrixDlg.h"
#include "StationRecorder.h"

namespace sondrix {

namespace {
StopOrder::StepResult FromEnded(const StationRecorder::Ended& e) {
  return {e.abandoned, e.lines.toStdString()};
}
}  // namespace

StopOrder MakeExitOrder(CSondrixDlg& dialog) {
  StopOrder order;
  order.Add(kStopTimers, [&dialog] {
    dialog.Timer1().stop();
    dialog.Timer2().stop();
    return StopOrder::StepResult{};
  });
  // The operator is told of an abandoned link by the program, which must then keep the backend.
  using Clock = std::chrono::steady_clock;
  auto linkStopped = std::make_shared<Clock::time_point>(Clock::now());
  order.Add(kStopLink, [&dialog, linkStopped] {
    const bool ended = dialog.StopLink();
    *linkStopped = Clock::now();
    return StopOrder::StepResult{!ended, {}};
  });
  // After the link (no unit asks for a number any more), before the writer: its bound is small and
  // taken from the line's share of the exit.
  order.Add(kStopLineSerials, [&dialog, linkStopped] {
    StationRecorder* r = dialog.Recorder();
    if (!r) return StopOrder::StepResult{};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *linkStopped + kLineExitGrace - kProcessEndMargin - Clock::now());
    return FromEnded(r->StopLineSerials(std::clamp(left, kLineSerialsExitFloor, kLineSerialsExitGrace)));
  });
  // The recorder's steps read the recorder when they run: it may be set after the order was made.
  order.Add(kStopRun, [&dialog] {
    dialog.EndStationView();
    if (StationRecorder* r = dialog.Recorder()) r->EndRun();
    return StopOrder::StepResult{};
  });
  order.Add(kStopWriter, [&dialog] {
    StationRecorder* r = dialog.Recorder();
    return r ? FromEnded(r->FinishWriter()) : StopOrder::StepResult{};
  });
  order.Add(kStopUploader, [&dialog, linkStopped] {
    StationRecorder* r = dialog.Recorder();
    if (!r) return StopOrder::StepResult{};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *linkStopped + kLineExitGrace - kProcessEndMargin - Clock::now());
    return FromEnded(r->StopUploader(std::clamp(left, std::chrono::milliseconds(0), kLineExitGrace)));
  });
  return order;
}

}  // namespace sondrix
