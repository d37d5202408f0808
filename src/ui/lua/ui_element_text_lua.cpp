/*
 * Gives Lua scripts the rich text, its inline elements and the manager that keeps their records.
 * Texts and the manager are engine components, whereas PixelRect and ElementReferenceCount are
 * plain records with getters only. A script reaches a record by going from Instance to GetElement,
 * and from the record to its rect.
 */
#include "ui/lua/ui_lua.h"

#include <optional>
#include <string>

#include "engine/rich_text.h"
#include "luabind/luabind.h"
#include "ui/element_text_manager.h"

namespace harbor::ui {
namespace {

// Sprites among the characters as the text was last laid out (the canvas lays it out when it
// rebuilds the text).
int CountSprites(const engine::RichText& text) {
  int count = 0;
  for (const engine::CharacterInfo& info : text.textInfo().characterInfo)
    count += info.elementType == engine::TextElementType::Sprite ? 1 : 0;
  return count;
}

}  // namespace

void RegisterElementTextLua(luabind::Environment& env) {
  // characterCount reads the same layout result as CountSprites, so a script that has just
  // assigned text may still get the count of the previous layout.
  env.Class<engine::RichText, engine::Component>("RichText")
      .Property("text", [](const engine::RichText& t) { return t.text(); },
                [](engine::RichText& t, std::string text) { t.SetText(std::move(text)); })
      .Property("fontSize", [](const engine::RichText& t) { return t.fontSize; },
                [](engine::RichText& t, float size) {
                  t.fontSize = size;
                  // fontSize is a plain field, so writing it notifies nothing; this call is what
                  // asks for a layout with the new size.
                  t.SetLayoutDirty();
                })
      .Property("characterCount", [](const engine::RichText& t) { return t.textInfo().characterCount; })
      .Method("CountSprites", CountSprites);
  env.Class<ElementText, engine::Component>("ElementText").Method("ShowElement", &ElementText::ShowElement);
  env.Class<PixelRect>("PixelRect")
      .Property("x", [](const PixelRect& r) { return r.x; })
      .Property("y", [](const PixelRect& r) { return r.y; })
      .Property("width", [](const PixelRect& r) { return r.width; })
      .Property("height", [](const PixelRect& r) { return r.height; });
  using Element = ElementTextManager::ElementReferenceCount;
  env.Class<Element>("ElementReferenceCount")
      .Property("name", [](const Element& e) { return e.name; })
      .Property("packed", [](const Element& e) { return e.packed; })
      .Property("refCount", [](const Element& e) { return e.refCount; })
      .Property("rect", [](const Element& e) { return e.rect; });
  env.Class<ElementTextManager, engine::Component>("ElementTextManager")
      .StaticProperty("Instance", [] { return ElementTextManager::Instance.get(); })
      .Property("updating", &ElementTextManager::updating)
      .Property("spriteSheet", [](const ElementTextManager& m) { return m.spriteSheet(); })
      // A copy of the element's record: only engine objects cross to Lua by reference.
      .Method("GetElement", [](const ElementTextManager& m, const std::string& name) -> std::optional<Element> {
        // The copy is a snapshot: a refCount read from it stays as it was at the call, so a script
        // must ask again for the current one. With no record the optional is empty.
        const Element* element = m.GetElement(name);
        return element ? std::optional<Element>(*element) : std::nullopt;
      });
}

}  // namespace harbor::ui
