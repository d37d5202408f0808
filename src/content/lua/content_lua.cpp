/*
 * Exposes the content layer to the game's scripts as Lua classes. AddContentLuaBindings hands one
 * callback to the Lua layer, and that callback runs the Register functions on the environment it
 * is given. Most entries forward straight to a C++ member. The rest are lambdas that adapt
 * arguments: they start a task on the engine, fill in defaults for values a script left out, or
 * convert between UTF-8 and UTF-16. Loader calls pass their results to script callbacks, while the
 * cipher calls return theirs directly, so the parallel cipher has to finish inside the call.
 */
#include "content/lua/content_lua.h"

#include <utf8.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "catalog/assets.h"
#include "content/addressable_loader.h"
#include "content/addressable_manager.h"
#include "content/cdn_loader.h"
#include "content/crypt.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "views/view_content.h"

namespace harbor::content {
namespace {

using Labels = std::vector<std::string>;
using AM = AddressableManager;

// The manager's tasks started from Lua run on the engine; a static one has no owner.
void Start(engine::Task<void> task, const char* name) { engine::Engine::Get().StartTask(std::move(task), nullptr, name); }

// Entries that go through Start have no owner, while CheckRemoteHotfixFolder is started with the
// manager itself as the owner. Several entries bound with Method take an AM& they do not use and
// call a static member, so scripts reach them through an instance although the work does not
// depend on one.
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
                // Start gives nothing back, so a script learns of progress and of the result
                // through the two callbacks alone.
                Start(AM::TryDownload(std::move(labels), std::move(done), std::move(progress)), "TryDownload");
              })
      .Method("TryDownloadAsync", &AM::TryDownloadAsync)
      .Static("GetFormatedDownloadSize",
              [](double bytes, luabind::Out<std::string> unit) { return AM::GetFormatedDownloadSize(bytes, *unit); })
      .Method("MuteDownload", &AM::MuteDownload)
      .Static("ClearLabelResources",
              [](Labels labels, std::function<void(bool)> done) {
                // The Async entry below takes the same arguments but calls the manager directly,
                // without Start.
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

// Each label is read when the script asks for it, and no setter is given, so scripts use these
// names rather than spelling the label strings themselves.
void RegisterAddressableLabel(luabind::Environment& env) {
  env.Class<AddressableLabel>("AddressableLabel")
      .StaticProperty("Default", [] { return AddressableLabel::Default; })
      .StaticProperty("Event", [] { return AddressableLabel::Event; })
      .StaticProperty("Lua", [] { return AddressableLabel::Lua; })
      .StaticProperty("LuaRaw", [] { return AddressableLabel::LuaRaw; })
      .StaticProperty("Fairy", [] { return AddressableLabel::Fairy; })
      .StaticProperty("Ocean", [] { return AddressableLabel::Ocean; });
}

// What the loader hands to Lua: counted assets (released through ReleaseAsset) and scenes.
void RegisterLoadedAssets(luabind::Environment& env) {
  // The base of the asset classes below, which is why name is registered once, here.
  env.Class<catalog::Asset, engine::Object>("Asset").Property("name", [](const catalog::Asset& a) { return a.name(); });
  env.Class<catalog::TextAsset, catalog::Asset>("TextAsset")
      .Property("text", [](const catalog::TextAsset& a) { return a.text(); });
  env.Class<catalog::SpriteAsset, catalog::Asset>("SpriteAsset")
      .Property("sprite", [](const catalog::SpriteAsset& a) { return a.sprite(); });
  env.Class<catalog::AudioClipAsset, catalog::Asset>("AudioClipAsset")
      .Property("channels", [](const catalog::AudioClipAsset& a) { return a.channels; });
  // Adds no members of its own: a script can read its name and pass it on, for example after
  // LoadGameObject.
  env.Class<catalog::TemplateAsset, catalog::Asset>("TemplateAsset");
  // Not derived from Asset. This is the type the LoadScene callback receives.
  env.Class<SceneInstance>("SceneInstance")
      .Property("name", [](const SceneInstance& s) { return s.name(); })
      .Method("IsValid", &SceneInstance::IsValid);
  // The numbers come from the engine's enum, so a script's value converts back to the same mode
  // when it reaches LoadScene.
  env.Enum("LoadSceneMode", {{"Single", static_cast<int>(engine::LoadSceneMode::Single)},
                             {"Additive", static_cast<int>(engine::LoadSceneMode::Additive)}});
}

// A callback a script may leave out: the load still runs (and counts its asset).
template <typename... A>
using Callback = std::optional<std::function<void(A...)>>;
template <typename... A>
std::function<void(A...)> OrNothing(Callback<A...> callback) {
  // Two cases count as left out: no value at all, and a value holding an empty std::function. The
  // second needs its own test because calling an empty std::function throws
  // std::bad_function_call.
  if (callback && *callback) return std::move(*callback);
  return [](A...) {};
}

// Scripts hold the one AssetReference class the views register; nil where the file key names the
// asset.
using OptionalReference = std::optional<views::AssetReference>;
// Converts the views' reference class to the one the loader takes, carrying over just the runtime
// key. With nil the result is a default AssetReference, and the file key passed beside it names
// the asset.
AssetReference Or(OptionalReference asset) { return asset ? AssetReference(std::move(asset->runtimeKey)) : AssetReference(); }

void RegisterAddressableLoader(luabind::Environment& env) {
  using L = AddressableLoader;
  // The counters and flags are bound by address, not through a lambda. The load entries share one
  // pattern: Or adapts the optional reference, OrNothing the optional callback, and the arguments
  // are moved because each lambda owns its copies.
  env.Class<L>("AddressableLoader")
      .StaticProperty("assetLoadingCount", &L::assetLoadingCount)
      .StaticProperty("isLoadingScene", &L::isLoadingScene)
      .StaticProperty("isUnloadingScene", &L::isUnloadingScene)
      .Static("EnableLogging", &L::EnableLogging)
      .Static("DisableLogging", &L::DisableLogging)
      .Static("LoadPrefab",
              [](std::string key, OptionalReference asset, engine::Transform* parent, std::optional<engine::Vec3> position,
                 std::optional<engine::Quaternion> rotation, Callback<engine::SceneObject*> done) {
                // A missing position becomes a value-initialised Vec3 and a missing rotation the
                // identity. The two are independent, so a script may give one without the other.
                L::LoadPrefab(std::move(key), Or(std::move(asset)), parent, position.value_or(engine::Vec3{}),
                              rotation.value_or(engine::Quaternion::Identity()), OrNothing(std::move(done)));
              })
      .Static("LoadScene", [](views::AssetReference asset, engine::LoadSceneMode mode, Callback<SceneInstance> done) {
        // Unlike the asset loads, this one has no file key, so the reference is required and Or is
        // not used.
        L::LoadScene(AssetReference(std::move(asset.runtimeKey)), mode, OrNothing(std::move(done)));
      })
      .Static("UnloadScene", [](std::string name, Callback<const std::string&> done) {
        L::UnloadScene(std::move(name), OrNothing(std::move(done)));
      })
      .Static("MoveToActiveScene", &L::MoveToActiveScene)
      .Static("ReleaseAsset", &L::ReleaseAsset)
      .Static("Destroy", &L::Destroy)
      .Static("LoadText", [](std::string key, OptionalReference asset, Callback<std::optional<std::string>> done) {
        // The callback takes an optional string, so a result without text stays distinct from an
        // empty text.
        L::LoadText(std::move(key), Or(std::move(asset)), OrNothing(std::move(done)));
      })
      .Static("LoadSprite",
              [](std::string key, OptionalReference asset, Callback<std::shared_ptr<catalog::SpriteAsset>> done) {
                L::LoadSprite(std::move(key), Or(std::move(asset)), OrNothing(std::move(done)));
              })
      .Static("LoadAudioClip",
              [](std::string key, OptionalReference asset, Callback<std::shared_ptr<catalog::AudioClipAsset>> done) {
                L::LoadAudioClip(std::move(key), Or(std::move(asset)), OrNothing(std::move(done)));
              })
      .Static("LoadGameObject",
              [](std::string key, OptionalReference asset, Callback<std::shared_ptr<catalog::TemplateAsset>> done) {
                L::LoadGameObject(std::move(key), Or(std::move(asset)), OrNothing(std::move(done)));
              })
      .Static("LoadSpriteByBase64", &L::LoadSpriteByBase64)
      .Static("Clear", &L::Clear);
}

// Lua strings are UTF-8; the cipher works on UTF-16 code units, and a lone surrogate it produces
// reads back as U+FFFD, the one rule for malformed text.
std::u16string ToUtf16(const std::string& text) { return utf8::utf8to16(utf8::replace_invalid(text)); }
// Joins surrogate pairs by hand so that malformed input gives a replacement character instead of
// an exception. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one
// character of four UTF-8 bytes.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // The bounds test comes first, so a high surrogate in the last position is handled as a lone
    // one and nothing past the end is read.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      utf8::append(static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)), out);
      // Skips the low half just consumed; otherwise the next pass would see it as a lone surrogate
      // and add a U+FFFD.
      ++i;
    } else {
      // utf8::append throws on surrogate code points, so they are replaced first. D83D followed by
      // "A" gives U+FFFD and then "A", because only the unpaired unit is consumed.
      utf8::append(high || low ? char32_t{0xFFFD} : char32_t{unit}, out);
    }
  }
  return out;
}

