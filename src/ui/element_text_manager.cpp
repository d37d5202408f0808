/*
 * Turns the sprite tags of rich texts into icons of one sheet and one sprite asset that the texts
 * share. An ElementText extracts the names and retains them; if some are not packed yet, an update
 * pass loads their sprites one after another, finds each a place, blits it there and appends its
 * glyph and character. The event at the end of the pass makes enabled texts lay out again.
 * Releasing only lowers a count: an icon keeps its place until a repack or ClearAll. Retains and
 * releases must pair up, and Init must run before packing.
 */
#include "ui/element_text_manager.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"
#include "engine/sprite.h"
#include "views/data_resource.h"
#include "views/view_content.h"

namespace harbor::ui {
namespace {

using engine::BlitProperties;

// A sprite tag naming an element, the name optionally in quotes.
const std::regex& SpriteTagPattern() {
  // Group 1 captures the name without its quotes; a tag with a further attribute before the
  // closing bracket does not match. Static, since regex iterators keep a pointer to the pattern.
  static const std::regex pattern(R"re(<sprite\s+name=\s*"?([0-9A-Za-z_]+)"?\s*>)re");
  return pattern;
}

// Takes entry 0 of both tables after a clear, so real icons get glyph indices from 1.
engine::Glyph PlaceholderGlyph() {
  engine::Glyph glyph;
  glyph.index = 0;
  glyph.scale = 1;
  glyph.glyphRect = {0, 0, 1, 1};
  glyph.metrics = {1, 1, 0, 0, 0};
  return glyph;
}

}  // namespace

// ---- ElementTextManager ----

void ElementTextManager::Start() { Init(); }

void ElementTextManager::OnSingletonDestroy() {
  m_spriteSheetTexture.reset();
  m_blitMat.reset();
  if (m_globalSpriteAsset) m_globalSpriteAsset->spriteSheet.reset();
}

void ElementTextManager::Init() {
  if (m_spriteSheetTexture) return;
  m_spriteSheetTexture = engine::RenderTexture::Create(m_maxSize, m_maxSize, 0, engine::RenderTextureFormat::ARGB32);
  m_spriteSheetTexture->texture->name = "ElementText Texture_" + engine::FormatName(m_spriteSheetTexture->format) + "_(" +
                                        std::to_string(m_maxSize) + "x" + std::to_string(m_maxSize) + ")";
  m_blitMat = std::make_unique<engine::Material>(m_blitShader);
  m_blitMat->name = "ElementText Blit";
  m_globalSpriteAsset = std::make_shared<engine::SpriteAsset>();
  m_globalSpriteAsset->name = "ElementText SpriteAsset";
  m_globalSpriteAsset->material = std::make_shared<engine::Material>(m_spriteAssetShader);
  m_globalSpriteAsset->material->SetMainTexture(m_spriteSheetTexture->texture);
  m_globalSpriteAsset->spriteSheet = m_spriteSheetTexture->texture;
  // Last, as Clear uses the sheet, the blit material and the asset made above.
  Clear();
}

// Empties pixels, shelves and tables together, since glyph rectangles would otherwise point at
// erased icons. The packed flags are left alone: PackAll resets them itself, and ClearAll has
// already dropped the elements.
void ElementTextManager::Clear() {
  m_blitMat->EnableKeyword(BlitProperties::kClear);
  engine::Blit(nullptr, *m_spriteSheetTexture, *m_blitMat);
  m_spriteSheetSlices.clear();
  m_globalSpriteAsset->spriteGlyphTable.assign(1, PlaceholderGlyph());
  m_globalSpriteAsset->spriteCharacterTable.assign(1, engine::SpriteCharacter{0, "undefined", 0, 0.01f});
}

void ElementTextManager::ClearAll() {
  m_activeElements.clear();
  if (m_spriteSheetTexture) Clear();
}

bool ElementTextManager::WriteSheetPng(const std::string& path, std::string* error) const {
  const std::optional<std::string> png = m_spriteSheetTexture ? m_spriteSheetTexture->texture->EncodePng() : std::nullopt;
  std::string reason = m_spriteSheetTexture ? "the sheet could not be encoded" : "there is no sheet yet";
  if (png && engine::WriteFileAtomically(path, *png, &reason)) return true;
  if (error) *error = "Failed to write the element sheet to '" + path + "': " + reason + ".";
  return false;
}

// The pointer survives growth of the list, as elements are allocated singly, but not ClearAll or
// the erasing in a repack.
ElementTextManager::ElementReferenceCount* ElementTextManager::GetElement(const std::string& name) const {
  for (const auto& element : m_activeElements)
    if (element->name == name) return element.get();
  return nullptr;
}

ElementTextManager::ElementReferenceCount& ElementTextManager::GetOrCreateElement(const std::string& name) {
  if (ElementReferenceCount* found = GetElement(name)) return *found;
  m_activeElements.push_back(std::make_unique<ElementReferenceCount>());
  m_activeElements.back()->name = name;
  return *m_activeElements.back();
}

bool ElementTextManager::RetainSprite(const std::string& sprite) { return RetainSprites({sprite}); }

// Counts a name once per occurrence: a list with the same name twice adds 2, which releasing that
// list takes back. An element at count 0 that is still packed is reused without a pass. A failed
// load leaves its element unpacked, so a later retain can start another try.
bool ElementTextManager::RetainSprites(const std::vector<std::string>& names) {
  bool allPacked = true;
  for (const std::string& name : names) {
    ElementReferenceCount& element = GetOrCreateElement(name);
    ++element.refCount;
    allPacked = allPacked && element.packed;
  }
  // A running pass needs no second one for new names: its loop reaches elements appended while it
  // waits.
  if (!allPacked && !m_updating) StartUpdate();
  return allPacked;
}

void ElementTextManager::ReleaseSprite(const std::string& sprite) {
  ElementReferenceCount* element = GetElement(sprite);
  if (!element) return;
  if (element->refCount <= 0) engine::Log::Error("[Element][ElementTextManager]release an unused sprite " + sprite);
  --element->refCount;
}

void ElementTextManager::ReleaseSprites(const std::vector<std::string>& names) {
  for (const std::string& name : names) ReleaseSprite(name);
}

void ElementTextManager::StartUpdate() {
  m_updating = true;  // at once, so that retains before the pass's first step start no second one
  engine::Engine::Get().StartTask(UpdateSprites(), this, "ElementTextManager.UpdateSprites");
}

engine::Task<void> ElementTextManager::UpdateSprites() {
  Init();
  m_updating = true;
  // By index: the list may grow while a load is awaited.
  for (std::size_t i = 0; i < m_activeElements.size(); ++i) {
    const ElementReferenceCount& element = *m_activeElements[i];
    if (element.refCount <= 0 || element.sprite) continue;
    // By name after the wait: a ClearAll meanwhile may have emptied the list.
    const std::string name = element.name;
    auto load = LoadSprite(name);
    auto sprite = co_await load;
    if (ElementReferenceCount* still = GetElement(name)) still->sprite = std::move(sprite);
  }
  // Adds just the new icons if they fit; otherwise the sheet is rebuilt with the referenced ones.
  if (!PackAll(false)) PackAll(true);
  // Reset before the event, so that a handler that retains a new icon can start the next pass.
  m_updating = false;
  m_onTextureUpdated.Raise();
}

engine::Task<std::shared_ptr<engine::Sprite>> ElementTextManager::LoadSprite(std::string spriteName) {
  const std::string reference = views::DataResource::GetElementSpriteRefName(spriteName);
  const views::ResConfigMap* images = views::DataResource::Table(views::DataResource::kImageFileConfig);
  const views::ResConfigPtr config = images ? images->GetConfig(reference, true) : nullptr;
  if (!config || !config->assetReference.RuntimeKeyIsValid()) co_return nullptr;
  auto load = views::ViewAssetLoader::Instance().LoadSprite(config->fileKey, config->assetReference);
  co_return co_await load;
}

bool ElementTextManager::PackAll(bool repack) {
  if (repack) {
    Clear();
    // Backwards, so an erase does not shift the elements still to be visited.
    for (std::size_t i = m_activeElements.size(); i-- > 0;) {
      ElementReferenceCount& element = *m_activeElements[i];
      element.packed = false;
      element.rect = {};
      if (element.refCount <= 0) m_activeElements.erase(m_activeElements.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const auto& owned : m_activeElements) {
    ElementReferenceCount& element = *owned;
    if (element.packed || !element.sprite) continue;
    const engine::Rect source = element.sprite->rect;
    float w = source.width, h = source.height;
    // Shrinks tall icons in proportion: with a limit of 125, 200 x 250 becomes 100 x 125. The
    // width comes first because its factor needs the old height.
    if (h > m_spriteCharacterSize) {
      w *= m_spriteCharacterSize / h;
      h = static_cast<float>(m_spriteCharacterSize);
    }
    PixelRect rect;
    if (!FindEmptySpace({std::ceil(w), std::ceil(h)}, rect)) return false;
    // The unscaled size: GenerateSpriteCharacter derives the character scale from the source
    // height, so shrinking in the sheet does not change it.
    element.size = {source.width, source.height};
    element.rect = rect;
    Blit(element.sprite->texture, element.sprite->alphaTexture, source, rect);
    GenerateSpriteCharacter(element);
    element.packed = true;
  }
  return true;
}

// Places the rectangle on the first shelf with room, else on a new one above, and reserves the
// space in the same call. In an empty 512 sheet, 100 x 125 goes to (0, 0) and opens a shelf; 80 x
// 110 then goes to (101, 0) and widens that shelf to 180.
bool ElementTextManager::FindEmptySpace(engine::Vec2 size, PixelRect& rect) {
  const int W = m_spriteSheetTexture->width(), H = m_spriteSheetTexture->height();
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  rect = {};
  if (w > W || h > H) return false;
  for (std::size_t i = 0; i < m_spriteSheetSlices.size(); ++i) {
    PixelRect& shelf = m_spriteSheetSlices[i];
    const bool last = i + 1 == m_spriteSheetSlices.size();
    // A shelf with another above it takes icons up to its own height. The last one is judged by
    // the free rows above it, 512 - 125 - 1 = 386 for a first shelf 125 high, and may grow.
    const int availableHeight = last ? H - shelf.yMax() - 1 : shelf.height;
    if (availableHeight >= h && W - shelf.xMax() - 1 >= w) {
      rect = {shelf.xMax() + 1, shelf.y, w, h};
      shelf = {shelf.x, shelf.y, shelf.width + w, std::max(shelf.height, h)};
      return true;
    }
  }
  const int yMin = m_spriteSheetSlices.empty() ? 0 : m_spriteSheetSlices.back().yMax() + 1;
  if (H - yMin - 1 >= h) {
    rect = {0, yMin, w, h};
    m_spriteSheetSlices.push_back(rect);
    return true;
  }
  rect = {};
  return false;
}

void ElementTextManager::Blit(const std::shared_ptr<engine::Texture2D>& source,
                              const std::shared_ptr<engine::Texture2D>& alphaSource, engine::Rect sourceRect,
                              PixelRect destRect) {
  if (!source) return;
  // One material serves clearing and copying, so both keywords are set anew for each copy; the
  // clear keyword may still be on from Clear.
  m_blitMat->DisableKeyword(BlitProperties::kClear);
  if (alphaSource) {
    m_blitMat->EnableKeyword(BlitProperties::kExternalAlpha);
    m_blitMat->SetTexture(BlitProperties::kAlphaTexture, alphaSource);
  } else {
    m_blitMat->DisableKeyword(BlitProperties::kExternalAlpha);
  }
  const float tw = static_cast<float>(source->width), th = static_cast<float>(source->height);
  const float sw = static_cast<float>(m_spriteSheetTexture->width()), sh = static_cast<float>(m_spriteSheetTexture->height());
  // Size first, then origin, as fractions of the texture. For the destination, a 100 x 125 icon at
  // (101, 0) of a 512 sheet gives about (0.195, 0.244, 0.197, 0).
  m_blitMat->SetColor(BlitProperties::kSourceRect,
                      {sourceRect.width / tw, sourceRect.height / th, sourceRect.x / tw, sourceRect.y / th});
  m_blitMat->SetColor(BlitProperties::kDestRect, {destRect.width / sw, destRect.height / sh, destRect.x / sw, destRect.y / sh});
  engine::Blit(source.get(), *m_spriteSheetTexture, *m_blitMat);
}

void ElementTextManager::GenerateSpriteCharacter(const ElementReferenceCount& element) {
  float scale = 1;
  engine::Vec2 offset;
  if (views::DataResource::ElementUIConfigMap) {
    const std::string reference = views::DataResource::GetElementSpriteRefName(element.name);
    if (auto config = views::DataResource::ElementUIConfigMap->GetConfigByName(reference)) {
      scale = config->scale;
      offset = config->offset;
    }
  }
  const PixelRect& r = element.rect;
  engine::Glyph glyph;
  glyph.index = static_cast<std::uint32_t>(m_globalSpriteAsset->spriteGlyphTable.size());
  glyph.scale = 1;
  glyph.glyphRect = {r.x, r.y, r.width, r.height};
  glyph.metrics = {static_cast<float>(r.width), static_cast<float>(r.height), offset.x,
                   offset.y + r.height + m_globalBearingY, static_cast<float>(r.width)};
  m_globalSpriteAsset->spriteGlyphTable.push_back(glyph);
  // The character refers to its glyph by index. With the default settings and a configured scale
  // of 1, an icon 140 high gets 140 / 70 * 1.3 = 2.6.
  m_globalSpriteAsset->spriteCharacterTable.push_back(
      {0, element.name, glyph.index, scale * element.size.y / m_baseElementSize * m_globalCharacterScale});
}

// ---- ElementText ----

std::vector<std::string> ElementText::FindElementNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), SpriteTagPattern()), end; it != end; ++it)
    names.push_back((*it)[1].str());
  return names;
}

