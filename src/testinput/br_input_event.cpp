/*
 * Writes a pointer record as a compact JSON object and reads it back. Writing emits each field in
 * a fixed order; reading is lenient per field, so a missing key or a value of the wrong type
 * leaves that field as the constructor set it, and only text that is not a JSON object fails.
 */
#include "testinput/br_input_event.h"

#include <charconv>
#include <cmath>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/json_text.h"

namespace harbor::testinput {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The shortest text that reads back as the same float ("0.5", not "0.5000000000"); JSON has no
// infinities, so a non-finite value is written as 0.
void WriteFloat(Writer& writer, float value) {
  if (!std::isfinite(value)) value = 0;
  // The shortest form of a float, such as "-1.1754944e-38", fits easily in 32 characters, so the
  // error code of to_chars is not looked at.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  // RawValue copies the text unquoted and unchecked, so it must already be a valid JSON number;
  // this is why non-finite values are replaced first.
  writer.RawValue(text, static_cast<std::size_t>(end - text), rapidjson::kNumberType);
}

void ReadString(const rapidjson::Value& object, const char* key, std::string& out) {
  if (auto it = object.FindMember(key); it != object.MemberEnd() && it->value.IsString())
    out.assign(it->value.GetString(), it->value.GetStringLength());
}

void ReadFloat(const rapidjson::Value& object, const char* key, float& out) {
  if (auto it = object.FindMember(key); it != object.MemberEnd() && it->value.IsNumber())
    out = static_cast<float>(it->value.GetDouble());
}

}  // namespace

std::string BRInputEvent::ToJson() const {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("id");
  writer.Int(id);
  writer.Key("time");
  WriteFloat(writer, time);
  writer.Key("state");
  writer.String(state);
  writer.Key("path");
  writer.String(path);
  writer.Key("camera");
  writer.String(camera);
  writer.Key("handlerPath");
  writer.String(handlerPath);
  writer.Key("position");
  writer.StartObject();
  writer.Key("x");
  WriteFloat(writer, position.x);
  writer.Key("y");
  WriteFloat(writer, position.y);
  writer.EndObject();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::optional<BRInputEvent> BRInputEvent::FromJson(std::string_view json, std::string* error) {
  rapidjson::Document document;
  engine::JsonTextError parseError;
  const bool parsed = engine::ParseJsonText(document, json, &parseError);
  if (!parsed || !document.IsObject()) {
    // Text that parses but holds, say, an array has no parse error to report, so it gets its own
    // reason.
    if (error) *error = parsed ? "not a JSON object" : parseError.reason;
    return std::nullopt;
  }
  // Constructing the record takes a number from nextId even when the JSON brings its own id; a
  // record without an integer id keeps the number taken here.
  BRInputEvent record;
  if (auto it = document.FindMember("id"); it != document.MemberEnd() && it->value.IsInt()) record.id = it->value.GetInt();
  ReadFloat(document, "time", record.time);
  ReadString(document, "state", record.state);
  ReadString(document, "path", record.path);
  ReadString(document, "camera", record.camera);
  ReadString(document, "handlerPath", record.handlerPath);
  if (auto it = document.FindMember("position"); it != document.MemberEnd() && it->value.IsObject()) {
    ReadFloat(it->value, "x", record.position.x);
    ReadFloat(it->value, "y", record.position.y);
  }
  return record;
}

}  // namespace harbor::testinput
