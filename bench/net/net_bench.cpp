// Networking beside the plain way, against the same loopback servers in one run:
// - HTTP round trips through pooled GeneralHttpRequests and the per-frame pump, beside a raw
//   libcurl multi loop with reused easy handles, both with 8 requests in flight;
// - UDP round trips through pooled GeneralUdpRequests, beside blocking raw socket calls, both with
//   8 datagrams in flight, to one echo thread;
// - API request signatures, beside the same HMAC chain written straight on OpenSSL.
// Also counts heap allocations on the main thread per HTTP and UDP request in steady state (global
// operator new is counted here, on the benchmark's own thread only: the servers' threads allocate
// for themselves).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/ratio_reporter.h"
#include "engine/engine.h"
#include "net/network_settings.h"
#include "net/wirekit_manager.h"

namespace {

// Times HTTP, UDP and signing work through the net classes, each beside direct calls to libcurl,
// sockets or OpenSSL. The round-trip benchmarks share one Fixture, which starts the servers and
// the engine on first use. The pooled runs pump engine frames while each completion launches
// another request, up to 64 a batch. Allocations are added up here only on a thread whose
// t_counted flag is set, which happens after a warm-up batch. main has to release the fixture
// before libcurl's global state goes.
std::atomic<std::uint64_t> g_allocations{0};
// Each thread has its own flag, false at the start, so setting it on the benchmark's thread leaves
// allocations on other threads uncounted.
thread_local bool t_counted = false;

void* CountedAllocate(std::size_t size) {
  if (t_counted) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for zero bytes, so one byte is asked for instead and null can only mean
  // failure.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (t_counted) g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
  // alignment 64 become (100 + 63) / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replacements apply to the whole program, so they stand outside any namespace, and they
// cover the plain, array, nothrow and aligned forms to keep every allocation paired with the free
// calls below.
void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow form has to report failure as null, so the exception from CountedAllocate stops
  // here.
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return CountedAllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return CountedAllocateAligned(size, alignment); }
// Memory from malloc and from aligned_alloc is both released with free, so all forms of delete can
// share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace harbor;

// kBatch must stay a multiple of this, because the raw UDP loop sends in whole groups: 64 / 8 = 8
// rounds.
constexpr int kInFlight = 8;
constexpr int kBatch = 64;  // round trips per benchmark iteration
const std::string kBody(200, 'p');

// A UDP echo on 127.0.0.1: every datagram goes back to its sender unchanged.
class UdpEcho {
 public:
  UdpEcho() : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, and getsockname then reads it
    // back.
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread starts last, when the socket is bound and the stop flag is initialised.
    m_thread = std::thread([this] { Serve(); });
  }
  ~UdpEcho() {
    m_stop = true;
    // The thread is joined before the socket closes, so Serve never polls a closed descriptor.
    m_thread.join();
    close(m_fd);
  }
  int port() const { return m_port; }

 private:
  void Serve() {
    char buffer[2048];
    while (!m_stop) {
      pollfd polled{m_fd, POLLIN, 0};
      // The wait ends after 20 ms at most, so a stop request is noticed even when no datagram
      // arrives.
      if (poll(&polled, 1, 20) <= 0) continue;
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const ssize_t bytes = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
      if (bytes > 0) sendto(m_fd, buffer, static_cast<std::size_t>(bytes), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }
  int m_fd;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The servers, an engine and a started network manager, shared by every benchmark of the run.
class Fixture {
 public:
  static Fixture& Get() {
    // The constructor is private, so std::make_unique could not call it. Creation takes no lock
    // and expects calls from one thread.
    if (!s_fixture) s_fixture.reset(new Fixture());
    return *s_fixture;
  }
  // Before libcurl's global clean-up.
  static void Release() { s_fixture.reset(); }
  net::WireKitManager& manager() { return *m_manager; }
  void Frame() {
    // Engine time moves by a fixed sixtieth of a second per call, however long the frame really
    // takes.
    m_clock->Advance(1.0 / 60.0);
    m_engine->Frame();
  }
  std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(m_httpPort); }
  int udpPort() const { return m_udp.port(); }

 private:
  Fixture() {
    m_server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kBody, "application/octet-stream");
    });
    // One server thread per kept-alive connection, each serving any number of requests, so that
    // neither client waits for a thread or reconnects.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_server.set_keep_alive_max_count(1000000);
    // Turns off the delay that TCP may add while gathering small writes, which would otherwise
    // show up in the round trips.
    m_server.set_tcp_nodelay(true);
    // Binding before the thread starts makes the port known here, and the wait below holds back
    // requests until the server is running.
    m_httpPort = m_server.bind_to_any_port("127.0.0.1");
    m_serverThread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();

