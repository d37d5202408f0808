// A minimal animator: plays named states of its controller and tells state behaviours when a
// state is entered and left. Nothing is animated; the state is what views set and tests read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

namespace harbor::engine {

class Animator;
class ComponentRegistry;

// Behaviour attached to states of an animator; called on the main thread.
class StateMachineBehaviour {
 public:
  virtual ~StateMachineBehaviour() = default;
  virtual void OnStateEnter(Animator& /*animator*/, const std::string& /*state*/) {}
  virtual void OnStateExit(Animator& /*animator*/, const std::string& /*state*/) {}
};

class Animator : public Component {
  HARBOR_COMPONENT(Animator)
 public:
  std::string runtimeAnimatorController;  // the controller's name; empty: none

  // Leaves the current state and enters `state` (again, when it is the current one).
  void Play(std::string_view state);
  const std::string& currentState() const { return m_state; }
  int playCount() const { return m_playCount; }
  // The behaviour runs for `state`; empty: for every state.
  void AddBehaviour(std::string state, std::shared_ptr<StateMachineBehaviour> behaviour);

 private:
  struct Attached {
    std::string state;
    std::shared_ptr<StateMachineBehaviour> behaviour;
  };
  template <typename Call>
  void ForBehavioursOf(const std::string& state, Call call);

  std::string m_state;
  int m_playCount = 0;
  std::vector<Attached> m_behaviours;
};

void RegisterAnimatorComponent(ComponentRegistry& registry);

}  // namespace harbor::engine
