// SQLiteDatabase against the real SQLCipher library: keyed open and reopen, which open failures
// delete the file, statements and queries as result classes, transactions with rollback, and
// creating and updating tables from column lists.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot/config/project_config.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_native.h"
#include "sqlcipher_cli.h"
#include "storage_fixture.h"

namespace harbor::storage::SQLiteHelper {
namespace {

using testing::kTestPassword;

// Drives SQLiteDatabase from keyed open to deletion and checks return values, files on disk and
// log lines. Execute, Query and Transaction turn failures into result classes: 0 for success, 1
// for misuse or a violated constraint, 2 for conditions such as busy or full, 3 for the rest. A
// command executed directly throws instead. The helpers fill a players table and read rows, table
// definitions and columns back through the same database object. The password and the test-mode
// flag are static, so TearDown restores both before the next test.
class SQLiteDatabaseTest : public testing::StorageFixture {
 protected:
  void TearDown() override {
    SQLiteDatabase::SetPassword(std::string(kTestPassword));
    boot::ProjectConfig::IS_TEST_MODE = false;
    StorageFixture::TearDown();
  }

  std::unique_ptr<SQLiteDatabase> OpenDatabase(const std::string& name = "game.db") {
    auto db = SQLiteDatabase::Create(name);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(db->Open());
    return db;
  }

  static std::int64_t CountRows(SQLiteDatabase& db, const std::string& table) {
    const PooledPtr<QueryData> result(db.Query("SELECT count(*) FROM " + table));
    EXPECT_EQ(result->Error, 0);
    // No count can be -1, so an unexpected result fails the caller's comparison instead of making
    // std::get throw on a missing cell.
    if (result->Rows != 1) return -1;
    return std::get<std::int64_t>(result->GetData(0, 0));
  }

  static bool HasTable(SQLiteDatabase& db, const std::string& table) {
    // This comparison respects case, although SQLite finds tables without regard to it, so
    // HasTable also proves that a name was stored as given.
    SQLiteCommand* command = db.CreateCommand("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = @n");
    command->BindTextParameter("@n", table);
    return std::get<std::int64_t>(command->ExecuteScalar()) == 1;
  }

  static std::string TableSql(SQLiteDatabase& db, const std::string& table) {
    SQLiteCommand* command = db.CreateCommand("SELECT sql FROM sqlite_master WHERE name = @n");
    command->BindTextParameter("@n", table);
    const SQLiteValue sql = command->ExecuteScalar();
    // For an unknown table the scalar holds monostate, which is turned into an empty string here
    // so that callers can compare plainly.
    return std::holds_alternative<std::string>(sql) ? std::get<std::string>(sql) : std::string();
  }

  // Column (name, type) pairs of a table, read through the raw library.
  static std::vector<std::pair<std::string, std::string>> Columns(SQLiteDatabase& db, const std::string& table) {
    std::vector<std::pair<std::string, std::string>> columns;
    const PooledPtr<QueryData> result(db.Query("PRAGMA table_info(\"" + table + "\")"));
    for (int row = 0; row < result->Rows; ++row)
      columns.emplace_back(std::get<std::string>(result->GetData(row, 1)), std::get<std::string>(result->GetData(row, 2)));
    return columns;
  }

  void InsertPlayer(SQLiteDatabase& db, std::int32_t id, std::string_view name) {
    SQLiteCommand* command = db.CreateCommand("INSERT INTO players (id, name) VALUES (@id, @name)");
    command->BindInt32Parameter("@id", id);
    command->BindTextParameter("@name", name);
    EXPECT_EQ(command->ExecuteNonQuery(), 1);
  }

  void CreatePlayers(SQLiteDatabase& db) {
    const std::vector<ColumnInfo> columns{{"id", "INTEGER", true}, {"name", "TEXT", false}};
    // A failing ASSERT leaves just this helper: the calling test records the failure but
    // continues.
    ASSERT_TRUE(db.CreateTable("players", columns));
  }
};

TEST_F(SQLiteDatabaseTest, Open_NewFile_KeepsRowsAcrossReopen) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  InsertPlayer(*db, 7, "Ada");
  db->Close();
  EXPECT_FALSE(db->IsOpen());
  EXPECT_GT(db->fileSize(), 0);