    engine::ApplicationInfo app;
    app.writablePath = "/tmp/harbor-net-bench/writable";
    app.dataPath = "/tmp/harbor-net-bench/data";
    auto clock = std::make_unique<engine::ManualClock>();
    // The raw pointer is taken before ownership of the clock moves to the engine, and it is valid
    // only as long as the engine keeps the clock.
    m_clock = clock.get();
    m_engine = std::make_unique<engine::Engine>(std::move(app), std::move(clock), 2);
    net::NetworkSettings& settings = net::NetworkSettings::Global();
    settings.ApiHttp = {"http://bench", {httpBase()}, {}};
    settings.ApiUdp = {"udp://bench", {"udp://127.0.0.1:" + std::to_string(m_udp.port())}, {}};
    m_manager = m_engine->surviveScene().CreateObject("Network").AddComponent<net::WireKitManager>();
    m_manager->Init();
    Frame();
  }
  static inline std::unique_ptr<Fixture> s_fixture;

 public:
  ~Fixture() {
    // The engine goes first, while both servers still run. Stopping the HTTP server then lets its
    // listening call return, so the join can finish, and the UDP echo stops later with the
    // members.
    m_engine.reset();
    m_server.stop();
    m_serverThread.join();
  }

 private:
  httplib::Server m_server;
  int m_httpPort = 0;
  std::thread m_serverThread;
  // Constructed before the constructor's body runs, so its port is ready when the settings are
  // written.
  UdpEcho m_udp;
  engine::ManualClock* m_clock = nullptr;
  std::unique_ptr<engine::Engine> m_engine;
  net::WireKitManager* m_manager = nullptr;
};

template <typename T>
std::size_t PoolSize(const list::SlistQueue<T>& pool) {
  std::size_t size = 0;
  // Walks the whole list, so the cost grows with the pool. An empty pool has a null head and gives
  // 0.
  for (const T* node = pool.GetHead(); node != nullptr; node = node->GetNext()) ++size;
  return size;
}

// One batch of HTTP round trips: each completion starts the next request until the batch is sent.
struct HttpBatch {
  net::WireKitManager* manager;
  const std::string* url;
  int started = 0;
  int done = 0;
  int failed = 0;

  void Launch() {
    net::GeneralHttpRequest* request = manager->CreateGeneralHttpRequest(*url, "GET", 5000, 0);
    // Counts launches, not completions: the first 8 come from the caller and the other 56 from
    // callbacks.
    ++started;
    // The callback holds a pointer to this batch, so the batch must live until all 64 requests are
    // done. The frame loop in runBatch ensures that by waiting for done to reach kBatch.
    request->SetCallback([this, request] {
      ++done;
      // A failed or short response still counts as done, so failures cannot keep the batch from
      // ending.
      if (request->Rcode != net::ResultCode::Succeeded || request->RespBody.Bytes != static_cast<int>(kBody.size()))
        ++failed;
      // The first completion finds started at 8 and launches the ninth request. From the 57th on,
      // started is already 64 and the last requests simply run out.
      if (started < kBatch) Launch();
    });
    request->Send();
  }
};

