#pragma once
// The one CSV export of the record, for `sondrix-cli records export` and the records window alike:
// every run, oldest first, in the shape asked (RecordJson.h), text cells guarded (CsvText). Written
// whole beside the target and renamed over it, so a failed export leaves no half file.
// Threading: the store's thread (see RecordStore.h).
#include <cstdint>
#include <string>

#include "RecordJson.h"

namespace sondrix::records {

class RecordStore;

struct CsvExportResult {
  bool ok = false;
  std::int64_t runs = 0;  // runs written
  std::string error;      // why not, naming the file or the record
};

CsvExportResult ExportCsv(RecordStore& store, const std::string& file, CsvShape shape);

}  // namespace sondrix::records
