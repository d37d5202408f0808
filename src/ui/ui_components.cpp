/*
 * Tells the component registry which UI views exist and which of their fields a template can set.
 * RegisterUiViews leaves camera effects and element texts to their own functions and lists the
 * other views itself. Their fields are bound by member pointer, except the warp curve, which
 * ReadCurve parses from its JSON object.
 */
#include "ui/ui_components.h"

#include <utility>
#include <vector>

#include "engine/registry.h"
#include "ui/camera_effects.h"
#include "ui/element_text_manager.h"
#include "ui/hyper_link_text.h"
#include "ui/text_best_fitter.h"
#include "ui/ui_outline.h"
#include "ui/warp_text.h"

namespace harbor::ui {
namespace {

// {"keys": [{"time": t, "value": v, "inTangent": i, "outTangent": o}, ...],
//  "preWrapMode": 0|1, "postWrapMode": 0|1} (0 clamps, 1 loops); tangents default to flat.
bool ReadCurve(const rapidjson::Value& v, AnimationCurve& out, engine::TemplateContext& ctx) {
  // The curve is built aside and out is assigned only at the end, so a malformed value returns
  // false and leaves the existing curve untouched. An empty keys array is accepted.
  if (!v.IsObject() || !v.HasMember("keys") || !v["keys"].IsArray()) return false;
  std::vector<Keyframe> keys;
  for (const auto& item : v["keys"].GetArray()) {
    if (!item.IsObject() || !item.HasMember("time") || !item.HasMember("value")) return false;
    Keyframe key;
    if (!engine::field::Read(item["time"], key.time, ctx) || !engine::field::Read(item["value"], key.value, ctx))
      return false;
    if (item.HasMember("inTangent") && !engine::field::Read(item["inTangent"], key.inTangent, ctx)) return false;
    if (item.HasMember("outTangent") && !engine::field::Read(item["outTangent"], key.outTangent, ctx)) return false;
    // Keys must come in time order, though equal times pass: 0, 0.5, 0.5 is accepted, while 0,
    // 0.5, 0.4 is refused.
    if (!keys.empty() && key.time < keys.back().time) return false;
    keys.push_back(key);
  }
  AnimationCurve curve(std::move(keys));
  for (auto [name, mode] : {std::pair{"preWrapMode", &curve.preWrapMode}, std::pair{"postWrapMode", &curve.postWrapMode}}) {
    auto it = v.FindMember(name);
    if (it == v.MemberEnd()) continue;
    // Checked before the cast, so that no number outside the two modes becomes a WrapMode; 2 or
    // 0.5 fails the whole curve.
    if (!it->value.IsInt() || it->value.GetInt() < 0 || it->value.GetInt() > 1) return false;
    *mode = static_cast<WrapMode>(it->value.GetInt());
  }
  out = std::move(curve);
  return true;
}

}  // namespace

void RegisterUiViews(engine::ComponentRegistry& registry) {
  RegisterCameraEffects(registry);
  RegisterElementText(registry);
  registry.Register<UIOutline>().Field("OutlineColor", &UIOutline::OutlineColor).Field("OutlineWidth", &UIOutline::OutlineWidth);
  registry.Register<WarpText>()
      .Field("m_text", &WarpText::m_text)
      .FieldWith("m_vertexCurve",
                 [](WarpText& warp, const rapidjson::Value& v, engine::TemplateContext& ctx) {
                   return ReadCurve(v, warp.m_vertexCurve, ctx);
                 })
      .Field("m_fCurveScale", &WarpText::m_fCurveScale)
      .Field("m_bShowLetterByLetter", &WarpText::m_bShowLetterByLetter)
      .Field("m_fFirstLetterDelay", &WarpText::m_fFirstLetterDelay)
      .Field("m_fLetterByLetterDelay", &WarpText::m_fLetterByLetterDelay)
      .Field("m_fOneLetterFadeInDt", &WarpText::m_fOneLetterFadeInDt);
  registry.Register<ArtText>()
      .Field("m_shadowText", &ArtText::m_shadowText)
      .Field("m_contentText", &ArtText::m_contentText)
      .Field("m_shadowWarpText", &ArtText::m_shadowWarpText)
      .Field("m_contentWarpText", &ArtText::m_contentWarpText);
  // Only the two references are bound; the sizes of the last fit are run-time state that Fit fills
  // in.
  registry.Register<TextBestFitter>()
      .Field("rectTransform", &TextBestFitter::rectTransform)
      .Field("textRectTransform", &TextBestFitter::textRectTransform);
  // Has no fields to set, as Awake looks up the text, canvas and camera itself.
  registry.Register<HyperLinkText>();
}

}  // namespace harbor::ui