void ElementText::Awake() {
  if (!mText) mText = sceneObject().GetComponent<engine::RichText>();
}

// Subscribes before retaining, so the event of a pass started here is not missed. The text is
// recorded so that later dirtying without a new text is ignored.
void ElementText::OnEnable() {
  if (ElementTextManager* manager = ElementTextManager::Instance.get())
    m_textureToken = manager->onTextureUpdated().Add([this] { OnTextureUpdated(); });
  if (mText) {
    m_dirtyToken = mText->verticesDirtied().Add([this] { OnVerticesDirty(); });
    mString = mText->text();
  }
  UpdateElements();
}

void ElementText::OnDisable() {
  if (ElementTextManager* manager = ElementTextManager::Instance.get()) manager->onTextureUpdated().Remove(m_textureToken);
  if (mText) mText->verticesDirtied().Remove(m_dirtyToken);
  ReleaseAll();
}

void ElementText::OnVerticesDirty() {
  if (!mText || mText->text() == mString) return;
  mString = mText->text();
  UpdateElements();
}

void ElementText::OnTextureUpdated() {
  if (!mText || !ElementTextManager::Instance) return;
  // The shared asset is the same object after every pass, but its tables changed: lay out again.
  mText->spriteAsset = ElementTextManager::Instance->GlobalSpriteAsset();
  mText->SetLayoutDirty();
}

