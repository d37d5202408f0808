/*
 * Registers the network classes with Lua under the "WireKit" namespace. Scripts hold pooled
 * requests through Pooled, and the field and method helpers reach the request through Pooled::Get,
 * which raises once the use the handle was made for has ended. Function templates add the members
 * that related kinds share, and each kind then adds its own. Buffers are shared with scripts by
 * shared_ptr, while readers and writers are wrapped in LuaCursor, which gives them back to the
 * manager. AddNetLuaBindings is the way in: it hands RegisterNetLua to the Lua layer.
 */
#include "net/lua/net_lua.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "net/file_downloader.h"
#include "net/network_get_ips.h"
#include "net/wirekit_manager.h"

namespace harbor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A buffer size a script asks for: enough for any message, and no script allocates gigabytes.
using ScriptBytes = luabind::Bounded<std::int32_t, 0, 64 << 20>;
using net::HttpRequest;
using net::UdpRequest;

// Left without a body, so a kind that lacks a specialization below fails to build instead of
// reporting a wrong name. The names appear in the error messages of Pooled.
template <typename T>
constexpr std::string_view KindName();
template <> constexpr std::string_view KindName<GeneralHttpRequest>() { return "GeneralHttpRequest"; }
template <> constexpr std::string_view KindName<ApiServerHttpRequest>() { return "ApiServerHttpRequest"; }
template <> constexpr std::string_view KindName<FileDownloader>() { return "FileDownloader"; }
template <> constexpr std::string_view KindName<GeneralUdpRequest>() { return "GeneralUdpRequest"; }
template <> constexpr std::string_view KindName<ApiServerUdpRequest>() { return "ApiServerUdpRequest"; }

// How Lua holds a pooled request: the object (kept alive, so a handle never dangles) and the use it
// was handed out for. Once that use ended (the request finished or went back to its pool) the
// handle raises instead of reaching an object the pool may have handed to another owner: a
// finished request sent again from a stale handle would sit in its pool twice.
template <typename T>
class Pooled {
 public:
  // The request must be non-null and just handed out, because the Generation read here is the one
  // every later Get compares with. The cast down from HttpRequest or UdpRequest holds because the
  // argument already is a T. An empty SharedHandle means the object no longer owns itself, so
  // there is nothing to share.
  explicit Pooled(T* request) : m_generation(request->Generation) {
    m_request = std::static_pointer_cast<T>(request->SharedHandle());
    if (!m_request) throw std::logic_error("Failed to hand the " + std::string(KindName<T>()) + " to Lua: it was destroyed.");
  }

  // Suppose the handle was made at Generation 4. When the request completes, Shutdown raises it to
  // 5 and the next Get throws, even if the pool has already given the object to someone else. A
  // request retained in its callback stays at 4, so the same handle goes on working through the
  // next send.
  T& Get() const {
    if (m_request->Generation != m_generation)
      throw std::logic_error("Failed to use the " + std::string(KindName<T>()) +
                             ": it finished and went back to its pool.");
    return *m_request;
  }
  // A buffer of the request, kept alive with it.
  std::shared_ptr<BufferBlock> Buffer(BufferBlock& member) const { return {m_request, &member}; }

 private:
  // Shares ownership with the request's own _thisHandle, so the object outlives its completion for
  // as long as a script holds the handle, and the Generation check in Get always has an object to
  // read.
  std::shared_ptr<T> m_request;
  std::uint32_t m_generation;
};