  ASSERT_TRUE(db->Open());
  const PooledPtr<QueryData> rows(db->Query("SELECT id, name FROM players"));
  ASSERT_EQ(rows->Rows, 1);
  EXPECT_EQ(std::get<std::int64_t>(rows->GetData(0, 0)), 7);
  EXPECT_EQ(std::get<std::string>(rows->GetData(0, 1)), "Ada");
}

TEST_F(SQLiteDatabaseTest, Open_FileEncrypted_HeaderIsNotPlainSqlite) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  InsertPlayer(*db, 1, "VisibleName");
  db->Close();
  std::ifstream in(db->DatabasePath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A plain SQLite file starts with this text. SQLCipher puts a random salt in its place and
  // encrypts the rest, so neither the header nor a stored value may be found.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("VisibleName"), std::string::npos);
}

// The file is a standard SQLCipher database: Debian's tool reads it with the same passphrase.
TEST_F(SQLiteDatabaseTest, Open_FileWritten_ReadsWithSqlcipherToolOnlyUnderSameKey) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  InsertPlayer(*db, 1, "Ada");
  InsertPlayer(*db, 2, "Bo");
  db->Close();
  const std::string query = "SELECT id, name FROM players ORDER BY id;\n";

  // The tool prints one line per row with the values joined by a bar, so the output can be
  // compared as a whole.
  const testing::ToolRun sameKey = testing::RunSqlcipher(db->DatabasePath, testing::KeyPragma(kTestPassword) + query);
  EXPECT_EQ(sameKey.exitCode, 0) << sameKey.output;
  EXPECT_EQ(sameKey.output, "1|Ada\n2|Bo\n");

  const testing::ToolRun otherKey =
      testing::RunSqlcipher(db->DatabasePath, testing::KeyPragma(std::string(61, 'x')) + query);
  EXPECT_NE(otherKey.exitCode, 0);
  // Setting a key does not check it. The error comes from the first statement that reads a page,
  // and the library cannot tell a wrong key from a file that is no database.
  EXPECT_NE(otherKey.output.find("file is encrypted or is not a database"), std::string::npos) << otherKey.output;
  EXPECT_EQ(otherKey.output.find("Ada"), std::string::npos);
}

