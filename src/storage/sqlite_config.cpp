/*
 * Fills in the read-only settings of a connection once, deriving the unique key and the date style
 * from the arguments.
 */
#include "storage/sqlite_config.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace harbor::storage::SQLiteHelper {
namespace {

std::string MakeUniqueKey(const std::string& path, SQLiteOpenFlags flags) {
  // Eight digits and the terminating NUL; a 32-bit value never needs more, so a flags value of 6
  // gives "00000006".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<std::uint32_t>(flags));
  return path + "_" + hex;
}

DateTimeStyles StyleOf(const std::string& format) {
  return format == "o" || format == "O" ? DateTimeStyles::RoundtripKind : DateTimeStyles::None;
}

}  // namespace

// Members initialise in the header's declaration order: UniqueKey must stay before DatabasePath,
// which moves the path away, and DateTimeStyle after DateTimeStringFormat, whose member it reads.
SQLiteConfig::SQLiteConfig(std::string databasePath, bool storeDateTimeAsTicks, SQLiteKey key,
                           KeyAction preKeyAction, KeyAction postKeyAction, std::optional<std::string> vfsName,
                           SQLiteOpenFlags openFlags, std::string dateTimeStringFormat, bool storeTimeSpanAsTicks)
    : UniqueKey(MakeUniqueKey(databasePath, openFlags)),
      DatabasePath(std::move(databasePath)),
      StoreDateTimeAsTicks(storeDateTimeAsTicks),
      StoreTimeSpanAsTicks(storeTimeSpanAsTicks),
      DateTimeStringFormat(std::move(dateTimeStringFormat)),
      DateTimeStyle(StyleOf(DateTimeStringFormat)),
      Key(std::move(key)),
      OpenFlags(openFlags),
      PreKeyAction(std::move(preKeyAction)),
      PostKeyAction(std::move(postKeyAction)),
      VfsName(std::move(vfsName)) {}

}  // namespace harbor::storage::SQLiteHelper
