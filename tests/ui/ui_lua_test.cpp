// UIOutline, ArtText and texts with element icons as Lua sees them, in a real Lua environment.
#include <gtest/gtest.h>

#include "lua/lua/engine_lua.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/sprite.h"
#include "engine/template.h"
#include "ui/camera_effects.h"
#include "ui/element_text_manager.h"
#include "ui/lua/ui_lua.h"
#include "ui/ui_outline.h"
#include "ui/warp_text.h"
#include "ui_views_fixture.h"

namespace harbor::ui {
namespace {

// Each test builds its objects in C++, hands one to Lua as a global and lets a script act on it
// and assert. The C++ side then checks the same objects, which shows that Lua worked on the real
// component and not on a copy.
class UiLuaTest : public testing::UiViewsFixture {
 protected:
  void SetUp() override {
    UiViewsFixture::SetUp();
    // Scripts use UI components as well as engine types such as texts, so both sets of bindings
    // are in place before a test sets a global.
    lua::RegisterEngineLua(m_env);
    RegisterUiLua(m_env);
  }
  luabind::Environment m_env;
};

TEST_F(UiLuaTest, Outline_WidthColourAndMeshFromLua) {
  engine::RichText& text = AddText("A");
  auto* outline = text.sceneObject().AddComponent<UIOutline>();
  Step();
  m_env.SetGlobal("outline", outline);
  // The refused 12 must leave the earlier 3 standing. A colour made from three numbers is opaque,
  // and modifying an empty mesh adds no vertices.
  EXPECT_TRUE(harbor::testing::RunsInLua(m_env, R"(
    outline:SetWidth(3)
    outline:SetWidth(12)
    assert(outline.OutlineWidth == 3, "a width above 8 is ignored")
    outline:SetColor(Color(0, 0.5, 1))
    assert(outline.OutlineColor.g == 0.5 and outline.OutlineColor.a == 1)
    local vh = VertexHelper()
    outline:ModifyMesh(vh)
    assert(vh.currentVertCount == 0)
  )"));
  EXPECT_EQ(outline->OutlineWidth, 3);
  // No step has run since the script, so SetWidth must write to the material straight away.
  EXPECT_FLOAT_EQ(text.material->GetFloat("_OutlineWidth"), 3);
  // A wrong argument type has to raise a Lua error that names the method, so that a script's
  // author can find the call.
  EXPECT_EQ(harbor::testing::LuaErrorOf(m_env, "outline:SetWidth('wide')").find("UIOutline:SetWidth") != std::string::npos,
            true);
}

TEST_F(UiLuaTest, ArtText_SetTextFromLua) {
  // The content has no warp and the template gives no reference to one, so SetText must also work
  // with that reference unset.
  auto source = engine::Template::Parse(R"({"name": "Art", "children": [
      {"name": "Shadow", "components": [{"type": "RichText", "fields": {"font": "Mono"}}]},
      {"name": "Content", "components": [{"type": "RichText", "fields": {"font": "Mono"}}]}],
    "components": [{"type": "ArtText", "fields": {"m_shadowText": {"ref": "Shadow"}, "m_contentText": {"ref": "Content"}}}]})",
                                        "Art");
  ASSERT_NE(source, nullptr);
  engine::SceneObject* art = eng().Instantiate(*source);
  m_env.SetGlobal("art", art->GetComponent<ArtText>());
  EXPECT_TRUE(harbor::testing::RunsInLua(m_env, "art:SetText('Hello')"));
  EXPECT_EQ(art->transform().Find("Shadow")->sceneObject().GetComponent<engine::RichText>()->text(), "Hello");
  EXPECT_EQ(art->transform().Find("Content")->sceneObject().GetComponent<engine::RichText>()->text(), "Hello");
}

TEST_F(UiLuaTest, DistortionCamera_PointerCallsAndTextureFromLua) {
  // The screen size is set before the cameras are made because the effect's texture depends on it:
  // 400 x 200 gives the 200 x 100 that the script expects, half in each direction.
  eng().app().screenWidth = 400;
  eng().app().screenHeight = 200;
  auto source = engine::Template::Parse(R"({"name": "Cameras", "children": [
      {"name": "Main Camera", "components": [{"type": "Camera"}]},
      {"name": "Distortion Camera", "components": [{"type": "Camera"}, {"type": "DistortionCameraEffect",
        "fields": {"m_cam": {"ref": "Distortion Camera"}, "m_mainCam": {"ref": "Main Camera"}}}]}]})",
                                        "Cameras");
  ASSERT_NE(source, nullptr);
  engine::SceneObject* cameras = eng().Instantiate(*source);
  auto* effect = cameras->transform().Find("Distortion Camera")->sceneObject().GetComponent<DistortionCameraEffect>();
  // The script would be meaningless with unresolved references, so both cameras are checked first.
  ASSERT_TRUE(effect && effect->m_cam && effect->m_mainCam);
  m_env.SetGlobal("effect", effect);
  EXPECT_TRUE(harbor::testing::RunsInLua(m_env, R"(
    assert(effect.targetTexture.width == 200 and effect.targetTexture.height == 100)
    effect:StopPointerDrag()
  )"));
  // No drag was started, so stopping one must raise no error and leave the flag off.
  EXPECT_FALSE(effect->m_pointerDragPlaying);
}

TEST_F(UiLuaTest, ElementText_TextSetFromLuaRetainsItsIconAndShowsItOnceLaidOut) {
  auto* manager = scene().CreateObject("ElementTextManager").AddComponent<ElementTextManager>();
  manager->Init();
  auto icon = std::make_shared<engine::Texture2D>();
  icon->width = icon->height = 20;
  // The pixels take four bytes each, 20 x 20 x 4 = 1600, and the buffer must match the size set
  // above.
  icon->pixels.assign(20 * 20 * 4, 255);
  manager->GetOrCreateElement("apple").sprite = engine::Sprite::Create(icon, {0, 0, 20, 20});
  engine::RichText& text = AddText("");
  // The text is still empty when this component is added, so the icons can only be picked up from
  // the later assignment in Lua.
  text.sceneObject().AddComponent<ElementText>();
  m_env.SetGlobal("text", &text);
  // Two tags of one name count two references but share a single packed place at x 0. Retaining
  // happens on assignment, while the sprites themselves wait for the layout in the next step.
  EXPECT_TRUE(harbor::testing::RunsInLua(m_env, R"(
    local manager = ElementTextManager.Instance
    assert(manager.spriteSheet.width == 512 and not manager:GetElement("pear"))
    text.text = "Two <sprite name=apple> <sprite name=apple>"
    local apple = manager:GetElement("apple")
    assert(apple.refCount == 2 and apple.packed and not manager.updating)
    assert(apple.rect.x == 0 and apple.rect.width == 20, apple.rect.width)
    assert(text:CountSprites() == 0, "not laid out before the canvas rebuilds")
  )"));
  Step();
  // The seven characters are the three letters of "Two", a space, a sprite, a space and a sprite.
  EXPECT_TRUE(harbor::testing::RunsInLua(m_env, R"(
    assert(text:CountSprites() == 2 and text.characterCount == 7, text.characterCount)
    text.fontSize = 20
  )"));
  EXPECT_FLOAT_EQ(text.fontSize, 20);
  EXPECT_TRUE(text.verticesDirty()) << "a new size lays the text out again";
}

}  // namespace
}  // namespace harbor::ui
