/*
 * Moves scene objects along cubic curves. A frame's time is added to an elapsed time, Progress
 * turns that into an eased fraction, Evaluate turns the fraction into a point, and Place writes
 * the point to the object. BezierMoveManager keeps a list of such flights and BezierMove2D keeps a
 * single one; both take the arrival callback out of their own storage before running it, so that
 * the callback can start the next movement.
 */
#include "views/bezier_move.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "engine/registry.h"

namespace harbor::views {
namespace {

float DeltaTime() { return engine::Engine::Get().time().deltaTime; }

}  // namespace

engine::Vec2 BezierConfig::Evaluate(float u) const {
  const float v = 1 - u;
  // The four weights add up to 1. At u = 0.5 they are 0.125, 0.375, 0.375 and 0.125; at 0 and 1
  // only `from` or `to` remains.
  return from * (v * v * v) + control1 * (3 * u * v * v) + control2 * (3 * u * u * v) + to * (u * u * u);
}

float BezierConfig::Progress(float elapsed) const {
  // A time of zero or less counts as finished, which also avoids the division. Halfway through,
  // Linear gives 0.5 and Sin gives sin(pi / 4), about 0.707: a fast start that slows towards the
  // end.
  const float p = time > 0 ? std::clamp(elapsed / time, 0.0f, 1.0f) : 1.0f;
  return easeType == EBezierEaseType::Sin ? std::sin(p * std::numbers::pi_v<float> / 2) : p;
}

void BezierConfig::Place(float progress) const {
  if (!transform) return;
  engine::Transform& t = transform->transform();
  const engine::Vec2 p = Evaluate(progress);
  if (posType == EBezierPosType::World)
    t.SetPosition({p.x, p.y, t.position().z});
  else
    t.SetLocalPosition({p.x, p.y, t.localPosition().z});
}

void BezierConfig::Update(float dt) {
  timer += dt;
  // The object is placed before the callback runs, so the callback finds it at the end of the
  // curve.
  Place(Progress(timer));
  if (completed() && onCompleted) onCompleted();
}

void BezierConfig::GetBezier3D(engine::Vec3& start, engine::Vec3& end, engine::Vec3& startTangent,
                               engine::Vec3& endTangent) const {
  const engine::Transform* t = transform ? &transform->transform() : nullptr;
  const float z = !t ? 0 : posType == EBezierPosType::World ? t->position().z : t->localPosition().z;
  start = {from.x, from.y, z};
  end = {to.x, to.y, z};
  startTangent = {control1.x, control1.y, z};
  endTangent = {control2.x, control2.y, z};
  // Local points are relative to the parent, so they go through its transform; without a parent
  // they are already world points.
  if (posType == EBezierPosType::Local && t && t->parent()) {
    const engine::Transform& parent = *t->parent();
    for (engine::Vec3* point : {&start, &end, &startTangent, &endTangent}) *point = parent.TransformPoint(*point);
  }
}

// ---- BezierMoveManager ----

void BezierMoveManager::MoveTo(engine::SceneObject* go, engine::Vec2 from, engine::Vec2 to, float time,
                               engine::Vec2 control1, engine::Vec2 control2, bool worldSpace, bool sinEaseType,
                               std::function<void()> callback) {
  BezierConfig config;
  config.transform = go;
  config.from = from;
  config.to = to;
  config.control1 = control1;
  config.control2 = control2;
  config.time = time;
  config.posType = worldSpace ? EBezierPosType::World : EBezierPosType::Local;
  config.easeType = sinEaseType ? EBezierEaseType::Sin : EBezierEaseType::Linear;
  config.onCompleted = std::move(callback);
  m_flights.push_back({std::move(config)});
}

void BezierMoveManager::Update() {
  const float dt = DeltaTime();
  // From the last flight to the first; flights started by a callback are appended and move from
  // the next frame. `flight` may move when a callback starts one, so nothing reads it after.
  for (std::size_t i = m_flights.size(); i-- > 0;) {
    Flight& flight = m_flights[i];
    if (flight.over) continue;
    // A flight whose object reference has become empty ends here without its callback.
    if (!flight.config.transform) {
      flight.over = true;
      continue;
    }
    flight.config.timer += dt;
    flight.config.Place(flight.config.Progress(flight.config.timer));
    if (!flight.config.completed()) continue;
    // Marked before the callback runs, so count and GetBezier no longer see this flight from
    // inside it. The callback is moved to a local because starting a flight may reallocate the
    // vector that holds it.
    flight.over = true;
    if (auto landed = std::move(flight.config.onCompleted)) landed();
  }
  // Erasing waits until the walk is over, since removing entries earlier would shift the indices
  // it uses.
  std::erase_if(m_flights, [](const Flight& flight) { return flight.over; });
}

void BezierMoveManager::Cancel(engine::SceneObject* go) {
  for (Flight& flight : m_flights)
    if (flight.config.transform.get() == go) flight.over = true;
}

int BezierMoveManager::count() const {
  return static_cast<int>(std::count_if(m_flights.begin(), m_flights.end(), [](const Flight& f) { return !f.over; }));
}

const BezierMoveManager::Flight* BezierMoveManager::LiveFlight(int index) const {
  if (index < 0) return nullptr;
  // The index goes down only at flights that are not over: for the entries over, live, live, index
  // 1 yields the third. The pointer is good only until m_flights changes.
  for (const Flight& flight : m_flights)
    if (!flight.over && index-- == 0) return &flight;
  return nullptr;
}

bool BezierMoveManager::GetBezier(int index, engine::Vec3& start, engine::Vec3& end, engine::Vec3& startTangent,
                                  engine::Vec3& endTangent) const {
  const Flight* flight = LiveFlight(index);
  if (flight == nullptr) {
    start = end = startTangent = endTangent = {};
    return false;
  }
  flight->config.GetBezier3D(start, end, startTangent, endTangent);
  return true;
}

// ---- BezierMove2D ----

void BezierMove2D::MoveTo(BezierConfig config, float time, std::function<void()> arriveCallback) {
  // Replaces a flight in progress, whose arrival callback is then dropped without being run.
  m_config = std::move(config);
  m_config.time = time;
  if (!m_config.transform) m_config.transform = &sceneObject();
  m_moveTime = time;
  m_runTime = 0;
  m_running = true;
  m_config.Place(0);
  m_arriveCallback = std::move(arriveCallback);
}

void BezierMove2D::Update() {
  if (!m_running) return;
  m_runTime += DeltaTime();
  m_config.Place(m_config.Progress(m_runTime));
  if (m_runTime < m_moveTime) return;
  m_running = false;
  // m_running is already false and the member is emptied before the call, so a MoveTo made by the
  // callback is not overwritten afterwards.
  if (auto callback = std::exchange(m_arriveCallback, nullptr)) callback();
}

void RegisterBezierComponents(engine::ComponentRegistry& registry) {
  registry.Register<BezierMoveManager>();
  registry.Register<BezierMove2D>();
}

}  // namespace harbor::views
