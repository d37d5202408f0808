// The statement layer beside raw SQLCipher on the same keyed database file: inserting 100,000
// rows of five typed columns in one transaction, and reading them all back.
// Also counts heap allocations per statement in steady state (global operator new is counted
// here; SQLite itself allocates with malloc, so only the C++ side is seen).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/counting_new.h"
#include "common/ratio_reporter.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_native.h"

namespace {

using namespace harbor::storage::SQLiteHelper;

constexpr int kRows = 100000;
constexpr const char* kPassword = "bench passphrase of sixty-one printable characters: 0123456789";
constexpr const char* kInsert = "INSERT INTO rows (id, score, weight, label, data) VALUES (@id, @score, @weight, @label, @data)";
constexpr const char* kSelect = "SELECT id, score, weight, label, data FROM rows";
constexpr std::uint8_t kBlob[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One keyed database file for the whole run, opened once through the facade; the raw side uses
// the same handle, so both write and read the same pages under the same key.
class BenchDatabase {
 public:
  static BenchDatabase& Get() {
    static BenchDatabase database;
    return database;
  }

  SQLiteDatabase& db() { return *m_db; }
  sqlite3* handle() { return m_db->Connection->Handle(); }

  void Exec(const char* sql) { sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr); }
  void Reset() { Exec("DELETE FROM rows"); }

 private:
  BenchDatabase() {
    m_folder = std::filesystem::temp_directory_path() / ("harbor-storage-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    SQLiteDatabase::SetPassword(kPassword);
    m_db = std::make_unique<SQLiteDatabase>((m_folder / "bench.db").string());
    if (!m_db->Open()) std::abort();
    Exec("CREATE TABLE rows (id INTEGER, score INTEGER, weight REAL, label TEXT, data BLOB)");
  }
  ~BenchDatabase() {
    m_db->Delete();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  std::filesystem::path m_folder;
  std::unique_ptr<SQLiteDatabase> m_db;
};

std::string Label(int row) { return "item-" + std::to_string(row); }

void InsertThroughCommands(BenchDatabase& bench, const std::string* labels) {
  SQLiteDatabase& db = bench.db();
  for (int row = 0; row < kRows; ++row) {
    SQLiteCommand* command = db.CreateCommand(kInsert);
    command->BindInt32Parameter("@id", row);
    command->BindInt64Parameter("@score", std::int64_t{row} * 1000003);
    command->BindRealParameter("@weight", row * 0.25);
    command->BindTextParameter("@label", labels[row]);
    command->BindBlobParameter("@data", kBlob);
    db.QueueCommand(command);
  }
  if (db.Transaction() != 0) std::abort();
}

void InsertRaw(BenchDatabase& bench, const std::string* labels) {
  sqlite3* handle = bench.handle();
  bench.Exec("BEGIN TRANSACTION");
  for (int row = 0; row < kRows; ++row) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, kInsert, -1, &stmt, nullptr);
    sqlite3_bind_int(stmt, 1, row);
    sqlite3_bind_int64(stmt, 2, std::int64_t{row} * 1000003);
    sqlite3_bind_double(stmt, 3, row * 0.25);
    sqlite3_bind_text(stmt, 4, labels[row].data(), static_cast<int>(labels[row].size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 5, kBlob, sizeof kBlob, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
    sqlite3_finalize(stmt);
  }
  bench.Exec("COMMIT");
}

template <typename Insert>
void RunInsert(benchmark::State& state, Insert insert) {
  BenchDatabase& bench = BenchDatabase::Get();
  std::unique_ptr<std::string[]> labels(new std::string[kRows]);
  for (int row = 0; row < kRows; ++row) labels[row] = Label(row);
  // One round first, so the pools hold what steady use needs.
  bench.Reset();
  insert(bench, labels.get());
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench.Reset();
    state.ResumeTiming();
    const std::uint64_t before = harbor::bench::g_allocations.load(std::memory_order_relaxed);
    insert(bench, labels.get());
    allocations += harbor::bench::g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["allocs_per_statement"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kRows);
}

void InsertCommands(benchmark::State& state) { RunInsert(state, InsertThroughCommands); }
void InsertRawStatements(benchmark::State& state) { RunInsert(state, InsertRaw); }

void FillRows() {
  BenchDatabase& bench = BenchDatabase::Get();
  bench.Reset();
  std::unique_ptr<std::string[]> labels(new std::string[kRows]);
  for (int row = 0; row < kRows; ++row) labels[row] = Label(row);
  InsertRaw(bench, labels.get());
}

void ReadQueryData(benchmark::State& state) {
  FillRows();
  SQLiteDatabase& db = BenchDatabase::Get().db();
  db.Query(kSelect)->Release();
  for (auto _ : state) {
    QueryData* result = db.Query(kSelect);
    if (result->Rows != kRows) std::abort();
    benchmark::DoNotOptimize(result->Data.data());
    result->Release();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The plain way of holding a whole result in memory: one struct per row in a vector that keeps
// its storage from run to run, as a pooled QueryData does.
struct PlainRow {
  std::int64_t id;
  std::int64_t score;
  double weight;
  std::string label;
  ByteArray data;
};

void ReadRawStepping(benchmark::State& state) {
  FillRows();
  sqlite3* handle = BenchDatabase::Get().handle();
  std::vector<PlainRow> rows;
  for (auto _ : state) {
    rows.clear();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, kSelect, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* label = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 4));
      rows.push_back(PlainRow{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                              sqlite3_column_double(stmt, 2),
                              std::string(label, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 3))),
                              ByteArray(blob, blob + sqlite3_column_bytes(stmt, 4))});
    }
    sqlite3_finalize(stmt);
    if (rows.size() != kRows) std::abort();
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(InsertCommands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InsertRawStatements)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadQueryData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadRawStepping)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return harbor::bench::RunWithRatios(argc, argv,
                                      {{"InsertCommands", "InsertRawStatements"}, {"ReadQueryData", "ReadRawStepping"}});
}