// Files that no key opens are deleted so that the next Open starts an empty database.
TEST_F(SQLiteDatabaseTest, Open_UnusableFile_FailsDeletesAndNextOpenStartsEmpty) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table have to stay free of captures.
    void (*spoil)(const std::string& path);
  };
  const Case cases[] = {
      {"another key", [](const std::string&) { SQLiteDatabase::SetPassword(std::string(61, 'x')); }},
      {"not a database", [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(4096, 'z'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "another key" case leaves its own password set, so the right one must return before each
    // round creates a good file.
    SQLiteDatabase::SetPassword(std::string(kTestPassword));
    {
      auto db = OpenDatabase();
      CreatePlayers(*db);
      db->Close();
    }
    auto db = SQLiteDatabase::Create("game.db");
    c.spoil(db->DatabasePath);
    EXPECT_FALSE(db->Open());
    EXPECT_FALSE(db->IsOpen());
    EXPECT_FALSE(std::filesystem::exists(db->DatabasePath));
    EXPECT_TRUE(LogContains("[DB]: Open database failed: "));
    // The failed Open removed the file, so this one creates a new database under whatever password
    // is set now, in the first case the changed one.
    ASSERT_TRUE(db->Open());
    EXPECT_FALSE(HasTable(*db, "players"));
    // Without this, the next round would find a database made under the changed password, and its
    // OpenDatabase would fail.
    db->Delete();
  }
}

// A failure that says nothing about the file itself must not cost its content.
TEST_F(SQLiteDatabaseTest, Open_NoKeyConfigured_FailsAndKeepsFile) {
  {
    auto db = OpenDatabase();
    CreatePlayers(*db);
    InsertPlayer(*db, 1, "Ada");
    db->Close();
  }
  SQLiteDatabase::SetPassword("");
  auto db = SQLiteDatabase::Create("game.db");
  EXPECT_FALSE(db->Open());
  ASSERT_TRUE(std::filesystem::exists(db->DatabasePath));
  // No log line may contain the passphrase, whatever text the failure messages carry.
  for (const std::string& line : log()) EXPECT_EQ(line.find(kTestPassword), std::string::npos);

  SQLiteDatabase::SetPassword(std::string(kTestPassword));
  ASSERT_TRUE(db->Open());
  // The row is still there, which shows that the file was kept and not replaced by a new empty
  // one.
  EXPECT_EQ(CountRows(*db, "players"), 1);
}

TEST_F(SQLiteDatabaseTest, Open_FileLockedByAnotherConnection_FailsAndKeepsFile) {
  {
    auto db = OpenDatabase();
    CreatePlayers(*db);
    InsertPlayer(*db, 1, "Ada");
    db->Close();
  }
  auto db = SQLiteDatabase::Create("game.db");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db->DatabasePath.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // The key has to be given before anything touches the file, because BEGIN EXCLUSIVE already
  // reads it.
  ASSERT_EQ(sqlite3_key(other, kTestPassword.data(), static_cast<int>(kTestPassword.size())), SQLITE_OK);
  // With a rollback journal an exclusive lock shuts out readers too, so the Open below cannot even
  // read the first page to check its key.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_FALSE(db->Open());  // busy after the one-second timeout
  EXPECT_TRUE(std::filesystem::exists(db->DatabasePath));

  // The lock must go before the second Open, which would otherwise run into the same timeout.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(db->Open());
  EXPECT_EQ(CountRows(*db, "players"), 1);
}

TEST_F(SQLiteDatabaseTest, Open_NameThatNamesNoFile_IsRefused) {
  // 13 counts "game.db", the NUL and "other". As a C string the name would shrink to "game.db" and
  // open a different file than asked for, so the test also checks that no such file appears.
  for (const std::string& name : {std::string(), std::string("game.db\0other", 13)}) {
    auto db = SQLiteDatabase::Create(name);
    EXPECT_TRUE(db->DatabasePath.empty());
    EXPECT_FALSE(db->Open());
  }
  EXPECT_FALSE(std::filesystem::exists(Writable() + "game.db"));
  // A name with a directory in it is accepted. The database is not opened here; just the path is
  // compared.
  auto nested = SQLiteDatabase::Create("saves/slot1.db");
  EXPECT_EQ(nested->DatabasePath, Writable() + "saves/slot1.db");
}

TEST_F(SQLiteDatabaseTest, Delete_OpenDatabase_ClosesAndRemovesFileAndJournal) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  // This stands for a journal left behind by a crash. SQLite looks for a journal by the database's
  // name, so one that survived Delete could be taken for that of the next database created there.
  std::ofstream(db->DatabasePath + "-journal") << "stale";
  db->Delete();
  EXPECT_FALSE(db->IsOpen());
  EXPECT_FALSE(std::filesystem::exists(db->DatabasePath));
  EXPECT_FALSE(std::filesystem::exists(db->DatabasePath + "-journal"));
  // A missing file and an empty path both count as size 0 and raise no error.
  EXPECT_EQ(db->fileSize(), 0);
  EXPECT_EQ(SQLiteDatabase("").fileSize(), 0);
}

TEST_F(SQLiteDatabaseTest, Execute_Failures_AnswerTheirResultClass) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  InsertPlayer(*db, 1, "Ada");
  struct Case {
    const char* sql;
    std::int32_t resultClass;
  };
  const Case cases[] = {
      {"INSERT INTO players (id, name) VALUES (2, 'Bo')", 0},
      {"SELECT 1", 0},  // a row where none was expected fails with Row, which counts as success
      {"INSERT INTO players (id, name) VALUES (1, 'Dup')", 1},
      {"INSERT INTO nowhere VALUES (1)", 3},
      {"THIS IS NOT SQL", 3},
      {"", 1},
  };
  // The cases run in order on one database: the duplicate fails because Ada already has id 1, and
  // the final count of 2 is Ada and Bo.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(db->Execute(c.sql), c.resultClass);
  }
  EXPECT_EQ(CountRows(*db, "players"), 2);
  EXPECT_TRUE(LogContains("[DB]: Execute command failed: "));
  EXPECT_TRUE(LogContains("[DB]: Handle sqlite error code Constraint with message "));
}

TEST_F(SQLiteDatabaseTest, Execute_ClosedDatabase_AnswersMisuse) {
  auto db = SQLiteDatabase::Create("game.db");
  EXPECT_EQ(db->Execute("SELECT 1"), 1);
  const PooledPtr<QueryData> result(db->Query("SELECT 1"));
  EXPECT_EQ(result->Error, 1);
  // Transaction answers 3 here, not the 1 of Execute and Query, just as it does when a transaction
  // is already open.
  EXPECT_EQ(db->Transaction(), 3);
}

