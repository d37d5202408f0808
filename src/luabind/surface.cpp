/*
 * Turns the binding registry into a list of units, one per class and then one per namespace,
 * describing what Lua can reach. ReadSurface drives the work: it builds one TypeNames, lets
 * ClassMembers fold a class's bound members, events, enums and null checks into entries, then
 * files the remaining static members and enums under a class or namespace by their dotted path.
 * The result keeps raw pointers to ClassInfo and Member objects, so the Core must outlive the
 * returned units.
 */
#include "luabind/surface.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace harbor::luabind {

using detail::ClassInfo;
using detail::Core;
using detail::Member;
using detail::MemberKind;

const char* KindName(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::Constructor: return "constructor";
    case SurfaceKind::Method: return "method";
    case SurfaceKind::Static: return "static";
    case SurfaceKind::Property: return "property";
    case SurfaceKind::StaticProperty: return "static property";
    case SurfaceKind::Event: return "event";
    case SurfaceKind::StaticEvent: return "static event";
    case SurfaceKind::Enum: return "enum";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

namespace {

std::string ShownName(const ClassInfo& cls) { return cls.qualifiedName.empty() ? cls.name : cls.qualifiedName; }

// Types name classes by their short name; Lua reaches them by the shown one, when that is unique.
class TypeNames {
 public:
  // Counts the short names first, then maps only those held by a single class. If two classes are
  // both named Node, neither is mapped, because the short name cannot tell which one is meant.
  explicit TypeNames(const Core& core) {
    std::map<std::string, int> counts;
    for (const auto& [key, info] : core.classes) ++counts[info->name];
    for (const auto& [key, info] : core.classes)
      if (counts[info->name] == 1) m_shown[info->name] = ShownName(*info);
  }
  // The trailing '?' is taken off for the lookup and put back after it: with a unique HttpRequest
  // shown as WireKit.HttpRequest, "HttpRequest?" becomes "WireKit.HttpRequest?". A name without an
  // entry comes back unchanged.
  std::string operator()(const std::string& type) const {
    const bool nullable = type.ends_with('?');
    const std::string plain = nullable ? type.substr(0, type.size() - 1) : type;
    auto found = m_shown.find(plain);
    return (found == m_shown.end() ? plain : found->second) + (nullable ? "?" : "");
  }

 private:
  std::map<std::string, std::string> m_shown;
};

std::vector<SurfaceSignature> Signatures(const Member& member, lua_State* L, const TypeNames& names) {
  std::vector<SurfaceSignature> signatures;
  for (const auto& overload : member.overloads) {
    SurfaceSignature signature{overload->Parameters(L), overload->Results(L)};
    for (auto& parameter : signature.parameters) parameter.type = names(parameter.type);
    for (auto& result : signature.results) result = names(result);
    signatures.push_back(std::move(signature));
  }
  return signatures;
}

// A getter and its setter give the same kind, which is what lets ClassMembers merge the two into
// one property.
SurfaceKind KindOf(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method: return SurfaceKind::Method;
    case MemberKind::Getter:
    case MemberKind::Setter: return SurfaceKind::Property;
    case MemberKind::Static: return SurfaceKind::Static;
    case MemberKind::StaticGetter:
    case MemberKind::StaticSetter: return SurfaceKind::StaticProperty;
    case MemberKind::Constructor: return SurfaceKind::Constructor;
  }
  return SurfaceKind::Method;
}

std::vector<SurfaceMember> ClassMembers(const ClassInfo& cls, lua_State* L, const TypeNames& names) {
  // Keyed by name and kind, so that a getter and setter share an entry while, say, a method and an
  // event of the same name stay apart.
  std::map<std::pair<std::string, SurfaceKind>, SurfaceMember> members;
  for (const auto& [key, member] : cls.members) {
    // Drops a prefix up to the first colon. Without a colon, find returns npos, npos + 1 wraps to
    // 0, and the whole key is the name.
    const std::string name = key.substr(key.find(':') + 1);
    const SurfaceKind kind = KindOf(member->kind);
    SurfaceMember& entry = members[{kind == SurfaceKind::Constructor ? "__call" : name, kind}];
    entry.name = kind == SurfaceKind::Constructor ? "__call" : name;
    entry.kind = kind;
    switch (member->kind) {
      case MemberKind::Setter:
      case MemberKind::StaticSetter:
        entry.writable = true;
        // The setter's parameter type is only a stand-by: it fills an empty type, while a getter
        // overwrites it, so the order in which the two are visited does not matter.
        if (entry.type.empty() && !member->overloads.empty()) {
          const auto parameters = member->overloads.front()->Parameters(L);
          if (!parameters.empty()) entry.type = names(parameters.front().type);
        }
        break;
      case MemberKind::Getter:
      case MemberKind::StaticGetter:
        // Setters leave this pointer alone, so it stays null for a property that can only be
        // written.
        entry.member = member;
        if (!member->overloads.empty()) {
          const auto results = member->overloads.front()->Results(L);
          if (!results.empty()) entry.type = names(results.front());
        }
        break;
      default:
        entry.member = member;
        entry.signatures = Signatures(*member, L, names);
        break;
    }
  }
  for (const auto& [name, isStatic] : cls.events) {
    const SurfaceKind kind = isStatic ? SurfaceKind::StaticEvent : SurfaceKind::Event;
    // This assignment replaces the whole entry under the same name and kind, as do those for enums
    // and null checks below.
    members[{name, kind}] = SurfaceMember{name, kind, false, "Event", {}, {}, nullptr};
  }
  for (const auto& info : cls.enums)
    members[{info.name, SurfaceKind::Enum}] = SurfaceMember{info.name, SurfaceKind::Enum, false, "table", {}, info.values, nullptr};
  for (const std::string& name : cls.nullChecks) {
    // A null check has no Member behind it, so its signature is written by hand: no parameters,
    // one boolean. It takes the place of a bound method with the same name.
    SurfaceMember check{name, SurfaceKind::Method, false, {}, {}, {}, nullptr};
    check.signatures.push_back({{}, {"boolean"}});
    members[{name, SurfaceKind::Method}] = std::move(check);
  }
  std::vector<SurfaceMember> list;
  for (auto& [key, member] : members) list.push_back(std::move(member));
  return list;
}

// Kinds compare in the order SurfaceKind declares them, so a Method comes before a Property of the
// same name.
bool ByName(const SurfaceMember& a, const SurfaceMember& b) {
  return a.name != b.name ? a.name < b.name : a.kind < b.kind;
}

}  // namespace