// Deduces the parameter list from the type of the member pointer and returns a lambda that takes
// the handle followed by the same parameters. T is separate from C because the member often
// belongs to a base: for FileDownloader and HttpRequest::Send the handle is a
// Pooled<FileDownloader>, while C is HttpRequest.
template <auto Member, typename T, typename C, typename R, typename... Args>
auto ForwardTo(R (C::*)(Args...)) {
  // Forwarding with the declared types moves by-value parameters, such as a url string, into the
  // member instead of copying them again, and passes references through unchanged.
  return [](const Pooled<T>& ref, Args... args) -> R { return (ref.Get().*Member)(std::forward<Args>(args)...); };
}
// A pointer to a const member function has a type of its own, so members such as GetHeader need
// this second overload.
template <auto Member, typename T, typename C, typename R, typename... Args>
auto ForwardTo(R (C::*)(Args...) const) {
  return [](const Pooled<T>& ref, Args... args) -> R { return (ref.Get().*Member)(std::forward<Args>(args)...); };
}
// A member function called through Lua's handle, which checks that the use is still current.
template <typename T, auto Member>
auto Via() {
  // Member is passed twice: as a template argument it is what the lambda calls, and as a function
  // argument it lets the compiler choose the overload and deduce the signature.
  return ForwardTo<Member, T>(Member);
}

// A field read and written through Lua's handle.
template <typename T, typename V, typename C>
void Field(luabind::ClassBuilder<Pooled<T>>& cls, std::string_view name, V C::*member) {
  // The getter returns a copy, so a value a script has read stays the same when the request is
  // reset or reused. Reading and writing both go through Get, so a stale handle raises for fields
  // as it does for methods.
  cls.Property(name, [member](const Pooled<T>& ref) -> V { return ref.Get().*member; },
               [member](const Pooled<T>& ref, V value) { ref.Get().*member = std::move(value); });
}
template <typename T, typename V, typename C>
void ReadOnlyField(luabind::ClassBuilder<Pooled<T>>& cls, std::string_view name, V C::*member) {
  // With no setter registered, a script can follow the value but cannot assign it.
  cls.Property(name, [member](const Pooled<T>& ref) -> V { return ref.Get().*member; });
}

// A null value and an empty one both show up as an empty string, although BuildHeaderString writes
// them differently. The map sorts by name, so the order of insertion is not visible here.
std::map<std::string, std::string> HeaderTable(const net::HeaderMap& headers) {
  std::map<std::string, std::string> table;
  for (const auto& [name, value] : headers) table[name] = value.value_or(std::string());
  return table;
}

// A response check written in Lua runs in the pump on the main thread, never in the library's task.
template <typename T>
void AddHttpMembers(luabind::ClassBuilder<Pooled<T>>& cls) {
  // Only T is spelled out; V and C follow from the member pointer, which is why fields of
  // HttpRequest and of its base RequestCore can be listed alike.
  Field<T>(cls, "MessageId", &HttpRequest::MessageId);
  Field<T>(cls, "Url", &HttpRequest::Url);
  Field<T>(cls, "Ip", &HttpRequest::Ip);
  Field<T>(cls, "Method", &HttpRequest::Method);
  Field<T>(cls, "Proxy", &HttpRequest::Proxy);
  Field<T>(cls, "TimeoutMs", &HttpRequest::TimeoutMs);
  Field<T>(cls, "ConnectTimeoutRatio", &HttpRequest::ConnectTimeoutRatio);
  // HandleFinish overwrites this field and the next Send takes it as the limit, so a script that
  // re-sends a retained request must set it again if it wants the earlier limit.
  Field<T>(cls, "MaxRetry", &HttpRequest::MaxRetry);
  Field<T>(cls, "Rcode", &HttpRequest::Rcode);
  Field<T>(cls, "Status", &HttpRequest::Status);
  Field<T>(cls, "Desc", &HttpRequest::Desc);
  Field<T>(cls, "ErrorMsg", &HttpRequest::ErrorMsg);
  Field<T>(cls, "RealUrl", &HttpRequest::RealUrl);
  Field<T>(cls, "Host", &HttpRequest::Host);
  // A table copy; writing replaces every header, in the table's key order.
  cls.Property("Headers", [](const Pooled<T>& ref) { return HeaderTable(ref.Get().Headers); },
               [](const Pooled<T>& ref, const std::map<std::string, std::string>& table) {
                 T& request = ref.Get();
                 request.Headers.Clear();
                 // The table holds plain strings, so each header set this way has a value, if only
                 // an empty one; a null value needs SetHeader.
                 for (const auto& [name, value] : table) request.SetHeader(name, value);
               });
  // SetHeader changes only Headers, which Send copies to the handle, so it must come before the
  // send it is meant for. For a request already in flight SetRetryHeader is the call to use:
  // HandleReset applies its value when the library starts another attempt, and ReadyForResend does
  // so for a re-send.
  cls.Method("SetConnectIp", Via<T, &HttpRequest::SetConnectIp>())
      .Method("SetCallback", Via<T, &HttpRequest::SetCallback>())
      .Method("SetCheckResponse", Via<T, &HttpRequest::SetCheckResponseInPump>())
      .Method("SetLowSpeedThreshold", Via<T, &HttpRequest::SetLowSpeedThreshold>())
      .Method("SetHeader", Via<T, &HttpRequest::SetHeader>())
      .Method("SetRetryHeader", Via<T, &HttpRequest::SetRetryHeader>())
      .Method("GetHeader", Via<T, &HttpRequest::GetHeader>())
      .Method("SetRange", Via<T, &HttpRequest::SetRange>())
      .Method("Send", Via<T, &HttpRequest::Send>())
      .Method("Abort", Via<T, &HttpRequest::Abort>())
      .Method("Discard", Via<T, &HttpRequest::Discard>())
      .Method("Retain", Via<T, &HttpRequest::Retain>());
}