TEST_F(SQLiteDatabaseTest, ExecuteAndQueryCommand_BoundValues_AnswerResultClasses) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  SQLiteCommand* insert = db->CreateCommand("INSERT INTO players (id, name) VALUES (@id, @name)");
  insert->BindInt32Parameter("@id", 1);
  // Bound as a value, this text is plain data. Spliced into the statement it would close the
  // literal and run the DROP.
  insert->BindTextParameter("@name", "Robert'); DROP TABLE players; --");
  EXPECT_EQ(db->Execute(insert), 0);
  EXPECT_TRUE(insert->IsInPool());

  SQLiteCommand* select = db->CreateCommand("SELECT name FROM players WHERE id = @id");
  select->BindInt32Parameter("@id", 1);
  const PooledPtr<QueryData> rows(db->Query(select));
  ASSERT_EQ(rows->Rows, 1);
  EXPECT_EQ(std::get<std::string>(rows->GetData(0, 0)), "Robert'); DROP TABLE players; --");

  SQLiteCommand* queued = db->CreateCommand("INSERT INTO players (id, name) VALUES (2, 'q')");
  // The queue now holds the command until Transaction runs it. The refused Execute below must
  // therefore leave it out of the pool, and its row still counts in the final 2.
  db->QueueCommand(queued);
  EXPECT_EQ(db->Execute(queued), 1);  // only the transaction runs a queued command
  EXPECT_FALSE(queued->IsInPool());
  EXPECT_EQ(db->Execute(insert), 1);  // released
  EXPECT_EQ(db->Execute(static_cast<SQLiteCommand*>(nullptr)), 1);
  const PooledPtr<QueryData> missing(db->Query(static_cast<SQLiteCommand*>(nullptr)));
  EXPECT_EQ(missing->Error, 1);
  EXPECT_EQ(db->Transaction(), 0);
  EXPECT_EQ(CountRows(*db, "players"), 2);
}

TEST_F(SQLiteDatabaseTest, Query_TypedColumns_ReadAsTheirKinds) {
  auto db = OpenDatabase();
  const PooledPtr<QueryData> result(
      db->Query("SELECT 9007199254740993 AS i, 2.5 AS r, 'héllo' AS t, x'00FF10' AS b, x'' AS e, NULL AS n"));
  ASSERT_EQ(result->Error, 0);
  ASSERT_EQ(result->Rows, 1);
  EXPECT_EQ(result->Names, (std::vector<std::string>{"i", "r", "t", "b", "e", "n"}));
  EXPECT_EQ(std::get<std::int64_t>(result->GetData(0, 0)), 9007199254740993LL);
  EXPECT_EQ(std::get<double>(result->GetData(0, 1)), 2.5);
  EXPECT_EQ(std::get<std::string>(result->GetData(0, 2)), "héllo");
  EXPECT_EQ(std::get<ByteArray>(result->GetData(0, 3)), (ByteArray{0x00, 0xFF, 0x10}));
  // SQLite returns a null pointer for a blob of length zero, so the column type, not the pointer,
  // has to tell an empty blob from NULL.
  EXPECT_TRUE(std::get<ByteArray>(result->GetData(0, 4)).empty());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result->GetData(0, 5)));
}

TEST_F(SQLiteDatabaseTest, Query_Failure_GivesEmptyResultWithResultClass) {
  auto db = OpenDatabase();
  // A failed query still gives a result object, which the caller must release. It is kept as a raw
  // pointer here so that the test can release it and look at it afterwards.
  QueryData* result = db->Query("SELECT * FROM missing_table");
  EXPECT_EQ(result->Error, 3);
  EXPECT_EQ(result->Rows, 0);
  EXPECT_TRUE(result->Names.empty());
  EXPECT_TRUE(LogContains("[DB]: Query command failed: "));
  result->Release();
  EXPECT_TRUE(result->IsInPool());
}

