// The Lua and content surface of the client, whole: every name the game's scripts reach and every
// component field content sets, listed once as data (surface/*.txt), against what the client's
// binding registry and component registry hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/client.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/registry.h"
#include "engine/settings.h"
#include "lua/lua_environment_thread.h"
#include "luabind/surface.h"

namespace harbor::app {
namespace {

using luabind::SurfaceKind;
using luabind::SurfaceMember;
using luabind::SurfaceUnit;

// Compares text lists of expected names with what a live client has registered. ReadList turns a
// list into entries, Surface builds a client and a Lua environment and indexes the bound units by
// name, and Check looks up one entry and returns a problem text, empty when it fits. Problems
// gathers these texts for a whole list, so one failing test shows all mismatches at once. The
// Surface is built once for the suite and only read by the tests.
const std::string kFolder = std::string(HARBOR_SOURCE_DIR) + "/tests/app/surface/";

struct Entry {
  std::string kind;    // as the list writes it
  std::string name;
  std::string access;  // properties: r, rw or ro
  std::string line;    // "file:line" for messages

  std::string Shown() const { return kind + " " + name + (access.empty() ? "" : " " + access); }
};

struct List {
  std::vector<Entry> entries;
  std::map<std::string, std::vector<std::string>> via;  // abstract owner -> classes that carry its members
};

// An unreadable file gives an empty list and so no problems; the expectation here is what makes
// the test fail then.
List ReadList(const std::string& file) {
  std::ifstream in(kFolder + file);
  EXPECT_TRUE(in) << "cannot read " << kFolder << file;
  List list;
  std::string text;
  // The counter includes skipped lines, so the reported number matches the line in the list file.
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    Entry entry;
    words >> entry.kind >> entry.name >> entry.access;
    entry.line = file + ":" + std::to_string(number);
    if (entry.kind == "via") {
      // The first class was already read as `access`. For "via A B C" the loop stores B, reads and
      // stores C, then meets the end. Clearing `cls` matters: a read at the end leaves the string
      // as it was, and C would be added without end.
      for (std::string cls = entry.access; !cls.empty(); cls.clear(), words >> cls) list.via[entry.name].push_back(cls);
      continue;
    }
    list.entries.push_back(entry);
  }
  return list;
}

// The live surface, by name.
class Surface {
 public:
  Surface() {
    const std::string folder = (std::filesystem::temp_directory_path() / "harbor-surface-test").string();
    std::filesystem::create_directories(folder);
    engine::Settings settings =
        engine::Settings::FromJson(engine::ReadWholeFile(std::string(HARBOR_SOURCE_DIR) + "/config/dev.json").value_or("{}"));
    // Both paths point into the temporary folder, which keeps the client's files out of the
    // folders named in config/dev.json.
    for (const char* path : {"paths.writable", "paths.data"}) settings.SetString(path, folder);
    m_client = std::make_unique<Client>(settings, std::make_unique<engine::ManualClock>());
    m_env = lua::CreateHarborLuaEnvironment();
    for (SurfaceUnit& unit : luabind::ReadSurface(luabind::detail::CoreOf(m_env->state()), m_env->state())) {
      // The key is copied out because `unit` is moved in the same call. Should two units share a
      // name, emplace keeps the first.
      std::string name = unit.name;
      m_units.emplace(std::move(name), std::move(unit));
    }
  }
  // The environment is disposed while the client still exists; `m_client`, declared first, is
  // destroyed last.
  ~Surface() { m_env->Dispose(); }

