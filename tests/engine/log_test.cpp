// The log on one thread: the filter order of the levels and what reaches the hooks.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::LogCapture;

// Puts the filter back whatever a test set.
class LogTest : public ::testing::Test {
 protected:
  // The filter is static and shared by all tests in the process, so a level left behind would
  // silence messages in later ones.
  ~LogTest() override { Log::SetFilter(LogType::Log); }
};

struct FilterCase {
  LogType filter;
  bool error, assertion, warning, log, exception;
};

// Each row gives one filter and what it lets through. Assert, for instance, passes errors, asserts
// and exceptions but drops warnings and plain messages. Exceptions pass under every filter, and
// the Exception filter itself passes everything.
TEST_F(LogTest, Filter_PassesOnlyLevelsAtLeastAsSevere) {
  const FilterCase cases[] = {
      {LogType::Error, true, false, false, false, true},
      {LogType::Assert, true, true, false, false, true},
      {LogType::Warning, true, true, true, false, true},
      {LogType::Log, true, true, true, true, true},
      {LogType::Exception, true, true, true, true, true},
  };
  for (const FilterCase& c : cases) {
    Log::SetFilter(c.filter);
    SCOPED_TRACE(std::string(LogTypeName(c.filter)));
    EXPECT_EQ(Log::filter(), c.filter);
    EXPECT_EQ(Log::Passes(LogType::Error), c.error);
    EXPECT_EQ(Log::Passes(LogType::Assert), c.assertion);
    EXPECT_EQ(Log::Passes(LogType::Warning), c.warning);
    EXPECT_EQ(Log::Passes(LogType::Log), c.log);
    EXPECT_EQ(Log::Passes(LogType::Exception), c.exception);
  }
}

TEST_F(LogTest, AssertFilter_HooksGetErrorAssertAndExceptionOnly) {
  LogCapture threaded;
  LogCapture main(Log::mainThreadHook());
  // Makes this thread count as the main one, so the main-thread hook hears the same messages as
  // the other.
  Log::SetMainThread();
  Log::SetFilter(LogType::Assert);
  Log::Info("filtered info");
  Log::Warning("filtered warning");
  Log::Error("kept error");
  Log::Assert("kept assert");
  Log::Exception("kept exception");
  // Both hooks must hold the same three entries in the order logged, because the filter applies
  // before either of them.
  for (const LogCapture* capture : {&threaded, &main}) {
    const auto entries = capture->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "kept error");
    EXPECT_EQ(entries[0].type, LogType::Error);
    EXPECT_EQ(entries[1].type, LogType::Assert);
    EXPECT_EQ(entries[2].type, LogType::Exception);
  }
}

TEST_F(LogTest, SetFile_AppendsPassingMessagesWithTheirLevel) {
  testing::TempFolder folder;
  const std::string path = folder / "harbor.log";
  Log::SetFile(path);
  // Passes under the default filter and is written with its level in front.
  Log::Warning("to the file");
  Log::SetFilter(LogType::Error);
  // Dropped by the Error filter set just before, so it does not get as far as the file.
  Log::Info("not to the file");
  Log::SetFile("");
  Log::Error("after closing");
  // Compares the whole content, which also shows that the error logged after the second SetFile
  // did not land in this file.
  EXPECT_EQ(testing::ReadFile(path), "[Warning] to the file\n");
}

}  // namespace
}  // namespace harbor::engine
