/*
 * Gives each object a process-wide increasing id and a lifeline that its destructor clears,
 * emptying every handle.
 */
#include "engine/object.h"

#include <atomic>

namespace harbor::engine {
namespace {
std::atomic<std::uint64_t> g_nextObjectId{1};
}

Object::Object() : m_id(g_nextObjectId.fetch_add(1)), m_lifeline(std::make_shared<Lifeline>(Lifeline{this})) {}

Object::~Object() { m_lifeline->object = nullptr; }

}  // namespace harbor::engine