// Serves GeneralHttpRequest and ApiServerHttpRequest. T has to derive from GeneralHttpRequest,
// because CompressBody is bound through a pointer to that class's member.
template <typename T>
void AddGeneralHttpMembers(luabind::ClassBuilder<Pooled<T>>& cls) {
  AddHttpMembers<T>(cls);
  // SetBody has two overloads, so its address alone is ambiguous and cannot go through Via; each
  // lambda picks one. SetRequestString and GetResponseString are lambdas because a member pointer
  // loses the default encoding, and scripts would then have to pass it. ReqBody and RespBody hand
  // out the request's own buffers, so changes made through them reach the request, while Body and
  // ResponseHeaders return copies.
  cls.Method("SetBody", [](const Pooled<T>& ref, Bytes data) { ref.Get().SetBody(std::move(data)); },
             [](const Pooled<T>& ref, Bytes data, std::int32_t bytes) { ref.Get().SetBody(std::move(data), bytes); })
      .Method("AppendBody", [](const Pooled<T>& ref, const Bytes& data) { ref.Get().AppendBody(data); })
      .Method("SetRequestString", [](const Pooled<T>& ref, std::string_view text) { ref.Get().SetRequestString(text); })
      .Method("GetResponseString", [](const Pooled<T>& ref) { return ref.Get().GetResponseString(); })
      .Method("CompressBody", Via<T, &GeneralHttpRequest::CompressBody>())
      .Property("Body", [](const Pooled<T>& ref) { return ref.Get().Body(); })
      .Property("ContentLength", [](const Pooled<T>& ref) { return ref.Get().ContentLength(); })
      .Property("ReqBody", [](const Pooled<T>& ref) { return ref.Buffer(ref.Get().ReqBody); })
      .Property("RespBody", [](const Pooled<T>& ref) { return ref.Buffer(ref.Get().RespBody); })
      .Property("ResponseHeaders", [](const Pooled<T>& ref) { return ref.Get().ResponseHeaders; });
}

