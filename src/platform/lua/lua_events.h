// Events of the platform services as Lua sees them: `obj.Event:Add(fn)` and `:Remove(fn)`.
// Facade events call Lua unguarded, so an error stops the drain; service events raised on
// platform threads are handed to the main thread before Lua runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/event.h"
#include "luabind/luabind.h"

namespace harbor::platform::lua_events {

class LuaEvent {
 public:
  virtual ~LuaEvent() = default;
  virtual void Add(luabind::Function handler) = 0;
  virtual void Remove(luabind::Function handler) = 0;
};

// The Lua handlers of every bound event, by event address. Main thread.
struct Subscribed {
  luabind::Function handler;
  std::uint64_t token;
  std::function<bool()> eventAlive;
};
std::vector<Subscribed>& HandlersOf(const void* event);

// Drops the subscriptions of Lua environments that were disposed (a Lua restart subscribes
// again, and the old handlers would otherwise stay in the process-long events).
template <typename... A>
void DropDisposedHandlers(engine::Event<A...>& event) {
  auto& list = HandlersOf(&event);
  for (auto it = list.begin(); it != list.end();) {
    if (!it->eventAlive()) {
      it = list.erase(it);  // an earlier event at the same address: its tokens are not this one's
    } else if (it->handler.expired()) {
      event.Remove(it->token);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

// Removes `handler`'s subscription from `event`; entries of an event that is gone are dropped.
template <typename... A>
void RemoveHandler(engine::Event<A...>& event, const luabind::Function& handler) {
  auto& list = HandlersOf(&event);
  for (auto it = list.begin(); it != list.end();) {
    if (!it->eventAlive()) {
      it = list.erase(it);
    } else if (it->handler.RawEquals(handler)) {
      event.Remove(it->token);
      list.erase(it);
      return;
    } else {
      ++it;
    }
  }
}

// An event raised on the main thread whose handlers must not be guarded: a Lua error is logged
// as "LuaException: " + message and then propagates to the raiser.
template <typename Owner, typename Args>
class UnguardedEvent final : public LuaEvent {
 public:
  using EventType = engine::Event<Owner&, const Args&>;
  UnguardedEvent(Owner* owner, EventType* event) : m_owner(owner), m_event(event) {}

  void Add(luabind::Function handler) override {
    EventType& event = Live();
    DropDisposedHandlers(event);
    const auto token = event.Add([handler](Owner& sender, const Args& record) {
      if (handler.expired()) return;
      try {
        handler.Call(&sender, Args(record));
      } catch (const luabind::LuaError& error) {
        luabind::LogLuaException(error);
        throw;
      }
    });
    engine::Ref<Owner> owner = m_owner;
    HandlersOf(&event).push_back({std::move(handler), token, [owner] { return static_cast<bool>(owner); }});
  }
  void Remove(luabind::Function handler) override { RemoveHandler(Live(), handler); }

 private:
  EventType& Live() const {
    if (!m_owner) throw std::runtime_error("the event's object is destroyed");
    return *m_event;
  }
  engine::Ref<Owner> m_owner;
  EventType* m_event;
};

// A service event raised on platform threads: each record is posted to the main thread and the
// Lua handler runs there, guarded, at the start of the next frame.
template <typename Service, typename Args>
class MainThreadEvent final : public LuaEvent {
 public:
  using EventType = engine::Event<const Args&>;
  MainThreadEvent(std::shared_ptr<Service> service, EventType* event) : m_service(std::move(service)), m_event(event) {}

  void Add(luabind::Function handler) override {
    DropDisposedHandlers(*m_event);
    // Runs on the raising thread: it only copies the record and posts. The engine outlives the
    // platform threads' callbacks (the run stops them first).
    const auto token = m_event->Add([handler](const Args& record) {
      engine::Engine* engine = engine::Engine::Current();
      if (!engine) return;
      engine->dispatcher().Post([handler, record] {
        if (!handler.expired()) luabind::detail::GuardedCall<void>(handler, Args(record));
      });
    });
    std::weak_ptr<Service> service = m_service;
    HandlersOf(m_event).push_back({std::move(handler), token, [service] { return !service.expired(); }});
  }
  void Remove(luabind::Function handler) override { RemoveHandler(*m_event, handler); }

 private:
  std::shared_ptr<Service> m_service;  // keeps the event alive while Lua holds this
  EventType* m_event;
};

}  // namespace harbor::platform::lua_events
