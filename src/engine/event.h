// Multicast events: handlers are raised in subscription order. Subscribing and raising are safe
// from any thread: the handler list is immutable, a change swaps in a new list whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace harbor::engine {

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = std::uint64_t;

  Event() : m_handlers(std::make_shared<const List>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Returns a token for Remove; never 0.
  Token Add(Handler handler) {
    Token token = m_nextToken.fetch_add(1, std::memory_order_relaxed);
    Update([&](List& list) { list.push_back({token, std::move(handler)}); });
    return token;
  }

  bool Remove(Token token) {
    bool removed = false;
    Update([&](List& list) {
      removed = std::erase_if(list, [token](const Entry& e) { return e.token == token; }) > 0;
    });
    return removed;
  }

  void Clear() {
    Update([](List& list) { list.clear(); });
  }
  bool empty() const { return Snapshot()->empty(); }
  std::size_t size() const { return Snapshot()->size(); }

  // Calls the handlers subscribed when the raise began; changes made by a handler apply next time.
  void Raise(Args... args) const {
    auto snapshot = Snapshot();
    for (const Entry& e : *snapshot) e.handler(args...);
  }

 private:
  struct Entry {
    Token token;
    Handler handler;
  };
  using List = std::vector<Entry>;

  // The lock covers only taking and swapping the list pointer; handlers never run under it.
  // (libstdc++'s std::atomic<std::shared_ptr> releases its inner lock relaxed after a load, a
  // data race against the next swap, so it is not used here.)
  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard lock(m_lock);
    return m_handlers;
  }

  template <typename Edit>
  void Update(Edit edit) {
    std::shared_ptr<const List> replaced;  // freed after unlocking: a handler's captures may raise or edit
    std::lock_guard lock(m_lock);
    auto next = std::make_shared<List>(*m_handlers);
    edit(*next);
    replaced = std::exchange(m_handlers, std::move(next));
  }

  mutable std::mutex m_lock;
  std::shared_ptr<const List> m_handlers;
  std::atomic<Token> m_nextToken{1};
};

}  // namespace harbor::engine
