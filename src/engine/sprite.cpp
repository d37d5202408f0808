/*
 * Builds sprites as textured quads and looks them up by name in atlases. When an atlas is not at
 * hand, the caller gets a blank sprite at once and a request goes to the listeners. The answer
 * overwrites that same object, so everyone holding the pointer sees the finished sprite.
 */
#include "engine/sprite.h"

#include "engine/log.h"

namespace harbor::engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vec2 pivot, float pixelsPerUnit) {
  auto sprite = std::make_shared<Sprite>();
  sprite->rect = rect;
  sprite->pivot = pivot;
  sprite->pixelsPerUnit = pixelsPerUnit;
  // Corners are in world units relative to the pivot: a 100 by 50 rect with pivot (0.5, 0.5) at
  // 100 pixels per unit spans x -0.5 to 0.5 and y -0.25 to 0.25.
  const float left = -pivot.x * rect.width / pixelsPerUnit;
  const float bottom = -pivot.y * rect.height / pixelsPerUnit;
  const float right = left + rect.width / pixelsPerUnit;
  const float top = bottom + rect.height / pixelsPerUnit;
  sprite->vertices = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  // Without a texture the divisor is 1, which leaves the UVs in pixels.
  const float w = texture && texture->width > 0 ? static_cast<float>(texture->width) : 1.0f;
  const float h = texture && texture->height > 0 ? static_cast<float>(texture->height) : 1.0f;
  const float u0 = rect.x / w, u1 = (rect.x + rect.width) / w;
  const float v0 = rect.y / h, v1 = (rect.y + rect.height) / h;
  sprite->uv = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
  sprite->triangles = {0, 1, 2, 2, 3, 0};
  sprite->texture = std::move(texture);
  return sprite;
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view spriteName) const {
  for (const auto& sprite : sprites)
    if (sprite && sprite->name == spriteName) return sprite;
  return lookup ? lookup(spriteName) : nullptr;
}

Event<const std::string&, const SpriteAtlasManager::AtlasCallback&>& SpriteAtlasManager::atlasRequested() {
  static Event<const std::string&, const AtlasCallback&> event;
  return event;
}

std::shared_ptr<Sprite> SpriteAtlasManager::RequestSprite(const std::string& tag, const std::string& spriteName) {
  auto sprite = std::make_shared<Sprite>();
  sprite->name = spriteName;
  const std::string failure = "Failed to load sprite '" + spriteName + "' of atlas '" + tag + "': ";
  if (atlasRequested().empty()) {
    Log::Error(failure + "nothing answers atlas requests.");
    return sprite;
  }
  // The callback shares ownership of the sprite, so a late answer still has a live target after
  // the caller lets go.
  RequestAtlas(tag, [sprite, failure](std::shared_ptr<SpriteAtlas> atlas) {
    std::shared_ptr<Sprite> found = atlas ? atlas->GetSprite(sprite->name) : nullptr;
    if (!found) {
      Log::Error(failure + (atlas ? "the atlas has no such sprite." : "the atlas did not load."));
      return;
    }
    *sprite = *found;
  });
  return sprite;
}

}  // namespace harbor::engine
