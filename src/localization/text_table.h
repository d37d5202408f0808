// TextTable: lower-case key -> text of one language, as views into the table's own copies of the
// files it was read from: a dense entry list behind an open-addressing index (no allocation per entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace harbor::localization {

// Keys and texts are views into buffers the table keeps (Keep) or into static storage; they stay
// valid as long as the table. Main thread only, like the model that owns it.
class TextTable {
 public:
  // A writable copy of `bytes` with a terminating zero, owned by the table, to be parsed in place.
  char* Keep(std::string_view bytes);
  // Room for `entries` keys without growing.
  void Reserve(std::size_t entries);

  // Adds key -> text and returns true, or returns false and changes nothing when the key is there.
  bool Add(std::string_view key, std::string_view text);
  // Sets the key's text, adding the key when it is not there.
  void Set(std::string_view key, std::string_view text);
  // The key's text, or null when the key is not there.
  const std::string_view* Find(std::string_view key) const;

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  // Takes `other`'s entries and buffers: a key already here keeps its text unless `overrides`.
  void Merge(TextTable&& other, bool overrides);

 private:
  struct Entry {
    std::size_t hash;
    std::string_view key;
    std::string_view text;
  };

  // The index slot of `key`: the one that holds it, or the empty one where it would go.
  std::uint32_t& SlotOf(std::string_view key, std::size_t hash);
  void GrowIndex(std::size_t slots);

  std::vector<Entry> m_entries;       // in the order they were added
  std::vector<std::uint32_t> m_index;  // entry number + 1, 0 when empty; a power of two long, at most half used
  std::vector<std::unique_ptr<char[]>> m_buffers;
};

}  // namespace harbor::localization
