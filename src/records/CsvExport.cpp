/*
 * Streams the store's runs through a string buffer into an AtomicWriter, and commits the target
 * only when the reading and every write succeeded.
 */
#include "CsvExport.h"

#include <sstream>

#include "AtomicFile.h"
#include "RecordStore.h"
#include "Tr.h"

namespace sondrix::records {

CsvExportResult ExportCsv(RecordStore& store, const std::string& file, CsvShape shape) {
  CsvExportResult result;
  AtomicWriter out(file);
  if (!out.Ok()) {
    result.error = out.Error();
    return result;
  }
  std::ostringstream chunk;
  WriteCsvHeader(chunk, shape);
  bool written = true;
  // Written a megabyte at a time: a large record never sits whole in memory.
  auto put = [&] {
    const std::string bytes = chunk.str();
    // After one failed write the && skips the later ones, though the remaining runs are still read
    // and counted.
    written = written && out.Write(bytes);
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
  // Writes what is left below the threshold; with no runs that is just the header.
  put();
  if (!read) {
    out.Cancel();
    return result;
  }
  if (!written || !out.Commit()) {
    result.error = out.Error();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace sondrix::records
