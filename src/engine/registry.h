// The component registry: creates components by type name and sets their fields by name, so
// templates and scenes described in JSON can place any registered component.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <rapidjson/document.h>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace harbor::engine {

class SceneObject;
struct Sprite;
struct Texture2D;
class Material;
class Template;
// Defined in scene_object.h, which every file that registers components includes.
template <typename T>
T* FindComponent(SceneObject* object);

// Collects object references while a template is built and resolves them once the whole tree exists.
class TemplateContext {
 public:
  explicit TemplateContext(SceneObject& root) : m_root(root) {}
  // `path` is "/"-separated from the template root; empty means the root itself.
  SceneObject* FindObject(std::string_view path) const;
  void Defer(std::function<void(const TemplateContext&)> resolve) { m_deferred.push_back(std::move(resolve)); }
  void ResolveAll();
  // Errors found while building, for the caller to log once.
  std::vector<std::string>& errors() { return m_errors; }

 private:
  SceneObject& m_root;
  std::vector<std::function<void(const TemplateContext&)>> m_deferred;
  std::vector<std::string> m_errors;
};

namespace field {

// Each returns false when the JSON value does not fit the field's type.
bool Read(const rapidjson::Value& v, bool& out, TemplateContext&);
bool Read(const rapidjson::Value& v, int& out, TemplateContext&);
bool Read(const rapidjson::Value& v, float& out, TemplateContext&);
bool Read(const rapidjson::Value& v, double& out, TemplateContext&);
bool Read(const rapidjson::Value& v, std::string& out, TemplateContext&);
bool Read(const rapidjson::Value& v, Vec2& out, TemplateContext&);
bool Read(const rapidjson::Value& v, Vec3& out, TemplateContext&);
bool Read(const rapidjson::Value& v, Color& out, TemplateContext&);
bool Read(const rapidjson::Value& v, Ref<SceneObject>& out, TemplateContext& ctx);
// Any engine object: null for none, {"ref": "path"} for the scene object there, or
// {"ref": "path", "type": "Type"} for the first component of that registered type there.
bool Read(const rapidjson::Value& v, Ref<Object>& out, TemplateContext& ctx);
// Packaged assets of the running engine: a sprite or a template by resource path (a sprite of an
// atlas also as {"atlas": "Tag", "sprite": "name"}, asked of the atlas loader), a material as
// {"name": "M", "shader": "S", "color": [r,g,b,a], "texture": "path", "floats": {"_P": 1}}.
bool Read(const rapidjson::Value& v, std::shared_ptr<Sprite>& out, TemplateContext& ctx);
// A texture by resource path: the whole picture of that sprite.
bool Read(const rapidjson::Value& v, std::shared_ptr<Texture2D>& out, TemplateContext& ctx);
bool Read(const rapidjson::Value& v, std::shared_ptr<const Template>& out, TemplateContext& ctx);
bool Read(const rapidjson::Value& v, std::shared_ptr<Material>& out, TemplateContext& ctx);

template <typename E>
  requires std::is_enum_v<E>
bool Read(const rapidjson::Value& v, E& out, TemplateContext&) {
  if (!v.IsInt()) return false;
  out = static_cast<E>(v.GetInt());
  return true;
}

// A component reference: {"ref": "path/from/root"} takes the first component of type T there.
template <typename T>
  requires std::is_base_of_v<Component, T>
bool Read(const rapidjson::Value& v, Ref<T>& out, TemplateContext& ctx) {
  if (!v.IsObject() || !v.HasMember("ref") || !v["ref"].IsString()) return false;
  std::string path = v["ref"].GetString();
  ctx.Defer([&out, path](const TemplateContext& c) {
    out = FindComponent<T>(c.FindObject(path));
  });
  return true;
}

template <typename T>
bool Read(const rapidjson::Value& v, std::vector<T>& out, TemplateContext& ctx) {
  if (!v.IsArray()) return false;
  out.clear();
  out.reserve(v.Size());
  for (const auto& item : v.GetArray()) {
    out.emplace_back();
    if (!Read(item, out.back(), ctx)) return false;
  }
  return true;
}

}  // namespace field

using FieldSetter = std::function<bool(Component&, const rapidjson::Value&, TemplateContext&)>;

struct ComponentType {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::map<std::string, FieldSetter, std::less<>> fields;
};

template <typename T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType& type) : m_type(type) {}
  template <typename F, typename Owner>
    requires std::is_base_of_v<Owner, T>
  ComponentTypeBuilder& Field(std::string name, F Owner::*member) {
    m_type.fields[std::move(name)] = [member](Component& c, const rapidjson::Value& v, TemplateContext& ctx) {
      return field::Read(v, static_cast<T&>(c).*member, ctx);
    };
    return *this;
  }
  // A field of a type the readers above do not know: `read(component, value, context)` → bool.
  template <typename Reader>
  ComponentTypeBuilder& FieldWith(std::string name, Reader read) {
    m_type.fields[std::move(name)] = [read](Component& c, const rapidjson::Value& v, TemplateContext& ctx) {
      return read(static_cast<T&>(c), v, ctx);
    };
    return *this;
  }

 private:
  ComponentType& m_type;
};

class ComponentRegistry {
 public:
  // Registers T under T::kTypeName (again: replaces the earlier registration).
  template <typename T>
  ComponentTypeBuilder<T> Register() {
    ComponentType& type = m_types[std::string(T::kTypeName)];
    type.name = std::string(T::kTypeName);
    type.create = [] { return std::make_unique<T>(); };
    type.fields.clear();
    return ComponentTypeBuilder<T>(type);
  }
  const ComponentType* Find(std::string_view name) const;

 private:
  std::map<std::string, ComponentType, std::less<>> m_types;
};

}  // namespace harbor::engine