// The settings and results come from UdpRequest, but the two datagram buffers are looked up in T,
// since GeneralUdpRequest declares them itself. A new UDP kind needs both members under these
// names to be bound here.
template <typename T>
void AddUdpMembers(luabind::ClassBuilder<Pooled<T>>& cls) {
  Field<T>(cls, "MessageId", &UdpRequest::MessageId);
  Field<T>(cls, "Url", &UdpRequest::Url);
  Field<T>(cls, "TimeoutMs", &UdpRequest::TimeoutMs);
  Field<T>(cls, "MaxRetry", &UdpRequest::MaxRetry);
  Field<T>(cls, "Rcode", &UdpRequest::Rcode);
  Field<T>(cls, "ErrorMsg", &UdpRequest::ErrorMsg);
  Field<T>(cls, "RealUrl", &UdpRequest::RealUrl);
  Field<T>(cls, "Host", &UdpRequest::Host);
  cls.Method("SetCallback", Via<T, &UdpRequest::SetCallback>())
      .Method("SetCheckResponse", Via<T, &UdpRequest::SetCheckResponseInPump>())
      .Method("Send", Via<T, &UdpRequest::Send>())
      .Method("Abort", Via<T, &UdpRequest::Abort>())
      .Method("Discard", Via<T, &UdpRequest::Discard>())
      .Method("Retain", Via<T, &UdpRequest::Retain>())
      .Property("ReqDatagram", [](const Pooled<T>& ref) { return ref.Buffer(ref.Get().ReqDatagram); })
      .Property("RespDatagram", [](const Pooled<T>& ref) { return ref.Buffer(ref.Get().RespDatagram); });
}

void RegisterRequests(luabind::NamespaceBuilder& ns) {
  // No constructor is registered for the request classes here, so scripts obtain them from the
  // manager's Create methods, which wrap the result in Pooled.
  auto general = ns.Class<Pooled<GeneralHttpRequest>>("GeneralHttpRequest");
  AddGeneralHttpMembers<GeneralHttpRequest>(general);
  // Init is bound for each kind separately because the parameters differ: this one, unlike
  // HttpRequest::Init, takes no connect timeout ratio.
  general.Method("Init", Via<GeneralHttpRequest, &GeneralHttpRequest::Init>());

  auto api = ns.Class<Pooled<ApiServerHttpRequest>>("ApiServerHttpRequest");
  AddGeneralHttpMembers<ApiServerHttpRequest>(api);
  Field<ApiServerHttpRequest>(api, "UserId", &ApiServerHttpRequest::UserId);
  Field<ApiServerHttpRequest>(api, "Addition", &ApiServerHttpRequest::Addition);
  Field<ApiServerHttpRequest>(api, "ServerTime", &ApiServerHttpRequest::ServerTime);
  api.Method("Init", Via<ApiServerHttpRequest, &ApiServerHttpRequest::Init>());

  auto downloader = ns.Class<Pooled<FileDownloader>>("FileDownloader");
  AddHttpMembers<FileDownloader>(downloader);
  Field<FileDownloader>(downloader, "Path", &FileDownloader::Path);
  ReadOnlyField<FileDownloader>(downloader, "DownloadBytes", &FileDownloader::DownloadBytes);
  ReadOnlyField<FileDownloader>(downloader, "State", &FileDownloader::State);
  downloader.Method("Init", Via<FileDownloader, &FileDownloader::Init>())
      .Method("DisableRange", Via<FileDownloader, &FileDownloader::DisableRange>())
      .Method("DeleteFile", Via<FileDownloader, &FileDownloader::DeleteFile>());

  auto udp = ns.Class<Pooled<GeneralUdpRequest>>("GeneralUdpRequest");
  AddUdpMembers<GeneralUdpRequest>(udp);
  // GeneralUdpRequest declares no Init of its own, so the one of its base is bound, with the
  // handle still typed to the concrete kind.
  udp.Method("Init", Via<GeneralUdpRequest, &UdpRequest::Init>());

  auto apiUdp = ns.Class<Pooled<ApiServerUdpRequest>>("ApiServerUdpRequest");
  AddUdpMembers<ApiServerUdpRequest>(apiUdp);
  Field<ApiServerUdpRequest>(apiUdp, "UserId", &ApiServerUdpRequest::UserId);
  Field<ApiServerUdpRequest>(apiUdp, "BodyLength", &ApiServerUdpRequest::BodyLength);
  apiUdp.Method("Init", Via<ApiServerUdpRequest, &ApiServerUdpRequest::Init>());
}

