#include "content/lua/content_lua.h"

#include "content/addressable_manager.h"
#include "engine/engine.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"

namespace harbor::content {
namespace {

using Labels = std::vector<std::string>;
using AM = AddressableManager;

// The manager's tasks started from Lua run on the engine; a static one has no owner.
void Start(engine::Task<void> task, const char* name) { engine::Engine::Get().StartTask(std::move(task), nullptr, name); }

void RegisterAddressableManager(luabind::Environment& env) {
  env.Class<AM, engine::Component>("AddressableManager")
      .StaticProperty("Instance", [] { return AM::Instance.get(); })
      .Property("maxMuteDownloadCnt", [](const AM& m) { return m.maxMuteDownloadCnt; },
                [](AM& m, int count) { m.maxMuteDownloadCnt = count; })
      .Method("Init", &AM::Init)
      .Method("CheckRemoteHotfixFolder",
              [](AM& m) { engine::Engine::Get().StartTask(m.CheckRemoteHotfixFolder(), &m, "CheckRemoteHotfixFolder"); })
      .Static("UpdateCatalog", [](AM::ResultCallback done) { Start(AM::UpdateCatalog(std::move(done)), "UpdateCatalog"); })
      .Static("GetDownloadSize",
              [](Labels labels, AM::SizeCallback done) { Start(AM::GetDownloadSize(std::move(labels), std::move(done)), "GetDownloadSize"); })
      .Method("GetDownloadSizeAsync", &AM::GetDownloadSizeAsync)
      .Static("TryDownload",
              [](Labels labels, AM::ResultCallback done, AM::ProgressCallback progress) {
                Start(AM::TryDownload(std::move(labels), std::move(done), std::move(progress)), "TryDownload");
              })
      .Method("TryDownloadAsync", &AM::TryDownloadAsync)
      .Static("GetFormatedDownloadSize",
              [](double bytes, luabind::Out<std::string> unit) { return AM::GetFormatedDownloadSize(bytes, *unit); })
      .Method("MuteDownload", &AM::MuteDownload)
      .Static("ClearLabelResources",
              [](Labels labels, std::function<void(bool)> done) {
                Start(AM::ClearLabelResources(std::move(labels), std::move(done)), "ClearLabelResources");
              })
      .Method("ClearLabelResourcesAsync",
              [](AM&, Labels labels, std::function<void(bool)> done) { AM::ClearLabelResourcesAsync(std::move(labels), std::move(done)); })
      .Method("GetBundleSizeAsync",
              [](AM&, const std::string& label, std::function<void(std::int32_t)> done) { AM::GetBundleSizeAsync(label, std::move(done)); })
      .Method("GetCachedAssetBundleInfo", [](const AM&) { return AM::GetCachedAssetBundleInfo(); })
      .Method("GetCachedAssetBundlesSize", [](const AM&) { return AM::GetCachedAssetBundlesSize(); })
      .Method("GetLatestVersionInCache", [](const AM&) { return AM::GetLatestVersionInCache(); })
      .Method("DeleteCatalogCache", [](AM&, const std::optional<std::string>& version) { AM::DeleteCatalogCache(version); })
      .Method("ClearCache", [](AM&) { AM::ClearCache(); })
      .Property("needWait", [](const AM&) { return AM::needWait(); })
      .Static("CompareVersion", &AM::CompareVersion);
}

void RegisterAddressableLabel(luabind::Environment& env) {
  env.Class<AddressableLabel>("AddressableLabel")
      .StaticProperty("Default", [] { return AddressableLabel::Default; })
      .StaticProperty("Event", [] { return AddressableLabel::Event; })
      .StaticProperty("Lua", [] { return AddressableLabel::Lua; })
      .StaticProperty("LuaRaw", [] { return AddressableLabel::LuaRaw; })
      .StaticProperty("Fairy", [] { return AddressableLabel::Fairy; })
      .StaticProperty("Ocean", [] { return AddressableLabel::Ocean; });
}

}  // namespace

void AddContentLuaBindings() {
  lua::AddLuaBinding("content", [](luabind::Environment& env) {
    RegisterAddressableManager(env);
    RegisterAddressableLabel(env);
  });
}

}  // namespace harbor::content
