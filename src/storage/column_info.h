// One column of a table definition, as CreateTable and SyncTable take it: the name, the declared
// SQL type as written, and whether it belongs to the primary key.
#pragma once

#include <string>
#include <utility>

namespace harbor::storage::SQLiteHelper {

struct ColumnInfo {
  ColumnInfo() = default;
  ColumnInfo(std::string name, std::string type, bool primaryKey)
      : Name(std::move(name)), Type(std::move(type)), PrimaryKey(primaryKey) {}

  std::string Name;
  std::string Type;
  bool PrimaryKey = false;
};

}  // namespace harbor::storage::SQLiteHelper
