// Host containers that Lua fills or keeps: a std::shared_ptr to a vector or map crosses as a host
// object with Get, Set and Count (lists count from 1, like Lua arrays) instead of a copied table.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "luabind/class.h"

namespace harbor::luabind::detail {

// Maps a position counted from 1 to a vector offset: with a count of 3, index 1 gives 0 and 3
// gives 2, while 0, -1 and 4 throw. An empty list refuses each index. Testing for values below 1
// first keeps a negative index from turning into a huge unsigned one.
inline std::size_t ListIndex(std::int64_t index, std::size_t count) {
  if (index < 1 || static_cast<std::uint64_t>(index) > count)
    throw std::out_of_range("index " + std::to_string(index) + " is out of range 1.." + std::to_string(count));
  return static_cast<std::size_t>(index - 1);
}

// A C with a mapped_type is bound as a map, other containers as a list. AddClass expects a key it
// has not seen, so this must run once per container type and Core.
template <typename C>
const ClassInfo& RegisterContainer(Core& core) {
  if constexpr (requires { typename C::mapped_type; }) {
    using K = typename C::key_type;
    using V = typename C::mapped_type;
    // The empty qualified name keeps the class out of the globals; scripts meet it only through
    // objects.
    ClassInfo& info = core.AddClass(TypeKey<C>(), typeid(C), "Dictionary", {}, nullptr, nullptr);
    // Members win over entries when a script indexes the map: map["Count"] is the size, and an
    // entry stored under "Count" is read with Get("Count").
    ClassBuilder<C>(core, info)
        .Method("Get",
                [](const C& map, const K& key) -> std::optional<V> {
                  auto found = map.find(key);
                  if (found == map.end()) return std::nullopt;
                  return found->second;
                })
        .Method("Set", [](C& map, K key, V value) { map.insert_or_assign(std::move(key), std::move(value)); })
        .Method("Remove", [](C& map, const K& key) { return map.erase(key) > 0; })
        .Method("ContainsKey", [](const C& map, const K& key) { return map.find(key) != map.end(); })
        .Method("Clear", [](C& map) { map.clear(); })
        .Method("Keys",
                [](const C& map) {
                  // Collected into a separate vector, so the result does not follow later changes
                  // to the map.
                  std::vector<K> keys;
                  keys.reserve(map.size());
                  for (const auto& entry : map) keys.push_back(entry.first);
                  return keys;
                })
        .Property("Count", [](const C& map) { return static_cast<std::int64_t>(map.size()); })
        // map[key] reads like Get; map[key] = nil removes the entry.
        .Indexer(
            [](const C& map, const K& key) -> std::optional<V> {
              auto found = map.find(key);
              if (found == map.end()) return std::nullopt;
              return found->second;
            },
            [](C& map, K key, std::optional<V> value) {
              if (value)
                map.insert_or_assign(std::move(key), std::move(*value));
              else
                map.erase(key);
            });
    return info;
  } else {
    using V = typename C::value_type;
    // Lists have no indexer: reading list[1] gives nil and assigning to it raises "List[1]: no
    // such property".
    ClassInfo& info = core.AddClass(TypeKey<C>(), typeid(C), "List", {}, nullptr, nullptr);
    ClassBuilder<C>(core, info)
        .Method("Get", [](const C& list, std::int64_t index) -> V { return list[ListIndex(index, list.size())]; })
        .Method("Set", [](C& list, std::int64_t index, V value) { list[ListIndex(index, list.size())] = std::move(value); })
        .Method("Add", [](C& list, V value) { list.push_back(std::move(value)); })
        .Method("Clear", [](C& list) { list.clear(); })
        .Property("Count", [](const C& list) { return static_cast<std::int64_t>(list.size()); });
    return info;
  }
}

}  // namespace harbor::luabind::detail
