// Downloading a 50 MiB release (ten remote bundles of 5 MiB) from the loopback CDN through the
// catalog system, which also verifies each bundle's size and SHA-256 before it enters the cache,
// against libcurl fetching the same files into plain files, six at a time as the catalog does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_system.h"
#include "common/ratio_reporter.h"
#include "content/release_builder.h"
#include "devserver/cdn_service.h"
#include "devserver/dev_server.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace {
namespace fs = std::filesystem;
using namespace harbor;

constexpr int kBundles = 10;
constexpr std::size_t kBundleBytes = 5u << 20;
constexpr const char* kPrefix = "https://content.placeholder";
// Between frames the catalog side sleeps, as a client's frame loop does, while the baseline sleeps
// in curl_multi_poll. Spinning instead would hold one of the run's cores that the transfers and
// their digests need; a pause this short still runs frames about a hundred times as often as a
// device's 60 a second, so the waits that frames decide stay in the figure.
constexpr auto kFramePause = std::chrono::microseconds(100);

// The release on disk and the loopback CDN serving it, made once for the whole run.
struct Release {
  std::string root = (fs::temp_directory_path() / ("harbor-download-bench-" + std::to_string(getpid()))).string();
  devserver::DevServer server;
  std::vector<std::string> files;
  std::string error;

  Release() {
    fs::create_directories(root + "/source");
    std::mt19937_64 random(42);
    std::string manifest = R"({"version": "1.0.0", "remoteCatalog": false, "groups": [)";
    for (int i = 0; i < kBundles; ++i) {
      std::string bytes(kBundleBytes, '\0');
      for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + j, &value, 8);
      }
      const std::string name = "part" + std::to_string(i) + ".bytes";
      std::ofstream(root + "/source/" + name, std::ios::binary) << bytes;
      manifest += std::string(i ? "," : "") + R"({"name": "Part)" + std::to_string(i) +
                  R"(", "remote": true, "compress": false, "labels": ["Big"], "assets": [{"path": ")" + name + R"("}]})";
    }
    manifest += "]}";
    std::ofstream(root + "/source/manifest.json") << manifest;
    content::ReleaseBuildOptions options;
    options.remoteLoadPathPrefix = kPrefix;
    auto catalog = content::BuildRelease(root + "/source/manifest.json", root + "/cdn", options, &error);
    if (!catalog) return;
    for (const auto& b : catalog->bundles) files.push_back(b.file);
    server.Add(std::make_unique<devserver::CdnService>(root + "/cdn", "/cdn"));
    if (!server.Start(0, &error)) files.clear();
  }
  ~Release() {
    server.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string Url(const std::string& file) const { return server.baseUrl() + "/cdn/" + file; }
};

Release& TheRelease() {
  static Release release;
  return release;
}

void BM_CatalogDownload(benchmark::State& state) {
  Release& release = TheRelease();
  if (release.files.empty()) return state.SkipWithError(release.error.c_str());
  engine::ApplicationInfo app;
  app.writablePath = release.root + "/writable";
  engine::Engine engine(app, std::make_unique<engine::ManualClock>());
  catalog::CatalogOptions options;
  options.packagedFolder = release.root + "/cdn";
  options.writableFolder = app.writablePath;
  catalog::CatalogSystem system(options);
  if (!system.InitializeAsync().succeeded()) return state.SkipWithError("the catalog did not initialise");
  const std::string base = release.server.baseUrl() + "/cdn";
  system.SetWebRequestOverride([base](engine::WebRequest& request) {
    const std::string marker = std::string(kPrefix) + "/remoteLoadFolder";
    if (request.url().starts_with(marker)) request.SetUrl(base + request.url().substr(marker.size()));
  });
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(system.bundleCache().root());
    state.ResumeTiming();
    auto download = system.DownloadDependenciesAsync("Big");
    while (!download.isDone()) {
      engine.Frame();
      std::this_thread::sleep_for(kFramePause);
    }
    if (!download.succeeded()) return state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleBytes);
}

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// As `curl --parallel --parallel-max 6`: six transfers at a time, the next one added as one ends.
void BM_CurlDownload(benchmark::State& state) {
  Release& release = TheRelease();
  if (release.files.empty()) return state.SkipWithError(release.error.c_str());
  const std::string out = release.root + "/curl";
  constexpr std::size_t kParallel = 6;
  for (auto _ : state) {
    // Both sides start without the files, as the catalog side starts with an empty cache.
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    CURLM* multi = curl_multi_init();
    std::vector<std::FILE*> targets(release.files.size(), nullptr);
    std::size_t next = 0, finished = 0;
    auto add = [&](std::size_t index) {
      CURL* easy = curl_easy_init();
      targets[index] = std::fopen((out + "/" + release.files[index]).c_str(), "wb");
      curl_easy_setopt(easy, CURLOPT_URL, release.Url(release.files[index]).c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, targets[index]);
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 102400L);
      curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(index));
      curl_multi_add_handle(multi, easy);
    };
    for (; next < std::min(kParallel, release.files.size()); ++next) add(next);
    while (finished < release.files.size()) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* index = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &index);
        std::fclose(targets[reinterpret_cast<std::size_t>(index)]);
        curl_multi_remove_handle(multi, message->easy_handle);
        curl_easy_cleanup(message->easy_handle);
        ++finished;
        if (next < release.files.size()) add(next++);
      }
      if (finished < release.files.size()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_cleanup(multi);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBundles * kBundleBytes);
}

BENCHMARK(BM_CatalogDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetConsoleLevel(engine::LogType::Error);
  return harbor::bench::RunWithRatios(argc, argv, {{"BM_CatalogDownload", "BM_CurlDownload", 0.9}});
}
