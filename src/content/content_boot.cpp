/*
 * Bridges the boot sequence to the catalog system, the content manager and the scene loader. The
 * steps are coroutines that wait for one operation each, apart from the scene load, which reports
 * through a callback. Catalog handles are released here once their outcome has been read. Failures
 * are logged or reduced to a default value, so the boot sequence can carry on.
 */
#include "content/content_boot.h"

#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "content/addressable_manager.h"
#include "content/cdn_writer.h"
#include "content/download_manager.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace harbor::content {

engine::Task<void> InitializeContent() {
  // Comes before the catalog check, so leftovers are removed even when there is no catalog system.
  CDNWriter::RemoveStaleTempFiles();
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return;
  auto init = system->InitializeAsync();
  co_await init;
  if (!init.succeeded())
    engine::Log::Error("Failed to initialise the content catalog system: " +
                       (init.operationException() ? init.operationException()->ToString() : std::string("unknown")));
  // Released last, because the error text above is still read through the handle.
  init.Release();
}

engine::Task<void> CheckRemoteHotfixFolder() {
  if (!AddressableManager::Instance) co_return;
  auto check = AddressableManager::Instance->CheckRemoteHotfixFolder();
  co_await check;
}

engine::Task<long long> DownloadSize(std::string label) {
  catalog::CatalogSystem* system = catalog::CatalogSystem::Current();
  if (!system) co_return 0;
  auto size = system->GetDownloadSizeAsync({label});
  co_await size;
  // The result is copied out before the release. A failed query gives 0, the same as a label with
  // nothing left to download.
  const long long bytes = size.succeeded() ? size.result() : 0;
  size.Release();
  co_return bytes;
}

void LoadScene(const std::string& scene, std::function<void()> loaded) {
  AddressableLoader::LoadScene(catalog::AssetReference(scene), engine::LoadSceneMode::Single,
                               [scene, loaded = std::move(loaded)](const catalog::SceneInstance& instance) {
                                 if (!instance.IsValid()) engine::Log::Error("Failed to load the scene '" + scene + "'.");
                                 // Also called for an invalid instance, so whoever waits for the
                                 // scene is not left hanging.
                                 loaded();
                               });
}

}  // namespace harbor::content

namespace harbor::content {

void RegisterContentComponents(engine::ComponentRegistry& registry) {
  registry.Register<AddressableManager>().Field("maxMuteDownloadCnt", &AddressableManager::maxMuteDownloadCnt);
  registry.Register<DownloadManager>();
}

}  // namespace harbor::content
