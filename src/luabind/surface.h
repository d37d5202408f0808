// The surface an environment offers its scripts, read from the binding registry: every class and
// namespace with its members, their kinds, parameter and result types, events and enumerations.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "luabind/core.h"

namespace harbor::luabind {

enum class SurfaceKind : std::uint8_t { Constructor, Method, Static, Property, StaticProperty, Event, StaticEvent, Enum };

// "method", "static", "property", "static property", "event", "static event", "enum", "constructor".
const char* KindName(SurfaceKind kind);

struct SurfaceSignature {
  std::vector<detail::ParameterType> parameters;
  std::vector<std::string> results;
};

struct SurfaceMember {
  std::string name;  // "__call" for a constructor, which Lua reaches by calling the class table
  SurfaceKind kind = SurfaceKind::Method;
  bool writable = false;                     // properties
  std::string type;                          // properties: what reading gives
  std::vector<SurfaceSignature> signatures;  // callables, one per overload
  std::vector<std::pair<std::string, std::int64_t>> values;  // enumerations
  const detail::Member* member = nullptr;    // callables and property getters
};

struct SurfaceUnit {
  std::string name;  // a class as Lua names it ("WireKit.HttpRequest"), or a namespace ("Lattice", "_G")
  const detail::ClassInfo* cls = nullptr;  // null for a namespace
  std::string base;                        // the base class's name, when there is one
  std::vector<SurfaceMember> members;      // own members (not inherited), by name then kind
};

// Classes in registration order, numbered ("Name#2") when several share a name, then namespaces
// by name. Class and parameter types read as Lua names them.
std::vector<SurfaceUnit> ReadSurface(const detail::Core& core, lua_State* L);

}  // namespace harbor::luabind
