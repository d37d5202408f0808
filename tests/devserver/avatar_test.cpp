// The players' pictures of the dev backend, read back by Python's standard library: a PNG whose
// chunks, header and image data a reader of the format accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devserver/api_service.h"
#include "devserver/dev_server.h"
#include "net/net_test_support.h"

namespace harbor::devserver {
namespace {

// Prints "<status> <width>x<height> <bytes of image data>" for a PNG at the URL, checking every
// chunk's CRC; "<status>" alone for an error answer.
constexpr const char* kReader = R"PY(
import struct, sys, urllib.error, urllib.request, zlib
try:
    body = urllib.request.urlopen(sys.argv[1]).read()
except urllib.error.HTTPError as error:
    print(error.code); sys.exit(0)
assert body[:8] == b"\x89PNG\r\n\x1a\n", "signature"
pos, chunks, data = 8, [], b""
while pos < len(body):
    length, kind = struct.unpack(">I4s", body[pos:pos + 8])
    content = body[pos + 8:pos + 8 + length]
    crc, = struct.unpack(">I", body[pos + 8 + length:pos + 12 + length])
    assert crc == zlib.crc32(kind + content) & 0xffffffff, kind
    chunks.append(kind)
    if kind == b"IHDR": width, height, depth, colour = struct.unpack(">IIBB", content[:10])
    if kind == b"IDAT": data += content
    pos += 12 + length
assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND" and depth == 8 and colour == 6, chunks
print(200, f"{width}x{height}", len(zlib.decompress(data)))
)PY";

std::string Read(const std::string& url) {
  const std::string command = "python3 -c '" + std::string(kReader) + "' '" + url + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

TEST(DevServerAvatars, PictureOfAName_IsAPngThatAnIndependentReaderDecodes) {
  DevServer server;
  server.Add(std::make_unique<ApiService>(net::testing::TestKeys()));
  ASSERT_TRUE(server.Start());
  const std::string base = server.baseUrl() + "/avatars/";
  // 16 rows of one filter byte and 16 RGBA pixels.
  EXPECT_EQ(Read(base + "player.png"), "200 16x16 1040\n");
  EXPECT_NE(AvatarPng("player"), AvatarPng("rival")) << "pictures differ by name";
  EXPECT_EQ(Read(base + "..%2Fsecret.png"), "404\n") << "names are letters, digits, '-' and '_'";
  server.Stop();
}

}  // namespace
}  // namespace harbor::devserver
