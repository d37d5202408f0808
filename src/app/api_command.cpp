#include "app/api_command.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/client.h"
#include "app/command_line.h"
#include "engine/clock.h"
#include "engine/settings.h"
#include "lua/lua_environment_thread.h"
#include "luabind/surface.h"

namespace harbor::app {
namespace {

using luabind::SurfaceKind;
using luabind::SurfaceMember;
using luabind::SurfaceSignature;
using luabind::SurfaceUnit;

constexpr const char* kDefaultSettings = "config/dev.json";
constexpr const char* kRegenerate = "harbor api --format markdown > docs/lua-api.md";

struct ApiOptions {
  std::string settingsPath;
  std::string format;
};

bool IsCallable(SurfaceKind kind) {
  return kind == SurfaceKind::Method || kind == SurfaceKind::Static || kind == SurfaceKind::Constructor;
}

// ---- JSON

void WriteSignature(rapidjson::PrettyWriter<rapidjson::StringBuffer>& out, const SurfaceSignature& signature) {
  out.StartObject();
  out.Key("parameters");
  out.StartArray();
  for (const auto& parameter : signature.parameters) {
    out.StartObject();
    out.Key("type");
    out.String(parameter.type.c_str());
    out.Key("optional");
    out.Bool(parameter.optional);
    out.EndObject();
  }
  out.EndArray();
  out.Key("results");
  out.StartArray();
  for (const auto& result : signature.results) out.String(result.c_str());
  out.EndArray();
  out.EndObject();
}

void WriteMember(rapidjson::PrettyWriter<rapidjson::StringBuffer>& out, const SurfaceMember& member) {
  out.StartObject();
  out.Key("name");
  out.String(member.name.c_str());
  out.Key("kind");
  out.String(luabind::KindName(member.kind));
  if (member.kind == SurfaceKind::Property || member.kind == SurfaceKind::StaticProperty) {
    out.Key("type");
    out.String(member.type.empty() ? "any" : member.type.c_str());
    out.Key("writable");
    out.Bool(member.writable);
  }
  if (IsCallable(member.kind)) {
    out.Key("signatures");
    out.StartArray();
    for (const auto& signature : member.signatures) WriteSignature(out, signature);
    out.EndArray();
  }
  if (member.kind == SurfaceKind::Enum) {
    out.Key("values");
    out.StartObject();
    for (const auto& [name, value] : member.values) {
      out.Key(name.c_str());
      out.Int64(value);
    }
    out.EndObject();
  }
  out.EndObject();
}

std::string Json(const std::vector<SurfaceUnit>& units) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> out(buffer);
  out.SetIndent(' ', 2);
  out.StartObject();
  for (const bool classes : {true, false}) {
    out.Key(classes ? "classes" : "namespaces");
    out.StartArray();
    for (const SurfaceUnit& unit : units) {
      if ((unit.cls != nullptr) != classes) continue;
      out.StartObject();
      out.Key("name");
      out.String(unit.name.c_str());
      if (classes) {
        out.Key("base");
        unit.base.empty() ? out.Null() : out.String(unit.base.c_str());
      }
      out.Key("members");
      out.StartArray();
      for (const auto& member : unit.members) WriteMember(out, member);
      out.EndArray();
      out.EndObject();
    }
    out.EndArray();
  }
  out.EndObject();
  return std::string(buffer.GetString()) + "\n";
}

// ---- Lua language-server definitions

// A binding type as the language server names it.
std::string LuaType(const std::string& type) {
  if (type.empty() || type == "host object") return "any";
  if (type.ends_with('?')) return LuaType(type.substr(0, type.size() - 1)) + "?";
  if (type.starts_with("integer")) return "integer";  // "integer from 0 to N"
  return type;
}

std::string ParameterName(std::size_t index) { return "arg" + std::to_string(index + 1); }

std::string Results(const SurfaceSignature& signature) {
  std::string text;
  for (const auto& result : signature.results) text += (text.empty() ? "" : ", ") + LuaType(result);
  return text;
}

std::string FunctionType(const SurfaceSignature& signature) {
  std::string text = "fun(";
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    const auto& parameter = signature.parameters[i];
    text += (i ? ", " : "") + ParameterName(i) + (parameter.optional ? "?" : "") + ": " + LuaType(parameter.type);
  }
  text += ")";
  if (!signature.results.empty()) text += ": " + Results(signature);
  return text;
}

