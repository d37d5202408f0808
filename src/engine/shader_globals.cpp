/*
 * Keeps one process-wide set of keywords and one table of floats behind static functions. They all
 * reach the same object through State(), which builds it on the first call, and nothing here locks
 * it.
 */
#include "engine/shader_globals.h"

#include <map>
#include <set>
#include <string>

namespace harbor::engine {
namespace {

struct Globals {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  std::set<std::string, std::less<>> keywords;
  std::map<std::string, float, std::less<>> floats;
};

Globals& State() {
  static Globals globals;
  return globals;
}

}  // namespace

void Shader::EnableKeyword(std::string_view keyword) { State().keywords.emplace(keyword); }

void Shader::DisableKeyword(std::string_view keyword) {
  auto& keywords = State().keywords;
  if (auto it = keywords.find(keyword); it != keywords.end()) keywords.erase(it);
}

bool Shader::IsKeywordEnabled(std::string_view keyword) { return State().keywords.contains(keyword); }

void Shader::SetGlobalFloat(std::string_view property, float value) {
  auto& floats = State().floats;
  // Looked up first because emplace would leave an existing value unchanged.
  if (auto it = floats.find(property); it != floats.end()) {
    it->second = value;
  } else {
    floats.emplace(property, value);
  }
}

float Shader::GetGlobalFloat(std::string_view property) {
  const auto& floats = State().floats;
  const auto it = floats.find(property);
  return it == floats.end() ? 0.0f : it->second;
}

void Shader::ResetGlobals() { State() = Globals{}; }

}  // namespace harbor::engine
