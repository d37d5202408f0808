// Request headers by name in insertion order; setting a name that is present keeps its place.
// A value may be absent (null), which the library reads as "suppress this header".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harbor::net {

class HeaderMap {
 public:
  using Value = std::optional<std::string>;
  using Entry = std::pair<std::string, Value>;

  void Set(std::string_view name, Value value);
  // Null when the name is absent.
  const Value* Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  void Clear() { m_entries.clear(); }
  bool empty() const { return m_entries.empty(); }
  std::size_t size() const { return m_entries.size(); }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }

 private:
  std::vector<Entry> m_entries;
};

// The library's header line: "key:value", "key;" for an empty value, "key:" for a null one.
std::string BuildHeaderString(std::string_view key, const HeaderMap::Value& value);

}  // namespace harbor::net
