/*
 * Exposes the SQLite layer to Lua as classes in one namespace. Pooled objects (commands, query
 * results and parameters) cross into Lua as PooledRef handles, and the functions registered on
 * those handles call Get before touching the object, so a stale handle raises an error. Column
 * definitions and databases are registered as their own types, without a handle. Where a database
 * or command function takes or returns a pooled object, a small lambda unwraps the handle or wraps
 * the raw pointer.
 */
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lua/pooled_ref.h"
#include "storage/lua/sqlite_value_lua.h"
#include "storage/lua/storage_lua.h"
#include "storage/sqlite_database.h"

namespace harbor::storage::SQLiteHelper {
namespace {

using CommandRef = PooledRef<SQLiteCommand>;
using QueryDataRef = PooledRef<QueryData>;

// A member function of T called through Lua's handle, which checks that the object is still the
// holder's: Via<&SQLiteCommand::BindNullParameter>().
template <auto Member, typename T, typename R, typename... Args>
auto Forward(R (T::*)(Args...)) {
  // Member is a template argument, so the lambda captures nothing. Get runs on each call, before
  // the member does, and its exception therefore prevents the call on a released object.
  return [](const PooledRef<T>& ref, Args... args) -> R { return (ref.Get().*Member)(std::forward<Args>(args)...); };
}
// A const member function has a different pointer type that the overload above cannot match, so it
// needs its own.
template <auto Member, typename T, typename R, typename... Args>
auto Forward(R (T::*)(Args...) const) {
  return [](const PooledRef<T>& ref, Args... args) -> R { return (ref.Get().*Member)(std::forward<Args>(args)...); };
}
// Passing the member a second time, as an ordinary argument, lets the compiler deduce its class,
// result and argument types and choose between the two Forward overloads. Callers then name the
// member just once.
template <auto Member>
auto Via() {
  return Forward<Member>(Member);
}

// Registers one parameter kind: Create, Name, Release and (for kinds with one) Value.
template <typename Kind, typename... Arg>
void RegisterParameter(luabind::NamespaceBuilder& ns, std::string_view name) {
  using Ref = PooledRef<Kind>;
  // Arg is either empty or the single value type that Create takes after the name. The handle is
  // made right after Create returns, so it records the generation of this use of the object.
  auto kind = ns.Class<Ref>(name);
  kind.Static("Create", [](std::string_view parameterName, Arg... value) { return Ref(Kind::Create(parameterName, value...)); })
      .Property("Name", [](const Ref& ref) { return ref.Get().Name; },
                [](const Ref& ref, std::string_view value) { ref.Get().Name.assign(value); })
      .Method("Release", [](const Ref& ref) { ref.Get().Release(); });
  // A kind without a value has no Arg, and the discarded branch keeps its missing Value field from
  // being compiled. The setter takes the field's own type, which may differ from Arg: Create can
  // accept a view while the field stores something else.
  if constexpr (sizeof...(Arg) == 1) {
    using Stored = std::remove_cvref_t<decltype(std::declval<Kind&>().Value)>;
    kind.Property("Value", [](const Ref& ref) { return ref.Get().Value; },
                  [](const Ref& ref, Stored value) { ref.Get().Value = std::move(value); });
  }
}

// BindParameter(p) takes any parameter kind; the command holds it from then on.
template <typename... Kinds>
auto BindAnyParameter() {
  // The fold registers the same method name once per kind, each time with that kind's handle as
  // the argument type. The result is a function to be applied to the command's class builder.
  return [](luabind::ClassBuilder<CommandRef>& command) {
    (command.Method("BindParameter", [](const CommandRef& ref, const PooledRef<Kinds>& parameter) {
      // Both handles are checked before the command receives the parameter's raw pointer, so a
      // released command or parameter raises the error and nothing is bound.
      ref.Get().BindParameter(&parameter.Get());
    }), ...);
  };
}

void RegisterParameters(luabind::NamespaceBuilder& ns) {
  // A new kind needs a PooledName specialization, a line here and an entry in the BindAnyParameter
  // list in RegisterCommand; without the last, Lua could create it but not pass it to
  // BindParameter. Text and blob use std::optional, so Create can be given an absent value.
  RegisterParameter<SQLiteNullParameter>(ns, "SQLiteNullParameter");
  RegisterParameter<SQLiteInt32Parameter, std::int32_t>(ns, "SQLiteInt32Parameter");
  RegisterParameter<SQLiteInt64Parameter, std::int64_t>(ns, "SQLiteInt64Parameter");
  RegisterParameter<SQLiteTextParameter, std::optional<std::string_view>>(ns, "SQLiteTextParameter");
  RegisterParameter<SQLiteRealParameter, double>(ns, "SQLiteRealParameter");
  RegisterParameter<SQLiteBlobParameter, std::optional<std::span<const std::uint8_t>>>(ns, "SQLiteBlobParameter");
}

void RegisterCommand(luabind::NamespaceBuilder& ns) {
  auto command = ns.Class<CommandRef>("SQLiteCommand");
  // Via suits members whose arguments and results can pass through unchanged. ExecuteQuery returns
  // a pooled QueryData, so its lambda wraps the pointer in a handle with a generation of its own,
  // separate from the command's. CommandText has a getter and no setter.
  command.Method("Release", Via<&SQLiteCommand::Release>())
      .Property("CommandText", [](const CommandRef& ref) { return ref.Get().CommandText; })
      .Method("BindNullParameter", Via<&SQLiteCommand::BindNullParameter>())
      .Method("BindInt32Parameter", Via<&SQLiteCommand::BindInt32Parameter>())
      .Method("BindInt64Parameter", Via<&SQLiteCommand::BindInt64Parameter>())
      .Method("BindTextParameter", Via<&SQLiteCommand::BindTextParameter>())
      .Method("BindRealParameter", Via<&SQLiteCommand::BindRealParameter>())
      .Method("BindBlobParameter", Via<&SQLiteCommand::BindBlobParameter>())
      .Method("ExecuteNonQuery", Via<&SQLiteCommand::ExecuteNonQuery>())
      .Method("ExecuteScalar", Via<&SQLiteCommand::ExecuteScalar>())
      .Method("ExecuteQuery", [](const CommandRef& ref) { return QueryDataRef(ref.Get().ExecuteQuery()); });
  BindAnyParameter<SQLiteNullParameter, SQLiteInt32Parameter, SQLiteInt64Parameter, SQLiteTextParameter,
                   SQLiteRealParameter, SQLiteBlobParameter>()(command);
}

void RegisterQueryData(luabind::NamespaceBuilder& ns) {
  // The properties are getters without setters, and each goes through Get, so results must be read
  // before Release. Data is handed over as SQLiteValueRows instead of the raw field.
  ns.Class<QueryDataRef>("QueryData")
      .Static("Create", [] { return QueryDataRef(QueryData::Create()); })
      .Method("Release", Via<&QueryData::Release>())
      .Method("GetData", Via<&QueryData::GetData>())
      .Property("Error", [](const QueryDataRef& ref) { return ref.Get().Error; })
      .Property("Rows", [](const QueryDataRef& ref) { return ref.Get().Rows; })
      .Property("Names", [](const QueryDataRef& ref) { return ref.Get().Names; })
      .Property("Data", [](const QueryDataRef& ref) { return SQLiteValueRows{ref.Get().Data}; });
}

void RegisterColumnInfo(luabind::NamespaceBuilder& ns) {
  // A plain value with no pool behind it, so member pointers are registered directly and no
  // generation check applies.
  ns.Class<ColumnInfo>("ColumnInfo")
      .Constructor<std::string, std::string, bool>()
      .Property("Name", &ColumnInfo::Name)
      .Property("Type", &ColumnInfo::Type)
      .Property("PrimaryKey", &ColumnInfo::PrimaryKey);
}

void RegisterDatabase(luabind::NamespaceBuilder& ns) {
  // Execute and Query each have two forms, one for SQL text and one for a command handle. Commands
  // are unwrapped with Get before the database sees them, so a released command fails before any
  // database call.
  ns.Class<SQLiteDatabase>("SQLiteDatabase")
      .Static("Create", &SQLiteDatabase::Create)
      .Property("DatabasePath", [](const SQLiteDatabase& db) { return db.DatabasePath; })
      .Property("fileSize", &SQLiteDatabase::fileSize)
      .Method("Open", &SQLiteDatabase::Open)
      .Method("IsOpen", &SQLiteDatabase::IsOpen)
      .Method("Close", &SQLiteDatabase::Close)
      .Method("Delete", &SQLiteDatabase::Delete)
      .Method("CreateCommand", [](SQLiteDatabase& db, std::string_view sql) { return CommandRef(db.CreateCommand(sql)); })
      .Method("Execute", [](SQLiteDatabase& db, std::string_view sql) { return db.Execute(sql); },
              [](SQLiteDatabase& db, const CommandRef& command) { return db.Execute(&command.Get()); })
      .Method("Query", [](SQLiteDatabase& db, std::string_view sql) { return QueryDataRef(db.Query(sql)); },
              [](SQLiteDatabase& db, const CommandRef& command) { return QueryDataRef(db.Query(&command.Get())); })
      .Method("QueueCommand", [](SQLiteDatabase& db, const CommandRef& command) { db.QueueCommand(&command.Get()); })
      .Method("NeedTransaction", &SQLiteDatabase::NeedTransaction)
      .Method("Transaction", &SQLiteDatabase::Transaction)
      .Method("CreateTable", [](SQLiteDatabase& db, std::string_view table, const std::vector<ColumnInfo>& columns) {
        return db.CreateTable(table, columns);
      })
      .Method("SyncTable", [](SQLiteDatabase& db, std::string_view table, const std::vector<ColumnInfo>& columns) {
        return db.SyncTable(table, columns);
      });
}

}  // namespace

void RegisterSQLiteLua(luabind::Environment& env) {
  // One builder is passed by reference to all the steps, which places their classes in the same
  // Lua namespace.
  luabind::NamespaceBuilder ns = env.Namespace("SQLiteHelper");
  RegisterParameters(ns);
  RegisterCommand(ns);
  RegisterQueryData(ns);
  RegisterColumnInfo(ns);
  RegisterDatabase(ns);
}

}  // namespace harbor::storage::SQLiteHelper
