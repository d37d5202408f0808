// Multicast events: handlers are raised in subscription order. Subscribing and raising are safe
// from any thread: the handler list is immutable and swapped whole by compare-and-exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

  void Clear() { m_handlers.store(std::make_shared<const List>()); }
  bool empty() const { return m_handlers.load()->empty(); }
  std::size_t size() const { return m_handlers.load()->size(); }

  // Calls the handlers subscribed when the raise began; changes made by a handler apply next time.
  void Raise(Args... args) const {
    auto snapshot = m_handlers.load();
    for (const Entry& e : *snapshot) e.handler(args...);
  }

 private:
  struct Entry {
    Token token;
    Handler handler;
  };
  using List = std::vector<Entry>;

  template <typename Edit>
  void Update(Edit edit) {
    auto current = m_handlers.load();
    while (true) {
      auto next = std::make_shared<List>(*current);
      edit(*next);
      std::shared_ptr<const List> replacement = std::move(next);
      if (m_handlers.compare_exchange_weak(current, replacement)) return;
    }
  }

  std::atomic<std::shared_ptr<const List>> m_handlers;
  std::atomic<Token> m_nextToken{1};
};

}  // namespace harbor::engine
