/*
 * Turns text keys into display strings through one dictionary that all callers share and that is
 * loaded on first use. GetText loads it once, normalises the key, looks it up and hands a hit with
 * arguments to FormatPlaceholders. A failed load also counts as done, so keys come back as text
 * until Clear resets the flag and the next GetText reads the file again. The static state has no
 * lock of its own, so calls belong on one thread.
 */
#include "boot/pre_init_localization.h"

#include <algorithm>
#include <cctype>

#include <rapidjson/document.h>

#include "boot/boot_services.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::boot {
namespace {

// Must stay the index of game_text_en in the table of GetTextName.
constexpr int kEnglish = 2;

std::string Normalise(const std::string& key) {
  auto begin = std::find_if_not(key.begin(), key.end(), [](unsigned char c) { return std::isspace(c); });
  // Searches from the back; base() gives the position just past the last non-blank. For a key of
  // blanks alone that lies before begin, and the check below then yields an empty string instead
  // of a reversed range.
  auto end = std::find_if_not(key.rbegin(), key.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  std::string out(begin, begin < end ? end : begin);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string FormatPlaceholders(const std::string& format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // Doubled braces are taken before placeholders, so "{{0}}" comes out as "{0}" and is not
    // filled.
    if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '{') {
      std::size_t close = format.find('}', i);
      std::size_t index = 0;
      // "{}" has nothing between the braces and is copied as it stands. Digits build the index in
      // base ten: "{12}" gives 1, then 1 * 10 + 2 = 12.
      bool numeric = close != std::string::npos && close > i + 1;
      for (std::size_t j = i + 1; numeric && j < close; ++j) {
        if (!std::isdigit(static_cast<unsigned char>(format[j]))) numeric = false;
        else index = index * 10 + static_cast<std::size_t>(format[j] - '0');
      }
      if (numeric && index < arguments.size()) {
        out += arguments[index];
        i = close;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string PreInitLocalization::GetText(const std::string& key, const std::vector<std::string>& arguments) {
  if (!_bInited) {
    LoadText();
    _bInited = true;
  }
  const std::string k = Normalise(key);
  if (!_textDic) return k;
  if (auto it = _textDic->find(k); it != _textDic->end() && !it->second.empty())
    return arguments.empty() ? it->second : FormatPlaceholders(it->second, arguments);
  std::string out = k;
  for (const auto& a : arguments) out += ", " + a;
  return out;
}

void PreInitLocalization::LoadText() {
  const auto& localisation = BootServices::Get().localisation;
  const std::string name = GetTextName(localisation ? localisation->CachedLanguage() : kEnglish);
  // Dropped first, so a failed load leaves no dictionary rather than the texts of a former
  // language.
  _textDic.reset();
  engine::Engine* engine = engine::Engine::Current();
  auto text = engine ? engine->resources().LoadText("PreInit/Text/" + name) : std::nullopt;
  if (!text || text->empty()) {
    engine::Log::Error("[PreInitLocalization] no such file - " + name);
    return;
  }
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) {
    engine::Log::Error("Failed to read pre-init texts '" + name + "': not a JSON object.");
    return;
  }
  std::map<std::string, std::string> dictionary;
  // Keys are stored as written while GetText searches in lower case, so a file key with capitals
  // is not found.
  for (const auto& m : doc.GetObject())
    if (m.value.IsString()) dictionary[m.name.GetString()] = m.value.GetString();
  _textDic = std::move(dictionary);
}

void PreInitLocalization::Clear() {
  _textDic.reset();
  _bInited = false;
}

std::string PreInitLocalization::GetTextName(int language) {
  static const char* const kFiles[] = {"game_text_cn", "game_text_tw", "game_text_en", "game_text_es",
                                       "game_text_fr", "game_text_de", "game_text_ru", "game_text_ko",
                                       "game_text_jp", "game_text_pt", "game_text_it"};
  // The bound follows the table's eleven entries and must move with them.
  if (language < 0 || language > 10) return "game_text_en";
  return kFiles[language];
}

}  // namespace harbor::boot
