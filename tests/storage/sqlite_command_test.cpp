// SQLiteCommand, its parameter kinds and QueryData against the real SQLCipher library: binding
// by name, the typed values that come back, the failures each execution raises, and the pools
// that commands, parameters and results return to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/query_data.h"
#include "storage/sqlite_command.h"
#include "storage/sqlite_connection.h"
#include "storage_fixture.h"

namespace harbor::storage::SQLiteHelper {
namespace {

// Runs commands over a keyed SQLCipher connection and checks the values, exceptions and pool state
// that result. SetUp makes a connection and the table items anew for each test. Command takes a
// pooled command for that connection, and Run and Scalar execute one at once. An execution gives
// the command and its bound parameters back to their pools, whether it succeeds or throws, so a
// command is good for one execution. Query results are pooled too: the caller holds them in a
// PooledPtr or releases them by hand.
class SQLiteCommandTest : public testing::StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    const SQLiteConfig config(Writable() + "commands.db", false, SQLiteKey(std::string(testing::kTestPassword)));
    m_connection = std::make_shared<SQLiteConnection>(config);
    Run("CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT, weight REAL, data BLOB)");
  }
  void TearDown() override {
    // The test's own reference to the connection goes first, before the base class tears down the
    // environment it was made in.
    m_connection.reset();
    StorageFixture::TearDown();
  }

  SQLiteCommand* Command(std::string_view sql) { return SQLiteCommand::Create(m_connection, sql); }
  void Run(std::string_view sql) { Command(sql)->ExecuteNonQuery(); }
  SQLiteValue Scalar(std::string_view sql) { return Command(sql)->ExecuteScalar(); }

  std::shared_ptr<SQLiteConnection> m_connection;
};

TEST_F(SQLiteCommandTest, BindKinds_EachValue_StoredWithItsType) {
  // The table v does not exist yet. This works because creating a command does not compile its
  // SQL; that happens at execution, so syntax errors and missing tables show up there too.
  SQLiteCommand* insert = Command("INSERT INTO v VALUES (@null, @i32, @i64, @text, @real, @blob)");
  // Columns without a declared type have no affinity, so SQLite keeps each value in the type it
  // was bound with and typeof reveals the bind call used.
  Run("CREATE TABLE v (a, b, c, d, e, f)");
  insert->BindNullParameter("@null");
  // The smallest 32-bit value is written as a subtraction because the literal 2147483648 does not
  // fit an int before the minus is applied.
  insert->BindInt32Parameter("@i32", -2147483647 - 1);
  // This is 2^53 + 1, which a double cannot hold: a detour through one would give back ...992.
  insert->BindInt64Parameter("@i64", 9007199254740993LL);
  // The length 9 counts the NUL, so text has to be bound and read back by size and not up to the
  // first zero byte.
  insert->BindTextParameter("@text", std::string_view("zero\0byte", 9));
  insert->BindRealParameter("@real", -0.125);
  const std::uint8_t bytes[] = {0, 1, 254, 255};
  insert->BindBlobParameter("@blob", bytes);
  EXPECT_EQ(insert->ExecuteNonQuery(), 1);

  const PooledPtr<QueryData> types(
      Command("SELECT typeof(a), typeof(b), typeof(c), typeof(d), typeof(e), typeof(f) FROM v")->ExecuteQuery());
  const std::vector<std::string> expected{"null", "integer", "integer", "text", "real", "blob"};
  for (int column = 0; column < 6; ++column)
    EXPECT_EQ(std::get<std::string>(types->GetData(0, column)), expected[static_cast<std::size_t>(column)]);

  const PooledPtr<QueryData> values(Command("SELECT * FROM v")->ExecuteQuery());
  ASSERT_EQ(values->Rows, 1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(values->GetData(0, 0)));
  // SQLite has a single integer type, so a value bound as 32 bits comes back as 64.
  EXPECT_EQ(std::get<std::int64_t>(values->GetData(0, 1)), -2147483648LL);
  EXPECT_EQ(std::get<std::int64_t>(values->GetData(0, 2)), 9007199254740993LL);
  EXPECT_EQ(std::get<std::string>(values->GetData(0, 3)), std::string("zero\0byte", 9));
  EXPECT_EQ(std::get<double>(values->GetData(0, 4)), -0.125);
  EXPECT_EQ(std::get<ByteArray>(values->GetData(0, 5)), (ByteArray{0, 1, 254, 255}));
}