TEST_F(SQLiteDatabaseTest, Transaction_AllCommandsSucceed_CommitsThemInOrder) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  for (int id = 1; id <= 3; ++id) {
    // The subquery counts the rows already present, so each name records when its insert ran: id 1
    // gets "0", id 2 gets "1" and id 3 gets "2". The TEXT column turns the number into text.
    SQLiteCommand* command = db->CreateCommand("INSERT INTO players (id, name) VALUES (@id, (SELECT count(*) FROM players))");
    command->BindInt32Parameter("@id", id);
    db->QueueCommand(command);
  }
  EXPECT_TRUE(db->NeedTransaction());
  EXPECT_EQ(db->Transaction(), 0);
  EXPECT_FALSE(db->NeedTransaction());
  const PooledPtr<QueryData> rows(db->Query("SELECT id, name FROM players ORDER BY id"));
  ASSERT_EQ(rows->Rows, 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(std::get<std::string>(rows->GetData(row, 1)), std::to_string(row));
}

TEST_F(SQLiteDatabaseTest, Transaction_FailingHalfway_LeavesNoRowAndReleasesQueue) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  std::vector<SQLiteCommand*> queued;
  for (int id : {1, 2, 1, 3}) {  // the second 1 violates the primary key
    SQLiteCommand* command = db->CreateCommand("INSERT INTO players (id, name) VALUES (@id, 'x')");
    command->BindInt32Parameter("@id", id);
    db->QueueCommand(command);
    queued.push_back(command);
  }
  EXPECT_EQ(db->Transaction(), 1);
  // The inserts of 1 and 2 had succeeded before the third command failed, so a count of 0 proves
  // the rollback.
  EXPECT_EQ(CountRows(*db, "players"), 0);
  EXPECT_FALSE(db->NeedTransaction());
  EXPECT_FALSE(db->Connection->IsInTransaction());
  // This includes the insert of 3, queued behind the failing one: the queue is emptied whether or
  // not a command was reached.
  for (SQLiteCommand* command : queued) EXPECT_TRUE(command->IsInPool());

  InsertPlayer(*db, 5, "after");  // the connection is usable again
  EXPECT_EQ(CountRows(*db, "players"), 1);
}

// Execute counts a statement that answers a row as run; inside a transaction it must not roll
// back the statements around it while reporting success.
TEST_F(SQLiteDatabaseTest, Transaction_QueuedStatementAnswersRow_CountsAsRunAndCommits) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  // The SELECT does answer a row, because the insert before it ran in the same transaction. A
  // non-query raises Row for that, which is class 0 and must not stop the queue.
  for (const char* sql : {"INSERT INTO players (id, name) VALUES (1, 'a')", "SELECT id FROM players",
                          "INSERT INTO players (id, name) VALUES (2, 'b')"})
    db->QueueCommand(db->CreateCommand(sql));
  EXPECT_EQ(db->Transaction(), 0);
  EXPECT_EQ(CountRows(*db, "players"), 2);
  EXPECT_FALSE(db->Connection->IsInTransaction());
}

TEST_F(SQLiteDatabaseTest, Transaction_NothingQueued_CommitsEmptyTransaction) {
  auto db = OpenDatabase();
  EXPECT_EQ(db->Transaction(), 0);
  EXPECT_FALSE(db->Connection->IsInTransaction());
}

TEST_F(SQLiteDatabaseTest, Transaction_AlreadyInTransaction_Reports3AndRollsBack) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  // Transactions do not nest: a second begin on the same connection throws std::logic_error.
  db->Connection->BeginTransaction();
  EXPECT_THROW(db->Connection->BeginTransaction(), std::logic_error);
  InsertPlayer(*db, 1, "inside outer transaction");
  SQLiteCommand* queued = db->CreateCommand("INSERT INTO players (id, name) VALUES (2, 'queued')");
  db->QueueCommand(queued);
  // The begin fails, and the cleanup rolls back the transaction that was already open. Player 1,
  // inserted in it before, is lost along with the queued row, hence the count of 0 below.
  EXPECT_EQ(db->Transaction(), 3);
  EXPECT_TRUE(queued->IsInPool());
  EXPECT_FALSE(db->Connection->IsInTransaction());
  EXPECT_EQ(CountRows(*db, "players"), 0);
}

TEST_F(SQLiteDatabaseTest, QueueCommand_SameCommandTwice_QueuesItOnce) {
  auto db = OpenDatabase();
  CreatePlayers(*db);
  SQLiteCommand* command = db->CreateCommand("INSERT INTO players (id, name) VALUES (1, 'once')");
  db->QueueCommand(command);
  // Queued twice, the insert would break the primary key on its second run and Transaction would
  // answer 1.
  db->QueueCommand(command);
  EXPECT_THROW(command->ExecuteNonQuery(), SQLiteException);  // queued: only the transaction runs it
  // Releasing a queued command is refused, so the queue never holds an object that the pool could
  // hand out again.
  command->Release();
  EXPECT_FALSE(command->IsInPool());
  EXPECT_EQ(db->Transaction(), 0);
  EXPECT_EQ(CountRows(*db, "players"), 1);
}

