// Resumable tasks: C++20 coroutines that advance inside the frame loop, on the main thread only.
// `co_await NextFrame{}`, `co_await Seconds{2}`, `co_await waitUntil` or `co_await otherTask`.
// g++ 12 destroys lambda temporaries (and braced temporaries with destructors) of a co_await
// operand twice: name them in a local first (`WaitUntil done(pred); co_await done;`).
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/object.h"

namespace harbor::engine {

class TaskScheduler;

// Scheduler record of one top-level task: which coroutine to resume next and when.
struct TaskRoot {
  enum class Wake { Now, Frame, ScaledTime, RealTime, Predicate };
  std::uint64_t id = 0;
  std::coroutine_handle<> top;
  std::coroutine_handle<> leaf;  // innermost suspended coroutine of this task
  TaskScheduler* scheduler = nullptr;
  std::shared_ptr<Lifeline> owner;  // the task stops when this object is gone; null: no owner
  bool hasOwner = false;
  bool finished = false;
  bool resuming = false;        // its coroutine is running right now
  bool stopRequested = false;   // stop asked for while resuming; done when it suspends
  Wake wake = Wake::Now;
  std::uint64_t wakeFrame = 0;
  double wakeTime = 0;
  std::function<bool()> wakePredicate;
  std::string name;
};

namespace detail {

struct PromiseBase {
  TaskRoot* root = nullptr;
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& p = self.promise();
      if (p.continuation) return p.continuation;
      if (p.root) p.root->finished = true;
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
};

template <typename P>
concept TaskPromise = std::is_base_of_v<PromiseBase, P>;

}  // namespace detail

// A lazily started coroutine returning T. Owns its frame; awaiting it runs it to completion
// (across frames) and yields its result or rethrows its exception.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : m_handle(h) {}
  Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      m_handle = std::exchange(other.m_handle, {});
    }
    return *this;
  }
  ~Task() { Reset(); }

  bool valid() const { return static_cast<bool>(m_handle); }
  bool done() const { return !m_handle || m_handle.done(); }
  Handle release() { return std::exchange(m_handle, {}); }

  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    template <detail::TaskPromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      child.promise().root = parent.promise().root;
      child.promise().continuation = parent;
      return child;
    }
    T await_resume() {
      if (!child) throw std::logic_error("Failed to await task: it is empty.");
      auto& p = child.promise();
      if (p.exception) std::rethrow_exception(p.exception);
      if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }
  };
  Awaiter operator co_await() const& noexcept { return Awaiter{m_handle}; }

 private:
  void Reset() {
    if (m_handle) m_handle.destroy();
    m_handle = {};
  }
  Handle m_handle;
};

template <typename T>
struct Task<T>::promise_type : detail::PromiseBase {
  std::optional<T> value;
  Task get_return_object() { return Task(Handle::from_promise(*this)); }
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Task<void>::promise_type : detail::PromiseBase {
  Task get_return_object() { return Task(Handle::from_promise(*this)); }
  void return_void() {}
};

// Suspension points. Each resumes the task inside a later frame's task phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  template <detail::TaskPromise P>
  void await_suspend(std::coroutine_handle<P> h) const {
    Suspend(*h.promise().root, h);
  }
  void await_resume() const noexcept {}
  static void Suspend(TaskRoot& root, std::coroutine_handle<> leaf);
};

// Waits the given scaled seconds (game time, affected by the time scale).
struct Seconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  template <detail::TaskPromise P>
  void await_suspend(std::coroutine_handle<P> h) const {
    Suspend(*h.promise().root, h);
  }
  void await_resume() const noexcept {}
  void Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const;
};

// Waits the given real seconds, whatever the time scale.
struct RealSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  template <detail::TaskPromise P>
  void await_suspend(std::coroutine_handle<P> h) const {
    Suspend(*h.promise().root, h);
  }
  void await_resume() const noexcept {}
  void Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const;
};

// Waits until the predicate holds; checked once per frame. A true predicate costs no frame.
// One WaitUntil may be awaited again.
struct WaitUntil {
  // A constructor (not aggregate initialisation) keeps g++ 12 from destroying the temporary twice.
  explicit WaitUntil(std::function<bool()> condition) : predicate(std::move(condition)) {}
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  template <detail::TaskPromise P>
  void await_suspend(std::coroutine_handle<P> h) {
    Suspend(*h.promise().root, h);
  }
  void await_resume() const noexcept {}
  void Suspend(TaskRoot& root, std::coroutine_handle<> leaf);
};

// Runs top-level tasks. Owned by the engine; main thread only.
class TaskScheduler {
 public:
  TaskScheduler() = default;
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Runs the task at once up to its first suspension. With an owner, the task stops when the
  // owner is destroyed. Returns an id for IsRunning and Stop.
  std::uint64_t Start(Task<void> task, const Object* owner = nullptr, std::string name = {});
  bool IsRunning(std::uint64_t id) const;
  void Stop(std::uint64_t id);
  void StopAllOwnedBy(const Object* owner);
  std::size_t runningCount() const;

  // The engine's clock of the frame that is running; waits started now count from it.
  void BeginFrame(std::uint64_t frame, double scaledTime, double realTime);
  // Resumes every task whose wake condition holds.
  void Tick();

  std::uint64_t frame() const { return m_frame; }
  double scaledTime() const { return m_scaledTime; }
  double realTime() const { return m_realTime; }

 private:
  bool IsDue(const TaskRoot& root) const;
  void Resume(TaskRoot& root);
  void Finish(TaskRoot& root);
  void Compact();

  std::vector<std::unique_ptr<TaskRoot>> m_roots;
  std::uint64_t m_nextId = 1;
  std::uint64_t m_frame = 0;
  double m_scaledTime = 0;
  double m_realTime = 0;
  bool m_ticking = false;
};

}  // namespace harbor::engine
