/*
 * Keeps one table of translated texts and answers lookups from it. LoadLocalTextAsync fetches the
 * packaged file of the shown language and LoadCdnText the cached copy; both go through LoadText,
 * which parses into a separate table and then adopts or merges it. Cached entries win whichever of
 * the two loads runs first, since packaged ones do not replace existing entries. Stored keys are
 * lowered while parsing and requested keys before the search, so both sides meet in lower case.
 */
#include "localization/game_text_model.h"

#include <algorithm>
#include <cctype>

#include <rapidjson/reader.h>

#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "localization/content_access.h"
#include "localization/localization_model.h"
#include "util/path_helper.h"

namespace harbor::localization {
namespace {

// Changes only A to Z and keeps the length, so it can work in place and leaves the bytes of UTF-8
// letters beyond ASCII as they are.
void LowerAscii(char* text, std::size_t length) {
  for (char* c = text; c != text + length; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

void LowerAscii(std::string& text) { LowerAscii(text.data(), text.size()); }

// Streams the members of one flat JSON object, parsed in place, into a table of its own: keys are
// lowered where they lie and entries are views into the parsed copy. Of two members whose
// lower-case names meet, the first stays, unless the file is a cached copy.
class TableReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TableReader> {
 public:
  TableReader(TextTable& table, bool overrides, const std::string& path)
      : m_table(table), m_overrides(overrides), m_path(path), m_logDuplicates(boot::ProjectConfig::IS_TEST_MODE) {}

  bool StartObject() {
    // Only the outermost object is accepted: it raises the depth from 0 to 1, and a second one
    // inside it stops the parse with an error.
    if (m_depth++ == 0) return true;
    return NotScalar();
  }
  bool EndObject(rapidjson::SizeType) {
    --m_depth;
    return true;
  }
  bool StartArray() { return m_depth == 0 ? NotObject() : NotScalar(); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    // In place: the text lies in the table's own copy of the file.
    char* key = const_cast<char*>(text);
    LowerAscii(key, length);
    m_key = std::string_view(key, length);
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) { return Value(std::string_view(text, length)); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return Value(std::string_view(text, length)); }
  bool Bool(bool value) { return Value(value ? "true" : "false"); }
  // A null becomes an empty text, for which GetText returns the normalised key.
  bool Null() { return Value({}); }
  bool Default() { return NotObject(); }

  const std::string& error() const { return m_error; }

 private:
  bool Value(std::string_view value) {
    if (m_depth == 0) return NotObject();
    // Add refuses a key that is already there. With "A":"1" and then "a":"2" in one file, a
    // packaged file keeps "1" and a cached copy ends with "2".
    if (m_table.Add(m_key, value)) return true;
    if (m_overrides) m_table.Set(m_key, value);
    if (m_logDuplicates) engine::Log::Error("[GameText] duplicate text key in '" + m_path + "', key:" + std::string(m_key));
    return true;
  }
  bool NotObject() {
    m_error = "not a JSON object";
    return false;
  }
  bool NotScalar() {
    m_error = "the value of '" + std::string(m_key) + "' is not a scalar";
    return false;
  }

  TextTable& m_table;
  bool m_overrides;
  const std::string& m_path;
  bool m_logDuplicates;
  int m_depth = 0;
  std::string_view m_key;
  std::string m_error;
};

// A text table's bytes per entry, for an estimate of its entry count that spares most rehashes.
constexpr std::size_t kTypicalEntryBytes = 48;

}  // namespace

std::string GameTextModel::NormaliseKey(std::string_view key) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  std::string out(key);
  LowerAscii(out);
  return out;
}

engine::Task<void> GameTextModel::Init() {
  auto load = LoadLocalTextAsync(nullptr);
  co_await load;
}

engine::Task<void> GameTextModel::LoadLocalTextAsync(ResultCallback callback) {
  auto report = [&callback](bool ok) {
    if (callback) callback(ok);
  };
  LocalizationModel* model = LocalizationModel::Instance.get();
  const std::optional<std::string> name = model ? model->GetTextShortName() : std::nullopt;
  if (!name) {
    engine::Log::Error("Failed to load game texts: no language configuration is shown.");
    report(false);
    co_return;
  }
  if (*name == curLoadedLocalTextFileName) {
    report(true);
    co_return;
  }
  // Set before the wait, so a second call during the load finds the name equal and starts no other
  // load. ReloadLocalText clears it to force one.
  curLoadedLocalTextFileName = *name;
  const std::string key = PackagedFolder + *name + ".json";
  engine::Ref<GameTextModel> self(this);
  ContentAccess& content = ContentAccess::Instance();
  auto load = content.LoadTextAsset(key);
  const std::optional<std::string> text = co_await load;
  // The model may be destroyed while the load is suspended; the reference is then null and no
  // member may be touched.
  if (!self) co_return;
  bool ok = text.has_value();
  if (!ok) engine::Log::Error("Failed to load game texts '" + key + "': the text asset did not load.");
  if (ok) {
    try {
      LoadText(text, false, key);
    } catch (const GameTextError& e) {
      engine::Log::Error("Failed to load game texts '" + key + "': " + e.what() + ".");
      ok = false;
    }
  }
  report(ok);
  if (text) content.ReleaseTextAsset(key);
}

void GameTextModel::ReloadLocalText(ResultCallback callback) {
  curLoadedLocalTextFileName.clear();
  engine::Engine::Get().StartTask(LoadLocalTextAsync(std::move(callback)), this, "ReloadLocalText");
}

std::string GameTextModel::GetCdnTextFileKey() const {
  LocalizationModel* model = LocalizationModel::Instance.get();
  const std::optional<std::string> name = model ? model->GetTextShortName() : std::nullopt;
  return CdnFolder + name.value_or("") + ".json";
}

bool GameTextModel::LoadCdnText() {
  const std::string path = util::PathHelper::GetCdnPath() + GetCdnTextFileKey();
  const std::optional<std::string> text = ContentAccess::Instance().LoadCachedText(path);
  if (!text) return false;
  try {
    LoadText(text, true, path);
  } catch (const GameTextError& e) {
    engine::Log::Error("Failed to load game texts '" + path + "': " + e.what() + ".");
    return false;
  }
  return true;
}

void GameTextModel::LoadText(const std::optional<std::string>& text, bool bCdnText, const std::string& textPath) {
  if (!text) return;
  // Read into a table of its own first, so a malformed file leaves the table as it was.
  auto read = std::make_unique<TextTable>();
  // A 48,000-byte file reserves room for 1,000 entries, which is only an estimate.
  read->Reserve(text->size() / kTypicalEntryBytes);
  TableReader handler(*read, bCdnText, textPath);
  rapidjson::Reader reader;
  // In-place parsing writes into its buffer and the entries are views into it, so the buffer must
  // be the copy that the table itself keeps, not `text`.
  rapidjson::InsituStringStream stream(read->Keep(*text));
  const auto result = reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
  // An empty handler error means that the parser itself found the syntax broken; otherwise the
  // handler stopped it and says why.
  if (!result) throw GameTextError(handler.error().empty() ? "not valid JSON" : handler.error());
  if (m_text->empty()) {
    m_text = std::move(read);
    return;
  }
  m_text->Merge(std::move(*read), bCdnText);
}

// Emptying the table lets packaged texts of another language take effect, as they would not
// replace entries still there. The cleared name makes the next LoadLocalTextAsync load again.
void GameTextModel::Clear() {
  m_text = std::make_unique<TextTable>();
  curLoadedLocalTextFileName.clear();
}

// Lowers the key but does not trim it, and counts an entry with an empty text as present, where
// GetText would return the key.
bool GameTextModel::HasText(const std::string& key) const {
  std::string lower = key;
  LowerAscii(lower);
  return m_text->Find(lower) != nullptr;
}

std::string GameTextModel::GetText(const std::string& key, const std::vector<FormatArgument>& arguments) const {
  if (boot::ProjectConfig::IS_TEST_MODE)
    if (engine::Engine* engine = engine::Engine::Current(); engine && engine->prefs().GetInt(TestShowTextKey, 0) == 1)
      return key;
  std::string k = NormaliseKey(key);
  const std::string_view* text = m_text->Find(k);
  // A missing and an empty text look the same to the caller: " Menu_OK " comes back as "menu_ok".
  if (!text || text->empty()) return k;
  return arguments.empty() ? std::string(*text) : FormatText(*text, arguments);
}

std::string GameTextModel::GetText(const std::string& key, const std::vector<std::string>& arguments) const {
  return GetText(key, std::vector<FormatArgument>(arguments.begin(), arguments.end()));
}

}  // namespace harbor::localization