void ElementText::ShowElement() {
  if (mText) mString = mText->text();
  UpdateElements();
}

// Gives back the names retained last; clearing the list keeps a second call from releasing them
// twice.
void ElementText::ReleaseAll() {
  if (ElementTextManager* manager = ElementTextManager::Instance.get()) manager->ReleaseSprites(mSpriteNames);
  mSpriteNames.clear();
}

// Releasing first may bring counts to 0 for a moment, which does no harm, as a release leaves
// icons in the sheet. When RetainSprites returns true it has started no pass, so the layout is
// refreshed here; otherwise the event does it.
void ElementText::UpdateElements() {
  ElementTextManager* manager = ElementTextManager::Instance.get();
  if (!manager) return;
  ReleaseAll();
  if (mString.empty()) return;
  mSpriteNames = FindElementNames(mString);
  if (!mSpriteNames.empty() && manager->RetainSprites(mSpriteNames)) OnTextureUpdated();
}

void RegisterElementText(engine::ComponentRegistry& registry) {
  registry.Register<ElementTextManager>()
      .Field("m_spriteAssetShader", &ElementTextManager::m_spriteAssetShader)
      .Field("m_blitShader", &ElementTextManager::m_blitShader)
      .Field("m_maxSize", &ElementTextManager::m_maxSize)
      .Field("m_globalCharacterScale", &ElementTextManager::m_globalCharacterScale)
      .Field("m_globalBearingY", &ElementTextManager::m_globalBearingY)
      .Field("m_baseElementSize", &ElementTextManager::m_baseElementSize)
      .Field("m_spriteCharacterSize", &ElementTextManager::m_spriteCharacterSize);
  registry.Register<ElementText>().Field("mText", &ElementText::mText);
}

}  // namespace harbor::ui
