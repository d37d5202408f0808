/*
 * Parses JSON by passing the events of RapidJSON's reader through a handler that counts open
 * levels before the document sees them. ParseJsonText runs the reader inside Document::Populate
 * and keeps the parse result and the depth flag outside the callback, to report them afterwards.
 */
#include "engine/json_text.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace harbor::engine {
namespace {

// Forwards the reader's events to the document, refusing to open a level past the bound.
class DepthLimitedHandler {
 public:
  explicit DepthLimitedHandler(rapidjson::Document& doc) : m_doc(doc) {}

  bool Null() { return m_doc.Null(); }
  bool Bool(bool b) { return m_doc.Bool(b); }
  bool Int(int i) { return m_doc.Int(i); }
  bool Uint(unsigned u) { return m_doc.Uint(u); }
  bool Int64(std::int64_t i) { return m_doc.Int64(i); }
  bool Uint64(std::uint64_t u) { return m_doc.Uint64(u); }
  bool Double(double d) { return m_doc.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool copy) { return m_doc.RawNumber(s, length, copy); }
  bool String(const char* s, rapidjson::SizeType length, bool copy) { return m_doc.String(s, length, copy); }
  bool Key(const char* s, rapidjson::SizeType length, bool copy) { return m_doc.Key(s, length, copy); }
  bool StartObject() { return Open() && m_doc.StartObject(); }
  bool EndObject(rapidjson::SizeType members) { return Close() && m_doc.EndObject(members); }
  bool StartArray() { return Open() && m_doc.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return Close() && m_doc.EndArray(elements); }

  bool tooDeep() const { return m_tooDeep; }

 private:
  bool Open() {
    // Objects and arrays count together: with 1000 open, the next opening is refused. Returning
    // false makes the reader stop with a termination error, and the flag records why.
    if (m_depth == kMaxJsonDepth) {
      m_tooDeep = true;
      return false;
    }
    ++m_depth;
    return true;
  }
  bool Close() {
    --m_depth;
    return true;
  }

  rapidjson::Document& m_doc;
  int m_depth = 0;
  bool m_tooDeep = false;
};

}  // namespace

bool ParseJsonText(rapidjson::Document& doc, std::string_view text, JsonTextError* error) {
  rapidjson::ParseResult result;
  bool tooDeep = false;
  auto generate = [&](rapidjson::Document& handler) {
    DepthLimitedHandler limited(handler);
    // The stream is given the length, so the text needs no terminating zero.
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    // The iterative flag keeps the parser's state off the call stack; without it each nested level
    // would recurse.
    result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, limited);
    tooDeep = limited.tooDeep();
    return !result.IsError();
  };
  doc.SetNull();
  // Populate takes over the built value only if the callback returns true.
  doc.Populate(generate);
  if (!result.IsError()) return true;
  doc.SetNull();
  if (error != nullptr) {
    // The reader's own message for a stopped parse would not mention depth, so the flag takes
    // precedence.
    error->reason = tooDeep ? std::string(kJsonTooDeep) : rapidjson::GetParseError_En(result.Code());
    error->offset = result.Offset();
  }
  return false;
}

}  // namespace harbor::engine
