// LocalizationComponent: on a text element, fills in the translated text by key and the shown
// language's font and material once on creation, and for CJK texts fits the font size to the box.
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "localization/language.h"

namespace harbor::engine {
class ComponentRegistry;
class RichText;
class Text;
}  // namespace harbor::engine

namespace harbor::localization {

class RichText3D;

class LocalizationComponent : public engine::Component {
  HARBOR_COMPONENT(LocalizationComponent)
 public:
  engine::Ref<engine::Text> m_text;
  engine::Ref<engine::RichText> m_richText;
  engine::Ref<RichText3D> m_richText3D;
  RichTextMaterialType m_richTextMaterialType = RichTextMaterialType::Default;
  bool m_localizeFont = true;
  std::string m_key;
  bool m_useLoomBestFit = false;
  bool m_setAutoRichTextBold = false;
  std::vector<std::string> m_params;
  bool m_bBestFit = false;
  std::string m_strText;
  float m_fWidth = 0;
  float m_fHeight = 0;

  void Awake() override;
  void Update() override;
  void UpdateLocalizeFont();
  // Grows the font size while the text fits and is below the maximum, then shrinks it while the
  // text overflows and is above the minimum.
  void FitFontSize();

 private:
  bool CanSkipFitting() const;
};

// Registers the localisation components (models, text component, the scene rich-text stand-in).
void RegisterLocalizationComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::localization
