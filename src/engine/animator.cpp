/*
 * Switches the current state and notifies the behaviours attached to it: Play runs the exits of
 * the old state, stores the new one, then runs its enters.
 */
#include "engine/animator.h"

#include "engine/registry.h"

namespace harbor::engine {

template <typename Call>
void Animator::ForBehavioursOf(const std::string& state, Call call) {
  const auto behaviours = m_behaviours;  // a behaviour may attach others
  for (const Attached& attached : behaviours)
    if (attached.state.empty() || attached.state == state) call(*attached.behaviour);
}

void Animator::Play(std::string_view state) {
  if (!m_state.empty()) {
    // Copied because a behaviour may itself call Play and change m_state during the calls.
    const std::string left = m_state;
    ForBehavioursOf(left, [&](StateMachineBehaviour& b) { b.OnStateExit(*this, left); });
  }
  m_state = state;
  ++m_playCount;
  const std::string entered = m_state;
  ForBehavioursOf(entered, [&](StateMachineBehaviour& b) { b.OnStateEnter(*this, entered); });
}

void Animator::AddBehaviour(std::string state, std::shared_ptr<StateMachineBehaviour> behaviour) {
  // Null is dropped here, as ForBehavioursOf dereferences without a check.
  if (behaviour) m_behaviours.push_back({std::move(state), std::move(behaviour)});
}

void RegisterAnimatorComponent(ComponentRegistry& registry) {
  registry.Register<Animator>().Field("runtimeAnimatorController", &Animator::runtimeAnimatorController);
}

}  // namespace harbor::engine