// Blocks made by a script and buffers that belong to a request both reach Lua as
// shared_ptr<BufferBlock>, so one class serves both. Sizes given by scripts pass through
// ScriptBytes, whose range runs from 0 to 64 << 20, that is 67108864 bytes; this keeps negative
// sizes out of Hold, Enlarge and the sizing constructor.
void RegisterBufferBlock(luabind::NamespaceBuilder& ns) {
  ns.Class<BufferBlock>("BufferBlock")
      .Constructor([] { return std::make_shared<BufferBlock>(); })
      .Constructor([](ScriptBytes bytes) { return std::make_shared<BufferBlock>(bytes); })
      .Constructor([](Bytes data) {
        // The size is read in a statement of its own because function arguments have no fixed
        // order of evaluation: inside the call below, the vector could already have been moved
        // from, and a ten-byte block would then be made with a count of 0.
        const auto bytes = static_cast<std::int32_t>(data.size());
        return std::make_shared<BufferBlock>(std::move(data), bytes);
      })
      .Property("Bytes", [](const BufferBlock& block) { return block.Bytes; })
      .Property("Capacity", &BufferBlock::Capacity)
      .Property("Data", [](const BufferBlock& block) { return block.Data; })
      .Method("SetData", [](BufferBlock& block, Bytes data) { block.SetData(std::move(data)); })
      .Method("AppendData", [](BufferBlock& block, const Bytes& data) { block.AppendData(data); })
      .Method("GetString", [](const BufferBlock& block) { return block.GetString(); })
      .Method("Hold", [](BufferBlock& block, ScriptBytes bytes) { block.Hold(bytes); })
      .Method("Commit", &BufferBlock::Commit)
      .Method("Clear", &BufferBlock::Clear)
      .Method("Reset", &BufferBlock::Reset)
      .Method("Enlarge", [](BufferBlock& block, ScriptBytes total) { block.Enlarge(total); });
}

// A reader or writer taken from the manager's pool for Lua. It goes back into the pool when Lua
// releases it or drops it, and is deleted instead when the manager is gone; the buffer it works on
// stays alive meanwhile.
template <typename Cursor>
class LuaCursor {
 public:
  // The initializers run in the order the members are declared, and that order matters. Checked
  // throws on a missing buffer before a cursor has been taken, so nothing is left to give back,
  // and Take can rely on m_buffer already holding the block.
  LuaCursor(WireKitManager& manager, std::shared_ptr<BufferBlock> buffer)
      : m_manager(&manager), m_buffer(Checked(std::move(buffer))), m_cursor(Take(manager, m_buffer.get())) {}
  ~LuaCursor() { Release(); }
  // Two copies would share one cursor and give it back to the pool twice.
  LuaCursor(const LuaCursor&) = delete;
  LuaCursor& operator=(const LuaCursor&) = delete;

  // Const, yet it returns a cursor that can be changed: the wrapper itself stays the same while
  // reads and writes advance the cursor behind it.
  Cursor& Get() const {
    if (m_cursor == nullptr) throw std::logic_error("Failed to use the " + std::string(Name()) + ": it was released.");
    return *m_cursor;
  }
  // Points the cursor at another buffer (none: at nothing), from its start.
  void Init(std::shared_ptr<BufferBlock> buffer) {
    // Get comes first, so a released cursor raises before anything changes. The cursor is pointed
    // at the new buffer before the old reference is dropped, so it is not left aimed at a block
    // that this assignment may free.
    Get().Init(buffer.get());
    m_buffer = std::move(buffer);
  }
  // Keeps the order of Init: the cursor is cleared first, and only then is the buffer let go.
  void Clear() {
    Get().Clear();
    m_buffer.reset();
  }
  std::shared_ptr<BufferBlock> Buf() const {
    // Called only for its check, so a released cursor raises. After Clear, or Init with no buffer,
    // the cursor is still held and the result is null.
    Get();
    return m_buffer;
  }
  // Setting m_cursor to null makes a second call do nothing, which matters because the destructor
  // calls this again after a script has released the cursor itself. The buffer is let go last, so
  // it is still alive while the cursor goes back to the pool.
  void Release() {
    if (m_cursor == nullptr) return;
    if (WireKitManager* manager = m_manager.get()) {
      GiveBack(*manager, m_cursor);
    } else {
      delete m_cursor;
    }
    m_cursor = nullptr;
    m_buffer.reset();
  }

