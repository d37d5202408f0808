/*
 * Turns a sample catalog into JSON and back, then damages that JSON one fragment at a time and
 * expects ParseCatalog to return nothing and explain why. The damage cases search for literal
 * fragments, so they depend on the exact spacing and line breaks that SerializeCatalog writes.
 * Version ordering is checked on its own, by a table compared in both directions.
 */
#include <gtest/gtest.h>

#include "catalog/catalog_format.h"

namespace harbor::catalog {
namespace {

CatalogData Sample() {
  CatalogData c;
  c.version = "2.20.0";
  c.build = 3;
  c.remoteCatalog = "https://content.placeholder/remoteLoadFolder/catalog_2.20.0";
  c.bundles.push_back({"ab01", "default_ab01.bundle", "00ff", 120, false, "", {}});
  c.bundles.push_back({"cd02", "lua_cd02.bundle", "11ee", 64, true,
                       "https://content.placeholder/remoteLoadFolder/lua_cd02.bundle", {"ab01"}});
  c.assets.push_back({"Assets/UI/Title.txt", "aa01", AssetType::Text, "ab01", "UI/Title.txt", {"Default"}});
  c.assets.push_back({"Assets/Lua/main.lua.bytes", "", AssetType::Bytes, "cd02", "Lua/main.lua.bytes", {"Lua"}});
  return c;
}

TEST(CatalogFormat_Serialize_ReadsBackEqual, RoundTrip) {
  const CatalogData c = Sample();
  std::string error;
  auto back = ParseCatalog(SerializeCatalog(c), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, c);
}

// The first occurrence of `from` in the sample's JSON becomes `to`; `problem` needs to be just a
// part of the resulting error text.
struct BadCatalog {
  const char* name;
  const char* from;
  const char* to;
  const char* problem;
};

class CatalogFormat_Damaged : public ::testing::TestWithParam<BadCatalog> {};

TEST_P(CatalogFormat_Damaged, IsRefusedWithReason) {
  std::string json = SerializeCatalog(Sample());
  const auto& bad = GetParam();
  const auto at = json.find(bad.from);
  // Stops here when the serialised layout no longer holds the fragment; replace() at npos would
  // throw instead.
  ASSERT_NE(at, std::string::npos) << bad.from;
  json.replace(at, std::string(bad.from).size(), bad.to);
  std::string error;
  EXPECT_FALSE(ParseCatalog(json, &error));
  EXPECT_NE(error.find(bad.problem), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogFormat_Damaged,
    ::testing::Values(BadCatalog{"Truncated", "\"assets\"", "\"assets", "invalid JSON"},
                      BadCatalog{"PathInBundleFile", "\"default_ab01.bundle\"", "\"../x.bundle\"", "unsafe file name"},
                      BadCatalog{"NonHexName", "\"name\": \"ab01\"", "\"name\": \"zz01\"", "hexadecimal"},
                      BadCatalog{"UnknownDependency", "[\n    \"ab01\"\n   ]", "[\"ff99\"]", "unknown bundle"},
                      BadCatalog{"UnknownType", "\"bytes\"", "\"movie\"", "unknown type"},
                      BadCatalog{"NegativeSize", "120", "-5", "whole number"},
                      BadCatalog{"RemoteWithoutUrl", "\"https://content.placeholder/remoteLoadFolder/lua_cd02.bundle\"",
                                 "\"file:///etc/passwd\"", "http(s)"},
                      BadCatalog{"UnsafeVersion", "\"version\": \"2.20.0\"", "\"version\": \"../2\"", "version"},
                      BadCatalog{"AssetOfMissingBundle", "\"bundle\": \"cd02\"", "\"bundle\": \"ee03\"",
                                 "unknown bundle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogFormat_NotAnObject, IsRefused) {
  std::string error;
  EXPECT_FALSE(ParseCatalog("[1,2]", &error));
  EXPECT_FALSE(ParseCatalog("", &error));
  EXPECT_FALSE(ParseCatalog("{\"version\": \"1\"}", &error));
}

// The number of segments decides first, so "2" sorts below "1.0". Within a segment the longer text
// wins, which puts "2.20.10" above "2.20.9" although '1' sorts before '9'; equal lengths fall back
// to character codes, as in "2a" and "2b".
TEST(CompareVersion_Table, OrdersSegmentsByLengthThenCode) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {{"2.20.0", "2.20.0", 0}, {"2.20.10", "2.20.9", 1}, {"1.2.0", "1.2", 1},
                        {"2", "1.0", -1},        {"2.19.9", "2.20.0", -1}, {"2.2a", "2.2b", -1},
                        {"10.0.0", "9.9.9", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result exactly, so the comparison has to return -1, 0
    // or 1 and not just a sign.
    EXPECT_EQ(CompareVersion(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace harbor::catalog