void HarborHttpRoundTrips(benchmark::State& state) {
  Fixture& fixture = Fixture::Get();
  const std::string url = "http://bench/ping";
  int failed = 0;
  auto runBatch = [&] {
    HttpBatch batch{&fixture.manager(), &url};
    for (int i = 0; i < kInFlight; ++i) batch.Launch();
    while (batch.done < kBatch) fixture.Frame();
    failed += batch.failed;
  };
  runBatch();  // warm: pools and connections
  // Counting begins after the warm-up batch, so filling the pools and opening connections stay out
  // of the figure.
  t_counted = true;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) runBatch();
  const std::uint64_t allocations = g_allocations.load() - before;
  t_counted = false;
  state.SetItemsProcessed(state.iterations() * kBatch);
  // The total is spread over all requests: 128 allocations in 2 iterations of 64 would show as 1.
  state.counters["allocs/request"] = static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBatch);
  state.counters["pooled"] = static_cast<double>(PoolSize(fixture.manager().GeneralHttpRequestPool));
  if (failed > 0) state.SkipWithError("requests failed");
}

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  // A body may arrive in several pieces, so each is appended. Returning a number other than the
  // bytes received would make libcurl abort the transfer.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void RawCurlHttpRoundTrips(benchmark::State& state) {
  Fixture& fixture = Fixture::Get();
  const std::string url = fixture.httpBase() + "/ping";
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easy(kInFlight);
  // Sized once and never resized, because the handles keep the addresses of these strings.
  std::vector<std::string> bodies(kInFlight);
  for (int i = 0; i < kInFlight; ++i) {
    easy[i] = curl_easy_init();
    curl_easy_setopt(easy[i], CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy[i], CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(easy[i], CURLOPT_WRITEDATA, &bodies[i]);
    // The same string is stored a second time as private data, so that a finished handle can lead
    // back to its body.
    curl_easy_setopt(easy[i], CURLOPT_PRIVATE, &bodies[i]);
    curl_easy_setopt(easy[i], CURLOPT_TIMEOUT_MS, 5000L);
  }
  int failed = 0;
  for (auto _ : state) {
    int started = 0;
    int done = 0;
    for (int i = 0; i < kInFlight; ++i, ++started) curl_multi_add_handle(multi, easy[i]);
    while (done < kBatch) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Handle and result are read before the handle is removed, since removal invalidates the
        // message.
        CURL* handle = message->easy_handle;
        std::string* body = nullptr;
        curl_easy_getinfo(handle, CURLINFO_PRIVATE, &body);
        if (message->data.result != CURLE_OK || body->size() != kBody.size()) ++failed;
        // Leaves the string empty for the next response while keeping its capacity.
        body->clear();
        ++done;
        // A finished handle must leave the multi handle before it can be added again, and adding
        // it again starts a new transfer.
        curl_multi_remove_handle(multi, handle);
        if (started < kBatch) {
          curl_multi_add_handle(multi, handle);
          ++started;
        }
      }
      // Sleeps until a socket is ready, for 100 ms at most, instead of spinning. The wait is
      // skipped once the batch is complete.
      if (done < kBatch) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
  }
  // Every handle was removed from the multi handle as its last transfer finished, so both kinds
  // can now be freed, easy handles first.
  for (CURL* handle : easy) curl_easy_cleanup(handle);
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (failed > 0) state.SkipWithError("requests failed");
}

// One batch of UDP round trips, as the HTTP batch.
struct UdpBatch {
  net::WireKitManager* manager;
  int started = 0;
  int done = 0;
  int failed = 0;

  void Launch() {
    net::GeneralUdpRequest* request = manager->CreateGeneralUdpRequest("udp://bench", 2000, 0);
    ++started;
    // The writer is borrowed from the manager to fill this request's datagram and goes back before
    // the request is sent.
    net::BufferBlockWriter* writer = manager->CreateBufferBlockWriter(&request->ReqDatagram);
    writer->writeMessageId(request->MessageId);
    // Together with the message id, these 56 bytes make up the 64 that the callback expects back,
    // as the echo returns datagrams unchanged.
    writer->write({reinterpret_cast<const std::uint8_t*>(kBody.data()), 56});
    manager->ReleaseBufferBlockWriter(writer);
    request->SetCallback([this, request] {
      ++done;
      if (request->Rcode != net::ResultCode::Succeeded || request->RespDatagram.Bytes != 64) ++failed;
      if (started < kBatch) Launch();
    });
    request->Send();
  }
};

void HarborUdpRoundTrips(benchmark::State& state) {
  Fixture& fixture = Fixture::Get();
  int failed = 0;
  auto runBatch = [&] {
    UdpBatch batch{&fixture.manager()};
    for (int i = 0; i < kInFlight; ++i) batch.Launch();
    while (batch.done < kBatch) fixture.Frame();
    failed += batch.failed;
  };
  // An uncounted batch comes first here too, so that only later batches enter the allocation
  // figure.
  runBatch();
  t_counted = true;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) runBatch();
  const std::uint64_t allocations = g_allocations.load() - before;
  t_counted = false;
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["allocs/request"] = static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBatch);
  if (failed > 0) state.SkipWithError("datagrams failed");
}

