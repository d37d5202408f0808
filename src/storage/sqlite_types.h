// Shared vocabulary of the SQLite layer: result codes, column types, open flags, column values
// and the exception every failing statement raises.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harbor::storage::SQLiteHelper {

// SQLite's primary result codes.
enum class Result : std::int32_t {
  OK = 0,
  Error = 1,
  Internal = 2,
  Perm = 3,
  Abort = 4,
  Busy = 5,
  Locked = 6,
  NoMem = 7,
  ReadOnly = 8,
  Interrupt = 9,
  IOError = 10,
  Corrupt = 11,
  NotFound = 12,
  Full = 13,
  CannotOpen = 14,
  LockErr = 15,
  Empty = 16,
  SchemaChngd = 17,
  TooBig = 18,
  Constraint = 19,
  Mismatch = 20,
  Misuse = 21,
  NotImplementedLFS = 22,
  AccessDenied = 23,
  Format = 24,
  Range = 25,
  NonDBFile = 26,
  Notice = 27,
  Warning = 28,
  Row = 100,
  Done = 101,
};

// SQLite's extended result codes: the primary code plus a multiple of 256.
enum class ExtendedResult : std::int32_t {
  IOErrorRead = 266,
  IOErrorShortRead = 522,
  IOErrorWrite = 778,
  IOErrorFsync = 1034,
  IOErrorDirFSync = 1290,
  IOErrorTruncate = 1546,
  IOErrorFStat = 1802,
  IOErrorUnlock = 2058,
  IOErrorRdlock = 2314,
  IOErrorDelete = 2570,
  IOErrorBlocked = 2826,
  IOErrorNoMem = 3082,
  IOErrorAccess = 3338,
  IOErrorCheckReservedLock = 3594,
  IOErrorLock = 3850,
  IOErrorClose = 4106,
  IOErrorDirClose = 4362,
  IOErrorSHMOpen = 4618,
  IOErrorSHMSize = 4874,
  IOErrorSHMLock = 5130,
  IOErrorSHMMap = 5386,
  IOErrorSeek = 5642,
  IOErrorDeleteNoEnt = 5898,
  IOErrorMMap = 6154,
  LockedSharedcache = 262,
  BusyRecovery = 261,
  CannottOpenNoTempDir = 270,
  CannotOpenIsDir = 526,
  CannotOpenFullPath = 782,
  CorruptVTab = 267,
  ReadonlyRecovery = 264,
  ReadonlyCannotLock = 520,
  ReadonlyRollback = 776,
  AbortRollback = 516,
  ConstraintCheck = 275,
  ConstraintCommitHook = 531,
  ConstraintForeignKey = 787,
  ConstraintFunction = 1043,
  ConstraintNotNull = 1299,
  ConstraintPrimaryKey = 1555,
  ConstraintTrigger = 1811,
  ConstraintUnique = 2067,
  ConstraintVTab = 2323,
  NoticeRecoverWAL = 283,
  NoticeRecoverRollback = 539,
};

// SQLite's fundamental column types.
enum class DataType : std::int32_t { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

enum class SQLiteOpenFlags : std::int32_t {
  ReadOnly = 1,
  ReadWrite = 2,
  Create = 4,
  NoMutex = 32768,
  FullMutex = 65536,
  SharedCache = 131072,
  PrivateCache = 262144,
  ProtectionComplete = 1048576,
  ProtectionCompleteUnlessOpen = 2097152,
  ProtectionCompleteUntilFirstUserAuthentication = 3145728,
  ProtectionNone = 4194304,
};

constexpr SQLiteOpenFlags operator|(SQLiteOpenFlags a, SQLiteOpenFlags b) {
  return static_cast<SQLiteOpenFlags>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}

// Threading modes of the library.
enum class ConfigOption : std::int32_t { SingleThread = 1, MultiThread = 2, Serialized = 3 };

using ByteArray = std::vector<std::uint8_t>;

// One column value: none (SQL NULL), an integer, a real, a text (UTF-8) or a blob.
using SQLiteValue = std::variant<std::monostate, std::int64_t, double, std::string, ByteArray>;

// The member name of a result ("Constraint"); "Unknown" for a code outside the enumeration.
std::string_view ResultName(Result result);

// A library code narrowed to its primary result (extended codes carry it in the low byte).
constexpr Result ToResult(int code) { return static_cast<Result>(code & 0xFF); }

class SQLiteException : public std::runtime_error {
 public:
  SQLiteException(Result result, const std::string& message) : std::runtime_error(message), m_result(result) {}
  static SQLiteException Create(Result r, const std::string& msg) { return SQLiteException(r, msg); }

  Result result() const noexcept { return m_result; }

 private:
  Result m_result;
};

}  // namespace harbor::storage::SQLiteHelper