TEST_F(SQLiteDatabaseTest, CreateTable_KeyAndPlainColumn_RunsTheDefinition) {
  auto db = OpenDatabase();
  const std::vector<ColumnInfo> columns{{"a", "INTEGER", true}, {"b", "TEXT", false}};
  ASSERT_TRUE(db->CreateTable("t", columns));
  // SQLite stores the definition without IF NOT EXISTS but otherwise as written, so the text shows
  // exactly what CreateTable put together.
  EXPECT_EQ(TableSql(*db, "t"), "CREATE TABLE t (a INTEGER NOT NULL, b TEXT, PRIMARY KEY (a))");
  EXPECT_TRUE(db->CreateTable("t", columns));  // IF NOT EXISTS
  // The type text is copied as it stands: it may carry a DEFAULT clause, and an empty one leaves
  // the space in "z ,". NOT NULL follows it for key columns.
  const std::vector<ColumnInfo> twoKeys{{"x", "INTEGER", true}, {"y", "TEXT DEFAULT 'n'", true}, {"z", "", false}};
  ASSERT_TRUE(db->CreateTable("pair", twoKeys));
  EXPECT_EQ(TableSql(*db, "pair"),
            "CREATE TABLE pair (x INTEGER NOT NULL, y TEXT DEFAULT 'n' NOT NULL, z , PRIMARY KEY (x, y))");
  // SQLite by itself lets NULL into the columns of such a primary key, so without the added NOT
  // NULL this insert would succeed.
  EXPECT_EQ(db->Execute("INSERT INTO pair (x, y) VALUES (NULL, 'a')"), 1);  // NOT NULL holds
  const std::vector<ColumnInfo> broken{{"a", "INTEGER,", false}};
  EXPECT_FALSE(db->CreateTable("broken", broken));
  EXPECT_FALSE(HasTable(*db, "broken"));
}

// Records the text of every statement the connection runs.
struct StatementTrace {
  // SQLite keeps the pointer to this object until the destructor switches tracing off. The object
  // must therefore stay where it is, and the connection must remain open for as long as it lives.
  explicit StatementTrace(SQLiteConnection& connection) : handle(connection.Handle()) {
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &Record, this);
  }
  ~StatementTrace() { sqlite3_trace_v2(handle, 0, nullptr, nullptr); }
  // For this event the last argument is the statement's text. It is copied, because SQLite owns
  // the memory behind the pointer.
  static int Record(unsigned, void* self, void*, void* text) {
    static_cast<StatementTrace*>(self)->statements.emplace_back(static_cast<const char*>(text));
    return 0;
  }
  int Count(std::string_view prefix) const {
    int count = 0;
    // Searching backwards from position 0 can match just at the start, so this is a prefix test
    // that does not scan the rest of the text.
    for (const std::string& s : statements) count += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  sqlite3* handle;
  std::vector<std::string> statements;
};

TEST_F(SQLiteDatabaseTest, SyncTable_ComparesStoredColumnsWithGiven) {
  struct Case {
    const char* name;
    std::vector<ColumnInfo> given;
    bool synced;
    int addedColumns;
    std::vector<std::pair<std::string, std::string>> after;
  };
  const std::vector<std::pair<std::string, std::string>> original{{"id", "INTEGER"}, {"name", "TEXT"}};
  // Columns are matched by name in any order, and types must be equal down to their case. Just a
  // new column outside the key can be added to an existing table. The "changed type" row also
  // offers a new level column, which must not be added once another column disagrees.
  const Case cases[] = {
      {"same columns", {{"id", "INTEGER", true}, {"name", "TEXT", false}}, true, 0, original},
      {"same columns in another order", {{"name", "TEXT", false}, {"id", "INTEGER", true}}, true, 0, original},
      {"one new column",
       {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"level", "INTEGER", false}},
       true,
       1,
       {{"id", "INTEGER"}, {"name", "TEXT"}, {"level", "INTEGER"}}},
      {"changed type", {{"id", "INTEGER", true}, {"name", "BLOB", false}, {"level", "INTEGER", false}}, false, 0, original},
      {"type differs in case", {{"id", "integer", true}, {"name", "TEXT", false}}, false, 0, original},
      {"new key column", {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"zone", "INTEGER", true}}, false, 0, original},
      {"stored column not given", {{"id", "INTEGER", true}}, false, 0, original},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = OpenDatabase();
    CreatePlayers(*db);
    bool synced = false;
    int added = 0;
    {
      // The inner scope limits the trace to the statements of SyncTable and ends it while the
      // connection is still open.
      StatementTrace trace(*db->Connection);
      synced = db->SyncTable("players", c.given);
      added = trace.Count("ALTER TABLE");
    }
    EXPECT_EQ(synced, c.synced);
    EXPECT_EQ(added, c.addedColumns);
    EXPECT_EQ(Columns(*db, "players"), c.after);
    // CreateTable leaves an existing table alone, so without this the level column added in one
    // round would still be there in the next.
    db->Delete();
  }
}

