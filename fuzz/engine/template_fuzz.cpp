// Feeds arbitrary bytes to the template and scene readers and builds what parses, with every
// UI component type registered, so that malformed content can never crash the builder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/log.h"
#include "engine/registry.h"
#include "engine/template.h"
#include "engine/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace harbor::engine;
  static const ComponentRegistry registry = [] {
    Log::SetConsoleLevel(LogType::Exception);
    ComponentRegistry r;
    RegisterUiComponents(r);
    return r;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = Template::Parse(text, "fuzz")) t->Build(registry);
  if (auto scene = SceneDescription::Parse(text))
    for (const auto& object : scene->objects()) object->Build(registry);
  return 0;
}