// The parallel job never waits for a frame, so the task ends inside Start.
engine::Task<void> CipherInParallel(std::string& bytes, std::exception_ptr& failure) {
  // Both parameters refer to locals of CryptBytesParallel, so this coroutine must not run on after
  // that call returns. The try covers creating the job as well as awaiting it.
  try {
    auto job = Crypt::CryptBytesParallel(bytes);
    co_await job;
  } catch (...) {
    // Kept for the caller, which rethrows it once the task has ended, so the error reaches the
    // script that made the call.
    failure = std::current_exception();
  }
}

// Runs the coroutine cipher as an ordinary blocking call: start the task, check that it has ended,
// then rethrow its failure or return the bytes changed in place.
std::string CryptBytesParallel(std::string bytes) {
  std::exception_ptr failure;
  engine::Engine& engine = engine::Engine::Get();
  const std::uint64_t id = engine.StartTask(CipherInParallel(bytes, failure), nullptr, "CryptBytesParallel");
  // Holds only if the job did suspend after all. The task must be stopped before the throw, since
  // unwinding destroys the bytes and failure it refers to.
  if (engine.tasks().IsRunning(id)) {
    engine.tasks().Stop(id);
    throw std::logic_error("Failed to apply the file cipher: the job did not complete.");
  }
  // Comes before the return so that partly processed bytes are not handed out as a result.
  if (failure) std::rethrow_exception(failure);
  return bytes;
}