TEST_F(SQLiteDatabaseTest, SyncTable_MissingTable_CreatesIt) {
  auto db = OpenDatabase();
  const std::vector<ColumnInfo> columns{{"id", "INTEGER", true}, {"name", "TEXT", false}};
  EXPECT_TRUE(db->SyncTable("Players", columns));
  EXPECT_TRUE(HasTable(*db, "Players"));
  EXPECT_EQ(Columns(*db, "Players"), (std::vector<std::pair<std::string, std::string>>{{"id", "INTEGER"}, {"name", "TEXT"}}));
}

TEST_F(SQLiteDatabaseTest, SyncTable_ColumnNamedLikeItsTable_IsNotCompared) {
  auto db = OpenDatabase();
  ASSERT_EQ(db->Execute("CREATE TABLE t (t INTEGER, a TEXT)"), 0);
  const std::vector<ColumnInfo> withoutSelfNamed{{"a", "TEXT", false}};
  // A stored column that is not given normally makes the answer false. The column t bears its
  // table's name and is left out of the comparison, so just a is compared.
  EXPECT_TRUE(db->SyncTable("t", withoutSelfNamed));
  ASSERT_EQ(db->Execute("CREATE TABLE only (only INTEGER)"), 0);
  // Here the column left out is the table's single one, so nothing stored remains to compare with,
  // and the answer is false.
  EXPECT_FALSE(db->SyncTable("only", withoutSelfNamed));
}

// Spliced into the lookup, this name would select the table "keep" and report it in sync.
TEST_F(SQLiteDatabaseTest, SyncTable_NameWithQuote_DoesNotSelectAnotherTable) {
  auto db = OpenDatabase();
  const std::vector<ColumnInfo> keep{{"k", "INTEGER", false}};
  ASSERT_TRUE(db->CreateTable("keep", keep));
  // As a bound value the name matches no table, and as the name in a CREATE TABLE statement it is
  // a syntax error, so the table is neither found nor created.
  EXPECT_FALSE(db->SyncTable("keep' --", keep));
  EXPECT_EQ(Columns(*db, "keep").size(), 1u);
}

TEST_F(SQLiteDatabaseTest, HandleException_MapsResultsToClasses) {
  const std::pair<Result, std::int32_t> cases[] = {
      {Result::OK, 0},        {Result::Row, 0},        {Result::Done, 0},      {Result::TooBig, 1},
      {Result::Constraint, 1}, {Result::Mismatch, 1},  {Result::Misuse, 1},    {Result::Range, 1},
      {Result::Abort, 2},     {Result::Busy, 2},       {Result::Locked, 2},    {Result::NoMem, 2},
      {Result::Interrupt, 2}, {Result::Full, 2},       {Result::Error, 3},     {Result::Corrupt, 3},
      {Result::IOError, 3},   {Result::NonDBFile, 3},  {Result::CannotOpen, 3}, {Result::ReadOnly, 3},
  };
  for (const auto& [result, resultClass] : cases) {
    SCOPED_TRACE(std::string(ResultName(result)));
    const SQLiteException failure(result, "message");
    EXPECT_EQ(SQLiteDatabase::HandleException(&failure), resultClass);
  }
  EXPECT_TRUE(LogContains("[DB]: Handle sqlite error code Busy with message message"));
  // Whatever is not a SQLiteException carries no result code and falls into class 3, and so does a
  // null pointer.
  const std::runtime_error other("other");
  EXPECT_EQ(SQLiteDatabase::HandleException(&other), 3);
  EXPECT_EQ(SQLiteDatabase::HandleException(nullptr), 3);
}