std::vector<SurfaceUnit> ReadSurface(const Core& core, lua_State* L) {
  const TypeNames names(core);
  std::vector<const ClassInfo*> classes;
  for (const auto& [key, info] : core.classes) classes.push_back(info.get());
  // Their metatables' registry slots grow with the registration.
  std::sort(classes.begin(), classes.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->metatable < b->metatable; });

  std::vector<SurfaceUnit> units;
  std::map<std::string, std::size_t> unitOf;  // shown class name -> its unit
  std::map<std::string, int> seen;
  std::set<const Member*> owned;
  for (const ClassInfo* cls : classes) {
    std::string name = ShownName(*cls);
    // The first class keeps the plain name, the second becomes "Name#2", the third "Name#3".
    if (const int n = ++seen[name]; n > 1) name += "#" + std::to_string(n);
    // Must run before the push_back, while units.size() is still the index the new unit will get.
    unitOf.emplace(name, units.size());
    units.push_back({name, cls, cls->base ? names(cls->base->name) : std::string(), ClassMembers(*cls, L, names)});
    // Remembers the members already listed with their class, so that the pass over core.members
    // does not list them again.
    for (const auto& [key, member] : cls->members) owned.insert(member);
  }

  std::map<std::string, SurfaceUnit> namespaces;
  // Splits a path at its last dot: "A.B.c" gives the owner "A.B" and the name "c", and a path
  // without a dot belongs to "_G". The returned list pointer may point into units, so units must
  // not grow while place is in use; that is why namespaces are gathered in their own map.
  auto place = [&](const std::string& path) -> std::pair<std::vector<SurfaceMember>*, std::string> {
    const auto dot = path.rfind('.');
    const std::string where = dot == std::string::npos ? "_G" : path.substr(0, dot);
    const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
    if (auto cls = unitOf.find(where); cls != unitOf.end()) return {&units[cls->second].members, name};
    SurfaceUnit& unit = namespaces[where];
    unit.name = where;
    return {&unit.members, name};
  };
  for (const auto& member : core.members) {
    if (owned.contains(member.get()) || member->kind != MemberKind::Static) continue;
    auto [list, name] = place(member->display);
    list->push_back({name, SurfaceKind::Static, false, {}, Signatures(*member, L, names), {}, member.get()});
  }
  for (const auto& info : core.enums) {
    auto [list, name] = place(info.name);
    list->push_back({name, SurfaceKind::Enum, false, "table", {}, info.values, nullptr});
  }
  // Appended only after the last call to place, in the map's name order.
  for (auto& [name, unit] : namespaces) units.push_back(std::move(unit));
  // Static members and enums placed in a class were added behind its sorted list, so it is sorted
  // again. Being stable, the sort keeps entries of equal name and kind in the order they were
  // added.
  for (auto& unit : units) std::stable_sort(unit.members.begin(), unit.members.end(), ByName);
  return units;
}

}  // namespace harbor::luabind
