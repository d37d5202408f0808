// Sprite atlases and the engine's late atlas requests: a sprite that names an atlas tag the engine
// has not loaded asks whoever listens for it (the content side answers with the loaded atlas).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event.h"
#include "engine/texture.h"

namespace harbor::engine {

class SpriteAtlas {
 public:
  std::string name;  // the atlas tag
  std::vector<std::shared_ptr<Sprite>> sprites;
  // Asked for names not in `sprites` (an atlas that stays with the content it came from); may be empty.
  std::function<std::shared_ptr<Sprite>(std::string_view)> lookup;

  // The sprite of that name, or null.
  std::shared_ptr<Sprite> GetSprite(std::string_view spriteName) const;
};

class SpriteAtlasManager {
 public:
  using AtlasCallback = std::function<void(std::shared_ptr<SpriteAtlas>)>;
  // Raised on the main thread with (tag, callback); a listener that has the atlas calls back with it.
  static Event<const std::string&, const AtlasCallback&>& atlasRequested();
  // Asks the listeners for the atlas of `tag`.
  static void RequestAtlas(const std::string& tag, const AtlasCallback& callback) {
    atlasRequested().Raise(tag, callback);
  }
  // The sprite of that name in the atlas of `tag`, as content names it: asks for the atlas and
  // fills the returned sprite in once it arrives (it has no texture until then). An atlas that
  // never comes, or lacks the sprite, is logged.
  static std::shared_ptr<Sprite> RequestSprite(const std::string& tag, const std::string& spriteName);
};

}  // namespace harbor::engine
