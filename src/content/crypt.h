// The file cipher of Lua packs, cached code and data files: a repeating-key XOR over the bytes
// (its own inverse), and the plain-text test that lets JSON files pass unenciphered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/task.h"

namespace harbor::engine {
class Settings;
}

namespace harbor::content {

class Crypt {
 public:
  static constexpr std::size_t kKeyLength = 61;
  // Indices per batch of the parallel job.
  static constexpr std::size_t kParallelBatch = 1048576;

  // The key is a deployment setting ("content.fileCipherKey"): 61 printable ASCII characters,
  // the same for every writer and reader. False (logged, key unchanged) when it is unusable.
  static bool Configure(const engine::Settings& settings);
  static bool SetKey(std::string_view key);
  static bool hasKey() { return !s_key.empty(); }

  // In place; the operation is its own inverse. Throws std::logic_error without a key.
  static void CryptBytes(std::string& bytes);
  static void CryptBytes(char* data, std::size_t length);
  // The same transformation as a parallel job on the engine's workers; the calling thread waits
  // for it. `bytes` must outlive the task.
  static engine::Task<void> CryptBytesParallel(std::string& bytes);
  // Writes the transformed source file to the target. Throws std::runtime_error on a read or
  // write failure.
  static void CryptFile(const std::string& sourceFileFullName, const std::string& targetFileFullName);
  // For the content tools: enciphers in place, refusing when the enciphered form would pass the
  // plain-text test (readers would return it undeciphered). The std::runtime_error names `name`;
  // its text has no closing period, so callers can wrap it.
  static void Encipher(std::string& bytes, std::string_view name);
  // CryptFile with Encipher's refusal; the target is not written when it refuses.
  static void EncipherFile(const std::string& sourceFileFullName, const std::string& targetFileFullName);
  // Character i of the result is input[i] XOR key[i mod key length], over UTF-16 code units.
  // Throws std::invalid_argument for an empty key.
  static std::u16string CryptStringWithKey(std::u16string_view input, std::u16string_view key);

  // The plain-text test: the first byte that is not a space, tab, line feed or carriage return
  // is "{" or "[". Any other byte of code 32 or below ends the scan with false.
  static bool IsJsonStart(const std::optional<std::string>& json);
  static bool IsJsonStarted(std::string_view bytes);
  static bool IsEncrypted(const std::optional<std::string>& text);

 private:
  static void Xor(char* data, std::size_t length, std::size_t offset);
  static inline std::string s_key;
  // The key repeated 64 times: blocks of this length start at a multiple of the key length, so a
  // block XORs with the pattern from its start (a plain loop the compiler vectorises).
  static inline std::string s_pattern;
};

}  // namespace harbor::content
