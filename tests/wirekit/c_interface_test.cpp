// The C interface used from a client compiled as C.
#include <gtest/gtest.h>

#include "c_client.h"
#include "wirekit_test_support.h"

namespace wirekit_test {
namespace {

// The server outlives the library's kept-alive connections, which shutdown closes.
class CInterfaceTest : public WirekitTest {
 protected:
  CInterfaceTest() {
    m_server.server().Get("/c", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content("seen " + req.get_header_value("X-Probe"), "text/plain");
    });
    m_server.start();
  }
  LoopbackHttpServer m_server;
};

TEST_F(CInterfaceTest, ClientWrittenInC_FetchesBodyAndStatus) {
  char body[64];
  EXPECT_EQ(c_client_get(m_server.url("/c").c_str(), body, sizeof body), 201);
  EXPECT_STREQ(body, "seen from-c");
}

TEST_F(CInterfaceTest, ClientWrittenInC_RefusedConnection_ReportsError) {
  RefusingPort refusing;
  char body[8];
  EXPECT_EQ(c_client_get((refusing.base() + "/").c_str(), body, sizeof body), -1 - WIREKIT_RESULT_ERROR);
}

}  // namespace
}  // namespace wirekit_test
