// A whole query result held in memory (column names and the values row after row), pooled like
// the commands that produce it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/object_pool.h"
#include "storage/sqlite_types.h"
#include "util/list/slist_node.h"

namespace harbor::storage::SQLiteHelper {

class QueryData : public list::SlistNode<QueryData>, public Pooled {
 public:
  // From the pool, empty. The taker owns it until Release().
  static QueryData* Create();
  // Empties it (the lists keep their storage) and gives it back to the pool.
  void Release();

  // The value at row x, column y; none outside the result.
  const SQLiteValue& GetData(int x, int y) const;

  // Result class of the query: 0 on success.
  std::int32_t Error = 0;
  std::int32_t Rows = 0;
  std::vector<std::string> Names;
  // Rows one after another, Names.size() values each.
  std::vector<SQLiteValue> Data;
};

}  // namespace harbor::storage::SQLiteHelper
