// The init scene's finish of the boot: sets the frame rate, loads the data configuration, waits
// for the Lua build (building again when a content update made it stale) and starts the Lua
// manager. DebugInfo shows the code version and, when Lua asks, an error code.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/task.h"

namespace harbor::engine {
class ComponentRegistry;
class Text;
}  // namespace harbor::engine

namespace harbor::boot {

class InitializeManager : public engine::Component {
  HARBOR_COMPONENT(InitializeManager)
 public:
  void Start() override;
  void Initialize();
  // Starts the load below and returns at once.
  void LoadVitalAssets();
  engine::Task<void> LoadVitalAssetsTask();

 private:
  engine::Task<void> BeforeFirstFrame();
};

class DebugInfo : public engine::Component {
  HARBOR_COMPONENT(DebugInfo)
 public:
  engine::Ref<engine::Text> infoText;
  std::string _info;

  void Awake() override;
  void SetInfo(const std::string& infoStr);
  void SetErrorCode(const std::string& code);

 private:
  void Show(const std::string& text);
};

void RegisterInitializeComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::boot
