/*
 * Reads JSON values into component fields and finds objects and component types by name. Plain
 * values are written at once, while references are checked for shape and queued in the
 * TemplateContext, as their target may not be built yet. ResolveAll then fills them in, so it must
 * run after the tree is complete and while the fields still sit at the addresses they were read
 * into.
 */
#include "engine/registry.h"

#include "engine/scene_object.h"

namespace harbor::engine {

SceneObject* TemplateContext::FindObject(std::string_view path) const {
  if (path.empty() || path == ".") return &m_root;
  Transform* found = m_root.transform().Find(path);
  return found ? &found->sceneObject() : nullptr;
}

// Callbacks see a const context and so cannot defer more work, which would disturb this loop.
// Clearing makes a second call do nothing.
void TemplateContext::ResolveAll() {
  for (auto& resolve : m_deferred) resolve(*this);
  m_deferred.clear();
}

// The pointer stays valid while other types are registered, since map nodes do not move.
const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = m_types.find(name);
  return it == m_types.end() ? nullptr : &it->second;
}

namespace field {
namespace {

// Takes from `required` to `count` numbers; those left out keep the caller's defaults. A failure
// can leave `out` half written, so callers pass a local array and copy it on success.
bool ReadFloats(const rapidjson::Value& v, float* out, unsigned count, unsigned required) {
  if (!v.IsArray() || v.Size() < required || v.Size() > count) return false;
  for (unsigned i = 0; i < v.Size(); ++i) {
    if (!v[i].IsNumber()) return false;
    out[i] = static_cast<float>(v[i].GetDouble());
  }
  return true;
}

}  // namespace

bool Read(const rapidjson::Value& v, bool& out, TemplateContext&) {
  if (!v.IsBool()) return false;
  out = v.GetBool();
  return true;
}

bool Read(const rapidjson::Value& v, int& out, TemplateContext&) {
  // Rejects fractions, 1.0 included, and numbers outside the range of int.
  if (!v.IsInt()) return false;
  out = v.GetInt();
  return true;
}

bool Read(const rapidjson::Value& v, float& out, TemplateContext&) {
  if (!v.IsNumber()) return false;
  out = static_cast<float>(v.GetDouble());
  return true;
}

bool Read(const rapidjson::Value& v, double& out, TemplateContext&) {
  if (!v.IsNumber()) return false;
  out = v.GetDouble();
  return true;
}

bool Read(const rapidjson::Value& v, std::string& out, TemplateContext&) {
  if (!v.IsString()) return false;
  out.assign(v.GetString(), v.GetStringLength());
  return true;
}

bool Read(const rapidjson::Value& v, Vec2& out, TemplateContext&) {
  float f[2] = {0, 0};
  if (!ReadFloats(v, f, 2, 2)) return false;
  out = {f[0], f[1]};
  return true;
}

bool Read(const rapidjson::Value& v, Vec3& out, TemplateContext&) {
  float f[3] = {0, 0, 0};
  // Two numbers are enough: [1, 2] gives (1, 2, 0).
  if (!ReadFloats(v, f, 3, 2)) return false;
  out = {f[0], f[1], f[2]};
  return true;
}

bool Read(const rapidjson::Value& v, Color& out, TemplateContext&) {
  // Alpha may be left out and is then 1: [1, 0, 0] gives opaque red.
  float f[4] = {1, 1, 1, 1};
  if (!ReadFloats(v, f, 4, 3)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}

bool Read(const rapidjson::Value& v, Ref<SceneObject>& out, TemplateContext& ctx) {
  if (!v.IsObject() || !v.HasMember("ref") || !v["ref"].IsString()) return false;
  std::string path = v["ref"].GetString();
  // Holds the field by reference but the path by value, as the JSON may be gone by the time it
  // resolves.
  ctx.Defer([&out, path](const TemplateContext& c) { out = c.FindObject(path); });
  return true;
}

bool Read(const rapidjson::Value& v, Ref<Object>& out, TemplateContext& ctx) {
  if (v.IsNull()) {
    out.reset();
    return true;
  }
  if (!v.IsObject() || !v.HasMember("ref") || !v["ref"].IsString()) return false;
  std::string path = v["ref"].GetString();
  std::string type;
  if (auto it = v.FindMember("type"); it != v.MemberEnd()) {
    // Fails before anything is queued, leaving the field untouched.
    if (!it->value.IsString()) return false;
    type = it->value.GetString();
  }
  ctx.Defer([&out, path, type](const TemplateContext& c) {
    SceneObject* object = c.FindObject(path);
    out = object;
    if (!object || type.empty()) return;
    // Drops the object set above, so a type not found there leaves an empty reference rather than
    // the object.
    out.reset();
    for (const auto& candidate : object->components())
      if (candidate->typeName() == type) {
        out = candidate.get();
        return;
      }
  });
  return true;
}

}  // namespace field
}  // namespace harbor::engine
