/*
 * Keeps whole bodies in memory for HTTP and UDP requests. Preparation passes the filled request
 * buffer on for upload, the download callbacks append received chunks to the response buffer, and
 * finishing empties both, so a response must be read before FinishRequest. CompressBody is a
 * separate step that belongs before preparation, because it replaces the body and adds a header.
 */
#include "net/general_requests.h"

#include <zlib.h>

#include <cstring>

#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

namespace {

// Raw DEFLATE (windowBits -15) or a gzip member (windowBits 31) of `input`; false on any failure.
bool Compress(std::span<const std::uint8_t> input, bool gzip, std::vector<std::uint8_t>& output) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // deflateBound leaves room for the gzip header and trailer too.
  output.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 32);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  // The output has room for the whole result, so one call with Z_FINISH should end the stream; any
  // status but Z_STREAM_END counts as failure.
  const int status = deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END;
}

}  // namespace

void GeneralHttpRequest::Init(std::uint64_t messageId, std::string url, std::string method, std::uint32_t timeout_ms,
                              std::uint32_t retry) {
  HttpRequest::Init(messageId, std::move(url), std::move(method), timeout_ms, 1.0f, retry);
  ResponseHeaders.clear();
}

bool GeneralHttpRequest::CompressBody(std::string_view method) {
  // A non-empty Content-Encoding means the body is encoded already, and a second pass would no
  // longer match the header.
  for (const auto& [name, value] : Headers)
    if (LowerAscii(name) == "content-encoding" && value && !value->empty()) return false;
  if (ReqBody.Bytes == 0) return false;
  const std::string lower = LowerAscii(method);
  if (lower != "deflate" && lower != "gzip") return false;
  std::vector<std::uint8_t> compressed;
  if (!Compress(ReqBody.Valid(), lower == "gzip", compressed)) return false;
  // Body and header change only after compression succeeded, so a false result leaves the request
  // as it was.
  ReqBody.SetData(std::move(compressed));
  SetHeader("Content-Encoding", std::string(method));
  return true;
}

void GeneralHttpRequest::PrepareRequest() {
  // GET, HEAD, DELETE and the like go without a body, so without the headers of one; a method that
  // carries a body says so even when it is empty.
  const bool carriesBody = Method == "POST" || Method == "PUT" || Method == "PATCH";
  // An empty GET stops here, while an empty POST continues with a null pointer and size 0.
  if (ReqBody.Bytes == 0 && !carriesBody) return;
  SetUploadBody(ReqBody.Bytes > 0 ? ReqBody.Data.data() : nullptr, static_cast<std::size_t>(ReqBody.Bytes));
}

void GeneralHttpRequest::ResetRequest() {
  ResponseHeaders.clear();
  // The storage is kept, but without a count of 0 a retry would append its body to the previous
  // attempt's.
  RespBody.Bytes = 0;
}

void GeneralHttpRequest::FinishRequest() {
  ReqBody.Reset(kKeptBufferBytes);
  RespBody.Reset(kKeptBufferBytes);
}

void GeneralHttpRequest::DownloadBody(std::int32_t bytes) {
  // Read needs the room that Hold makes. With 1000 valid bytes in 1024 and a chunk of 500, storage
  // grows to 2048, the chunk lands at 1000 and Bytes becomes 1500.
  RespBody.Hold(bytes);
  Reader.Read(RespBody.Data, static_cast<std::size_t>(RespBody.Bytes), static_cast<std::size_t>(bytes));
  RespBody.Commit(bytes);
}

bool GeneralHttpRequest::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->GeneralHttpRequestPool.PushTail(this);
  return true;
}

void GeneralUdpRequest::PrepareRequest() {
  SetUploadDatagram(ReqDatagram.Bytes > 0 ? ReqDatagram.Data.data() : nullptr,
                    static_cast<std::size_t>(ReqDatagram.Bytes));
}

void GeneralUdpRequest::FinishRequest() {
  // A buffer larger than kKeptBufferBytes gives up its storage, so a pooled request does not hold
  // on to it.
  ReqDatagram.Reset(kKeptBufferBytes);
  RespDatagram.Reset(kKeptBufferBytes);
}

void GeneralUdpRequest::CaptureDatagram(std::int32_t bytes) {
  RespDatagram.Hold(bytes);
  Reader.Read(RespDatagram.Data, static_cast<std::size_t>(RespDatagram.Bytes), static_cast<std::size_t>(bytes));
  RespDatagram.Commit(bytes);
}

bool GeneralUdpRequest::Recycle() {
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  if (manager == nullptr) return false;
  manager->GeneralUdpRequestPool.PushTail(this);
  return true;
}

}  // namespace harbor::net
