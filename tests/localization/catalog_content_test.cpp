/*
 * Checks that the localisation models read their content through an installed content release. The
 * fixture writes the source files, builds a release from the manifest, installs and initialises
 * it, and puts CatalogContent in place as the content access. The test then instantiates both
 * models from a template, runs the language step and after it the text step, and finally lays a
 * cached file over the loaded table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalog/release_fixture.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "localization/catalog_content.h"
#include "localization/game_text_model.h"
#include "localization/localization_component.h"
#include "localization/localization_model.h"
#include "util/path_helper.h"

namespace harbor::localization {
namespace {

// One local group holding the configuration, a text table, a font file and a material.
constexpr const char* kManifest = R"({
  "version": "1.0.0", "build": BUILD,
  "groups": [
    {"name": "Default", "labels": ["Default"], "assets": [
      {"path": "Config/LocalizationConfig.json"},
      {"path": "Text/GameText/game_text_en.json"},
      {"path": "Fonts/Harbor.ttf"},
      {"path": "Materials/HarborShadow.json", "type": "material"}
    ]}
  ]
})";

class CatalogContentTest : public testing::ReleaseFixture {
 protected:
  // The template in the test names its components by type string, so the types must be registered
  // before it is instantiated.
  void OnEngineCreated(engine::Engine& engine) override { RegisterLocalizationComponents(engine.registry()); }
  void SetUp() override {
    ReleaseFixture::SetUp();
    ContentAccess::Install(std::make_unique<CatalogContent>());
    // The sources must be written before BuildRelease packs them. Missing.ttf is named in the
    // configuration but is neither written nor listed in the manifest, which gives the test its
    // failing address.
    WriteSource("Config/LocalizationConfig.json", R"({"m_config": [{"language": "EN_US", "abbreviation": "en",
      "font": "Assets/Fonts/Harbor.ttf", "richTextFont": "Assets/Fonts/Missing.ttf",
      "richTextMaterials": [{"type": "Shadow", "material": "Assets/Materials/HarborShadow.json"}],
      "textShortName": "game_text_en", "bold": false}]})");
    WriteSource("Text/GameText/game_text_en.json", R"({"Hello": "Hello from the release"})");
    // Placeholder bytes suffice, because the test compares just the font's name.
    WriteSource("Fonts/Harbor.ttf", "font bytes");
    WriteSource("Materials/HarborShadow.json", R"({"shader": "UI/Default"})");
    BuildRelease("packaged", kManifest);
    catalog::CatalogSystem& system = Install("packaged", "packaged");
    auto init = system.InitializeAsync();
    // The release has to be initialised before a model asks for content, so the set-up waits here
    // and stops the test on failure.
    Await(init);
    ASSERT_TRUE(init.succeeded());
  }
  void TearDown() override {
    // The content access is shared by the whole process, so it is taken out again before the next
    // test.
    ContentAccess::Install(nullptr);
    ReleaseFixture::TearDown();
  }
};

// The language step reads its configuration, fonts, materials and text table from the content
// release, an address the release lacks from the packaged resources, and a cached copy through
// the CDN cache.
TEST_F(CatalogContentTest, LanguageAndTexts_LoadFromTheContentRelease) {
  eng().SetActiveScene(eng().CreateScene("Boot"));
  const auto source = engine::Template::Parse(R"({"name": "Models", "components": [
      {"type": "LocalizationModel", "fields": {"m_localizationConfigAddr": "Assets/Config/LocalizationConfig.json"}},
      {"type": "GameTextModel"}]})",
                                              "Models");
  ASSERT_TRUE(source);
  engine::SceneObject& object = *eng().Instantiate(*source);
  auto* model = object.GetComponent<LocalizationModel>();
  auto* texts = object.GetComponent<GameTextModel>();
  ASSERT_TRUE(model && texts);
  // The language step goes first because the text table's name, game_text_en, comes from the
  // chosen language's configuration entry.
  const auto language = eng().StartTask(model->Init());
  ASSERT_TRUE(StepUntil([&] { return !eng().tasks().IsRunning(language); }));
  EXPECT_TRUE(model->Isloaded);
  // The name is the file name without folder and extension: Assets/Fonts/Harbor.ttf gives Harbor.
  EXPECT_EQ(model->font(), "Harbor");
  EXPECT_EQ(model->richTextFont(), std::nullopt) << "an address neither the release nor the package holds";
  EXPECT_EQ(model->GetRichTextMaterial(RichTextMaterialType::Shadow), "HarborShadow");

  const auto table = eng().StartTask(texts->Init());
  ASSERT_TRUE(StepUntil([&] { return !eng().tasks().IsRunning(table); }));
  EXPECT_EQ(texts->GetText("hello"), "Hello from the release");

  util::PathHelper::Init();
  // A cached copy lives under the CDN path at the same key as the packaged table. An output stream
  // does not create folders, so the parent is made first.
  const std::string cached = util::PathHelper::GetCdnPath() + texts->GetCdnTextFileKey();
  std::filesystem::create_directories(std::filesystem::path(cached).parent_path());
  std::ofstream(cached) << R"({"hello": "Hello from the cache"})";
  EXPECT_TRUE(texts->LoadCdnText());
  EXPECT_EQ(texts->GetText("hello"), "Hello from the cache");
}

}  // namespace
}  // namespace harbor::localization