  const SurfaceUnit* Unit(const std::string& name) const {
    auto found = m_units.find(name);
    return found == m_units.end() ? nullptr : &found->second;
  }
  // A namespace without a unit of its own still counts when a longer name passes through it:
  // "A.B.C" proves "A.B". The added dot keeps "A.Bc" from doing so. A class of that exact name
  // does not count.
  bool HasNamespace(const std::string& name) const {
    if (const SurfaceUnit* unit = Unit(name)) return unit->cls == nullptr;
    for (const auto& [shown, unit] : m_units)
      if (shown.starts_with(name + ".")) return true;
    return false;
  }
  // Members named `name` of the unit and, for classes, of its bases.
  std::vector<const SurfaceMember*> Members(const SurfaceUnit& unit, const std::string& name) const {
    std::vector<const SurfaceMember*> found;
    // Walks from the unit itself up to its bases, so the most derived member comes first. It ends
    // at an empty base name or at a base that is not among the units.
    for (const SurfaceUnit* at = &unit; at; at = at->base.empty() ? nullptr : Unit(at->base))
      for (const SurfaceMember& member : at->members)
        if (member.name == name) found.push_back(&member);
    return found;
  }
  const engine::ComponentRegistry& components() const { return m_client->engine().registry(); }

 private:
  std::unique_ptr<Client> m_client;
  std::shared_ptr<luabind::Environment> m_env;
  std::map<std::string, SurfaceUnit> m_units;
};

const std::map<std::string, SurfaceKind> kMemberKinds = {
    {"constructor", SurfaceKind::Constructor}, {"static", SurfaceKind::Static},
    {"method", SurfaceKind::Method},           {"property", SurfaceKind::Property},
    {"static-property", SurfaceKind::StaticProperty}, {"event", SurfaceKind::Event},
    {"static-event", SurfaceKind::StaticEvent}, {"enum", SurfaceKind::Enum}};

std::string ListKind(SurfaceKind kind) {
  for (const auto& [name, value] : kMemberKinds)
    if (value == kind) return name;
  return "?";
}

// Where an entry's owner sits: "WireKit.HttpRequest:Send" -> {"WireKit.HttpRequest", "Send"}.
std::pair<std::string, std::string> Split(const Entry& entry) {
  // The constructor is looked up as `__call`, the metamethod Lua runs when the class table is
  // called.
  if (entry.kind == "constructor") return {entry.name, "__call"};
  std::string name = entry.name;
  if (entry.kind == "value") name = name.substr(0, name.find('='));
  // Methods split at the last colon, the rest at the last dot: "value A.Color.Red=3" gives
  // {"A.Color", "Red"}. A name without the separator belongs to the global table, _G.
  const auto at = entry.kind == "method" ? name.rfind(':') : name.rfind('.');
  if (at == std::string::npos) return {"_G", name};
  return {name.substr(0, at), name.substr(at + 1)};
}

// A property that hands out an event object: Lua adds and removes handlers as on a host event.
bool IsEventObject(const Surface& surface, const Entry& entry, const SurfaceMember& member) {
  if (entry.kind != "event" || member.kind != SurfaceKind::Property) return false;
  std::string type = member.type;
  if (type.ends_with('?')) type.pop_back();
  const SurfaceUnit* event = surface.Unit(type);
  if (!event) return false;
  const auto isMethod = [&](const char* name) {
    const auto found = surface.Members(*event, name);
    return std::any_of(found.begin(), found.end(), [](const SurfaceMember* m) { return m->kind == SurfaceKind::Method; });
  };
  return isMethod("Add") && isMethod("Remove");
}

// What is wrong with one entry on one owner, or "" when it is bound as listed.
std::string CheckMember(const Surface& surface, const Entry& entry, const std::string& owner, const std::string& name) {
  if (entry.kind == "value") {
    // The owner of a value is itself an enumeration, so it is split once more: "A.Color" is looked
    // up as member "Color" of unit "A".
    const auto [enumOwner, enumName] = Split(Entry{"enum", owner, "", ""});
    const SurfaceUnit* unit = surface.Unit(enumOwner);
    const auto members = unit ? surface.Members(*unit, enumName) : std::vector<const SurfaceMember*>{};
    for (const SurfaceMember* member : members) {
      if (member->kind != SurfaceKind::Enum) continue;
      // The number is compared as decimal text, so "0x3" in a list would not match 3.
      const std::string expected = entry.name.substr(entry.name.find('=') + 1);
      for (const auto& [valueName, value] : member->values)
        if (valueName == name) return std::to_string(value) == expected ? "" : "has the value " + std::to_string(value);
      return "missing";
    }
    return "missing (no enumeration " + owner + ")";
  }
  const auto kind = kMemberKinds.find(entry.kind);
  if (kind == kMemberKinds.end()) return "has an unknown kind";
  const SurfaceUnit* unit = surface.Unit(owner);
  if (!unit) return "missing (no class or namespace " + owner + ")";
  const auto members = surface.Members(*unit, name);
  if (members.empty()) return "missing";
  for (const SurfaceMember* member : members) {
    // Members of another kind are passed over, and the first fitting one decides. Access "r"
    // accepts a writable property as well as a read-only one; only "rw" and "ro" are checked.
    if (member->kind != kind->second && !IsEventObject(surface, entry, *member)) continue;
    if (entry.access == "rw" && !member->writable) return "is read-only, listed as writable";
    if (entry.access == "ro" && member->writable) return "is writable, listed as read-only";
    return "";
  }
  return "is bound as " + ListKind(members.front()->kind);
}

std::string Check(const Surface& surface, const List& list, const Entry& entry) {
  if (entry.kind == "class") {
    const SurfaceUnit* unit = surface.Unit(entry.name);
    return !unit ? "missing" : unit->cls ? "" : "is bound as a namespace";
  }
  if (entry.kind == "namespace") return surface.HasNamespace(entry.name) ? "" : "missing";
  if (entry.kind == "component") return surface.components().Find(entry.name) ? "" : "missing";
  if (entry.kind == "field") {
    // Here the first dot splits the name, unlike in Split, so a field name may contain dots:
    // "Comp.a.b" is field "a.b" of "Comp".
    const auto dot = entry.name.find('.');
    const engine::ComponentType* type = surface.components().Find(entry.name.substr(0, dot));
    if (!type) return "missing (no component type " + entry.name.substr(0, dot) + ")";
    return type->fields.contains(entry.name.substr(dot + 1)) ? "" : "missing";
  }
  const auto [owner, name] = Split(entry);
  // An abstract owner is not looked up itself: each class listed for it must carry the member, and
  // the failures are joined, as in "on B missing; on C missing".
  auto via = list.via.find(owner);
  if (via == list.via.end()) return CheckMember(surface, entry, owner, name);
  std::string problems;
  for (const std::string& cls : via->second)
    if (const std::string problem = CheckMember(surface, entry, cls, name); !problem.empty())
      problems += (problems.empty() ? "" : "; ") + ("on " + cls + " " + problem);
  return problems;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

class SurfaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_surface = new Surface(); }
  static void TearDownTestSuite() {
    // The client goes before its folder is removed, so it cannot be using files there any more.
    delete s_surface;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "harbor-surface-test");
  }
  static const Surface& surface() { return *s_surface; }

  // The problems of every entry of `file`.
  static std::vector<std::string> Problems(const std::string& file) {
    const List list = ReadList(file);
    std::vector<std::string> problems;
    for (const Entry& entry : list.entries)
      if (const std::string problem = Check(surface(), list, entry); !problem.empty())
        problems.push_back(entry.line + ": " + entry.Shown() + " " + problem);
    return problems;
  }

 private:
  static Surface* s_surface;
};
Surface* SurfaceTest::s_surface = nullptr;

TEST_F(SurfaceTest, LuaSurface_EveryListedName_IsBoundUnderItsNameAndKind) {
  const std::vector<std::string> problems = Problems("lua_surface.txt");
  EXPECT_TRUE(problems.empty()) << problems.size() << " names of the Lua surface are not bound as listed:"
                                << Lines(problems);
}

TEST_F(SurfaceTest, ContentSurface_EveryListedField_IsRegisteredOnItsComponentType) {
  const std::vector<std::string> problems = Problems("component_fields.txt");
  EXPECT_TRUE(problems.empty()) << problems.size() << " component fields content sets are not registered:"
                                << Lines(problems);
}

}  // namespace
}  // namespace harbor::app
