// A test engine over its own packaged-resources folder, which tests fill with configuration
// assets, fonts and text tables; the localisation and boot components registered; error lines
// collected; and the boot seams, the installed content access and the test-mode flag reset.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/boot_screens.h"
#include "boot/boot_services.h"
#include "boot/pre_init_localization.h"
#include "boot/config/project_config.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "localization/content_access.h"
#include "localization/game_text_model.h"
#include "localization/localization_component.h"
#include "localization/localization_model.h"
#include "support/callback_reporter.h"
#include "support/engine_fixture.h"

namespace harbor::localization {

// A derived test calls this SetUp first, then writes its assets, then calls CreateModels, and only
// then drives the models' Init through Run. model() and texts() dereference static instances, so
// neither may be used before CreateModels.
class LocalizationFixture : public testing::EngineFixture {
 protected:
  // Serves both as the file path below the resources folder and as the address handed to the
  // model, so the two cannot drift apart.
  static inline const std::string ConfigKey = "Assets/Config/LocalizationConfig.json";

  // The process-wide state is cleared before the engine starts, because an earlier test may have
  // left some of it behind. m_resources has to be filled before the base SetUp, since
  // MakeApplicationInfo reads it for the engine.
  void SetUp() override {
    boot::BootServices::Get().Reset();
    testing::CallbackReporter::Install(nullptr);
    boot::PreInitLocalization::Clear();
    ContentAccess::Install(nullptr);
    boot::ProjectConfig::IS_TEST_MODE = false;
    m_resources = testing::MakeTempFolder("harbor-loc-resources");
    // The handler captures this, so the token is kept and TearDown must remove the handler before
    // the fixture goes away. Warnings and plain lines are dropped.
    m_errorToken = engine::Log::mainThreadHook().Add([this](const std::string& m, const std::string&, engine::LogType t) {
      if (t == engine::LogType::Error) errors.push_back(m);
    });
    EngineFixture::SetUp();
  }
  // The engine stops first, while the log hook and the folder still exist, so that nothing it does
  // on its way down meets a half-dismantled fixture. The folder goes last.
  void TearDown() override {
    EngineFixture::TearDown();
    engine::Log::mainThreadHook().Remove(m_errorToken);
    ContentAccess::Install(nullptr);
    boot::BootServices::Get().Reset();
    testing::CallbackReporter::Install(nullptr);
    boot::PreInitLocalization::Clear();
    boot::ProjectConfig::IS_TEST_MODE = false;
    std::filesystem::remove_all(m_resources);
  }
  // systemLanguage is read anew at each call, so a test that changes it and starts the engine
  // again gets a phone set to another language.
  engine::ApplicationInfo MakeApplicationInfo() override {
    engine::ApplicationInfo app = EngineFixture::MakeApplicationInfo();
    app.resourcesPath = m_resources;
    app.systemLanguage = systemLanguage;
    return app;
  }
  // The registry belongs to the engine passed in, so a restarted engine needs the components
  // registered again.
  void OnEngineCreated(engine::Engine& engine) override {
    boot::RegisterBootComponents(engine.registry());
    RegisterLocalizationComponents(engine.registry());
  }

  // Creates the folders on the way and replaces a file that is already there. Binary mode keeps
  // line ends exactly as given.
  void WriteResource(const std::string& path, const std::string& text) {
    const std::filesystem::path file = std::filesystem::path(m_resources) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A config entry with fonts and two materials, each of which exists unless the test removes it.
  static std::string ConfigEntry(const std::string& language, const std::string& table, bool bold) {
    // For "FR", "game_text_fr" and true this yields the abbreviation "FR_abbr", the font
    // "Assets/Fonts/FR.json" and bold true. The arguments go in unescaped, so they must not
    // contain quotes or backslashes.
    return R"({"language": ")" + language + R"(", "abbreviation": ")" + language + R"(_abbr",
      "font": "Assets/Fonts/)" + language + R"(.json", "richTextFont": "Assets/Fonts/)" + language + R"(Rich.json",
      "richTextMaterials": [{"type": "Shadow", "material": "Assets/Materials/)" + language + R"(Shadow.json"},
                            {"type": "Default", "material": "Assets/Materials/)" + language + R"(Default.json"}],
      "textShortName": ")" + table + R"(", "bold": )" + (bold ? "true" : "false") + "}";
  }
  // Creates the four assets whose paths ConfigEntry writes, plus the text table, so both must be
  // called with the same language and table.
  void WriteLanguage(const std::string& language, const std::string& table, const std::string& texts) {
    for (const std::string& asset : {"Assets/Fonts/" + language + ".json", "Assets/Fonts/" + language + "Rich.json",
                                     "Assets/Materials/" + language + "Shadow.json",
                                     "Assets/Materials/" + language + "Default.json"})
      WriteResource(asset, "{}");
    WriteResource("Assets/Text/GameText/" + table + ".json", texts);
  }

  // A scene object carrying both models, as the boot scene does.
  void CreateModels() {
    engine::SceneObject& object = eng().CreateScene("Boot").CreateObject("Models");
    auto* model = object.AddComponent<LocalizationModel>();
    // The address must be set before Init runs, as that is where the configuration is loaded.
    model->m_localizationConfigAddr = ConfigKey;
    object.AddComponent<GameTextModel>();
  }
  LocalizationModel& model() { return *LocalizationModel::Instance; }
  GameTextModel& texts() { return *GameTextModel::Instance; }

  // Runs the task frame by frame until it ends (at most `frames` frames).
  void Run(engine::Task<void> task, int frames = 30) {
    // The task's end is checked before each frame, so a task that is already over costs no frame.
    // A failed assertion here leaves only this helper; the calling test goes on.
    const auto id = eng().StartTask(std::move(task));
    for (int i = 0; i < frames && eng().tasks().IsRunning(id); ++i) Step();
    ASSERT_FALSE(eng().tasks().IsRunning(id)) << "the task did not end";
  }
  // Compares whole lines, not parts of them.
  bool Logged(const std::string& line) const { return std::find(errors.begin(), errors.end(), line) != errors.end(); }

  // A change takes effect only when an engine is next started.
  std::string systemLanguage = "English";
  std::vector<std::string> errors;

 private:
  std::string m_resources;
  engine::Event<const std::string&, const std::string&, engine::LogType>::Token m_errorToken = 0;
};

}  // namespace harbor::localization