TEST_F(SQLiteCommandTest, BindTextAndBlob_NoneBindsNullAndEmptyBlobStaysBlob) {
  SQLiteCommand* insert = Command("INSERT INTO items (id, label, data) VALUES (@id, @label, @data)");
  insert->BindInt32Parameter("@id", 1);
  insert->BindTextParameter("@label", std::nullopt);
  insert->BindBlobParameter("@data", std::nullopt);
  insert->ExecuteNonQuery();
  insert = Command("INSERT INTO items (id, label, data) VALUES (@id, @label, @data)");
  insert->BindInt32Parameter("@id", 2);
  insert->BindTextParameter("@label", "");
  // An empty span has a null data pointer, and sqlite3_bind_blob stores NULL for a null pointer.
  // The parameter therefore has to treat an empty value apart from nullopt to keep it a blob.
  insert->BindBlobParameter("@data", std::span<const std::uint8_t>());
  insert->ExecuteNonQuery();
  const PooledPtr<QueryData> result(Command("SELECT typeof(label), typeof(data) FROM items ORDER BY id")->ExecuteQuery());
  ASSERT_EQ(result->Rows, 2);
  EXPECT_EQ(result->Data, (std::vector<SQLiteValue>{"null", "null", "text", "blob"}));
}

TEST_F(SQLiteCommandTest, BindParameter_NameNotInStatementOrOtherPrefix_IsIgnored) {
  SQLiteCommand* insert = Command("INSERT INTO items (id, label) VALUES (:id, $label)");
  insert->BindInt32Parameter(":id", 4);
  insert->BindTextParameter("$label", "four");
  // SQLite counts the prefix character as part of the name, so @label and $label are different
  // parameters and this one finds no index.
  insert->BindTextParameter("@label", "ignored: the statement writes $label");
  insert->BindInt32Parameter("@unused", 99);
  EXPECT_EQ(insert->ExecuteNonQuery(), 1);
  EXPECT_EQ(std::get<std::string>(Scalar("SELECT label FROM items WHERE id = 4")), "four");
}

TEST_F(SQLiteCommandTest, BindParameter_SameNameTwice_RaisesMisuseAndReturnsEverythingToPools) {
  SQLiteCommand* insert = Command("INSERT INTO items (id, label) VALUES (@id, @label)");
  insert->BindInt32Parameter("@id", 1);
  auto* first = SQLiteTextParameter::Create("@label", "a");
  auto* second = SQLiteTextParameter::Create("@label", "b");
  insert->BindParameter(first);
  // Both binds are accepted; the clash appears at execution, when the two names resolve to the
  // same index.
  insert->BindParameter(second);
  try {
    insert->ExecuteNonQuery();
    FAIL() << "binding one index twice must fail";
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.result(), Result::Misuse);
    EXPECT_STREQ(e.what(), "Conflict binding index for SQLiteParameter");
  }
  EXPECT_TRUE(insert->IsInPool());
  EXPECT_TRUE(first->IsInPool());
  EXPECT_TRUE(second->IsInPool());
  EXPECT_EQ(std::get<std::int64_t>(Scalar("SELECT count(*) FROM items")), 0);
}

