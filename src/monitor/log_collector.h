// LogCollector: the part of the error monitor that the log hook reaches from any thread. It
// decides which messages become records, counts them, builds each record and hands it to the
// main thread through a lock-free queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/log.h"
#include "monitor/event_record.h"
#include "util/list/flush_queue.h"
#include "util/list/slist_node.h"

namespace harbor::monitor {

// Values a record carries that belong to the main thread (stored preferences, the code version,
// reachability, the user id). The main thread publishes a new snapshot when one of them changes.
struct RecordContext {
  std::string staticEntries;  // "token", "channelid", "os_*", written once at Init
  std::string env;
  std::string userid;
  std::string appVersion;
  std::string biId;
  std::string network;
  bool logEnqueues = false;  // log a line for every record (the platform's log flag)
  bool operator==(const RecordContext&) const = default;
};

// Threads: Collect, Enqueue, AddIgnorePrefix, ResetDatas, the counters and ServerTime are safe
// from any thread. Drain, Publish, SetRealSeconds and TakeRestartRequest belong to the main thread.
//
// Serialisation: a record never waits for the main thread, and threads share no cache line they
// write to except the shard of their text and the queue's head. The ignore prefixes and the context
// are immutable snapshots each thread re-reads only when their version moved; repeat counts are
// split over shards, each with its own lock, so threads logging different texts rarely meet; the
// Lua exception count, the error flag and the server-time values are atomics (the flag is written
// once, not per record). A finished record is chained into a FlushQueue and the main thread takes every
// chained record at once before it sends. A restart window asked for on any thread is a flag the
// main thread takes in its next update.
class LogCollector {
 public:
  static constexpr int kMaxRepeats = 10;  // a text collected more often than this is dropped

  LogCollector();
  ~LogCollector();
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  // The log hook: errors, assertions and exceptions become "cserror" records.
  void Collect(const std::string& message, const std::string& stackTrace, engine::LogType type);
  // One record of the event with this message.
  void Enqueue(std::string_view event, std::string_view action, std::string_view scene, std::string_view message);
  void AddIgnorePrefix(std::string prefix);
  bool IsIgnored(std::string_view message) const;
  void ResetDatas();

  bool hasError() const { return m_hasError.load(); }
  int luaExceptionCount() const { return m_luaExceptionCount.load(); }
  std::atomic<int> luaTolerateExceptionCount{30};
  std::atomic<int> serverTimeDelta{0};

  // "0" while the delta is unknown, else delta + whole seconds since start-up, never going back.
  std::string ServerTime();
  void SetRealSeconds(int seconds) { m_realSeconds.store(seconds); }

  // Main thread: the snapshot records are written with; a no-op when nothing changed.
  void Publish(const RecordContext& context);
  // Main thread: hands every record chained so far to `sink`, oldest first.
  void Drain(const std::function<void(std::string&& record)>& sink);
  // Main thread: whether a restart window was asked for since the last call.
  bool TakeRestartRequest() { return m_restartRequested.exchange(false); }

 private:
  struct Node : list::SlistNode<Node> {
    std::string record;
  };
  // A counted text keeps its hash: the shard's map never hashes a text again, not on lookup and
  // not when it grows.
  struct CountedText {
    std::string text;
    std::size_t hash;
    bool operator==(const CountedText&) const = default;
  };
  struct TextHash {
    std::size_t operator()(const CountedText& key) const { return key.hash; }
  };
  // One cache line each: threads counting in different shards never write to a shared line.
  struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<CountedText, int, TextHash> counts;
  };
  static constexpr std::size_t kShards = 64;

  using Prefixes = std::vector<std::string>;
  // An immutable value the main thread replaces and threads read through their own cached copy.
  template <typename T>
  struct Versioned {
    mutable std::mutex lock;  // guards value; taken only when the version moved
    std::shared_ptr<const T> value = std::make_shared<const T>();
    std::atomic<std::uint64_t> version;
    Versioned();
    // `change` maps the current value to its successor, or to null when nothing changes.
    template <typename F>
    void Update(F&& change) {
      std::lock_guard guard(lock);
      std::shared_ptr<const T> next = change(*value);
      if (!next) return;
      value = std::move(next);
      version.store(NextVersion(), std::memory_order_release);
    }
  };
  static std::uint64_t NextVersion();
  // The calling thread's copy of the current value; valid until its next call on this thread.
  template <typename T>
  static const T& Current(const Versioned<T>& shared);

  // Counts the text; false once it was collected more than kMaxRepeats times.
  bool CountRepeat(const std::string& message);

  Versioned<Prefixes> m_ignorePrefixes;
  std::array<Shard, kShards> m_shards;
  std::atomic<bool> m_hasError{false};
  std::atomic<int> m_luaExceptionCount{0};
  std::atomic<bool> m_restartRequested{false};
  std::atomic<int> m_realSeconds{0};
  std::atomic<int> m_lastRecordCpuTime{0};

  Versioned<RecordContext> m_context;

  list::FlushQueue<Node> m_records;
};

}  // namespace harbor::monitor
