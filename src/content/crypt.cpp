/*
 * Applies the repeating-key XOR to memory, files and strings, and tells plain JSON text from
 * enciphered data. SetKey stores the key and a longer repeated pattern, which the byte and file
 * operations share through Xor. A key must be set before those are used, and it must not change
 * while a parallel job reads the pattern. The string cipher takes its own key and does not touch
 * this state.
 */
#include "content/crypt.h"

#include <stdexcept>

#include "engine/engine.h"
#include "engine/file_io.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace harbor::content {

bool Crypt::Configure(const engine::Settings& settings) { return SetKey(settings.GetString("content.fileCipherKey")); }

bool Crypt::SetKey(std::string_view key) {
  // Nothing is stored until the whole key has passed, so a non-empty stored key has exactly
  // kKeyLength characters and matches the pattern.
  bool printable = key.size() == kKeyLength;
  for (char c : key) printable = printable && c >= 32 && c < 127;
  if (!printable) {
    engine::Log::Error("Failed to set the file cipher key: it must be 61 printable ASCII characters.");
    return false;
  }
  s_key = std::string(key);
  s_pattern.clear();
  for (int i = 0; i < 64; ++i) s_pattern += s_key;
  return true;
}

// The offset is the position of the data within the whole content, so pieces handled separately
// equal one pass. A piece starting at 1048576 is at key position 47 and takes 14 single bytes to
// reach the next key start; from there blocks of 61 * 64 = 3904 bytes line up with the pattern.
void Crypt::Xor(char* data, std::size_t length, std::size_t offset) {
  if (s_key.empty()) throw std::logic_error("Failed to apply the file cipher: no key is set.");
  std::size_t i = 0;
  // Up to the next multiple of the key length, byte by byte.
  for (; i < length && (offset + i) % kKeyLength != 0; ++i) data[i] ^= s_key[(offset + i) % kKeyLength];
  const char* pattern = s_pattern.data();
  const std::size_t block = s_pattern.size();
  for (; i + block <= length; i += block)
    for (std::size_t j = 0; j < block; ++j) data[i + j] ^= pattern[j];
  for (std::size_t j = 0; i < length; ++i, ++j) data[i] ^= pattern[j];
}

void Crypt::CryptBytes(std::string& bytes) { Xor(bytes.data(), bytes.size(), 0); }
void Crypt::CryptBytes(char* data, std::size_t length) { Xor(data, length, 0); }

engine::Task<void> Crypt::CryptBytesParallel(std::string& bytes) {
  // Checked before the batches start, so a missing key is thrown from this task and not inside a
  // worker.
  if (s_key.empty()) throw std::logic_error("Failed to apply the file cipher: no key is set.");
  char* data = bytes.data();
  // Each batch reads only its own bytes and the immutable key pattern.
  engine::Engine::Get().workers().ParallelFor(bytes.size(), kParallelBatch, [data](std::size_t begin, std::size_t end) {
    Xor(data + begin, end - begin, begin);
  });
  co_return;
}

void Crypt::CryptFile(const std::string& source, const std::string& target) {
  auto bytes = engine::ReadWholeFile(source);
  if (!bytes) throw std::runtime_error("Failed to read '" + source + "': it cannot be opened.");
  CryptBytes(*bytes);
  std::string error;
  if (!engine::WriteFileAtomically(target, *bytes, &error))
    throw std::runtime_error("Failed to write '" + target + "': " + error + ".");
}

void Crypt::Encipher(std::string& bytes, std::string_view name) {
  CryptBytes(bytes);
  // Tested after the XOR, since readers see only that form: a leading "A" (65) under the key
  // character ":" (58) becomes "{" (123) and is refused. The buffer stays enciphered when this
  // throws.
  if (IsJsonStarted(bytes))
    throw std::runtime_error("Failed to encipher '" + std::string(name) +
                             "': its enciphered form begins like JSON text ('{' or '['), so readers would take "
                             "it as plain and never decipher it");
}

void Crypt::EncipherFile(const std::string& source, const std::string& target) {
  auto bytes = engine::ReadWholeFile(source);
  if (!bytes) throw std::runtime_error("Failed to read '" + source + "': it cannot be opened.");
  Encipher(*bytes, source);
  std::string error;
  if (!engine::WriteFileAtomically(target, *bytes, &error))
    throw std::runtime_error("Failed to write '" + target + "': " + error + ".");
}

std::u16string Crypt::CryptStringWithKey(std::u16string_view input, std::u16string_view key) {
  if (key.empty()) throw std::invalid_argument("Failed to apply a string cipher: the key is empty.");
  std::u16string out(input);
  // The key wraps around: with a key of 3 units, input[4] is combined with key[1].
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(out[i] ^ key[i % key.size()]);
  return out;
}

bool Crypt::IsJsonStarted(std::string_view bytes) {
  for (char c : bytes) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{' || c == '[';
  }
  // Empty or blank input does not count as JSON.
  return false;
}

bool Crypt::IsJsonStart(const std::optional<std::string>& json) { return json && IsJsonStarted(*json); }

// Not the plain opposite of IsJsonStart: without a value both are false, while an empty string
// counts as encrypted.
bool Crypt::IsEncrypted(const std::optional<std::string>& text) { return text && !IsJsonStarted(*text); }

}  // namespace harbor::content