 private:
  // This flag selects the name and the manager calls. The if constexpr below is needed rather than
  // a plain if, because the branch for the other kind would use the wrong pointer type and not
  // compile.
  static constexpr bool kReader = std::is_same_v<Cursor, BufferBlockReader>;
  static constexpr std::string_view Name() { return kReader ? "BufferBlockReader" : "BufferBlockWriter"; }
  static std::shared_ptr<BufferBlock> Checked(std::shared_ptr<BufferBlock> buffer) {
    if (!buffer) throw std::invalid_argument("Failed to make a " + std::string(Name()) + ": it needs a BufferBlock.");
    return buffer;
  }
  static Cursor* Take(WireKitManager& manager, BufferBlock* buffer) {
    if constexpr (kReader) {
      return manager.CreateBufferBlockReader(buffer);
    } else {
      return manager.CreateBufferBlockWriter(buffer);
    }
  }
  static void GiveBack(WireKitManager& manager, Cursor* cursor) {
    if constexpr (kReader) {
      manager.ReleaseBufferBlockReader(cursor);
    } else {
      manager.ReleaseBufferBlockWriter(cursor);
    }
  }

  // A script may hold the cursor longer than the manager lives, so Release asks this reference
  // whether the manager is still there before using its pool.
  engine::Ref<WireKitManager> m_manager;
  std::shared_ptr<BufferBlock> m_buffer;
  Cursor* m_cursor;
};

using LuaReader = LuaCursor<BufferBlockReader>;
using LuaWriter = LuaCursor<BufferBlockWriter>;

void RegisterCursors(luabind::NamespaceBuilder& ns) {
  // Readers come only from the manager's CreateBufferBlockReader, as no constructor is registered.
  // The lambdas go through Get, so a call on a released reader raises instead of using a cursor
  // that is back in the pool.
  ns.Class<LuaReader>("BufferBlockReader")
      .Property("Buf", &LuaReader::Buf)
      .Method("Init", &LuaReader::Init)
      .Method("Clear", &LuaReader::Clear)
      .Property("TotalRead", [](const LuaReader& r) { return r.Get().TotalRead; })
      .Method("GetTotalRead", [](const LuaReader& r) { return r.Get().GetTotalRead(); })
      .Method("read", [](const LuaReader& r, std::int32_t byteNumber) { return r.Get().read(byteNumber); })
      .Method("readMessageId", [](const LuaReader& r) { return r.Get().readMessageId(); })
      .Method("GetLeftLength", [](const LuaReader& r) { return r.Get().GetLeftLength(); })
      .Method("End", [](const LuaReader& r) { return r.Get().End(); });
  // Buf, Init and Clear are bound to the wrapper and not to the writer inside it, because m_buffer
  // has to change together with the cursor's target; calling the inner Init alone would leave the
  // wrapper keeping the wrong block alive.
  ns.Class<LuaWriter>("BufferBlockWriter")
      .Property("Buf", &LuaWriter::Buf)
      .Method("Init", &LuaWriter::Init)
      .Method("Clear", &LuaWriter::Clear)
      .Property("TotalWrite", [](const LuaWriter& w) { return w.Get().TotalWrite; })
      .Method("GetTotalWrite", [](const LuaWriter& w) { return w.Get().GetTotalWrite(); })
      .Method("write", [](const LuaWriter& w, const Bytes& bytes) { return w.Get().write(bytes); })
      .Method("writeMessageId", [](const LuaWriter& w, std::uint64_t id) { return w.Get().writeMessageId(id); });
}

