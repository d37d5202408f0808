#include "catalog/bundle_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "support/wait.h"

namespace harbor::catalog {
namespace {

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Fed as the network thread feeds it: from another thread, in pieces of any size, far beyond what
// the digest may hold back, after bytes of an earlier body that a restart throws away.
TEST(BundleDigest, FedFromTheNetworkThread_DigestsExactlyTheBodyAfterTheLastRestart) {
  const std::string body = RandomBytes((5u << 20) + 77, 1);
  const std::string stale = RandomBytes(300000, 2);
  const BundleRequestData bundle{"b", Sha256Hex(body), static_cast<long long>(body.size()), true};
  struct Case {
    const char* name;
    std::size_t chunk;  // bytes per Add
    const char* problem;  // empty: the bundle matches
    BundleRequestData expected;
  } cases[] = {
      {"small uneven pieces", 4093, "", bundle},
      {"the receive buffer's pieces", 512u << 10, "", bundle},
      {"the whole body at once", body.size(), "", bundle},
      {"another bundle's hash", 100000, "its hash does not match the catalog",
       {"b", Sha256Hex(stale), bundle.bundleSize, true}},
      {"another bundle's size", 100000, "it has 5242957 bytes, the catalog says 5242956",
       {"b", bundle.hash, bundle.bundleSize - 1, true}},
  };
  for (const Case& c : cases) {
    BundleDigest digest;
    std::thread network([&] {
      digest.Restart();
      digest.Add(stale);
      digest.Restart();
      for (std::size_t at = 0; at < body.size(); at += c.chunk)
        digest.Add(std::string_view(body).substr(at, c.chunk));
    });
    network.join();  // the request is done
    digest.Close();
    ASSERT_TRUE(testing::WaitUntil("the digest's end", [&] { return digest.finished(); })) << c.name;
    EXPECT_EQ(digest.Problem(c.expected), c.problem) << c.name;
  }
}

TEST(BundleDigest, ClosedWithoutABody_IsAnEmptyFile) {
  BundleDigest digest;
  digest.Restart();
  digest.Close();
  ASSERT_TRUE(testing::WaitUntil("the digest's end", [&] { return digest.finished(); }));
  EXPECT_EQ(digest.Problem({"b", Sha256Hex(""), 0, true}), "");
}

}  // namespace
}  // namespace harbor::catalog
