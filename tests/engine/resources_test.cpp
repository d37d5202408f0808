// Textures and packaged resources: PNG in and out, damaged and oversized images refused, and
// resource paths kept inside the resources folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/resources.h"
#include "engine/texture.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::LogCapture;
using testing::TempFolder;
using testing::WriteFile;

// Gives neighbouring pixels different bytes so that swapped channels, rows or columns show up. The
// first channel wraps at 256: pixel 7 gets 7 * 37 = 259, stored as 3. Each third pixel has alpha 0
// but keeps its colour, so pixel 3 is (111, 144, 3, 0); an encoder that dropped the colour of
// transparent pixels would fail the comparison.
Texture2D Checker(int width, int height) {
  Texture2D t;
  t.width = width;
  t.height = height;
  for (int i = 0; i < width * height; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 37);
    t.pixels.insert(t.pixels.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(i),
                                     static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 128 + i)});
  }
  return t;
}

TEST(Texture2D, PngRoundTrip_KeepsSizeAndEveryPixel) {
  const Texture2D original = Checker(5, 3);
  auto png = original.EncodePng();
  ASSERT_TRUE(png);
  // A PNG signature begins with a non-text byte, and the letters follow from offset 1.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  std::string error;
  auto decoded = Texture2D::DecodePng(*png, "checker", &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->name, "checker");
  EXPECT_EQ(decoded->width, 5);
  EXPECT_EQ(decoded->height, 3);
  EXPECT_EQ(decoded->pixels, original.pixels);
}

// Removing one byte leaves 15 where a 2 by 2 RGBA image needs 16. The encoder has to compare the
// count with the size before it reads rows, or it would run past the end of the buffer.
TEST(Texture2D, EncodeWithWrongPixelCount_Refused) {
  Texture2D t = Checker(2, 2);
  t.pixels.pop_back();
  EXPECT_FALSE(t.EncodePng());
  EXPECT_FALSE(Texture2D{}.EncodePng());
}

