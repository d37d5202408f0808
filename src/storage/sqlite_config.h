// The immutable settings of one database connection: path, key, open flags, key callbacks, VFS
// and the date settings that are carried to the connection for its users.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "storage/sqlite_types.h"

namespace harbor::storage::SQLiteHelper {

class SQLiteConnection;

// How date texts are parsed: round-trip kind for the ISO round-trip formats "o"/"O", else plainly.
enum class DateTimeStyles { None, RoundtripKind };

// A passphrase, a raw 32-byte key, or no key.
using SQLiteKey = std::variant<std::monostate, std::string, ByteArray>;

class SQLiteConfig {
 public:
  using KeyAction = std::function<void(SQLiteConnection&)>;

  static constexpr const char* DateTimeSqliteDefaultFormat = "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fff";

  explicit SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks = true, SQLiteKey key = {},
                        KeyAction preKeyAction = nullptr, KeyAction postKeyAction = nullptr,
                        std::optional<std::string> vfsName = std::nullopt,
                        SQLiteOpenFlags openFlags = SQLiteOpenFlags::ReadWrite | SQLiteOpenFlags::Create,
                        std::string dateTimeStringFormat = DateTimeSqliteDefaultFormat,
                        bool storeTimeSpanAsTicks = true);

  // Path + "_" + the open flags as 8 upper-case hexadecimal digits.
  const std::string UniqueKey;
  const std::string DatabasePath;
  const bool StoreDateTimeAsTicks;
  const bool StoreTimeSpanAsTicks;
  const std::string DateTimeStringFormat;
  const DateTimeStyles DateTimeStyle;
  // Secret: never log or print it.
  const SQLiteKey Key;
  const SQLiteOpenFlags OpenFlags;
  const KeyAction PreKeyAction;
  const KeyAction PostKeyAction;
  const std::optional<std::string> VfsName;
};

}  // namespace harbor::storage::SQLiteHelper
