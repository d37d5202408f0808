/*
 * Opens the configured font files once, on first need, and hands out fonts and material presets
 * cached by name. Each font is built over all the faces that opened, in file order, and borrows
 * them from the library, which must outlive it.
 */
#include "engine/font_library.h"

#include "engine/font_face.h"
#include "engine/log.h"

namespace harbor::engine {

std::vector<std::string> FontLibrary::DefaultFaceFiles() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
}

FontLibrary::FontLibrary(std::vector<std::string> faceFiles)
    : m_faceFiles(faceFiles.empty() ? DefaultFaceFiles() : std::move(faceFiles)) {}

FontLibrary::~FontLibrary() = default;

const std::string& FontLibrary::OpenFaces() {
  if (m_opened) return m_openError;
  // Set before the attempt, so files that failed are not opened and logged again.
  m_opened = true;
  for (const std::string& file : m_faceFiles) {
    std::string error;
    if (auto face = FontFace::Open(file, &error)) {
      m_faces.push_back(std::move(face));
      continue;
    }
    Log::Error(error);
    // Keeps the first failure only; a non-empty result does not mean that no face opened.
    if (m_openError.empty()) m_openError = error;
  }
  return m_openError;
}

std::shared_ptr<FontAsset> FontLibrary::Font(const std::string& name) {
  if (name.empty()) return nullptr;
  auto found = m_fonts.find(name);
  if (found != m_fonts.end()) return found->second;
  OpenFaces();
  std::vector<FontFace*> faces;
  for (const auto& face : m_faces) faces.push_back(face.get());
  return m_fonts.emplace(name, FaceAtlas::CreateFont(name, std::move(faces), kPointSize)).first->second;
}

std::shared_ptr<Material> FontLibrary::MaterialPreset(const FontAsset& font, const std::string& materialName) {
  // A new key starts as a null pointer, which marks the preset as still to be made.
  auto& preset = m_presets[{font.name, materialName}];
  if (!preset) {
    // A copy, so that setting the preset's name and texture leaves the font's own material alone.
    preset = font.material ? std::make_shared<Material>(*font.material) : std::make_shared<Material>();
    preset->name = materialName;
    preset->SetMainTexture(font.atlasTexture);
  }
  return preset;
}

}  // namespace harbor::engine
