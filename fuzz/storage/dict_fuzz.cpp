// Loads arbitrary bytes as a string dictionary file. Whatever loads must write and load back to
// the same map, and a file that does not load must be gone.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "storage/simple_string_dict.h"
#include "util/path_helper.h"

namespace {

// An engine over a private writable folder, made once for the whole run.
const std::string& WritableFolder() {
  static const std::string folder = [] {
    harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Exception);
    const std::string root = "/tmp/harbor-dict-fuzz-" + std::to_string(::getpid());
    harbor::engine::ApplicationInfo app;
    app.writablePath = root + "/writable";
    app.dataPath = root + "/data";
    std::filesystem::create_directories(app.writablePath);
    static auto engine = std::make_unique<harbor::engine::Engine>(app, std::make_unique<harbor::engine::ManualClock>(), 1);
    harbor::util::PathHelper::Init();
    return app.writablePath + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using harbor::storage::SimpleStringDict;
  const std::string path = WritableFolder() + "fuzz.bin";
  harbor::engine::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size));
  auto loaded = SimpleStringDict::Create("fuzz.bin");
  if (!std::filesystem::exists(path)) {
    if (!loaded->IsEmpty()) std::abort();
    return 0;
  }
  const SimpleStringDict::Map entries = loaded->GetDataDict();
  if (!loaded->Serialize()) std::abort();
  if (SimpleStringDict::Create("fuzz.bin")->GetDataDict() != entries) std::abort();
  ::unlink(path.c_str());
  return 0;
}
