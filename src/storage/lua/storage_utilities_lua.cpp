/*
 * Exposes the storage helper classes to Lua by describing each class to a luabind::Environment.
 * AddStorageLuaBindings hands RegisterStorageLua to the Lua layer under the name "storage"; when
 * that function runs for an environment it registers the SQLite bindings first and then the three
 * utility classes. Small lambdas stand where the C++ signature takes pointers or needs a default,
 * and the other members are bound directly, so changing such a signature changes what scripts must
 * pass.
 */
#include <cstdint>
#include <string_view>

#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "storage/base32.h"
#include "storage/currency_crypt.h"
#include "storage/lua/storage_lua.h"
#include "storage/simple_string_dict.h"

namespace harbor::storage {
namespace {

// Scripts work on the same object as C++ does, so file effects carry over: Remove and Clear
// rewrite the data file, while ReadException and ParseException delete it when called.
void RegisterSimpleStringDict(luabind::Environment& env) {
  env.Class<SimpleStringDict>("SimpleStringDict")
      .Static("Create", &SimpleStringDict::Create)
      .StaticProperty("DATA_FORMAT_VERSION", [] { return SimpleStringDict::DATA_FORMAT_VERSION; })
      .Property("formatVersion", &SimpleStringDict::formatVersion)
      .Method("Init", &SimpleStringDict::Init)
      .Method("Serialize", &SimpleStringDict::Serialize)
      .Method("Deserialize", &SimpleStringDict::Deserialize)
      .Method("Get", &SimpleStringDict::Get)
      .Method("HasKey", &SimpleStringDict::HasKey)
      .Method("Set", &SimpleStringDict::Set)
      .Method("Remove", &SimpleStringDict::Remove)
      .Method("Clear", &SimpleStringDict::Clear)
      .Method("IsEmpty", &SimpleStringDict::IsEmpty)
      .Method("GetDataDict", &SimpleStringDict::GetDataDict)
      .Method("ToJson", &SimpleStringDict::ToJson)
      .Method("FromJson", &SimpleStringDict::FromJson)
      .Method("ReadException", &SimpleStringDict::ReadException)
      .Method("ParseException", &SimpleStringDict::ParseException);
}

void RegisterCurrencyCrypt(luabind::Environment& env) {
  env.Class<CurrencyCrypt>("CurrencyCrypt")
      // nil reads as the empty text: the cipher never fails.
      .Static("Encrypt", [](std::optional<std::string> content) { return CurrencyCrypt::Encrypt(content.value_or("")); })
      .Static("Decrypt", [](std::optional<std::string> data) { return CurrencyCrypt::Decrypt(data.value_or("")); });
}

// The array operations work in place on a byte string: Lua gets the result and then the
// transformed string.
void RegisterBase32(luabind::Environment& env) {
  // Encode and Decode each put two callables under one Lua name, told apart by their argument
  // lists: a plain value, or two byte arrays with offsets.
  env.Class<Base32>("Base32")
      .Static("Encode", [](std::int32_t value, bool padding) { return Base32::Encode(value, padding); },
              [](const ByteArray& input, int inputStart, int inputLength, ByteArray& output, int outputStart) {
                // The pointers refer to arrays that belong to the binding call, so they are good
                // only until it returns.
                return Base32::Encode(&input, inputStart, inputLength, &output, outputStart);
              })
      .Static("Decode", [](std::string_view text) { return Base32::Decode(text); },
              [](const ByteArray& input, int inputStart, int inputLength, ByteArray& output, int outputStart) {
                return Base32::Decode(&input, inputStart, inputLength, &output, outputStart);
              })
      .Static("GetEncode32Length", &Base32::GetEncode32Length)
      .Static("GetDecode32Length", &Base32::GetDecode32Length)
      .Static("MapAlphabet", [](ByteArray& buffer, int start, int length) { return Base32::MapAlphabet(&buffer, start, length); })
      .Static("UnmapAlphabet",
              [](ByteArray& buffer, int start, int length) { return Base32::UnmapAlphabet(&buffer, start, length); });
}

}  // namespace

void RegisterStorageUtilitiesLua(luabind::Environment& env) {
  RegisterSimpleStringDict(env);
  RegisterCurrencyCrypt(env);
  RegisterBase32(env);
}

void RegisterStorageLua(luabind::Environment& env) {
  SQLiteHelper::RegisterSQLiteLua(env);
  RegisterStorageUtilitiesLua(env);
}

// Only stores the function; no class is registered until it is called with an environment.
void AddStorageLuaBindings() { lua::AddLuaBinding("storage", RegisterStorageLua); }

}  // namespace harbor::storage
