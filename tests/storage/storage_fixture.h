// Fixture of the storage tests: an engine over a temporary writable folder, the storage settings
// applied with test secrets, and a capture of the log lines written meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "engine/settings.h"
#include "storage/storage_settings.h"
#include "support/engine_fixture.h"
#include "util/path_helper.h"

namespace harbor::storage::testing {

// 61 printable characters, with both quote kinds so that any splicing into SQL would break.
inline constexpr std::string_view kTestPassword = "it's a \"test\" key: 0123456789 abcdefghijklmnopqrstuvwxyz ABCD";
static_assert(kTestPassword.size() == 61);
inline constexpr std::string_view kTestCurrencyKey = "Kx7#pQ2!mZ9@wR4$";
inline constexpr std::string_view kTestAlphabet = "Q7WERTY2UPAS3DFG4HJK5LZX6CVB8NM9";

inline std::string TestSettingsJson() {
  return std::string(R"({"storage": {"databasePassword": "it's a \"test\" key: 0123456789 abcdefghijklmnopqrstuvwxyz ABCD",)") +
         R"("currencyKey": "Kx7#pQ2!mZ9@wR4$", "base32Alphabet": "Q7WERTY2UPAS3DFG4HJK5LZX6CVB8NM9"}})";
}

class StorageFixture : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    m_logToken = engine::Log::threadedHook().Add(
        [this](const std::string& message, const std::string&, engine::LogType) { m_log.push_back(message); });
    ASSERT_TRUE(StorageSettings::Apply(engine::Settings::FromJson(TestSettingsJson())));
  }
  void TearDown() override {
    engine::Log::threadedHook().Remove(m_logToken);
    EngineFixture::TearDown();
  }
  void OnEngineCreated(engine::Engine&) override { util::PathHelper::Init(); }

  // The writable folder with a trailing "/".
  std::string Writable() const { return util::PathHelper::GetWritablePath(); }
  const std::vector<std::string>& log() const { return m_log; }
  bool LogContains(std::string_view text) const {
    for (const std::string& line : m_log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  engine::Log::Hook::Token m_logToken = 0;
  std::vector<std::string> m_log;
};

}  // namespace harbor::storage::testing
