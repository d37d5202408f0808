// BRInputEvent: one recorded pointer record (a press, a drag or a release on a scene object),
// with its JSON form, which is what recordings store and replays read.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "engine/math.h"

namespace harbor::testinput {

class BRInputEvent {
 public:
  // Every constructed record takes the next id; reset to 0 when a recording starts.
  static inline std::atomic<int> nextId{0};

  BRInputEvent() : id(++nextId) {}

  int id;
  float time = 0;  // unscaled time when captured; after capture, the delay after the previous record
  std::string state = "pressed";  // "pressed", "released" or "dragging"
  std::string path;                // scene path of the target, or a pseudo path beginning with "!"
  std::string camera;              // scene path of the camera's object
  std::string handlerPath;         // during replay: the object that handles a click on the target
  engine::Vec2 position;

  // {"id":..,"time":..,"state":..,"path":..,"camera":..,"handlerPath":..,"position":{"x":..,"y":..}}
  std::string ToJson() const;
  // Keys missing from the object keep their defaults; none when the text is not a JSON object.
  static std::optional<BRInputEvent> FromJson(std::string_view json, std::string* error = nullptr);
};

}  // namespace harbor::testinput
