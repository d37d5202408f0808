// Building SQL text from names that callers pass in: identifiers are always quoted, declared
// column types must be plain type names. Values never go into SQL text; they are bound.
#pragma once

#include <string>
#include <string_view>

namespace harbor::storage::SQLiteHelper {

// The name as a double-quoted SQL identifier, inner quotes doubled: "a""b".
void AppendQuotedIdentifier(std::string& sql, std::string_view name);
std::string QuotedIdentifier(std::string_view name);

// True for a declared type the way a table definition writes it: words and numbers separated by
// single spaces ("INTEGER", "UNSIGNED BIG INT", "TEXT COLLATE NOCASE", "INTEGER DEFAULT 0"),
// optionally ending in one or two signed numbers in parentheses ("VARCHAR(20)", "DECIMAL(10, 5)").
// An empty type is allowed. Anything else (quotes, semicolons, comments) is refused.
bool IsPlainColumnType(std::string_view type);

}  // namespace harbor::storage::SQLiteHelper
