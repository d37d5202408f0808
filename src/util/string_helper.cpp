/*
 * Turns bytes into a hexadecimal MD5 digest and byte counts into display sizes; the functions are
 * independent of each other and keep no state.
 */
#include "util/string_helper.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>

namespace harbor::util {

std::string StringHelper::GetMD5(std::string_view msg) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(msg.data(), msg.size(), digest.data(), &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

double GetFormatedDownloadSize(double bytes, std::string& unit) {
  double size = bytes / 1024.0;
  unit = "KB";
  // The comparison is strict: 1,048,576 bytes stay at 1024 KB, while 1,572,864 bytes become 1536
  // KB and then 1.5 MB.
  if (size > 1024.0) {
    size /= 1024.0;
    unit = "MB";
  }
  return std::nearbyint(size * 10.0) / 10.0;  // halves to even
}

}  // namespace harbor::util
