// Template field readers for packaged assets: sprites, templates and materials.
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/registry.h"
#include "engine/sprite.h"

namespace harbor::engine::field {
namespace {

// Null when no engine is running; the readers below then report the resource as not found.
Resources* RunningResources() {
  Engine* engine = Engine::Current();
  return engine ? &engine->resources() : nullptr;
}

}  // namespace

// Takes either {"atlas", "sprite"} or a resource path. The result tells only whether the JSON had
// a usable shape: a path that loads nothing still returns true, with a null sprite and an entry in
// the context's errors.
bool Read(const rapidjson::Value& v, std::shared_ptr<Sprite>& out, TemplateContext& ctx) {
  if (v.IsObject()) {
    auto atlas = v.FindMember("atlas");
    auto name = v.FindMember("sprite");
    if (atlas == v.MemberEnd() || name == v.MemberEnd() || !atlas->value.IsString() || !name->value.IsString())
      return false;
    out = SpriteAtlasManager::RequestSprite(atlas->value.GetString(), name->value.GetString());
    return true;
  }
  if (!v.IsString()) return false;
  Resources* resources = RunningResources();
  out = resources ? resources->LoadSprite(v.GetString()) : nullptr;
  if (!out) ctx.errors().push_back(std::string("Failed to load sprite '") + v.GetString() + "': no such resource.");
  return true;
}

bool Read(const rapidjson::Value& v, std::shared_ptr<Texture2D>& out, TemplateContext& ctx) {
  // Reads through the sprite reader, so a texture accepts the same two forms and a failed load is
  // recorded there.
  std::shared_ptr<Sprite> sprite;
  if (!Read(v, sprite, ctx)) return false;
  out = sprite ? sprite->texture : nullptr;
  return true;
}

bool Read(const rapidjson::Value& v, std::shared_ptr<const Template>& out, TemplateContext& ctx) {
  if (!v.IsString()) return false;
  Resources* resources = RunningResources();
  out = resources ? resources->LoadTemplate(v.GetString()) : nullptr;
  if (!out) ctx.errors().push_back(std::string("Failed to load template '") + v.GetString() + "': no such resource.");
  return true;
}

bool Read(const rapidjson::Value& v, std::shared_ptr<Material>& out, TemplateContext& ctx) {
  if (!v.IsObject()) return false;
  // Built aside and handed over at the end, so a read that fails halfway leaves out as it was.
  auto material = std::make_shared<Material>();
  // HasMember comes first because RapidJSON's operator[] requires the member to exist.
  if (v.HasMember("name") && !Read(v["name"], material->name, ctx)) return false;
  if (v.HasMember("shader") && !Read(v["shader"], material->shader, ctx)) return false;
  if (v.HasMember("color")) {
    Color color;
    if (!Read(v["color"], color, ctx)) return false;
    material->SetColor(color);
  }
  if (v.HasMember("texture")) {
    std::shared_ptr<Sprite> sprite;
    if (!Read(v["texture"], sprite, ctx)) return false;
    // A sprite that could not be loaded is null here; the material is still made, without a main
    // texture.
    if (sprite) material->SetMainTexture(sprite->texture);
  }
  if (v.HasMember("floats")) {
    if (!v["floats"].IsObject()) return false;
    for (const auto& member : v["floats"].GetObject()) {
      // One value that is no number fails the whole material.
      if (!member.value.IsNumber()) return false;
      material->SetFloat(member.name.GetString(), static_cast<float>(member.value.GetDouble()));
    }
  }
  out = std::move(material);
  return true;
}

}  // namespace harbor::engine::field
