/*
 * Keeps request headers in a list searched from the front, matching names by exact, case-sensitive
 * comparison, and formats one entry as a library header line.
 */
#include "net/header_map.h"

namespace harbor::net {

void HeaderMap::Set(std::string_view name, Value value) {
  for (Entry& entry : m_entries) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  m_entries.emplace_back(std::string(name), std::move(value));
}

// The pointer aims into the vector, so adding a name or calling Clear can invalidate it.
const HeaderMap::Value* HeaderMap::Find(std::string_view name) const {
  for (const Entry& entry : m_entries)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

std::string BuildHeaderString(std::string_view key, const HeaderMap::Value& value) {
  std::string line(key);
  if (!value) return line + ":";
  if (value->empty()) return line + ";";
  line += ':';
  line += *value;
  return line;
}

}  // namespace harbor::net
