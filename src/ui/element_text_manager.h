// Element icons inline in rich texts: one shared sprite sheet into which the icons that texts use
// are copied by a shelf packer (cleared and repacked with only the icons in use when full), and
// the ElementText component that finds the icons of its text and holds them while enabled.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/render_texture.h"
#include "engine/rich_text.h"
#include "engine/task.h"
#include "util/singleton.h"

namespace harbor::engine {
class ComponentRegistry;
struct Sprite;
}  // namespace harbor::engine

namespace harbor::ui {

// A rectangle in whole pixels, origin at the bottom left of the sheet.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  int xMax() const { return x + width; }
  int yMax() const { return y + height; }
  friend bool operator==(PixelRect, PixelRect) = default;
};

class ElementTextManager : public util::SingletonInSceneDontDestroy<ElementTextManager> {
  HARBOR_COMPONENT(ElementTextManager)
 public:
  struct ElementReferenceCount {
    std::string name;
    std::shared_ptr<engine::Sprite> sprite;
    engine::Vec2 size;  // the icon's texture rectangle size, recorded when packed
    PixelRect rect;     // where it sits in the sheet
    bool packed = false;
    int refCount = 0;
  };

  std::string m_spriteAssetShader = "TextMeshPro/Sprite";
  std::string m_blitShader = "Hidden/ElementTextBlit";
  int m_maxSize = 512;
  float m_globalCharacterScale = 1.3f;
  float m_globalBearingY = -20;
  int m_baseElementSize = 70;
  int m_spriteCharacterSize = 125;

  const std::shared_ptr<engine::SpriteAsset>& GlobalSpriteAsset() const { return m_globalSpriteAsset; }
  engine::Event<>& onTextureUpdated() { return m_onTextureUpdated; }
  const std::shared_ptr<engine::RenderTexture>& spriteSheet() const { return m_spriteSheetTexture; }
  const std::vector<std::unique_ptr<ElementReferenceCount>>& activeElements() const { return m_activeElements; }
  const std::vector<PixelRect>& shelves() const { return m_spriteSheetSlices; }
  bool updating() const { return m_updating; }

  // One reference per name; true when every one is packed already, else an update pass starts
  // (unless one runs).
  bool RetainSprite(const std::string& sprite);
  bool RetainSprites(const std::vector<std::string>& names);
  void ReleaseSprite(const std::string& sprite);
  void ReleaseSprites(const std::vector<std::string>& names);
  ElementReferenceCount* GetElement(const std::string& name) const;
  ElementReferenceCount& GetOrCreateElement(const std::string& name);

  void Init();
  engine::Task<void> UpdateSprites();
  // The icon of an element through the data configuration; none without one.
  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string spriteName);
  bool PackAll(bool repack);
  bool FindEmptySpace(engine::Vec2 size, PixelRect& rect);
  void Blit(const std::shared_ptr<engine::Texture2D>& source, const std::shared_ptr<engine::Texture2D>& alphaSource,
            engine::Rect sourceRect, PixelRect destRect);
  void GenerateSpriteCharacter(const ElementReferenceCount& element);
  void Clear();
  void ClearAll();
  // Writes the sheet as a PNG file, to look at; false with `error` set before the sheet exists
  // or when it cannot be encoded or written.
  bool WriteSheetPng(const std::string& path, std::string* error = nullptr) const;

  void Start() override;

 protected:
  void OnSingletonDestroy() override;

 private:
  void StartUpdate();

  std::shared_ptr<engine::SpriteAsset> m_globalSpriteAsset;
  engine::Event<> m_onTextureUpdated;
  std::vector<std::unique_ptr<ElementReferenceCount>> m_activeElements;
  std::shared_ptr<engine::RenderTexture> m_spriteSheetTexture;
  std::unique_ptr<engine::Material> m_blitMat;
  std::vector<PixelRect> m_spriteSheetSlices;
  bool m_updating = false;
};

// On a rich text: holds the element icons its sprite tags name while it is enabled.
class ElementText : public engine::Component {
  HARBOR_COMPONENT(ElementText)
 public:
  engine::Ref<engine::RichText> mText;
  std::string mString;
  std::vector<std::string> mSpriteNames;

  // The element names of the sprite tags in `text`, one per tag.
  static std::vector<std::string> FindElementNames(const std::string& text);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnTextureUpdated();
  void ShowElement();

 private:
  void UpdateElements();
  void ReleaseAll();
  void OnVerticesDirty();

  engine::Event<>::Token m_textureToken = 0;
  engine::Event<>::Token m_dirtyToken = 0;
};

void RegisterElementText(engine::ComponentRegistry& registry);

}  // namespace harbor::ui