// Covers no data, data without a PNG signature, and a real PNG cut in half, which starts well and
// fails later. Each must give a null texture and a filled error text, since callers report that
// text.
TEST(Texture2D, DecodeDamagedBytes_NullWithError) {
  auto png = *Checker(4, 4).EncodePng();
  for (const std::string& bytes : {std::string(), std::string("not a png"), png.substr(0, png.size() / 2)}) {
    std::string error;
    EXPECT_EQ(Texture2D::DecodePng(bytes, "bad", &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

// Rewrites the size in the header chunk (with its checksum) of an otherwise valid PNG.
std::string WithHeaderSize(std::string png, std::uint32_t width, std::uint32_t height) {
  // PNG stores its integers with the highest byte first, so the shift runs 24, 16, 8, 0. For
  // 100000, which is 0x000186A0, the bytes written are 00 01 86 A0.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // The width sits at offset 16, after the 8 signature bytes, the 4 byte chunk length and the 4
  // byte chunk type. The height follows at 20.
  put(16, width);
  put(20, height);
  // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from offset
  // 12, so the checksum itself sits at 12 + 17 = 29. It must be computed after both sizes are
  // written, otherwise a decoder could reject the image for its checksum and never reach the size
  // check.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  put(29, static_cast<std::uint32_t>(crc));
  return png;
}

// At 4 bytes a pixel, 100000 by 100000 would need 40 GB, so the size has to be judged from the
// header alone.
TEST(Texture2D, DecodeHugeDimensions_RefusedBeforeAllocating) {
  const std::string png = *Checker(1, 1).EncodePng();
  ASSERT_TRUE(Texture2D::DecodePng(WithHeaderSize(png, 1, 1), "same"));  // the rewrite itself is sound
  std::string error;
  EXPECT_EQ(Texture2D::DecodePng(WithHeaderSize(png, 100000, 100000), "huge", &error), nullptr);
  // The wording matters here: the file carries pixel data for one pixel only, so a decoder without
  // a size limit would also fail, but with a different error.
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

class ResourcesTest : public ::testing::Test {
 protected:
  // Builds a resources root named "res" with good and damaged files, and puts a text, an image and
  // a JSON file called "secret" beside it. Those three exist so that a path leading out of the
  // root would find something to load, and a null result means more than a missing file.
  ResourcesTest() : resources(folder / "res") {
    WriteFile(folder / "secret.txt", "outside");
    WriteFile(folder / "res/Texts/hello.txt", "inside");
    WriteFile(folder / "res/Texts/plain", "no extension");
    WriteFile(folder / "res/Prefabs/Box.json", R"({"name": "Box"})");
    WriteFile(folder / "res/Prefabs/Broken.json", R"({"name": )");
    WriteFile(folder / "res/Scenes/Boot.json", R"({"name": "Boot", "objects": [{"name": "Camera"}]})");
    WriteFile(folder / "res/Images/icon.png", *Checker(6, 4).EncodePng());
    WriteFile(folder / "res/Images/broken.png", "not a png");
    WriteFile(folder / "secret.png", *Checker(1, 1).EncodePng());
    WriteFile(folder / "secret.json", R"({"name": "Secret"})");
  }
  // Must stay declared before `resources`: members are initialised in declaration order, and the
  // root path given to `resources` is built from this folder.
  TempFolder folder;
  Resources resources;
};

// A name is accepted with or without its extension, and a file that has none is found as it is.
// The folder "sub" does not exist, so "Texts/./sub/../hello" works only if the dots are resolved
// in the path text before the disk is consulted. Naming a folder gives no text.
TEST_F(ResourcesTest, LoadText_TriesExtensionsInsideTheRoot) {
  EXPECT_EQ(resources.LoadText("Texts/hello"), "inside");
  EXPECT_EQ(resources.LoadText("Texts/hello.txt"), "inside");
  EXPECT_EQ(resources.LoadText("Texts/plain"), "no extension");
  EXPECT_EQ(resources.LoadText("Texts/./sub/../hello"), "inside");
  EXPECT_FALSE(resources.LoadText("Texts/missing"));
  EXPECT_FALSE(resources.LoadText("Texts"));
}

// The paths climb at once, climb after first descending, stop at the parent folder, or are
// absolute. The same list goes through text, template, sprite and scene loading, so a new loader
// that resolves paths itself belongs in this loop too.
TEST_F(ResourcesTest, PathsClimbingOutOfTheRoot_Refused) {
  const std::string climbing[] = {"../secret", "Texts/../../secret", "..", folder / "secret", "/etc/passwd"};
  for (const std::string& path : climbing) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(resources.LoadText(path));
    EXPECT_EQ(resources.LoadTemplate(path), nullptr);
    EXPECT_EQ(resources.LoadSprite(path), nullptr);
    // Scenes are looked up under "Scenes" in the root, so one "../" would only return to the root.
    // Two are needed to leave it.
    EXPECT_EQ(resources.LoadScene("../../" + path), nullptr);
  }
  EXPECT_FALSE(Resources("").LoadText("Texts/hello"));
}

// A template is named after the path it was loaded by, not after the "name" in its JSON, which is
// just "Box" here. Loading it again must give the same object, not a second parse.
TEST_F(ResourcesTest, LoadTemplateAndScene_ParsedAndCached) {
  auto box = resources.LoadTemplate("Prefabs/Box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->name(), "Prefabs/Box");
  EXPECT_EQ(resources.LoadTemplate("Prefabs/Box"), box);
  auto boot = resources.LoadScene("Boot");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->name(), "Boot");
  EXPECT_EQ(boot->objects().size(), 1u);

  LogCapture log;
  // The JSON ends where a value is expected. The loader reports this through the log and a null
  // result instead of throwing.
  EXPECT_EQ(resources.LoadTemplate("Prefabs/Broken"), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "Failed to load template 'Prefabs/Broken'"));
}

// The sprite takes its name from the last part of the path and its rectangle from the full
// texture, 6 by 4. Repeated loads share one sprite until UnloadSprite drops the cache entry, after
// which the next load builds a new one.
TEST_F(ResourcesTest, LoadSprite_CoversTheTextureAndIsCachedUntilUnloaded) {
  auto icon = resources.LoadSprite("Images/icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->name, "icon");
  ASSERT_NE(icon->texture, nullptr);
  EXPECT_EQ(icon->rect, (Rect{0, 0, 6, 4}));
  EXPECT_EQ(icon->texture->pixels, Checker(6, 4).pixels);
  EXPECT_EQ(resources.LoadSprite("Images/icon"), icon);
  resources.UnloadSprite("Images/icon");
  EXPECT_NE(resources.LoadSprite("Images/icon"), icon);

  LogCapture log;
  // This file exists and has the expected extension, so the failure comes from decoding it and is
  // logged as an error.
  EXPECT_EQ(resources.LoadSprite("Images/broken"), nullptr);
  EXPECT_TRUE(log.Contains(LogType::Error, "Failed to load sprite 'Images/broken'"));
}

}  // namespace
}  // namespace harbor::engine
