/*
 * Fills a text element with its translation and the shown language's look. Awake writes the text,
 * then the font, then decides whether this component takes over best fit; Update refits only when
 * the text or the box has changed since the last fit. Of the three possible targets, the plain
 * text comes before the rich text and that before the 3D one, and only the first one set is
 * served.
 */
#include "localization/localization_component.h"

#include "engine/engine.h"
#include "engine/font_library.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/rich_text.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "localization/game_text_model.h"
#include "localization/localization_model.h"
#include "localization/rich_text_3d.h"

namespace harbor::localization {
namespace {

constexpr float kBoldSpacing = -10;

engine::RectTransform* BoxOf(const engine::Text& text) {
  return text.sceneObject().GetComponent<engine::RectTransform>();
}

// The language's font from the engine's font library, and the material preset of that font when
// the language names one for this text's material type.
void SetRichTextFont(engine::RichText& text, const std::string& fontName, const std::optional<std::string>& material) {
  // The font comes first because the preset is looked up on it. Without a material name or a font,
  // the material stays as it is.
  engine::FontLibrary& fonts = engine::Engine::Get().fonts();
  text.font = fonts.Font(fontName);
  if (material && text.font) text.material = fonts.MaterialPreset(*text.font, *material);
}

}  // namespace

void LocalizationComponent::Awake() {
  LocalizationModel* model = LocalizationModel::Instance.get();
  if (!m_key.empty()) {
    // Starts as the raw key, which stays visible when there is no GameTextModel or the formatting
    // throws.
    std::string text = m_key;
    if (GameTextModel* texts = GameTextModel::Instance.get()) {
      try {
        text = texts->GetText(m_key, m_params);
      } catch (const TextFormatError& e) {
        engine::Log::Error("Failed to localise '" + m_key + "': " + e.what());
      }
    }
    if (m_text) m_text->text = text;
    else if (m_richText) m_richText->SetText(text);
    else if (m_richText3D) m_richText3D->text = text;
  }
  if (m_localizeFont) UpdateLocalizeFont();
  // Must be read before the first fit, which turns resizeTextForBestFit off. It is settled once
  // here and not again by UpdateLocalizeFont.
  m_bBestFit = m_text && m_text->resizeTextForBestFit && model && model->IsLanguageCJK();
}

void LocalizationComponent::UpdateLocalizeFont() {
  const LocalizationModel* model = LocalizationModel::Instance.get();
  if (!model) return;
  if (m_text) {
    m_text->font = model->font().value_or("");
    m_text->fontStyle = model->bold ? engine::FontStyle::Bold : engine::FontStyle::Normal;
    return;
  }
  const std::optional<std::string> material = model->GetRichTextMaterial(m_richTextMaterialType);
  if (m_richText) {
    SetRichTextFont(*m_richText, model->richTextFont().value_or(""), material);
    // A bold language with the Shadow type and m_setAutoRichTextBold off gives normal style and
    // spacing 0; the Default type gives bold and -10.
    const bool bold =
        model->bold && (m_richTextMaterialType == RichTextMaterialType::Default || m_setAutoRichTextBold);
    m_richText->fontStyle = bold ? engine::FontStyle::Bold : engine::FontStyle::Normal;
    m_richText->characterSpacing = bold ? kBoldSpacing : 0;
    m_richText->SetLayoutDirty();
    return;
  }
  if (m_richText3D) {
    m_richText3D->font = model->richTextFont().value_or("");
    if (material) m_richText3D->material = material;
  }
}

void LocalizationComponent::Update() {
  if (m_bBestFit && !m_useLoomBestFit && !CanSkipFitting()) FitFontSize();
}

bool LocalizationComponent::CanSkipFitting() const {
  if (!m_text) return true;
  const engine::RectTransform* box = BoxOf(*m_text);
  if (!box) return true;
  // Exact comparison of the floats works because FitFontSize copied these values from the same
  // box.
  return m_text->text == m_strText && box->sizeDelta.x == m_fWidth && box->sizeDelta.y == m_fHeight;
}

void LocalizationComponent::FitFontSize() {
  engine::Text& text = *m_text;
  const engine::RectTransform* box = BoxOf(text);
  if (!box) return;
  m_strText = text.text;
  text.resizeTextForBestFit = false;
  m_fWidth = box->sizeDelta.x;
  m_fHeight = box->sizeDelta.y;
  const int minSize = text.resizeTextMinSize;
  const int maxSize = text.resizeTextMaxSize;
  float preferred = text.preferredHeight();
  // In a box 100 high, with text heights 90, 96 and 102 at sizes 30, 31 and 32, growth from 30
  // stops at 32 and the loop below steps back to 31. At the maximum or minimum size it stops even
  // if the text does not fill the box or still overflows.
  while (preferred < m_fHeight && text.fontSize < maxSize) {
    ++text.fontSize;
    preferred = text.preferredHeight();
  }
  if (m_fHeight < preferred) {
    while (text.fontSize > minSize) {
      --text.fontSize;
      preferred = text.preferredHeight();
      if (preferred <= m_fHeight) break;
    }
  }
}

void RegisterLocalizationComponents(engine::ComponentRegistry& registry) {
  registry.Register<LocalizationModel>().Field("m_localizationConfigAddr", &LocalizationModel::m_localizationConfigAddr);
  registry.Register<GameTextModel>();
  registry.Register<RichText3D>()
      .Field("text", &RichText3D::text)
      .Field("font", &RichText3D::font)
      .Field("fontStyle", &RichText3D::fontStyle)
      .Field("characterSpacing", &RichText3D::characterSpacing);
  // m_bBestFit, m_strText, m_fWidth and m_fHeight are left out, as Awake and FitFontSize compute
  // them at run time.
  registry.Register<LocalizationComponent>()
      .Field("m_text", &LocalizationComponent::m_text)
      .Field("m_richText", &LocalizationComponent::m_richText)
      .Field("m_richText3D", &LocalizationComponent::m_richText3D)
      .Field("m_richTextMaterialType", &LocalizationComponent::m_richTextMaterialType)
      .Field("m_localizeFont", &LocalizationComponent::m_localizeFont)
      .Field("m_key", &LocalizationComponent::m_key)
      .Field("m_useLoomBestFit", &LocalizationComponent::m_useLoomBestFit)
      .Field("m_setAutoRichTextBold", &LocalizationComponent::m_setAutoRichTextBold)
      .Field("m_params", &LocalizationComponent::m_params);
}

}  // namespace harbor::localization