TEST_F(SQLiteCommandTest, Executions_Failing_RaiseTheLibraryResultAndReleaseTheCommand) {
  // Row 1 must exist beforehand so that the two inserts of id 1 below break the primary key.
  Run("INSERT INTO items (id) VALUES (1)");
  struct Case {
    const char* sql;
    int execution;  // 0 non-query, 1 scalar, 2 query
    Result result;
  };
  // A non-query that answers a row raises Row. In the abs case the argument is the smallest 64-bit
  // integer, which has no positive counterpart, so the statement compiles and then fails with an
  // overflow error while computing its row.
  const Case cases[] = {
      {"INSERT INTO items (id) VALUES (1)", 0, Result::Constraint},
      {"SELEKT 1", 0, Result::Error},
      {"SELECT 'not ok'", 0, Result::Row},
      {"SELECT * FROM nowhere", 1, Result::Error},
      {"INSERT INTO items (id) VALUES (1)", 1, Result::Constraint},
      {"SELECT * FROM nowhere", 2, Result::Error},
      {"SELECT abs(-9223372036854775807 - 1)", 2, Result::Error},  // fails while stepping
      {"", 2, Result::Misuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLiteCommand* command = Command(c.sql);
    try {
      if (c.execution == 0) command->ExecuteNonQuery();
      if (c.execution == 1) command->ExecuteScalar();
      if (c.execution == 2) command->ExecuteQuery();
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << "no exception";
    } catch (const SQLiteException& e) {
      EXPECT_EQ(e.result(), c.result) << e.what();
    }
    EXPECT_TRUE(command->IsInPool());
  }
}

TEST_F(SQLiteCommandTest, ExecuteNonQuery_SingleOkAnswer_CountsAsDone) {
  // A lone answer of 'ok' is the exception to the rule that a row makes a non-query fail; 'not ok'
  // raises Row in the test above.
  EXPECT_EQ(Command("SELECT 'ok'")->ExecuteNonQuery(), 0);
  EXPECT_EQ(Command("INSERT INTO items (id) VALUES (1), (2), (3)")->ExecuteNonQuery(), 3);
  EXPECT_EQ(Command("UPDATE items SET label = 'x' WHERE id > 1")->ExecuteNonQuery(), 2);
}

TEST_F(SQLiteCommandTest, ExecuteScalar_FirstColumnOfFirstRowOrNone) {
  Run("INSERT INTO items (id, label) VALUES (1, 'one'), (2, 'two')");
  EXPECT_EQ(std::get<std::string>(Scalar("SELECT label, id FROM items ORDER BY id")), "one");
  // Finding no row is not an error for a scalar. It gives monostate, the kind that also stands for
  // NULL in query results.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Scalar("SELECT label FROM items WHERE id = 3")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Scalar("SELECT label FROM items WHERE id IS NULL AND 0")));
}

TEST_F(SQLiteCommandTest, ExecuteQuery_NoRows_KeepsColumnNames) {
  // The names, alias included, belong to the compiled statement and not to a row, so they are
  // known even when the table is empty.
  const PooledPtr<QueryData> result(Command("SELECT id, label AS name FROM items")->ExecuteQuery());
  EXPECT_EQ(result->Error, 0);
  EXPECT_EQ(result->Rows, 0);
  EXPECT_EQ(result->Names, (std::vector<std::string>{"id", "name"}));
  EXPECT_TRUE(result->Data.empty());
}

TEST_F(SQLiteCommandTest, GetData_RowAndColumn_IndexRowMajor) {
  Run("INSERT INTO items (id, label) VALUES (1, 'one'), (2, 'two')");
  const PooledPtr<QueryData> result(Command("SELECT id, label FROM items ORDER BY id")->ExecuteQuery());
  ASSERT_EQ(result->Rows, 2);
  // With two columns, row 1 column 0 sits at 1 * 2 + 0 = 2.
  EXPECT_EQ(result->GetData(1, 0), result->Data[2]);
  EXPECT_EQ(std::get<std::int64_t>(result->GetData(1, 0)), 2);
  EXPECT_EQ(std::get<std::string>(result->GetData(0, 1)), "one");
  // Each index needs its own range check: for (0, 2) the bare formula gives 2, which is inside
  // Data but belongs to row 1.
  for (const auto& [x, y] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(result->GetData(x, y)));
}

// Steady use takes every command, parameter and result from its pool: after one warm-up round
// the pools make no new objects however often the round repeats.
TEST_F(SQLiteCommandTest, Pools_SteadyUse_MakeNoNewObjects) {
  const auto round = [this](int id) {
    SQLiteCommand* insert = Command("INSERT INTO items (id, label, weight, data) VALUES (@id, @label, @w, @d)");
    insert->BindInt64Parameter("@id", id);
    insert->BindTextParameter("@label", "label");
    insert->BindRealParameter("@w", 1.5);
    insert->BindBlobParameter("@d", std::span<const std::uint8_t>());
    insert->ExecuteNonQuery();
    // Released at once, because a result kept out would force the pool to make a new one in the
    // next round.
    Command("SELECT * FROM items WHERE id = 0")->ExecuteQuery()->Release();
  };
  round(0);
  // The pools are shared by the whole process and earlier tests may have filled them, so the
  // counts are compared with those after the warm-up and not with fixed numbers.
  const std::size_t commands = ObjectPool<SQLiteCommand>::Instance().CreatedCount();
  const std::size_t results = ObjectPool<QueryData>::Instance().CreatedCount();
  using TextPool = ObjectPool<SQLiteTextParameter, SQLiteParameter>;
  const std::size_t texts = TextPool::Instance().CreatedCount();
  for (int id = 1; id < 50; ++id) round(id);
  EXPECT_EQ(ObjectPool<SQLiteCommand>::Instance().CreatedCount(), commands);
  EXPECT_EQ(ObjectPool<QueryData>::Instance().CreatedCount(), results);
  EXPECT_EQ(TextPool::Instance().CreatedCount(), texts);
  EXPECT_EQ(std::get<std::int64_t>(Scalar("SELECT count(*) FROM items")), 50);
}

TEST_F(SQLiteCommandTest, Release_Twice_IsRefusedAndPoolStaysSound) {
  SQLiteCommand* command = Command("SELECT 1");
  command->Release();
  command->Release();
  EXPECT_TRUE(LogContains("[DB]: Failed to release command: it is already released."));
  QueryData* result = QueryData::Create();
  result->Release();
  result->Release();
  EXPECT_TRUE(LogContains("[DB]: Failed to release a pooled object: it is already released."));
  // Two takes must give two different objects: a doubly linked free list would hand one out twice.
  SQLiteCommand* a = Command("SELECT 1");
  SQLiteCommand* b = Command("SELECT 2");
  // Both objects must still be out when they are compared, so the releases come last.
  EXPECT_NE(a, b);
  QueryData* x = QueryData::Create();
  QueryData* y = QueryData::Create();
  EXPECT_NE(x, y);
  for (QueryData* q : {x, y}) q->Release();
  for (SQLiteCommand* c : {a, b}) c->Release();
}

TEST_F(SQLiteCommandTest, BindParameter_HeldOrReleased_IsRefused) {
  SQLiteCommand* first = Command("SELECT @a");
  SQLiteCommand* second = Command("SELECT @a");
  auto* shared = SQLiteInt32Parameter::Create("@a", 1);
  // Binding hands the parameter to the command. From here on it goes back to its pool through the
  // command's execution, and a direct Release or a second bind is refused.
  first->BindParameter(shared);
  EXPECT_THROW(second->BindParameter(shared), std::invalid_argument);
  shared->Release();  // held by the first command: refused
  EXPECT_FALSE(shared->IsInPool());
  // The refused calls left the binding intact, so the command still reads 1 and then releases
  // itself and the parameter.
  EXPECT_EQ(std::get<std::int64_t>(first->ExecuteScalar()), 1);
  EXPECT_TRUE(shared->IsInPool());
  EXPECT_THROW(second->BindParameter(shared), std::invalid_argument);
  EXPECT_THROW(second->BindParameter(nullptr), std::invalid_argument);
  // This command was never executed, so nothing else gives it back to the pool.
  second->Release();
}

TEST_F(SQLiteCommandTest, PrepareStmt_ClosedConnection_RaisesMisuse) {
  m_connection->Close();
  // A command can be created for a closed connection; the refusal comes at execution, which still
  // returns it to the pool.
  SQLiteCommand* command = Command("SELECT 1");
  try {
    command->ExecuteScalar();
    FAIL() << "a closed connection must refuse";
  } catch (const SQLiteException& e) {
    EXPECT_EQ(e.result(), Result::Misuse);
  }
  EXPECT_TRUE(command->IsInPool());
}

}  // namespace
}  // namespace harbor::storage::SQLiteHelper
