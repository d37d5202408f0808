/*
 * Converts between PNG bytes in memory and RGBA pixel buffers through libpng's simplified API.
 * Decoding reads the header, checks the size and only then allocates and fills the pixels;
 * encoding asks for the output size before it writes. Failure comes back as an empty result, and
 * the decoder also fills the error text when the caller passes one.
 */
#include "engine/texture.h"

#include <png.h>

#include <cstring>

namespace harbor::engine {
namespace {
// Larger sides come only from damaged or hostile files; refusing them keeps the pixel buffer bounded.
constexpr png_uint_32 kMaxSide = 16384;
}  // namespace

std::shared_ptr<Texture2D> Texture2D::DecodePng(std::string_view bytes, std::string name, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    if (error) *error = image.message;
    return nullptr;
  }
  // Only the header has been read so far, so an oversized image is refused before its pixels are
  // allocated. At the limit, 16384 x 16384 x 4 bytes come to 1 GiB.
  if (image.width > kMaxSide || image.height > kMaxSide) {
    if (error) *error = "image of " + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels is too large";
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  auto texture = std::make_shared<Texture2D>();
  texture->name = std::move(name);
  texture->width = static_cast<int>(image.width);
  texture->height = static_cast<int>(image.height);
  texture->pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, texture->pixels.data(), 0, nullptr)) {
    if (error) *error = image.message;
    png_image_free(&image);
    return nullptr;
  }
  return texture;
}

std::optional<std::string> Texture2D::EncodePng() const {
  // The writer trusts the dimensions, so the buffer must match them exactly: 2 x 3 pixels need 24
  // bytes.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace harbor::engine
