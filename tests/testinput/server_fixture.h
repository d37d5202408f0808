// The replay fixture with an automated-testing server in test mode on a free loopback port, and
// an outside HTTP client whose requests run on their own thread while the main thread steps frames.
#pragma once

#include <httplib.h>

#include <chrono>
#include <future>
#include <map>
#include <string>

#include "boot/config/project_config.h"
#include "replay_fixture.h"
#include "support/wait.h"
#include "testinput/auto_testing_server.h"
#include "testinput/auto_testing_settings.h"

namespace harbor::testinput {

// Holds plain copies of the response, so it can leave the request's thread after the client there
// is gone.
struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
  httplib::Headers headers;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
};

class ServerFixture : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    // The mode and settings are global to the process, so they are saved before the first change
    // and put back in TearDown.
    m_savedTestMode = boot::ProjectConfig::IS_TEST_MODE;
    m_savedSettings = AutoTestingSettings::Current();
    boot::ProjectConfig::IS_TEST_MODE = true;
    AutoTestingSettings& settings = AutoTestingSettings::Current();
    settings.host = "127.0.0.1";
    // Port 0 lets the system choose a free port; the real number comes from server->port().
    settings.port = 0;
    settings.allowedOrigins = {"http://tool.test:8080"};
    ConfigureServer(settings);
    server = ui.scene->CreateObject("AutoTestingServer").AddComponent<AutoTestingServer>();
    Frames();
    ASSERT_TRUE(server->listening());
  }
  // The server is destroyed, and a frame stepped, while the test settings still apply. The check
  // covers a SetUp that stopped before the server was made.
  void TearDown() override {
    if (server) eng().Destroy(&server->sceneObject());
    Frames();
    AutoTestingSettings::Current() = m_savedSettings;
    boot::ProjectConfig::IS_TEST_MODE = m_savedTestMode;
    ReplayFixture::TearDown();
  }
  // Lets a derived fixture change the settings after the defaults are in place and before the
  // server is created.
  virtual void ConfigureServer(AutoTestingSettings&) {}

  // Sends the request from another thread and steps frames until it is answered.
  Answer Send(const std::string& method, const std::string& path, const std::string& body = {},
              const httplib::Headers& headers = {}) {
    auto pending = Start(method, path, body, headers);
    // Each poll waits at most 1 ms and then steps frames, because a main thread that blocked on
    // the future could not let the server answer.
    const ::testing::AssertionResult answered = harbor::testing::WaitUntil(
        "the answer to " + method + " " + path,
        [&] { return pending.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; }, [&] { Frames(); });
    EXPECT_TRUE(answered);
    return answered ? pending.get() : Answer{};
  }

  std::future<Answer> Start(const std::string& method, const std::string& path, const std::string& body = {},
                            const httplib::Headers& headers = {}) {
    // The port is read on the calling thread, so the request's thread works on copies and does not
    // touch the server object.
    const int port = server->port();
    return std::async(std::launch::async, [=] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60);
      httplib::Result result = method == "POST" ? client.Post(path.c_str(), headers, body, "text/plain")
                                                : client.Get(path.c_str(), headers);
      if (!result) return Answer{};
      return Answer{result->status, result->body, result->headers};
    });
  }

  AutoTestingServer* server = nullptr;

 private:
  bool m_savedTestMode = false;
  AutoTestingSettings m_savedSettings;
};

}  // namespace harbor::testinput