// Lua's datagram handlers get a copy of the datagram: the shared buffer is valid only during the call.
net::UdpHandler::Handler DatagramHandler(std::function<void(std::shared_ptr<BufferBlock>)> handler) {
  // The script's function is moved into the lambda because the handler outlives this call.
  // Whatever a script changes in its block stays in the copy and does not reach the datagram
  // passed in.
  return [handler = std::move(handler)](BufferBlock& datagram) { handler(std::make_shared<BufferBlock>(datagram)); };
}

void RegisterManager(luabind::NamespaceBuilder& ns) {
  using M = WireKitManager;
  // The Release methods for requests call Get first, so releasing one that has already finished
  // raises instead of putting it into its pool twice. The Release methods for readers and writers
  // ignore the manager argument and call the wrapper's own Release, which also marks the wrapper
  // as used up; giving the inner cursor straight to the manager would leave the wrapper to return
  // it again later.
  ns.Class<M, engine::Component>("WireKitManager")
      .StaticProperty("Instance", [] { return M::Instance.get(); })
      .StaticProperty("MessageIdKey", [] { return M::MessageIdKey; })
      .Property("ElapsedTime", [](const M& m) { return m.ElapsedTime; })
      .Property("Working", [](const M& m) { return m.Working; })
      .Method("Init", &M::Init)
      .Method("RestartNetwork", &M::RestartNetwork)
      .Method("FlushRequests", &M::FlushRequests)
      .Method("GenerateMessageId", &M::GenerateMessageId)
      .Method("GetRecords", &M::GetRecords)
      .Method("CreateGeneralHttpRequest",
              [](M& m, std::uint64_t id, std::string url, std::string method, std::uint32_t timeout, std::uint32_t retry) {
                // The kind of Pooled is deduced from the pointer the factory returns. Wrapping
                // happens in the same expression, so the Generation recorded is the one of this
                // new use.
                return Pooled(m.CreateGeneralHttpRequest(id, std::move(url), std::move(method), timeout, retry));
              },
              [](M& m, std::string url, std::string method, std::uint32_t timeout, std::uint32_t retry) {
                return Pooled(m.CreateGeneralHttpRequest(std::move(url), std::move(method), timeout, retry));
              })
      .Method("ReleaseGeneralHttpRequest",
              [](M& m, const Pooled<GeneralHttpRequest>& r) { m.ReleaseGeneralHttpRequest(&r.Get()); })
      .Method("CreateGeneralUdpRequest",
              [](M& m, std::uint64_t id, std::string url, std::uint32_t timeout, std::uint32_t retry) {
                return Pooled(m.CreateGeneralUdpRequest(id, std::move(url), timeout, retry));
              },
              [](M& m, std::string url, std::uint32_t timeout, std::uint32_t retry) {
                return Pooled(m.CreateGeneralUdpRequest(std::move(url), timeout, retry));
              })
      .Method("ReleaseGeneralUdpRequest",
              [](M& m, const Pooled<GeneralUdpRequest>& r) { m.ReleaseGeneralUdpRequest(&r.Get()); })
      .Method("CreateApiServerHttpRequest",
              [](M& m, std::uint64_t user, std::int64_t serverTime, std::string url, std::uint32_t timeout,
                 std::uint32_t retry) {
                return Pooled(m.CreateApiServerHttpRequest(user, serverTime, std::move(url), timeout, retry));
              })
      .Method("ReleaseApiServerHttpRequest",
              [](M& m, const Pooled<ApiServerHttpRequest>& r) { m.ReleaseApiServerHttpRequest(&r.Get()); })
      .Method("CreateApiServerUdpRequest",
              [](M& m, std::uint64_t user, std::string url, std::uint32_t timeout, std::uint32_t retry) {
                return Pooled(m.CreateApiServerUdpRequest(user, std::move(url), timeout, retry));
              })
      .Method("ReleaseApiServerUdpRequest",
              [](M& m, const Pooled<ApiServerUdpRequest>& r) { m.ReleaseApiServerUdpRequest(&r.Get()); })
      .Method("CreateFileDownloader",
              [](M& m, std::string path, std::string url, std::uint32_t timeout, std::uint32_t retry) {
                return Pooled(m.CreateFileDownloader(std::move(path), std::move(url), timeout, retry));
              })
      .Method("ReleaseFileDownloader", [](M& m, const Pooled<FileDownloader>& r) { m.ReleaseFileDownloader(&r.Get()); })
      .Method("CreateBufferBlockReader",
              [](M& m, std::shared_ptr<BufferBlock> buffer) { return std::make_unique<LuaReader>(m, std::move(buffer)); })
      .Method("ReleaseBufferBlockReader", [](M&, LuaReader& reader) { reader.Release(); })
      .Method("CreateBufferBlockWriter",
              [](M& m, std::shared_ptr<BufferBlock> buffer) { return std::make_unique<LuaWriter>(m, std::move(buffer)); })
      .Method("ReleaseBufferBlockWriter", [](M&, LuaWriter& writer) { writer.Release(); })
      .Method("SetChannelUdpDatagramHandler",
              [](M& m, const std::string& channel, std::function<void(std::shared_ptr<BufferBlock>)> handler) {
                // The channel handler and the global one are wrapped in the same way, so each gets
                // a block of its own for every datagram.
                m.SetChannelUdpDatagramHandler(channel, DatagramHandler(std::move(handler)));
              })
      .Method("SetGlobalUdpDatagramHandler", [](M& m, std::function<void(std::shared_ptr<BufferBlock>)> handler) {
        m.SetGlobalUdpDatagramHandler(DatagramHandler(std::move(handler)));
      });
}