void RegisterCrypt(luabind::Environment& env) {
  env.Class<Crypt>("Crypt")
      .Static("CryptBytes",
              [](std::string bytes) {
                // Works in place on the lambda's own copy, which is then returned, because a Lua
                // string cannot be changed.
                Crypt::CryptBytes(bytes);
                return bytes;
              })
      .Static("CryptBytesParallel", &CryptBytesParallel)
      .Static("CryptFile", &Crypt::CryptFile)
      .Static("CryptStringWithKey",
              [](const std::string& input, const std::string& key) {
                // Input and key both pass through UTF-16, with invalid UTF-8 replaced beforehand.
                // This entry is therefore for text; raw bytes belong in CryptBytes, which does no
                // conversion.
                return ToUtf8(Crypt::CryptStringWithKey(ToUtf16(input), ToUtf16(key)));
              })
      .Static("IsEncrypted", &Crypt::IsEncrypted);
}

void RegisterCdnLoader(luabind::Environment& env) {
  env.Class<CDNLoader>("CDNLoader")
      .Static("Clear", &CDNLoader::Clear)
      .Static("AddFile", &CDNLoader::AddFile)
      .Static("LoadLuaFile", &CDNLoader::LoadLuaFile)
      .Static("LoadText", &CDNLoader::LoadText)
      .Static("LoadImage", [](const std::string& fullPath, Callback<std::shared_ptr<engine::Sprite>> done) {
        // The one entry here that needs a lambda, because its callback may be left out.
        CDNLoader::LoadImage(fullPath, OrNothing(std::move(done)));
      });
}

}  // namespace

// Nothing is registered at the time of this call; the lambda does it for the environment it is
// passed. A new Register function takes effect only once it is called from there.
void AddContentLuaBindings() {
  lua::AddLuaBinding("content", [](luabind::Environment& env) {
    RegisterAddressableManager(env);
    RegisterAddressableLabel(env);
    RegisterLoadedAssets(env);
    RegisterAddressableLoader(env);
    RegisterCrypt(env);
    RegisterCdnLoader(env);
  });
}

}  // namespace harbor::content