void RawSocketUdpRoundTrips(benchmark::State& state) {
  Fixture& fixture = Fixture::Get();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(fixture.udpPort()));
  // Connecting a UDP socket only fixes its peer, so send and recv need no address and datagrams
  // from other senders are dropped.
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  timeval timeout{2, 0};
  // Without this limit a lost datagram would block recv for good. With it, recv fails after 2
  // seconds and the loss is counted.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::uint8_t datagram[64] = {};
  std::uint8_t reply[2048];
  std::uint64_t id = 0;
  int failed = 0;
  for (auto _ : state) {
    // Sends 8 datagrams and collects 8 replies before the next group, so a batch takes 8 rounds.
    for (int sent = 0; sent < kBatch; sent += kInFlight) {
      for (int i = 0; i < kInFlight; ++i) {
        // Each datagram gets a fresh id at its start, while the bytes after it stay zero.
        net::StoreMessageId(datagram, ++id);
        send(fd, datagram, sizeof datagram, 0);
      }
      for (int i = 0; i < kInFlight; ++i)
        if (recv(fd, reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof datagram)) ++failed;
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (failed > 0) state.SkipWithError("datagrams lost");
}

net::SigningKeys BenchKeys() {
  return {"bench-secret-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHI", "BENCHHTTPLABEL", "BENCHUDPLABEL"};
}

void HarborSignatures(benchmark::State& state) {
  net::ApiServerHttpRequest* request = net::ApiServerHttpRequest::New();
  // The request is filled in once before the loop, so only the signature itself is timed.
  request->Init(123456, 1700000000, 1, "http://api/api/checkupdate?v=2", 8000, 1);
  request->SetHeader("Content-Type", "application/octet-stream");
  request->SetHeader("Pebble-Client", "ver(1.0);game(saffron#C60#2.20.0#abroad);app(0)");
  request->SetHeader("User-Id", "123456");
  request->SetRequestString(kBody);
  const net::SigningKeys keys = BenchKeys();
  for (auto _ : state) benchmark::DoNotOptimize(request->Signature("Signature", keys, false));
  state.SetItemsProcessed(state.iterations());
  // The request came from New, so it is handed back through Destroy.
  request->Destroy();
}

std::string HexOf(const unsigned char* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (std::size_t i = 0; i < length; ++i) {
    // The high four bits come first: the byte 0xAF gives 10 and 15, written as "af".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

// The same signature, built straight on OpenSSL's one-shot calls.
void OpenSslSignatures(benchmark::State& state) {
  const net::SigningKeys keys = BenchKeys();
  // This is 1700000000 seconds of Unix time in UTC, the value that HarborSignatures passes to
  // Init.
  const std::string date = "20231114T221320Z";
  // The names are in lower case and alphabetical order, the same order as the header lines in the
  // canonical text below.
  const std::string signedHeaders = "content-type,pebble-client,user-id";
  for (auto _ : state) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(kBody.data()), kBody.size(), digest);
    // One item per line: method, path, query, the three headers and last the hash of the body in
    // hex.
    std::string canonical = "POST\n/api/checkupdate\nv=2\ncontent-type:application/octet-stream\n"
                            "pebble-client:ver(1.0);game(saffron#C60#2.20.0#abroad);app(0)\nuser-id:123456\n";
    canonical += HexOf(digest, sizeof digest);
    // The digest buffer is reused for the hash of the canonical text, which is possible because
    // the body's hash has already been copied out as hex.
    SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), digest);
    const std::string toSign =
        "HMAC-SHA256\n" + date + "\n" + signedHeaders + "\nSIGNED-PAYLOAD\n\n" + HexOf(digest, sizeof digest);
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keyLength = 0;
    const std::string user = "123456";
    const std::string length = std::to_string(kBody.size());
    // Starts a chain of four HMACs in which each result becomes the next key: the secret signs the
    // user id, then come the body length "200", the label and finally the text to sign. Changing
    // the order would change the signature.
    HMAC(EVP_sha256(), keys.Secret.data(), static_cast<int>(keys.Secret.size()),
         reinterpret_cast<const unsigned char*>(user.data()), user.size(), key, &keyLength);
    // The key buffer is also the output, so the 32 bytes of each step replace the key that
    // produced them.
    HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(length.data()),
         length.size(), key, &keyLength);
    HMAC(EVP_sha256(), key, static_cast<int>(keyLength),
         reinterpret_cast<const unsigned char*>(keys.HttpSchemeLabel.data()), keys.HttpSchemeLabel.size(), key,
         &keyLength);
    HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(toSign.data()),
         toSign.size(), key, &keyLength);
    std::string header = "HMAC-SHA256;" + date + ";" + signedHeaders + ";SIGNED-PAYLOAD;" + HexOf(key, keyLength);
    benchmark::DoNotOptimize(header);
  }
  state.SetItemsProcessed(state.iterations());
}

// The round trips spend time waiting on sockets and other threads, which the CPU time of this
// thread would miss, so they are measured by the wall clock. The signatures are pure computation
// and keep the default.
BENCHMARK(HarborHttpRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RawCurlHttpRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(HarborUdpRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSocketUdpRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(HarborSignatures);
BENCHMARK(OpenSslSignatures);

}  // namespace

int main(int argc, char** argv) {
  // Global set-up comes before the benchmarks, which create libcurl handles and start threads.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int code = bench::RunWithRatios(argc, argv,
                                        {{"HarborHttpRoundTrips", "RawCurlHttpRoundTrips"},
                                         {"HarborUdpRoundTrips", "RawSocketUdpRoundTrips"},
                                         {"HarborSignatures", "OpenSslSignatures"}});
  Fixture::Release();
  curl_global_cleanup();
  return code;
}