// `Lattice.SDKManager` may sit in a table no class fills; each such table is declared once.
void DeclareTables(std::string& out, std::set<std::string>& declared, const std::string& path) {
  for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', dot + 1)) {
    const std::string table = path.substr(0, dot);
    if (declared.insert(table).second) out += table + " = " + table + " or {}\n";
  }
}

void WriteFunction(std::string& out, const std::string& owner, const SurfaceMember& member) {
  const SurfaceSignature none;
  const SurfaceSignature& first = member.signatures.empty() ? none : member.signatures.front();
  for (std::size_t i = 0; i < first.parameters.size(); ++i) {
    const auto& parameter = first.parameters[i];
    out += "---@param " + ParameterName(i) + (parameter.optional ? "?" : "") + " " + LuaType(parameter.type) + "\n";
  }
  if (!first.results.empty()) out += "---@return " + Results(first) + "\n";
  for (std::size_t i = 1; i < member.signatures.size(); ++i) out += "---@overload " + FunctionType(member.signatures[i]) + "\n";
  std::string parameters;
  for (std::size_t i = 0; i < first.parameters.size(); ++i) parameters += (i ? ", " : "") + ParameterName(i);
  const std::string separator = member.kind == SurfaceKind::Method ? ":" : ".";
  out += "function " + (owner == "_G" ? member.name : owner + separator + member.name) + "(" + parameters + ") end\n\n";
}

void WriteEnum(std::string& out, const std::string& owner, const SurfaceMember& member) {
  const std::string path = owner == "_G" ? member.name : owner + "." + member.name;
  out += "---@enum " + path + "\n" + path + " = {\n";
  for (const auto& [name, value] : member.values) out += "  " + name + " = " + std::to_string(value) + ",\n";
  out += "}\n\n";
}

// Host containers share a class name; the language server gets each under its numbered name.
std::string LuaName(const std::string& name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '#', '_');
  return text;
}

std::string Luals(const std::vector<SurfaceUnit>& units) {
  std::string out =
      "---@meta\n"
      "-- The Lua surface of the Harbor client, written by `harbor api --format luals`.\n\n"
      "---@class HostEvent\n"
      "local HostEvent = {}\n"
      "---@param handler function\n"
      "function HostEvent:Add(handler) end\n"
      "---@param handler function\n"
      "function HostEvent:Remove(handler) end\n\n";
  std::set<std::string> declared;
  for (const SurfaceUnit& unit : units) {
    const std::string name = LuaName(unit.name);
    if (unit.cls) {
      out += "---@class " + name + (unit.base.empty() ? "" : " : " + LuaName(unit.base)) + "\n";
      for (const auto& member : unit.members) {
        if (member.kind == SurfaceKind::Property || member.kind == SurfaceKind::StaticProperty)
          out += "---@field " + member.name + " " + LuaType(member.type) + "\n";
        else if (member.kind == SurfaceKind::Event || member.kind == SurfaceKind::StaticEvent)
          out += "---@field " + member.name + " HostEvent\n";
        else if (member.kind == SurfaceKind::Constructor)
          for (const auto& signature : member.signatures) {
            SurfaceSignature made = signature;
            made.results = {name};
            out += "---@overload " + FunctionType(made) + "\n";
          }
      }
      DeclareTables(out, declared, name);
      declared.insert(name);
      out += name + " = {}\n\n";
    } else if (name != "_G") {
      DeclareTables(out, declared, name + ".");
    }
    for (const auto& member : unit.members) {
      if (member.kind == SurfaceKind::Method || member.kind == SurfaceKind::Static) WriteFunction(out, name, member);
      if (member.kind == SurfaceKind::Enum) WriteEnum(out, name, member);
    }
  }
  return out;
}

