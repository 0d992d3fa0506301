#include "CsvExport.h"

#include <QSaveFile>
#include <sstream>

#include "RecordStore.h"
#include "Tr.h"

namespace sondrix::records {

CsvExportResult ExportCsv(RecordStore& store, const std::string& file, CsvShape shape) {
  CsvExportResult result;
  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly)) {
    result.error = Arg(translate("sondrix-cli", "无法写入 %1：%2"), {file, out.errorString().toStdString()});
    return result;
  }
  std::ostringstream chunk;
  WriteCsvHeader(chunk, shape);
  bool written = true;
  // Written a megabyte at a time: a large record never sits whole in memory.
  auto put = [&] {
    const std::string bytes = chunk.str();
    written = written && out.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    chunk.str("");
  };
  RunQuery q;
  q.order = RunQuery::Order::OldestFirst;
  const bool read = store.ForEachRun(
      q,
      [&](const Run& r) {
        WriteCsvRun(chunk, r, shape);
        ++result.runs;
        if (chunk.tellp() > (1 << 20)) put();
      },
      result.error);
  put();
  if (!read) {
    out.cancelWriting();
    return result;
  }
  if (!written || !out.commit()) {
    result.error = Arg(translate("sondrix-cli", "无法写入 %1：%2"), {file, out.errorString().toStdString()});
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace sondrix::records
