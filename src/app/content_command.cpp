/*
 * Declares the two verbs and runs the chosen one when the command line is parsed. Both load the
 * settings file and configure the static cipher before any content is handled. Results go to
 * stdout and errors to stderr, and the exit status is passed back through the caller's variable.
 */
#include "app/content_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "content/crypt.h"
#include "content/release_builder.h"
#include "engine/settings.h"

namespace harbor::app {
namespace {

// Shared by both verbs, though each fills its own instance: build leaves in and out of encipher's
// pair only the first unused, and encipher leaves manifest empty.
struct Options {
  std::string settings, manifest, in, out;
};

const char* const kSettingsHelp = "the settings file (content.remoteLoadPathPrefix, content.fileCipherKey)";

int Encipher(const Options& options) {
  const engine::Settings settings = engine::Settings::LoadFile(options.settings);
  // An unusable key counts as a usage error, status 2, and is caught before the output file is
  // touched.
  if (!content::Crypt::Configure(settings)) {
    std::fprintf(stderr, "harbor content encipher: the settings lack a usable 'content.fileCipherKey'\n");
    return kUsageExitStatus;
  }
  content::Crypt::EncipherFile(options.in, options.out);
  std::printf("enciphered %s -> %s\n", options.in.c_str(), options.out.c_str());
  return 0;
}

int Build(const Options& options) {
  const engine::Settings settings = engine::Settings::LoadFile(options.settings);
  content::Crypt::Configure(settings);
  content::ReleaseBuildOptions build;
  build.remoteLoadPathPrefix = settings.GetString("content.remoteLoadPathPrefix");
  std::string error;
  auto catalog = content::BuildRelease(options.manifest, options.out, build, &error);
  // BuildRelease reports a failed build through an empty result and the error text, which becomes
  // status 1; exceptions take the other way out, through OnRun.
  if (!catalog) {
    std::fprintf(stderr, "harbor content: %s\n", error.c_str());
    return 1;
  }
  std::printf("built catalog_%s (build %lld): %zu bundles, %zu assets in %s\n", catalog->version.c_str(),
              catalog->build, catalog->bundles.size(), catalog->assets.size(), options.out.c_str());
  return 0;
}

// Runs one verb; a failure of the settings or of a file is reported as the tool's own.
void OnRun(CLI::App& verb, int& status, const std::shared_ptr<Options>& options, int (*run)(const Options&)) {
  // The verb runs later, inside the parse, so the lambda shares ownership of the options that
  // CLI11 writes into, while status is a reference that must outlive the parse. Exceptions are
  // caught here because RunCommandLine handles only CLI11's own.
  verb.callback([&status, options, run] {
    try {
      status = run(*options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "harbor content: %s\n", e.what());
      status = 1;
    }
  });
}

}  // namespace

void AddContentCommand(CLI::App& harbor, int& status) {
  CLI::App* tool = harbor.add_subcommand("content", "the content build tool");
  // One verb; checked here so that an unknown word is named rather than reported as a missing verb.
  tool->require_subcommand(0, 1);
  // RequiredError is a parse error, so a bare "harbor content" ends in RunCommandLine's one-line
  // report, "harbor content: build or encipher is required", with status 2.
  tool->callback([tool] {
    if (tool->get_subcommands().empty()) throw CLI::RequiredError("build or encipher");
  });

  auto build = std::make_shared<Options>();
  CLI::App* buildVerb = tool->add_subcommand("build", "make a release folder from a manifest");
  buildVerb->add_option("--settings", build->settings, kSettingsHelp)->required()->type_name("FILE");
  buildVerb->add_option("--manifest", build->manifest, "the release's manifest")->required()->type_name("FILE");
  buildVerb->add_option("--out", build->out, "the release folder to write")->required()->type_name("DIR");
  OnRun(*buildVerb, status, build, &Build);

  auto encipher = std::make_shared<Options>();
  CLI::App* encipherVerb = tool->add_subcommand("encipher", "apply the file cipher to one file");
  encipherVerb->add_option("--settings", encipher->settings, kSettingsHelp)->required()->type_name("FILE");
  encipherVerb->add_option("--in", encipher->in, "the file to encipher")->required()->type_name("FILE");
  encipherVerb->add_option("--out", encipher->out, "the enciphered file to write")->required()->type_name("FILE");
  OnRun(*encipherVerb, status, encipher, &Encipher);
}

}  // namespace harbor::app
