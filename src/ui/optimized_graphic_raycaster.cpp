/*
 * Keeps a list of canvas raycasters and switches them on and off as a group. Each
 * OptimizedGraphicRaycaster enters the GraphicRaycaster beside it in Awake and takes it off in
 * OnDestroy; its Solo and Unsolo pass on to the manager, which walks the list. References go empty
 * when a raycaster is destroyed, so the manager drops the empty ones before it dereferences them.
 */
#include "ui/optimized_graphic_raycaster.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::ui {

void OptimizedGraphicRaycasterManager::ForgetDestroyed() {
  std::erase_if(m_graphicRaycasters, [](const engine::Ref<engine::GraphicRaycaster>& r) { return !r; });
}

void OptimizedGraphicRaycasterManager::Register(engine::GraphicRaycaster* raycaster) {
  if (!raycaster) return;
  ForgetDestroyed();
  const bool listed = std::any_of(m_graphicRaycasters.begin(), m_graphicRaycasters.end(),
                                  [raycaster](const auto& r) { return r.get() == raycaster; });
  if (!listed) m_graphicRaycasters.emplace_back(raycaster);
}

void OptimizedGraphicRaycasterManager::Unregister(engine::GraphicRaycaster* raycaster) {
  if (!raycaster) return;
  // Empty references go in the same sweep, so no separate ForgetDestroyed call is needed.
  std::erase_if(m_graphicRaycasters, [raycaster](const auto& r) { return !r || r.get() == raycaster; });
  // A solo may have switched it off, and once it is off the list Unsolo no longer reaches it.
  raycaster->SetEnabled(true);
}

void OptimizedGraphicRaycasterManager::Solo(engine::GraphicRaycaster* raycaster, engine::SceneObject* exceptGo) {
  ForgetDestroyed();
  for (const auto& listed : m_graphicRaycasters) {
    engine::GraphicRaycaster* r = listed.get();
    // Writes both states, so a second Solo needs no Unsolo in between: with A, B and C listed and
    // no exceptGo, Solo(A) followed by Solo(B) leaves only B on.
    r->SetEnabled(r == raycaster || (exceptGo && &r->sceneObject() == exceptGo));
  }
  m_current = raycaster;
}

void OptimizedGraphicRaycasterManager::Unsolo() {
  m_current.reset();
  ForgetDestroyed();
  for (const auto& listed : m_graphicRaycasters) listed->SetEnabled(true);
}

std::vector<engine::GraphicRaycaster*> OptimizedGraphicRaycasterManager::graphicRaycasters() const {
  std::vector<engine::GraphicRaycaster*> alive;
  for (const auto& listed : m_graphicRaycasters)
    if (listed) alive.push_back(listed.get());
  return alive;
}

void OptimizedGraphicRaycaster::Awake() {
  m_graphicRaycaster = sceneObject().GetComponent<engine::GraphicRaycaster>();
  if (!m_graphicRaycaster) {
    engine::Log::Warning("[UI][OptimizedGraphicRaycaster] '" + sceneObject().name() + "' has no GraphicRaycaster to control.");
    return;
  }
  if (auto* manager = OptimizedGraphicRaycasterManager::Instance()) manager->Register(m_graphicRaycaster.get());
}

void OptimizedGraphicRaycaster::OnDestroy() {
  // exists() is asked first so that teardown calls Instance() only while there is a manager; the
  // raycaster may also be gone already.
  if (!m_graphicRaycaster || !OptimizedGraphicRaycasterManager::exists()) return;
  OptimizedGraphicRaycasterManager::Instance()->Unregister(m_graphicRaycaster.get());
}

void OptimizedGraphicRaycaster::Solo(engine::SceneObject* exceptGo) {
  if (!m_graphicRaycaster || !OptimizedGraphicRaycasterManager::exists()) return;
  OptimizedGraphicRaycasterManager::Instance()->Solo(m_graphicRaycaster.get(), exceptGo);
}

void OptimizedGraphicRaycaster::Unsolo() {
  if (OptimizedGraphicRaycasterManager::exists()) OptimizedGraphicRaycasterManager::Instance()->Unsolo();
}

void RegisterRaycasterControl(engine::ComponentRegistry& registry) {
  registry.Register<OptimizedGraphicRaycasterManager>();
  registry.Register<OptimizedGraphicRaycaster>();
}

}  // namespace harbor::ui
