// The general-purpose pooled requests: GeneralHttpRequest (body in memory, response headers and body
// collected in memory) and GeneralUdpRequest (one request datagram, reply datagrams collected).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/buffer_block.h"
#include "net/http_request.h"
#include "net/udp_request.h"
#include "util/list/slist_node.h"

namespace harbor::net {

class GeneralHttpRequest : public HttpRequest, public list::SlistNode<GeneralHttpRequest> {
 public:
  static constexpr std::int32_t kKeptBufferBytes = 8192;

  // A new request owning itself; the manager's factories call this when their pool is empty.
  static GeneralHttpRequest* New() { return Own(new GeneralHttpRequest()); }

  void Init(std::uint64_t messageId, std::string url, std::string method, std::uint32_t timeout_ms, std::uint32_t retry);

  void SetBody(std::vector<std::uint8_t> data, std::int32_t bytes) { ReqBody.SetData(std::move(data), bytes); }
  void SetBody(std::vector<std::uint8_t> data) { ReqBody.SetData(std::move(data)); }
  void AppendBody(std::span<const std::uint8_t> data) { ReqBody.AppendData(data); }
  void SetRequestString(std::string_view text, TextEncoding encoding = TextEncoding::Utf8) {
    ReqBody.SetData(text, encoding);
  }
  std::string GetResponseString(TextEncoding encoding = TextEncoding::Utf8) const { return RespBody.GetString(encoding); }
  // Compresses the body in place with "deflate" (raw) or "gzip" (any case) and sets Content-Encoding;
  // false, with nothing changed, for other methods, an empty body or an encoding already set.
  bool CompressBody(std::string_view method);

  const std::vector<std::uint8_t>& Body() const { return ReqBody.Data; }
  std::int32_t ContentLength() const { return ReqBody.Bytes; }

  BufferBlock ReqBody;
  std::map<std::string, std::string> ResponseHeaders;
  BufferBlock RespBody;

 protected:
  GeneralHttpRequest() = default;

  void PrepareRequest() override;
  void BeginRequest() override {}
  void ResetRequest() override;
  void FinishRequest() override;
  void StartResponse() override {}
  void CaptureHeader(const std::string& key, const std::string& value) override { ResponseHeaders[key] = value; }
  void DownloadBody(std::int32_t bytes) override;
  void FinishResponse() override {}
  bool Recycle() override;
};

class GeneralUdpRequest : public UdpRequest, public list::SlistNode<GeneralUdpRequest> {
 public:
  static constexpr std::int32_t kKeptBufferBytes = 2048;

  static GeneralUdpRequest* New() { return Own(new GeneralUdpRequest()); }

  BufferBlock ReqDatagram;
  BufferBlock RespDatagram;

 protected:
  GeneralUdpRequest() = default;

  void PrepareRequest() override;
  void BeginRequest() override {}
  void ResetRequest() override { RespDatagram.Bytes = 0; }
  void FinishRequest() override;
  void CaptureDatagram(std::int32_t bytes) override;
  bool Recycle() override;
};

}  // namespace harbor::net
