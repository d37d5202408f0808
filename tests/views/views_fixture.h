// Test support of the view components: an in-memory content loader with per-key delays and load
// counts, installed as the views' loader, and an engine fixture with a scene and solid sprites.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "engine/log.h"
#include "engine/sprite.h"
#include "support/engine_fixture.h"
#include "views/view_content.h"

namespace harbor::views::testing {

// Each of the four loads runs the same steps: it settles its key and counts the load, waits out
// the delay, then looks the key up. An asset added or replaced during the delay is therefore the
// one returned.
class MemoryLoader : public ViewAssetLoader {
 public:
  MemoryLoader() { Install(this); }
  // Leaves no loader installed, whichever one was installed at that moment, so the lifetimes of
  // two loaders must not overlap.
  ~MemoryLoader() override { Install(nullptr); }

  std::map<std::string, std::shared_ptr<engine::Sprite>> sprites;
  std::map<std::string, std::shared_ptr<const engine::Template>> templates;
  std::map<std::string, std::shared_ptr<engine::SpriteAtlas>> atlases;
  std::map<std::string, std::string> texts;
  std::map<std::string, int> delayFrames;  // frames a load of that key takes (default 0)
  // Loads started per key, including loads of keys that have no asset.
  std::map<std::string, int> loadCounts;

  engine::Task<std::shared_ptr<engine::Sprite>> LoadSprite(std::string fileKey, AssetReference ref) override {
    const std::string key = Begin(fileKey, ref);
    // Delay is read again on each round, so changing delayFrames affects a load already waiting.
    // With 2 the coroutine yields for two frames; with 0 it does not suspend here.
    for (int i = 0; i < Delay(key); ++i) co_await engine::NextFrame{};
    co_return Find(sprites, key);
  }
  engine::Task<std::shared_ptr<const engine::Template>> LoadTemplate(std::string fileKey, AssetReference ref) override {
    const std::string key = Begin(fileKey, ref);
    for (int i = 0; i < Delay(key); ++i) co_await engine::NextFrame{};
    co_return Find(templates, key);
  }
  engine::Task<std::shared_ptr<engine::SpriteAtlas>> LoadAtlas(AssetReference ref) override {
    // An atlas has no file key, so its asset, delay and count are all found under the reference's
    // runtimeKey.
    const std::string key = Begin({}, ref);
    for (int i = 0; i < Delay(key); ++i) co_await engine::NextFrame{};
    co_return Find(atlases, key);
  }
  engine::Task<std::optional<std::string>> LoadText(std::string fileKey) override {
    const std::string key = Begin(fileKey, {});
    for (int i = 0; i < Delay(key); ++i) co_await engine::NextFrame{};
    // A missing text gives nullopt, which keeps it apart from a text that is present but empty.
    auto it = texts.find(key);
    co_return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  // Adds a template parsed from JSON; fails the test when it does not parse.
  void AddTemplate(const std::string& key, const std::string& json) {
    // The result is stored even when the expectation fails, because EXPECT_TRUE does not leave the
    // function.
    auto parsed = engine::Template::Parse(json, key);
    EXPECT_TRUE(parsed) << key;
    templates[key] = parsed;
  }

 private:
  std::string Begin(const std::string& fileKey, const AssetReference& ref) {
    // The file key wins over the reference when both are given.
    std::string key = fileKey.empty() ? ref.runtimeKey : fileKey;
    ++loadCounts[key];
    return key;
  }
  int Delay(const std::string& key) const {
    auto it = delayFrames.find(key);
    return it == delayFrames.end() ? 0 : it->second;
  }
  template <typename M>
  static typename M::mapped_type Find(const M& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
};

using Rgba = std::array<std::uint8_t, 4>;

inline std::shared_ptr<engine::Texture2D> SolidTexture(int w, int h, Rgba rgba) {
  auto t = std::make_shared<engine::Texture2D>();
  t->width = w;
  t->height = h;
  // Appends four bytes per pixel, so a 4 x 4 texture ends up with 64 bytes.
  for (int i = 0; i < w * h; ++i) t->pixels.insert(t->pixels.end(), rgba.begin(), rgba.end());
  return t;
}

// A square sprite `units` world units wide of one colour.
inline std::shared_ptr<engine::Sprite> SolidSprite(const std::string& name, Rgba rgba, float units = 1) {
  // The last argument is pixels per world unit: for units = 2 it is 4 / 2 = 2, and the 4 pixels
  // span 2 units.
  auto sprite = engine::Sprite::Create(SolidTexture(4, 4, rgba), {0, 0, 4, 4}, {0.5f, 0.5f}, 4 / units);
  sprite->name = name;
  return sprite;
}

// Counts logged lines that contain a text.
class LogCounter {
 public:
  LogCounter() {
    // The handler captures this, so the counter has to stay at its address until the destructor
    // removes the handler.
    m_token = engine::Log::mainThreadHook().Add(
        [this](const std::string& message, const std::string&, engine::LogType) { m_lines.push_back(message); });
  }
  ~LogCounter() { engine::Log::mainThreadHook().Remove(m_token); }
  int Count(const std::string& text) const {
    int n = 0;
    // Adds one per matching line, even if the text occurs in it several times.
    for (const auto& line : m_lines) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::vector<std::string> m_lines;
  engine::Log::Hook::Token m_token = 0;
};

class ViewsFixture : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The scene comes from the engine, so the base SetUp has to run first. Create depends on
    // m_scene and is usable only after this.
    m_scene = &eng().CreateScene("World");
    eng().SetActiveScene(*m_scene);
  }
  engine::SceneObject& Create(const std::string& name) { return m_scene->CreateObject(name); }

  // As a member it is installed when the fixture is constructed, before SetUp, and stays installed
  // through TearDown.
  MemoryLoader m_loader;
  engine::Scene* m_scene = nullptr;
};

}  // namespace harbor::views::testing
