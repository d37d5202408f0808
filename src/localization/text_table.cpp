/*
 * Stores key and text pairs in a dense vector and finds them through a power-of-two index that is
 * probed linearly. Each entry keeps its hash, so growing and merging need not hash the keys again.
 * The views in the entries point into heap buffers whose addresses survive a move of the buffer
 * list, so entries and buffers must travel together.
 */
#include "localization/text_table.h"

#include <bit>
#include <cstring>
#include <functional>
#include <utility>

namespace harbor::localization {
namespace {

std::size_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

char* TextTable::Keep(std::string_view bytes) {
  auto buffer = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  m_buffers.push_back(std::move(buffer));
  return m_buffers.back().get();
}

void TextTable::Reserve(std::size_t entries) {
  m_entries.reserve(entries);
  // The + 2 leaves an empty cell even for no entries: 100 entries give 202, rounded up to 256.
  const std::size_t slots = std::bit_ceil(entries * 2 + 2);
  if (slots > m_index.size()) GrowIndex(slots);
}

bool TextTable::Add(std::string_view key, std::string_view text) {
  // Grows before the lookup, since growing would invalidate the slot reference: with two entries
  // and 4 cells, 4 < 6, so the index becomes 16.
  if (m_index.size() < m_entries.size() * 2 + 2) GrowIndex(std::bit_ceil(m_entries.size() * 4 + 4));
  const std::size_t hash = HashOf(key);
  std::uint32_t& slot = SlotOf(key, hash);
  if (slot != 0) return false;
  m_entries.push_back({hash, key, text});
  slot = static_cast<std::uint32_t>(m_entries.size());
  return true;
}

void TextTable::Set(std::string_view key, std::string_view text) {
  if (!Add(key, text)) m_entries[SlotOf(key, HashOf(key)) - 1].text = text;
}

const std::string_view* TextTable::Find(std::string_view key) const {
  // Without an index the mask would wrap round to the largest size_t.
  if (m_index.empty()) return nullptr;
  const std::size_t hash = HashOf(key);
  const std::size_t mask = m_index.size() - 1;
  for (std::size_t i = hash & mask; m_index[i] != 0; i = (i + 1) & mask) {
    const Entry& entry = m_entries[m_index[i] - 1];
    if (entry.hash == hash && entry.key == key) return &entry.text;
  }
  return nullptr;
}

void TextTable::Merge(TextTable&& other, bool overrides) {
  // Reserving first keeps every slot reference below valid, as no growth happens inside the loop.
  Reserve(m_entries.size() + other.m_entries.size());
  for (const Entry& entry : other.m_entries) {
    std::uint32_t& slot = SlotOf(entry.key, entry.hash);
    if (slot == 0) {
      m_entries.push_back(entry);
      slot = static_cast<std::uint32_t>(m_entries.size());
    } else if (overrides) {
      m_entries[slot - 1].text = entry.text;
    }
  }
  for (auto& buffer : other.m_buffers) m_buffers.push_back(std::move(buffer));
  other = TextTable();
}

// Needs an index with an empty cell, or the search for an absent key would not end.
std::uint32_t& TextTable::SlotOf(std::string_view key, std::size_t hash) {
  const std::size_t mask = m_index.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = m_index[i];
    if (slot == 0) return slot;
    const Entry& entry = m_entries[slot - 1];
    if (entry.hash == hash && entry.key == key) return slot;
  }
}

void TextTable::GrowIndex(std::size_t slots) {
  m_index.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t n = 0; n < m_entries.size(); ++n) {
    std::size_t i = m_entries[n].hash & mask;
    while (m_index[i] != 0) i = (i + 1) & mask;
    m_index[i] = static_cast<std::uint32_t>(n + 1);
  }
}

}  // namespace harbor::localization
