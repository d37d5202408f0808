/*
 * Implements the pooled result table: Create takes an object that is already empty, a query fills
 * Names and Data, GetData reads single cells, and Release empties the object for its next user.
 */
#include "storage/query_data.h"

namespace harbor::storage::SQLiteHelper {
namespace {

// GetData returns a reference, so its "nothing there" answer needs an object that outlives the
// call.
const SQLiteValue kNone{};

ObjectPool<QueryData>& Pool() { return ObjectPool<QueryData>::Instance(); }

}  // namespace

QueryData* QueryData::Create() { return Pool().Take(); }

// Emptied before Give, because Take hands a reused object out as it stands.
void QueryData::Release() {
  Error = 0;
  Rows = 0;
  Names.clear();
  Data.clear();
  Pool().Give(this);
}

// Row x starts at x * columns: with 3 columns, row 2, column 1 is index 1 + 2 * 3 = 7. Checking y
// against the column count keeps a too large column from reading into the next row, and refuses
// everything when there are no columns.
const SQLiteValue& QueryData::GetData(int x, int y) const {
  const std::size_t columns = Names.size();
  if (x < 0 || y < 0 || static_cast<std::size_t>(y) >= columns) return kNone;
  const std::size_t index = static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * columns;
  return index < Data.size() ? Data[index] : kNone;
}

}  // namespace harbor::storage::SQLiteHelper
