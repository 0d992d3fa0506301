#pragma once
// Texts that the records window's files share (RecordsWindow.cpp, RunDetailView.cpp); not part of the
// window's interface. UI thread only.
#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace sondrix::records_window {

// A text of the records window in the chosen language.
inline QString Tr(const char* text) { return QCoreApplication::translate("RecordsWindow", text); }

// A record's time (ms since the epoch) as the operator reads it: local, to the second.
inline QString LocalTime(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace sondrix::records_window
