#pragma once
// What a record file holds, read as the records window and `records list` read it: every run with
// its events, oldest first. A file that cannot be opened fails the test and reads as no runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordStore.h"
#include "Run.h"

namespace sondrix::test {

inline std::vector<records::Run> RecordedRuns(const std::string& db) {
  records::RecordStore store;
  std::string error;
  EXPECT_TRUE(store.Open(db, records::RecordStore::Access::ReadOnly, error)) << error;
  records::RunQuery q;
  q.withEvents = true;
  q.order = records::RunQuery::Order::OldestFirst;
  return store.Runs(q, error).value_or(std::vector<records::Run>{});
}

}  // namespace sondrix::test
