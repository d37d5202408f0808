/*
 * Moves bytes from the thread that receives them to a worker that counts and hashes them. Add
 * gathers bytes into pieces and HandOver queues them under m_lock; Run takes them in order and
 * gives the emptied buffers back for reuse. Close marks the end, Run then stores the result and
 * sets m_finished, and Problem may be called only after that.
 */
#include "catalog/bundle_digest.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace harbor::catalog {
namespace {

// Pieces large enough that handing one over costs little beside digesting it, small enough that
// the digest ends soon after the last byte arrives.
constexpr std::size_t kPieceBytes = 256u << 10;
// How far the digest may fall behind the transfer before Add waits.
constexpr std::size_t kBacklogBytes = 2u << 20;

}  // namespace

BundleDigest::BundleDigest() : m_thread([this] { Run(); }) {
  pthread_setname_np(m_thread.native_handle(), "bundle digest");
}

// Both conditions are signalled, as Run may be waiting for a piece and Add for room; the join must
// come before the members go.
BundleDigest::~BundleDigest() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_ready.notify_one();
  m_drained.notify_all();
  m_thread.join();
}

// Pieces already queued are still digested, then the restart piece behind them resets the hash and
// the count.
void BundleDigest::Restart() {
  m_filling.clear();
  HandOver({{}, true}, false);
}

void BundleDigest::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_filling.capacity() < kPieceBytes) m_filling.reserve(kPieceBytes);
    const std::size_t take = std::min(bytes.size(), kPieceBytes - m_filling.size());
    m_filling.insert(m_filling.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes.remove_prefix(take);
    // Starting with an empty buffer, 600 KiB become two queued pieces of 256 KiB, and 88 KiB stay
    // in m_filling.
    if (m_filling.size() == kPieceBytes) HandOver({std::exchange(m_filling, {}), false}, true);
  }
}

void BundleDigest::Close() {
  if (!m_filling.empty()) HandOver({std::exchange(m_filling, {}), false}, false);
  {
    std::lock_guard lock(m_lock);
    m_closed = true;
  }
  m_ready.notify_one();
}

void BundleDigest::HandOver(Piece piece, bool mayWait) {
  {
    std::unique_lock lock(m_lock);
    // Room is checked before the piece is added: with full pieces the queue stops at eight, 2 MiB,
    // counting the one being digested.
    if (mayWait) m_drained.wait(lock, [this] { return m_queuedBytes < kBacklogBytes || m_stopping; });
    m_queuedBytes += piece.bytes.size();
    m_queue.push_back(std::move(piece));
    if (!m_spares.empty()) {
      m_filling = std::move(m_spares.back());
      m_spares.pop_back();
    }
  }
  m_ready.notify_one();
}

void BundleDigest::Run() {
  std::unique_lock lock(m_lock);
  while (true) {
    m_ready.wait(lock, [this] { return m_stopping || m_closed || !m_queue.empty(); });
    if (m_stopping) return;
    if (m_queue.empty()) break;
    Piece piece = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    if (piece.restart) {
      m_digest.Restart();
      m_bytes = 0;
    }
    m_digest.Add({piece.bytes.data(), piece.bytes.size()});
    m_bytes += static_cast<long long>(piece.bytes.size());
    lock.lock();
    m_queuedBytes -= piece.bytes.size();
    if (piece.bytes.capacity() > 0) {
      piece.bytes.clear();
      m_spares.push_back(std::move(piece.bytes));
    }
    m_drained.notify_one();
  }
  lock.unlock();
  m_hex = m_digest.Finish();
  // The release store publishes m_bytes and m_hex to the thread that sees finished() return true.
  m_finished.store(true, std::memory_order_release);
}

std::string BundleDigest::Problem(const BundleRequestData& data) const {
  if (m_bytes != data.bundleSize)
    return "it has " + std::to_string(m_bytes) + " bytes, the catalog says " + std::to_string(data.bundleSize);
  if (!m_hex) return "no SHA-256 digest available";
  return *m_hex == data.hash ? std::string() : "its hash does not match the catalog";
}

}  // namespace harbor::catalog
