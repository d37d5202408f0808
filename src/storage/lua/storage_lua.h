// Lua bindings of local storage: the SQLiteHelper namespace (database, commands, parameters,
// query results, column definitions) and the globals SimpleStringDict, CurrencyCrypt and Base32.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::storage {

namespace SQLiteHelper {
void RegisterSQLiteLua(luabind::Environment& env);
}
void RegisterStorageUtilitiesLua(luabind::Environment& env);
// Both of the above.
void RegisterStorageLua(luabind::Environment& env);
// Adds the storage bindings to the list every new Lua environment gets.
void AddStorageLuaBindings();

}  // namespace harbor::storage
