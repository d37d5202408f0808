#include "app/content_command.h"

#include <cstdio>
#include <string>

#include "content/crypt.h"
#include "content/release_builder.h"
#include "engine/settings.h"

namespace harbor::app {
namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: harbor content build --settings FILE --manifest FILE --out DIR\n"
               "       harbor content encipher --settings FILE --in FILE --out FILE\n"
               "The settings give content.remoteLoadPathPrefix and content.fileCipherKey.\n");
}

struct Options {
  std::string settings, manifest, in, out;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* target = arg == "--settings" ? &o.settings
                          : arg == "--manifest" ? &o.manifest
                          : arg == "--in"       ? &o.in
                          : arg == "--out"      ? &o.out
                                                : nullptr;
    if (!target || i + 1 >= argc) {
      std::fprintf(stderr, "harbor content: unknown or incomplete option '%s'\n", arg.c_str());
      return false;
    }
    *target = argv[++i];
  }
  return !o.settings.empty() && !o.out.empty();
}

}  // namespace

int ContentCommand(int argc, char** argv) {
  if (argc < 1) {
    PrintUsage();
    return 2;
  }
  const std::string verb = argv[0];
  Options options;
  if ((verb != "build" && verb != "encipher") || !Parse(argc - 1, argv + 1, options)) {
    PrintUsage();
    return 2;
  }
  try {
    const engine::Settings settings = engine::Settings::LoadFile(options.settings);
    const bool hasKey = content::Crypt::Configure(settings);
    if (verb == "encipher") {
      if (!hasKey || options.in.empty()) {
        PrintUsage();
        return 2;
      }
      content::Crypt::EncipherFile(options.in, options.out);
      std::printf("enciphered %s -> %s\n", options.in.c_str(), options.out.c_str());
      return 0;
    }
    if (options.manifest.empty()) {
      PrintUsage();
      return 2;
    }
    content::ReleaseBuildOptions build;
    build.remoteLoadPathPrefix = settings.GetString("content.remoteLoadPathPrefix");
    std::string error;
    auto catalog = content::BuildRelease(options.manifest, options.out, build, &error);
    if (!catalog) {
      std::fprintf(stderr, "harbor content: %s\n", error.c_str());
      return 1;
    }
    std::printf("built catalog_%s (build %lld): %zu bundles, %zu assets in %s\n", catalog->version.c_str(),
                catalog->build, catalog->bundles.size(), catalog->assets.size(), options.out.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harbor content: %s\n", e.what());
    return 1;
  }
}

}  // namespace harbor::app