// The properties have getters only and return copies, so a script can poll isDone and read ips but
// cannot alter the lookup through them.
void RegisterNetworkGetIps(luabind::NamespaceBuilder& ns) {
  ns.Class<NetworkGetIps>("NetworkGetIps")
      .Constructor([](std::string host) { return NetworkGetIps::New(std::move(host)); })
      .Property("host", [](const NetworkGetIps& lookup) { return lookup.host; })
      .Property("isDone", [](const NetworkGetIps& lookup) { return lookup.isDone; })
      .Property("ips", [](const NetworkGetIps& lookup) { return lookup.ips; })
      .Method("Notify", &NetworkGetIps::Notify);
}

}  // namespace

void RegisterNetLua(luabind::Environment& env) {
  luabind::NamespaceBuilder ns = env.Namespace("WireKit");
  // Scripts compare Rcode with these numbers. They are written as literals and not taken from the
  // C++ enum, so a changed or added code has to be repeated here. Some outcomes are set by
  // HttpRequest itself: Unavailable when no handle could be created, and Not2xx when an exchange
  // succeeds with, say, a 404.
  ns.Enum("ResultCode", {{"Succeeded", 0},
                         {"Error", 1},
                         {"Timeout", 2},
                         {"Except", 3},
                         {"Abort", 4},
                         {"Unavailable", 100},
                         {"Not2xx", 101},
                         {"Unknown", 102}});
  ns.Enum("RangeState", {{"Enable", 0}, {"Disable", 1}, {"Unavailable", 2}, {"Error", 3}});
  RegisterRequests(ns);
  RegisterBufferBlock(ns);
  RegisterCursors(ns);
  RegisterManager(ns);
  RegisterNetworkGetIps(ns);
}

// Passes the function on without running it, since RegisterNetLua needs an environment to fill.
// The "net" given here names the binding, while scripts find the classes under "WireKit".
void AddNetLuaBindings() { lua::AddLuaBinding("net", RegisterNetLua); }

}  // namespace harbor::net
