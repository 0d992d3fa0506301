#include "ExitOrder.h"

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
  order.Add(kStopLink, [&dialog] { return StopOrder::StepResult{!dialog.StopLink(), {}}; });
  // The recorder's steps read the recorder when they run: it may be set after the order was made.
  order.Add(kStopRun, [&dialog] {
    if (StationRecorder* r = dialog.Recorder()) r->EndRun();
    return StopOrder::StepResult{};
  });
  order.Add(kStopWriter, [&dialog] {
    StationRecorder* r = dialog.Recorder();
    return r ? FromEnded(r->FinishWriter()) : StopOrder::StepResult{};
  });
  order.Add(kStopUploader, [&dialog] {
    StationRecorder* r = dialog.Recorder();
    return r ? FromEnded(r->StopUploader(kLineExitGrace)) : StopOrder::StepResult{};
  });
  return order;
}

}  // namespace sondrix
