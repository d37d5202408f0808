// Movement along cubic Bezier curves in the x-y plane: BezierMoveManager moves any number of
// transforms at once, BezierMove2D moves its own object. Both keep the moved object's z and
// advance with the scaled frame time. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_object.h"
#include "util/singleton.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

enum class EBezierPosType : std::int32_t { Local = 0, World = 1 };
enum class EBezierEaseType : std::int32_t { Linear = 0, Sin = 1 };

struct BezierConfig {
  engine::Vec2 control1;
  engine::Vec2 control2;
  engine::Vec2 to;
  engine::Vec2 from;
  EBezierPosType posType = EBezierPosType::Local;
  EBezierEaseType easeType = EBezierEaseType::Linear;
  engine::Ref<engine::SceneObject> transform;  // the moved object's transform
  std::function<void()> onCompleted;
  float time = 0;
  float timer = 0;

  bool completed() const { return time <= timer; }
  // The curve at progress u in [0, 1].
  engine::Vec2 Evaluate(float u) const;
  // Progress of an elapsed time, eased.
  float Progress(float elapsed) const;
  // Places the object at the curve point of `progress`, keeping its z in the record's space.
  void Place(float progress) const;
  // Advances the timer, moves the object and calls onCompleted once the flight is over.
  void Update(float dt);
  // The curve in world space: end points and control points with the object's current z.
  void GetBezier3D(engine::Vec3& start, engine::Vec3& end, engine::Vec3& startTangent, engine::Vec3& endTangent) const;
};

class BezierMoveManager : public util::SingletonMonoDontDestroy<BezierMoveManager> {
  HARBOR_COMPONENT(BezierMoveManager)
 public:
  void MoveTo(engine::SceneObject* go, engine::Vec2 from, engine::Vec2 to, float time, engine::Vec2 control1,
              engine::Vec2 control2, bool worldSpace, bool sinEaseType, std::function<void()> callback);
  // Drops every flight of the object without calling back.
  void Cancel(engine::SceneObject* go);
  // The curve of the index-th flight still on its way.
  bool GetBezier(int index, engine::Vec3& start, engine::Vec3& end, engine::Vec3& startTangent,
                 engine::Vec3& endTangent) const;
  int count() const;

  void Update() override;

 private:
  // A flight that landed or was cancelled stays, marked over, until the end of the next walk, so
  // that a landing callback may cancel or start flights while the list is walked.
  struct Flight {
    BezierConfig config;
    bool over = false;
  };
  const Flight* LiveFlight(int index) const;

  std::vector<Flight> m_flights;
};

class BezierMove2D : public engine::Component {
  HARBOR_COMPONENT(BezierMove2D)
 public:
  // Starts a flight of `config` over `time` seconds from its start point; the callback runs once
  // on arrival (dropped when the component is disabled or destroyed).
  void MoveTo(BezierConfig config, float time, std::function<void()> arriveCallback);
  bool running() const { return m_running; }

  void Update() override;
  void OnDisable() override { m_arriveCallback = nullptr; }
  void OnDestroy() override { m_arriveCallback = nullptr; }

 private:
  BezierConfig m_config;
  float m_moveTime = 0;
  float m_runTime = 0;
  bool m_running = false;
  std::function<void()> m_arriveCallback;
};

void RegisterBezierComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views
