// The asset kinds that content bundles hold, and their decoding from the bytes of a bundle entry.
// Assets are engine objects, so code can hold them by weak handle and count them by identity.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "engine/object.h"
#include "engine/template.h"
#include "engine/texture.h"

namespace harbor::catalog {

// Stored in catalogs by the names in AssetTypeName.
enum class AssetType { Bundle, Text, Bytes, Sprite, Template, Scene, Config, Font, Material, AudioClip, SpriteAtlas };

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> AssetTypeFromName(std::string_view name);

class Asset : public engine::Object {
 public:
  Asset(std::string name, AssetType type) : m_name(std::move(name)), m_type(type) {}
  const std::string& name() const { return m_name; }
  AssetType type() const { return m_type; }

 private:
  std::string m_name;
  AssetType m_type;
};

// Text and binary data (".txt", ".json", ".bytes"): the same bytes read as text or as bytes.
class TextAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Text || type == AssetType::Bytes; }
  TextAsset(std::string name, AssetType type, std::string data) : Asset(std::move(name), type), m_data(std::move(data)) {}
  const std::string& text() const { return m_data; }
  const std::string& bytes() const { return m_data; }

 private:
  std::string m_data;
};

class SpriteAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Sprite; }
  SpriteAsset(std::string name, std::shared_ptr<engine::Sprite> sprite)
      : Asset(std::move(name), AssetType::Sprite), m_sprite(std::move(sprite)) {}
  const std::shared_ptr<engine::Sprite>& sprite() const { return m_sprite; }

 private:
  std::shared_ptr<engine::Sprite> m_sprite;
};

// An object template, instantiated into scenes.
class TemplateAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Template; }
  TemplateAsset(std::string name, std::shared_ptr<const engine::Template> source)
      : Asset(std::move(name), AssetType::Template), m_template(std::move(source)) {}
  const engine::Template& source() const { return *m_template; }

 private:
  std::shared_ptr<const engine::Template> m_template;
};

class SceneAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Scene; }
  SceneAsset(std::string name, std::shared_ptr<const engine::SceneDescription> description)
      : Asset(std::move(name), AssetType::Scene), m_description(std::move(description)) {}
  const std::shared_ptr<const engine::SceneDescription>& description() const { return m_description; }

 private:
  std::shared_ptr<const engine::SceneDescription> m_description;
};

// A configuration asset: a JSON object whose shape the reading subsystem knows.
class ConfigAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Config; }
  ConfigAsset(std::string name, std::unique_ptr<rapidjson::Document> document)
      : Asset(std::move(name), AssetType::Config), m_document(std::move(document)) {}
  const rapidjson::Value& root() const { return *m_document; }

 private:
  std::unique_ptr<rapidjson::Document> m_document;
};

// A font file; the text system reads its bytes.
class FontAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Font; }
  FontAsset(std::string name, std::string data) : Asset(std::move(name), AssetType::Font), m_data(std::move(data)) {}
  const std::string& data() const { return m_data; }

 private:
  std::string m_data;
};

// {"shader": "UI/Default", "floats": {"_Outline": 0.2}, "colors": {"_Color": [1,1,1,1]}, "keywords": ["X"]}
class MaterialAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::Material; }
  explicit MaterialAsset(std::string name) : Asset(std::move(name), AssetType::Material) {}
  std::string shader;
  std::map<std::string, float, std::less<>> floats;
  std::map<std::string, engine::Color, std::less<>> colors;
  std::vector<std::string> keywords;
};

// Encoded audio; a RIFF/WAVE header is read for its format, other encodings keep zeros.
class AudioClipAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::AudioClip; }
  AudioClipAsset(std::string name, std::string data)
      : Asset(std::move(name), AssetType::AudioClip), m_data(std::move(data)) {}
  const std::string& data() const { return m_data; }
  int channels = 0;
  int frequency = 0;
  int samples = 0;  // per channel
  float length() const { return frequency > 0 ? static_cast<float>(samples) / static_cast<float>(frequency) : 0.0f; }

 private:
  std::string m_data;
};

// {"texture": "<entry of the bundle>", "sprites": [{"name": "a", "rect": [x, y, w, h], "pivot": [0.5, 0.5]}]}
class SpriteAtlasAsset : public Asset {
 public:
  static bool Accepts(AssetType type) { return type == AssetType::SpriteAtlas; }
  explicit SpriteAtlasAsset(std::string name) : Asset(std::move(name), AssetType::SpriteAtlas) {}
  std::shared_ptr<engine::Sprite> GetSprite(std::string_view name) const;
  int spriteCount() const { return static_cast<int>(m_sprites.size()); }
  void Add(std::shared_ptr<engine::Sprite> sprite) { m_sprites.push_back(std::move(sprite)); }

 private:
  std::vector<std::shared_ptr<engine::Sprite>> m_sprites;
};

// Reads a further entry of the same bundle (a sprite atlas's texture); none when it is absent.
using EntryReader = std::function<std::optional<std::string>(const std::string& entry, std::string* error)>;

// Builds the asset of `type` from an entry's bytes. Null with `error` set when the bytes do not
// hold such an asset.
std::shared_ptr<Asset> DecodeAsset(AssetType type, const std::string& name, std::string bytes,
                                   const EntryReader& readEntry, std::string* error);

}  // namespace harbor::catalog