// ---- Markdown

std::string Signature(const SurfaceSignature& signature) {
  std::string text = "(";
  for (std::size_t i = 0; i < signature.parameters.size(); ++i)
    text += (i ? ", " : "") + signature.parameters[i].type + (signature.parameters[i].optional ? " [optional]" : "");
  text += ")";
  if (!signature.results.empty()) text += " → " + Results(signature);
  return text;
}

std::string Escaped(std::string text) {
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

std::string Description(const SurfaceMember& member) {
  switch (member.kind) {
    case SurfaceKind::Property:
    case SurfaceKind::StaticProperty:
      return "`" + (member.type.empty() ? std::string("any") : member.type) + "`" + (member.writable ? ", writable" : ", read-only");
    case SurfaceKind::Enum: {
      std::string text;
      for (const auto& [name, value] : member.values) text += (text.empty() ? "" : ", ") + name + " = " + std::to_string(value);
      return text;
    }
    case SurfaceKind::Event:
    case SurfaceKind::StaticEvent:
      return "`Add(function)`, `Remove(function)`";
    default: {
      std::string text;
      for (const auto& signature : member.signatures) text += (text.empty() ? "" : "<br>") + ("`" + Signature(signature) + "`");
      return text;
    }
  }
}

std::string Markdown(const std::vector<SurfaceUnit>& units) {
  std::string out = "# Lua API reference\n\n"
                    "The classes, namespaces and members that the client's Lua scripts reach, as the binding registry "
                    "holds them. Generated; do not edit: regenerate with `" + std::string(kRegenerate) + "`.\n";
  for (const SurfaceUnit& unit : units) {
    out += "\n## " + unit.name + (unit.cls ? "" : " (namespace)") + "\n\n";
    if (!unit.base.empty()) out += "Derives from " + unit.base + ".\n\n";
    if (unit.members.empty()) {
      out += "No members of its own.\n";
      continue;
    }
    out += "| Member | Kind | Type or signature |\n|---|---|---|\n";
    for (const auto& member : unit.members)
      out += "| `" + member.name + "` | " + luabind::KindName(member.kind) + " | " + Escaped(Description(member)) + " |\n";
  }
  return out;
}

int RunApi(const ApiOptions& options) {
  try {
    const std::string path = options.settingsPath.empty() ? kDefaultSettings : options.settingsPath;
    Client client(engine::Settings::LoadFile(path), std::make_unique<engine::ManualClock>());
    auto env = lua::CreateHarborLuaEnvironment();
    std::vector<SurfaceUnit> units = luabind::ReadSurface(luabind::detail::CoreOf(env->state()), env->state());
    std::stable_sort(units.begin(), units.end(), [](const SurfaceUnit& a, const SurfaceUnit& b) {
      return (a.cls != nullptr) != (b.cls != nullptr) ? a.cls != nullptr : a.name < b.name;
    });
    const std::string text = options.format == "json" ? Json(units) : options.format == "luals" ? Luals(units) : Markdown(units);
    env->Dispose();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      throw std::runtime_error("Failed to write the surface to the standard output.");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harbor api: %s\n", failure.what());
    return 1;
  }
}

}  // namespace

void AddApiCommand(CLI::App& harbor, int& status) {
  auto options = std::make_shared<ApiOptions>();
  CLI::App* api = harbor.add_subcommand("api", "write the Lua surface of the client to the standard output");
  api->add_option("--format", options->format, "json, luals (a Lua language-server definition file) or markdown")
      ->required()
      ->check(CLI::IsMember({"json", "luals", "markdown"}))
      ->type_name("FORMAT");
  api->add_option("--settings", options->settingsPath, std::string("the settings file (default ") + kDefaultSettings + ")")
      ->type_name("FILE");
  api->callback([options, &status] { status = RunApi(*options); });
}

}  // namespace harbor::app
