// The size and SHA-256 of a bundle download, worked out on a thread of its own while the network
// thread writes the file: the transfers never wait on the digest and the file is never read back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/hash.h"
#include "catalog/location.h"
#include "engine/web_request.h"

namespace harbor::catalog {

class BundleDigest final : public engine::FileBytesObserver {
 public:
  BundleDigest();
  // Stops the digest thread after the piece in hand; bytes not digested yet are dropped.
  ~BundleDigest() override;
  BundleDigest(const BundleDigest&) = delete;
  BundleDigest& operator=(const BundleDigest&) = delete;

  // Network thread, until the request is done. Add copies the bytes; it waits only while the
  // digest is far behind, so a slow digest holds back the transfer instead of filling memory.
  void Restart() override;
  void Add(std::string_view bytes) override;

  // Main thread, once the request is done: nothing more comes; the rest is digested on.
  void Close();
  // True once everything handed over before Close is digested.
  bool finished() const { return m_finished.load(std::memory_order_acquire); }
  // Once finished: empty when the bytes are the bundle of the catalog, else what is wrong with them.
  std::string Problem(const BundleRequestData& data) const;

 private:
  struct Piece {
    std::vector<char> bytes;
    bool restart = false;  // the body starts again: digest from nothing
  };
  void HandOver(Piece piece, bool mayWait);
  void Run();

  // Network thread until the request is done, then main thread (the request's completion orders them).
  std::vector<char> m_filling;

  std::mutex m_lock;
  std::condition_variable m_ready;    // a piece is queued, or the digest is closed or stopping
  std::condition_variable m_drained;  // the queue has room again
  std::deque<Piece> m_queue;
  std::size_t m_queuedBytes = 0;
  std::vector<std::vector<char>> m_spares;  // digested pieces' buffers, for reuse
  bool m_closed = false;
  bool m_stopping = false;

  // Digest thread only until m_finished is released.
  Sha256Stream m_digest;
  long long m_bytes = 0;
  std::optional<std::string> m_hex;
  std::atomic<bool> m_finished{false};

  std::thread m_thread;  // last: starts once everything above exists
};

}  // namespace harbor::catalog