void SleepMilliseconds(sqlite3_context* context, int, sqlite3_value** args) {
  // The wait happens inside the step that computes the row, so it counts as running time of the
  // statement.
  std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(args[0])));
  sqlite3_result_null(context);
}

TEST_F(SQLiteDatabaseTest, TestMode_TimesEachStatement) {
  for (const bool testMode : {false, true}) {
    SCOPED_TRACE(testMode);
    boot::ProjectConfig::IS_TEST_MODE = testMode;
    auto db = OpenDatabase();
    // An SQL function belongs to one connection, so it is registered after Open and again in each
    // round.
    ASSERT_EQ(sqlite3_create_function(db->Connection->Handle(), "sleep_ms", 1, SQLITE_UTF8, nullptr,
                                      &SleepMilliseconds, nullptr, nullptr),
              SQLITE_OK);
    // The row this answers ends the non-query with Row, which is class 0. The time must be
    // recorded on that path too.
    EXPECT_EQ(db->Execute("SELECT sleep_ms(30)"), 0);
    if (testMode) {
      // sleep_for waits at least as long as asked, so the lower bound is firm; an upper one would
      // depend on how busy the machine is.
      EXPECT_GE(db->Connection->ElapsedMilliseconds, 30);
    } else {
      EXPECT_EQ(db->Connection->ElapsedMilliseconds, 0);
    }
    db->Delete();
  }
}

TEST_F(SQLiteDatabaseTest, Config_UniqueKeyAndDefaults) {
  const SQLiteConfig config("/data/game.db");
  // The key is the path, an underscore and the open flags in eight digits. ReadWrite is 2 and
  // Create is 4, which gives 6; ReadOnly below is 1. The same file opened with other flags thus
  // gets another key.
  EXPECT_EQ(config.UniqueKey, "/data/game.db_00000006");
  EXPECT_EQ(config.OpenFlags, SQLiteOpenFlags::ReadWrite | SQLiteOpenFlags::Create);
  EXPECT_EQ(config.DateTimeStringFormat, "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fff");
  EXPECT_TRUE(config.StoreTimeSpanAsTicks);
  const SQLiteConfig readOnly("/data/x.db", true, {}, nullptr, nullptr, std::nullopt, SQLiteOpenFlags::ReadOnly);
  EXPECT_EQ(readOnly.UniqueKey, "/data/x.db_00000001");
}

TEST_F(SQLiteDatabaseTest, Connection_RawKey_OpensOnlyWithSameBytes) {
  ByteArray key(32);
  // The largest value is 31 * 7 + 1 = 218, so the cast loses nothing and the 32 bytes all differ.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string path = Writable() + "raw.db";
  {
    const SQLiteConfig config(path, false, key);
    auto connection = std::make_shared<SQLiteConnection>(config);
    // The scope drops the connection afterwards, so the next block reads the table from the file
    // through a new one.
    SQLiteCommand::Create(connection, "CREATE TABLE t (a)")->ExecuteNonQuery();
  }
  {
    const SQLiteConfig config(path, false, key);
    auto connection = std::make_shared<SQLiteConnection>(config);
    EXPECT_NO_THROW(SQLiteCommand::Create(connection, "SELECT count(*) FROM t")->ExecuteScalar());
  }
  // This flips one bit, turning the first byte from 1 to 0. Making the connection still works, and
  // the wrong key is noticed when the query first reads the file.
  key[0] ^= 1;
  const SQLiteConfig config(path, false, key);
  auto connection = std::make_shared<SQLiteConnection>(config);
  EXPECT_THROW(SQLiteCommand::Create(connection, "SELECT count(*) FROM t")->ExecuteScalar(), SQLiteException);
  const SQLiteConfig shortKey(path, false, ByteArray(31));
  // The braces matter: SQLiteConnection(shortKey) as a statement would declare a variable named
  // shortKey instead of building a connection from the config.
  EXPECT_THROW(SQLiteConnection{shortKey}, std::invalid_argument);
  const SQLiteConfig noPath("", false, key);
  EXPECT_THROW(SQLiteConnection{noPath}, std::invalid_argument);
}

}  // namespace
}  // namespace harbor::storage::SQLiteHelper
