// Fuzzes the library's datagram path end to end, as a hostile server could send datagrams: each
// input is sent from a loopback "server" to the library's socket of one channel, where a UDP request
// waits for its reply. A datagram carrying the request's id must complete it with exactly its bytes;
// any other non-empty one must reach the channel's generic handler with its bytes and parsed id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wirekit/wirekit.h"

namespace {

constexpr std::uint64_t kWaitingId = 0x0123456789ABCDEFull;

std::uint64_t ParseId(const void* data, std::size_t bytes) {
  if (bytes < 8) return 0;
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<const unsigned char*>(data)[i];
  return id;
}

struct State {
  int server = -1;
  sockaddr_storage client{};
  socklen_t clientLength = 0;
  wirekit_udp_request* request = nullptr;
  bool finished = false;
  wirekit_result result = WIREKIT_RESULT_SUCCEEDED;
  std::vector<unsigned char> reply;
  std::vector<unsigned char> generic;
  std::uint64_t genericId = 0;
  int genericCount = 0;
};

State g;

void OnReply(void*, const void* data, std::size_t bytes) {
  const auto* begin = static_cast<const unsigned char*>(data);
  g.reply.insert(g.reply.end(), begin, begin + bytes);
}
void OnFinish(void*, wirekit_result result) {
  g.finished = true;
  g.result = result;
}
void OnGeneric(void*, const void* data, std::size_t bytes, std::uint64_t id) {
  const auto* begin = static_cast<const unsigned char*>(data);
  g.generic.assign(begin, begin + bytes);
  g.genericId = id;
  ++g.genericCount;
}

bool PumpUntil(bool (*done)(), int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wirekit_handle_response();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A request waiting for the reply with kWaitingId; its datagram tells the server where to answer.
void StartWaitingRequest() {
  if (g.request == nullptr) g.request = wirekit_create_udp_request();
  wirekit_reset_udp_request(g.request);
  g.finished = false;
  g.reply.clear();
  unsigned char hello[8];
  for (int i = 0; i < 8; ++i) hello[i] = static_cast<unsigned char>(kWaitingId >> (8 * i));
  wirekit_set_udp_request_message_id(g.request, kWaitingId);
  wirekit_set_udp_request_url(g.request, "udp://fuzz");
  wirekit_set_udp_request_timeout(g.request, 600000);
  wirekit_set_udp_request_datagram(g.request, hello, sizeof hello);
  wirekit_set_udp_request_capture_datagram_callback(g.request, nullptr, OnReply);
  wirekit_set_udp_request_finish_callback(g.request, nullptr, OnFinish);
  if (!wirekit_perform_udp_request(g.request)) std::abort();
  wirekit_flush_request();
  unsigned char seen[64];
  g.clientLength = sizeof g.client;
  if (recvfrom(g.server, seen, sizeof seen, 0, reinterpret_cast<sockaddr*>(&g.client), &g.clientLength) != 8)
    std::abort();
}

void Start() {
  g.server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(g.server, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(g.server, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "udp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const char* urls[] = {url.c_str()};
  wirekit_set_parse_message_id_callback(ParseId);
  if (!wirekit_load_channel_config_array("udp://fuzz", urls, 1) || !wirekit_startup()) std::abort();
  wirekit_set_channel_handle_generic_datagram_callback("udp://fuzz", nullptr, OnGeneric);
  StartWaitingRequest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g.server < 0) Start();
  if (size > 65507) return 0;
  const std::vector<unsigned char> sent(data, data + size);
  const int genericBefore = g.genericCount;
  if (sendto(g.server, data, size, 0, reinterpret_cast<sockaddr*>(&g.client), g.clientLength) !=
      static_cast<ssize_t>(size))
    return 0;
  if (size == 0) return 0;  // dropped by the library
  if (ParseId(data, size) == kWaitingId) {
    if (!PumpUntil([] { return g.finished; }, 5000)) std::abort();
    if (g.result != WIREKIT_RESULT_SUCCEEDED || g.reply != sent) std::abort();
    StartWaitingRequest();
    return 0;
  }
  static int before;
  before = genericBefore;
  if (!PumpUntil([] { return g.genericCount > before; }, 5000)) std::abort();
  if (g.generic != sent || g.genericId != ParseId(data, size) || g.finished) std::abort();
  return 0;
}
