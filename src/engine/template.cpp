/*
 * Turns JSON into reusable templates and scene descriptions, and templates into object trees.
 * Parsing only checks the outer shape and keeps the document; the nodes are interpreted on each
 * Build. One context travels through the whole recursion, collecting references and errors.
 * References are resolved once the full tree stands, and errors are logged without discarding the
 * object.
 */
#include "engine/template.h"

#include <set>

#include <rapidjson/error/en.h>

#include "engine/log.h"

namespace harbor::engine {
namespace {

Vec3 ReadVec3(const rapidjson::Value& parent, const char* key, Vec3 fallback, TemplateContext& ctx) {
  auto it = parent.FindMember(key);
  Vec3 out = fallback;
  if (it != parent.MemberEnd()) field::Read(it->value, out, ctx);
  return out;
}

void ApplyTransform(const rapidjson::Value& node, SceneObject& object, TemplateContext& ctx) {
  auto it = node.FindMember("transform");
  if (it == node.MemberEnd() || !it->value.IsObject()) return;
  Transform& t = object.transform();
  t.SetLocalPosition(ReadVec3(it->value, "position", {}, ctx));
  t.SetLocalEulerAngles(ReadVec3(it->value, "euler", {}, ctx));
  // A missing scale falls back to 1 on each axis, since zero would collapse the object.
  t.SetLocalScale(ReadVec3(it->value, "scale", {1, 1, 1}, ctx));
}

void AddComponents(const rapidjson::Value& node, SceneObject& object, const ComponentRegistry& registry,
                   TemplateContext& ctx) {
  auto list = node.FindMember("components");
  if (list == node.MemberEnd() || !list->value.IsArray()) return;
  for (const auto& entry : list->value.GetArray()) {
    // The checks run in this order because indexing a missing member is an assertion failure in
    // rapidjson. A bad entry is reported and skipped, and the remaining components are still
    // added.
    if (!entry.IsObject() || !entry.HasMember("type") || !entry["type"].IsString()) {
      ctx.errors().push_back("a component without a type on '" + object.name() + "'");
      continue;
    }
    std::string typeName = entry["type"].GetString();
    const ComponentType* type = registry.Find(typeName);
    if (!type) {
      ctx.errors().push_back("unknown component type '" + typeName + "' on '" + object.name() + "'");
      continue;
    }
    auto component = type->create();
    // Applied before the component joins the object, so it is already in its final enabled state
    // when placed.
    if (auto enabled = entry.FindMember("enabled"); enabled != entry.MemberEnd() && enabled->value.IsBool())
      component->SetEnabled(enabled->value.GetBool());
    Component* placed = object.AddComponent(std::move(component));
    auto fields = entry.FindMember("fields");
    if (fields == entry.MemberEnd() || !fields->value.IsObject()) continue;
    // A repeated field is refused: setting a list twice would leave its pending references dangling.
    std::set<std::string_view> seen;
    for (const auto& f : fields->value.GetObject()) {
      std::string_view fieldName(f.name.GetString(), f.name.GetStringLength());
      // The first value wins: with "speed" given as 1 and then 2, the field keeps 1 and the second
      // is reported.
      if (!seen.insert(fieldName).second) {
        ctx.errors().push_back("field '" + std::string(fieldName) + "' of " + typeName + " is given twice");
        continue;
      }
      auto setter = type->fields.find(fieldName);
      if (setter == type->fields.end())
        ctx.errors().push_back("unknown field '" + std::string(fieldName) + "' of " + typeName);
      else if (!setter->second(*placed, f.value, ctx))
        ctx.errors().push_back("field '" + std::string(fieldName) + "' of " + typeName + " has the wrong type");
    }
  }
}

// Builds depth first. For a root A with a child B, A is created with its transform, B is completed
// with its components and attached, and only then does A get its components. Members of the wrong
// type, such as a textual layer, are ignored and the default stays.
std::unique_ptr<SceneObject> BuildNode(const rapidjson::Value& node, const ComponentRegistry& registry,
                                       TemplateContext* ctx, std::unique_ptr<TemplateContext>& rootCtx) {
  std::string name = node.HasMember("name") && node["name"].IsString() ? node["name"].GetString() : "Object";
  auto object = std::make_unique<SceneObject>(name);
  // Only the root call arrives without a context. It is stored in the caller's pointer so that it
  // outlives the recursion, and it can refer to the object because that lives on the heap and
  // keeps its address when ownership moves.
  if (!ctx) {
    rootCtx = std::make_unique<TemplateContext>(*object);
    ctx = rootCtx.get();
  }
  if (auto it = node.FindMember("active"); it != node.MemberEnd() && it->value.IsBool())
    object->SetActive(it->value.GetBool());
  if (auto it = node.FindMember("tag"); it != node.MemberEnd() && it->value.IsString())
    object->SetTag(it->value.GetString());
  if (auto it = node.FindMember("layer"); it != node.MemberEnd() && it->value.IsInt())
    object->SetLayer(it->value.GetInt());
  ApplyTransform(node, *object, *ctx);
  if (auto children = node.FindMember("children"); children != node.MemberEnd() && children->value.IsArray())
    for (const auto& child : children->value.GetArray())
      if (child.IsObject()) object->transform().AddChild(BuildNode(child, registry, ctx, rootCtx));
  // Components after children, so that references to children resolve to built objects.
  AddComponents(node, *object, registry, *ctx);
  return object;
}

}  // namespace

// The view needs no terminating null, and rapidjson copies the strings it parses, so the text may
// be freed after the call.
std::shared_ptr<const Template> Template::Parse(std::string_view json, std::string name, std::string* error) {
  auto doc = std::make_shared<rapidjson::Document>();
  doc->Parse(json.data(), json.size());
  if (doc->HasParseError() || !doc->IsObject()) {
    if (error)
      *error = doc->HasParseError() ? rapidjson::GetParseError_En(doc->GetParseError()) : "not a JSON object";
    return nullptr;
  }
  auto t = std::make_shared<Template>();
  t->m_name = std::move(name);
  t->m_document = std::move(doc);
  // Points into the document that m_document keeps alive, so the two must be set together.
  t->m_root = t->m_document.get();
  return t;
}

std::shared_ptr<const Template> Template::FromValue(const rapidjson::Value& value, std::string name) {
  if (!value.IsObject()) return nullptr;
  auto doc = std::make_shared<rapidjson::Document>();
  // A deep copy into the new document's own allocator, so the template does not depend on the
  // lifetime of the source document.
  doc->CopyFrom(value, doc->GetAllocator());
  auto t = std::make_shared<Template>();
  t->m_name = std::move(name);
  t->m_document = std::move(doc);
  t->m_root = t->m_document.get();
  return t;
}

std::unique_ptr<SceneObject> Template::Build(const ComponentRegistry& registry) const {
  std::unique_ptr<TemplateContext> ctx;
  auto root = BuildNode(*m_root, registry, nullptr, ctx);
  // Must follow the whole build, so that a reference can reach an object created later in the
  // tree. Errors are read after this step.
  ctx->ResolveAll();
  for (const auto& e : ctx->errors()) Log::Error("Failed to build template '" + m_name + "': " + e + ".");
  return root;
}

// Only a string "name" is required: a scene without an "objects" array is valid and empty.
std::shared_ptr<const SceneDescription> SceneDescription::Parse(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("name") || !doc["name"].IsString()) {
    if (error) *error = doc.HasParseError() ? rapidjson::GetParseError_En(doc.GetParseError()) : "not a scene object";
    return nullptr;
  }
  auto scene = std::make_shared<SceneDescription>();
  scene->m_name = doc["name"].GetString();
  // Each object becomes its own template, copied because the parsed document ends with this
  // function. It carries the scene's name, which is what build errors will show. Entries that are
  // not objects are skipped.
  if (auto objects = doc.FindMember("objects"); objects != doc.MemberEnd() && objects->value.IsArray())
    for (const auto& o : objects->value.GetArray())
      if (o.IsObject()) scene->m_objects.push_back(Template::FromValue(o, scene->m_name));
  return scene;
}

}  // namespace harbor::engine
