/*
 * Turns the raw bytes of a bundle entry into a typed asset object. DecodeAsset switches on the
 * type: text, bytes, fonts and audio keep the bytes by move, while the other kinds are parsed into
 * their own structures. An atlas also calls back through readEntry to fetch its texture. Failure
 * is a null result with a message in error, which is written without a null check, so callers must
 * pass a valid pointer.
 */
#include "catalog/assets.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "engine/json_text.h"

namespace harbor::catalog {
namespace {

// Both directions of the name mapping scan this table, so each type and each name must appear
// once. After a name is changed, AssetTypeFromName no longer knows the old one that existing
// catalogs hold.
constexpr std::array<std::pair<AssetType, std::string_view>, 11> kTypeNames{{
    {AssetType::Bundle, "bundle"},
    {AssetType::Text, "text"},
    {AssetType::Bytes, "bytes"},
    {AssetType::Sprite, "sprite"},
    {AssetType::Template, "template"},
    {AssetType::Scene, "scene"},
    {AssetType::Config, "config"},
    {AssetType::Font, "font"},
    {AssetType::Material, "material"},
    {AssetType::AudioClip, "audio"},
    {AssetType::SpriteAtlas, "atlas"},
}};

// Shared by the kinds whose root must be an object; a bare array or number is refused. The
// document lives on the heap so that ConfigAsset can take it over.
std::unique_ptr<rapidjson::Document> ParseObject(const std::string& bytes, std::string* error) {
  auto doc = std::make_unique<rapidjson::Document>();
  engine::JsonTextError parseError;
  if (!engine::ParseJsonText(*doc, bytes, &parseError)) {
    *error = "invalid JSON: " + parseError.reason;
    return nullptr;
  }
  if (!doc->IsObject()) {
    *error = "not a JSON object";
    return nullptr;
  }
  return doc;
}

// The length must match exactly, so a colour of three numbers is refused. On false, out may
// already hold the leading values.
bool ReadFloats(const rapidjson::Value& array, float* out, std::size_t count) {
  if (!array.IsArray() || array.Size() != count) return false;
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    if (!array[i].IsNumber()) return false;
    out[i] = array[i].GetFloat();
  }
  return true;
}

// Only bytes that are not a JSON object fail. A missing member or one of the wrong type is
// skipped, so "{}" gives a material with empty fields.
std::shared_ptr<Asset> DecodeMaterial(const std::string& name, const std::string& bytes, std::string* error) {
  auto doc = ParseObject(bytes, error);
  if (!doc) return nullptr;
  auto material = std::make_shared<MaterialAsset>(name);
  if (auto it = doc->FindMember("shader"); it != doc->MemberEnd() && it->value.IsString())
    material->shader = it->value.GetString();
  if (auto it = doc->FindMember("floats"); it != doc->MemberEnd() && it->value.IsObject())
    for (const auto& f : it->value.GetObject())
      if (f.value.IsNumber()) material->floats[f.name.GetString()] = f.value.GetFloat();
  if (auto it = doc->FindMember("colors"); it != doc->MemberEnd() && it->value.IsObject())
    for (const auto& c : it->value.GetObject()) {
      float rgba[4];
      if (ReadFloats(c.value, rgba, 4)) material->colors[c.name.GetString()] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
  if (auto it = doc->FindMember("keywords"); it != doc->MemberEnd() && it->value.IsArray())
    for (const auto& k : it->value.GetArray())
      if (k.IsString()) material->keywords.emplace_back(k.GetString());
  return material;
}

std::uint32_t ReadLittle(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  // The caller ensures that at + width lies within the bytes and that width is at most 4. The cast
  // through unsigned char keeps a byte above 127 from spreading its sign into the higher ones. The
  // bytes 44 AC 00 00 give 0x44 + 0xAC00 = 44100.
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// Walks the RIFF chunks for "fmt " and "data"; anything else leaves the format unknown.
void ReadWaveFormat(AudioClipAsset& clip) {
  const std::string& b = clip.data();
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return;
  int channels = 0, frequency = 0, bitsPerSample = 0;
  std::uint64_t dataBytes = 0;
  // A chunk is a 4-byte name, a 4-byte size and the body, so 8 bytes must be left to read its
  // header. The first one follows the 12 bytes checked above.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = ReadLittle(b, at + 4, 4);
    // The body starts at at + 8 and holds the channels at offset 2, the sample rate at 4 and the
    // bits per sample at 14, hence the 16 bytes demanded.
    if (b.compare(at, 4, "fmt ") == 0 && size >= 16 && at + 8 + 16 <= b.size()) {
      channels = static_cast<int>(ReadLittle(b, at + 10, 2));
      frequency = static_cast<int>(ReadLittle(b, at + 12, 4));
      bitsPerSample = static_cast<int>(ReadLittle(b, at + 22, 2));
    } else if (b.compare(at, 4, "data") == 0) {
      // A size beyond the end of the file is cut to what is there, so a truncated clip does not
      // count samples it lacks. The loop condition keeps the subtraction from going below zero.
      dataBytes = std::min<std::uint64_t>(size, b.size() - at - 8);
    }
    // Bodies are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  // Requiring whole bytes per sample also keeps the divisor below from being zero. The clip is
  // changed only past this check, so its format is set completely or not at all.
  if (channels <= 0 || frequency <= 0 || bitsPerSample <= 0 || bitsPerSample % 8 != 0) return;
  clip.channels = channels;
  clip.frequency = frequency;
  // With 2 channels of 16 bits, 176400 data bytes are 176400 / 4 = 44100 samples per channel.
  clip.samples = static_cast<int>(dataBytes / static_cast<std::uint64_t>(channels * (bitsPerSample / 8)));
}

std::shared_ptr<engine::Sprite> MakeSprite(std::string name, std::shared_ptr<engine::Texture2D> texture,
                                           engine::Rect rect, engine::Vec2 pivot) {
  auto sprite = std::make_shared<engine::Sprite>();
  sprite->name = std::move(name);
  sprite->texture = std::move(texture);
  sprite->rect = rect;
  sprite->pivot = pivot;
  return sprite;
}

// One bad sprite fails the whole atlas. readEntry must hold a function, since calling an empty one
// throws.
std::shared_ptr<Asset> DecodeAtlas(const std::string& name, const std::string& bytes, const EntryReader& readEntry,
                                   std::string* error) {
  auto doc = ParseObject(bytes, error);
  if (!doc) return nullptr;
  auto texturePath = doc->FindMember("texture");
  auto sprites = doc->FindMember("sprites");
  if (texturePath == doc->MemberEnd() || !texturePath->value.IsString() || sprites == doc->MemberEnd() ||
      !sprites->value.IsArray()) {
    *error = "an atlas needs \"texture\" and \"sprites\"";
    return nullptr;
  }
  auto png = readEntry(texturePath->value.GetString(), error);
  if (!png) return nullptr;
  auto texture = engine::Texture2D::DecodePng(*png, name, error);
  if (!texture) return nullptr;
  auto atlas = std::make_shared<SpriteAtlasAsset>(name);
  for (const auto& entry : sprites->value.GetArray()) {
    float rect[4];
    // The centre, kept when the entry has no pivot.
    float pivot[2] = {0.5f, 0.5f};
    // The object test comes first because rapidjson's member lookup requires an object.
    if (!entry.IsObject() || !entry.HasMember("name") || !entry["name"].IsString() || !entry.HasMember("rect") ||
        !ReadFloats(entry["rect"], rect, 4)) {
      *error = "an atlas sprite needs \"name\" and \"rect\"";
      return nullptr;
    }
    // Touching the edge is allowed: x 64 with width 64 just fits a texture 128 wide.
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < 0 || rect[3] < 0 || rect[0] + rect[2] > texture->width ||
        rect[1] + rect[3] > texture->height) {
      *error = std::string("atlas sprite '") + entry["name"].GetString() + "' lies outside the texture";
      return nullptr;
    }
    if (entry.HasMember("pivot")) ReadFloats(entry["pivot"], pivot, 2);
    // The sprites share one texture, which lives as long as any of them holds it.
    atlas->Add(MakeSprite(entry["name"].GetString(), texture, {rect[0], rect[1], rect[2], rect[3]}, {pivot[0], pivot[1]}));
  }
  return atlas;
}

}  // namespace

std::string_view AssetTypeName(AssetType type) {
  for (const auto& [t, name] : kTypeNames)
    if (t == type) return name;
  // Not a name in the table, so AssetTypeFromName does not turn it back into a type.
  return "unknown";
}

std::optional<AssetType> AssetTypeFromName(std::string_view name) {
  for (const auto& [t, n] : kTypeNames)
    if (n == name) return t;
  return std::nullopt;
}

// Searches in the order of Add, so among equal names the first one wins.
std::shared_ptr<engine::Sprite> SpriteAtlasAsset::GetSprite(std::string_view name) const {
  for (const auto& sprite : m_sprites)
    if (sprite->name == name) return sprite;
  return nullptr;
}

std::shared_ptr<Asset> DecodeAsset(AssetType type, const std::string& name, std::string bytes,
                                   const EntryReader& readEntry, std::string* error) {
  switch (type) {
    case AssetType::Text:
    case AssetType::Bytes: return std::make_shared<TextAsset>(name, type, std::move(bytes));
    case AssetType::Sprite: {
      auto texture = engine::Texture2D::DecodePng(bytes, name, error);
      if (!texture) return nullptr;
      const engine::Rect whole{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
      return std::make_shared<SpriteAsset>(name, MakeSprite(name, texture, whole, {0.5f, 0.5f}));
    }
    case AssetType::Template: {
      auto parsed = engine::Template::Parse(bytes, name, error);
      if (!parsed) return nullptr;
      return std::make_shared<TemplateAsset>(name, std::move(parsed));
    }
    case AssetType::Scene: {
      auto parsed = engine::SceneDescription::Parse(bytes, error);
      if (!parsed) return nullptr;
      return std::make_shared<SceneAsset>(name, std::move(parsed));
    }
    case AssetType::Config: {
      auto doc = ParseObject(bytes, error);
      if (!doc) return nullptr;
      return std::make_shared<ConfigAsset>(name, std::move(doc));
    }
    case AssetType::Font: return std::make_shared<FontAsset>(name, std::move(bytes));
    case AssetType::Material: return DecodeMaterial(name, bytes, error);
    case AssetType::AudioClip: {
      auto clip = std::make_shared<AudioClipAsset>(name, std::move(bytes));
      // Runs after the bytes have moved into the clip, since it reads them from there. A clip of
      // unknown format is still returned, with a length of 0.
      ReadWaveFormat(*clip);
      return clip;
    }
    case AssetType::SpriteAtlas: return DecodeAtlas(name, bytes, readEntry, error);
    case AssetType::Bundle: break;
  }
  *error = "a bundle is not an asset";
  return nullptr;
}

}  // namespace harbor::catalog
