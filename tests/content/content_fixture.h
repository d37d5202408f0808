// The release fixture with the content subsystem's managers in a boot scene and a helper that
// collects log lines.
#pragma once

#include <string>
#include <vector>

#include "catalog/release_fixture.h"
#include "content/addressable_loader.h"
#include "content/download_manager.h"
#include "engine/log.h"

namespace harbor::testing {

// Collects what is logged on the main thread hook between construction and destruction; earlier
// lines are not seen. The hook's callback holds `this`, so the object must not be copied and has
// to remove itself when it ends.
class LogLines {
 public:
  LogLines() {
    m_token = engine::Log::mainThreadHook().Add(
        [this](const std::string& message, const std::string&, engine::LogType) { m_lines.push_back(message); });
  }
  ~LogLines() { engine::Log::mainThreadHook().Remove(m_token); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Counts matching lines, not matches: a line that contains the text twice counts once.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& line : m_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool Has(const std::string& text) const { return Count(text) > 0; }

 private:
  std::vector<std::string> m_lines;
  std::uint64_t m_token = 0;
};

class ContentFixture : public ReleaseFixture {
 protected:
  void SetUp() override {
    ReleaseFixture::SetUp();
    m_manager = eng().CreateScene("Boot").CreateObject("managers").AddComponent<content::DownloadManager>();
    Step();
  }
  // The loader is cleared first, while the catalog system that the base class uninstalls is still
  // there.
  void TearDown() override {
    content::AddressableLoader::Clear();
    ReleaseFixture::TearDown();
  }

  // Builds the standard release "r1" and a catalog system over it.
  catalog::CatalogData BootStandard() {
    WriteStandardSources();
    catalog::CatalogData built = BuildRelease("r1");
    EXPECT_TRUE(Install("r1", "r1").InitializeAsync().succeeded());
    return built;
  }
  // Returns the first bundle whose file name starts with the prefix, such as "lua_". The reference
  // points into `c`, which must outlive it.
  static const catalog::BundleEntry& Bundle(const catalog::CatalogData& c, const std::string& prefix) {
    for (const auto& b : c.bundles)
      if (b.file.starts_with(prefix)) return b;
    throw std::logic_error("no bundle " + prefix);
  }
  // Needs an installed catalog system. Union gathers the locations matching any of the keys, and
  // the result is read without stepping frames.
  std::vector<catalog::LocationPtr> Locations(const std::vector<std::string>& keys) {
    return catalog::CatalogSystem::Current()
        ->LoadResourceLocationsAsync(keys, catalog::MergeMode::Union)
        .result();
  }
  content::DownloadManager& manager() { return *m_manager; }

 private:
  content::DownloadManager* m_manager = nullptr;
};

}  // namespace harbor::testing
