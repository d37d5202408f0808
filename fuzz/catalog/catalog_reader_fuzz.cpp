// Feeds arbitrary bytes to the catalog reader; what it accepts must write back to a catalog that
// reads as the same data, so a damaged or hostile catalog can never crash or confuse the client.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/catalog_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace harbor::catalog;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto catalog = ParseCatalog(text, &error);
  if (!catalog) return 0;
  auto again = ParseCatalog(SerializeCatalog(*catalog), &error);
  if (!again || !(*again == *catalog)) std::abort();
  for (const auto& bundle : catalog->bundles)
    if (!IsSafeFileName(bundle.file)) std::abort();
  return 0;
}
