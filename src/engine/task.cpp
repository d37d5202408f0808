/*
 * Drives coroutines from the frame loop. Starting a task registers a record and runs it at once;
 * an awaitable then stores the innermost coroutine and its wake condition in that record. After
 * BeginFrame sets the clock, Tick resumes what is due. Finished or stopped tasks first lose their
 * frame, and their records are erased only outside a tick.
 */
#include "engine/task.h"

#include <algorithm>

#include "engine/log.h"

namespace harbor::engine {

void NextFrame::Suspend(TaskRoot& root, std::coroutine_handle<> leaf) {
  root.leaf = leaf;
  root.wake = TaskRoot::Wake::Frame;
  root.wakeFrame = root.scheduler->frame() + 1;
}

// Counts from the frame's clock, not the moment of the call: 0.5 seconds awaited at 10.0 ends in
// the first tick whose time is at least 10.5.
void Seconds::Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const {
  root.leaf = leaf;
  root.wake = TaskRoot::Wake::ScaledTime;
  root.wakeTime = root.scheduler->scaledTime() + seconds;
}

void RealSeconds::Suspend(TaskRoot& root, std::coroutine_handle<> leaf) const {
  root.leaf = leaf;
  root.wake = TaskRoot::Wake::RealTime;
  root.wakeTime = root.scheduler->realTime() + seconds;
}

void WaitUntil::Suspend(TaskRoot& root, std::coroutine_handle<> leaf) {
  root.leaf = leaf;
  root.wake = TaskRoot::Wake::Predicate;
  // Copied, not moved, because the same WaitUntil may be awaited again.
  root.wakePredicate = predicate;
}

TaskScheduler::~TaskScheduler() {
  for (auto& root : m_roots)
    if (root->top) root->top.destroy();
}

std::uint64_t TaskScheduler::Start(Task<void> task, const Object* owner, std::string name) {
  if (!task.valid()) return 0;
  auto handle = task.release();
  auto root = std::make_unique<TaskRoot>();
  root->id = m_nextId++;
  root->top = handle;
  root->leaf = handle;
  root->scheduler = this;
  root->hasOwner = owner != nullptr;
  if (owner) root->owner = owner->lifeline();
  root->name = std::move(name);
  // Set before the first resume, since the awaitables reach the scheduler through this pointer.
  handle.promise().root = root.get();
  TaskRoot& started = *root;
  m_roots.push_back(std::move(root));
  Resume(started);
  // Read before compacting: a task that already ended is freed there.
  const std::uint64_t id = started.top ? started.id : 0;
  if (!m_ticking) Compact();
  return id;
}

// A task that has asked to stop itself still counts as running until it suspends.
bool TaskScheduler::IsRunning(std::uint64_t id) const {
  return id != 0 && std::any_of(m_roots.begin(), m_roots.end(),
                                [id](const auto& r) { return r->id == id && r->top && !r->finished; });
}

void TaskScheduler::Stop(std::uint64_t id) {
  for (auto& root : m_roots)
    if (root->id == id && root->top) Finish(*root);
  if (!m_ticking) Compact();
}

void TaskScheduler::StopAllOwnedBy(const Object* owner) {
  if (m_roots.empty()) return;
  for (auto& root : m_roots)
    if (root->hasOwner && root->owner->object == owner && root->top) Finish(*root);
  if (!m_ticking) Compact();
}

std::size_t TaskScheduler::runningCount() const {
  return static_cast<std::size_t>(
      std::count_if(m_roots.begin(), m_roots.end(), [](const auto& r) { return r->top && !r->finished; }));
}

void TaskScheduler::BeginFrame(std::uint64_t frame, double scaledTime, double realTime) {
  m_frame = frame;
  m_scaledTime = scaledTime;
  m_realTime = realTime;
}

void TaskScheduler::Tick() {
  m_ticking = true;
  // Tasks started while ticking are appended and wait for the next tick.
  const std::size_t count = m_roots.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The reference survives tasks being started during the resume: the vector may reallocate, but
    // the records are separate heap objects.
    TaskRoot& root = *m_roots[i];
    if (!root.top) continue;
    // Checked before the wake condition, so a task whose owner is gone ends without running again.
    if (root.hasOwner && !root.owner->object) {
      Finish(root);
      continue;
    }
    if (IsDue(root)) Resume(root);
  }
  m_ticking = false;
  Compact();
}

bool TaskScheduler::IsDue(const TaskRoot& root) const {
  switch (root.wake) {
    case TaskRoot::Wake::Now: return true;
    case TaskRoot::Wake::Frame: return m_frame >= root.wakeFrame;
    case TaskRoot::Wake::ScaledTime: return m_scaledTime >= root.wakeTime;
    case TaskRoot::Wake::RealTime: return m_realTime >= root.wakeTime;
    case TaskRoot::Wake::Predicate: return root.wakePredicate && root.wakePredicate();
  }
  return false;
}

void TaskScheduler::Resume(TaskRoot& root) {
  // Reset before resuming, because the coroutine writes its next wake condition while it runs.
  root.wake = TaskRoot::Wake::Now;
  root.wakePredicate = nullptr;
  root.resuming = true;
  root.leaf.resume();
  root.resuming = false;
  if (root.finished || root.stopRequested) Finish(root);
}

void TaskScheduler::Finish(TaskRoot& root) {
  if (root.resuming) {
    // A task stopping itself: its frame is running, so destroy it once it suspends.
    root.stopRequested = true;
    return;
  }
  // Start accepts only Task<void>, so the untyped handle can be turned back into one that exposes
  // the promise. The exception lives in that promise and must be logged before the frame is
  // destroyed.
  auto handle = Task<void>::Handle::from_address(root.top.address());
  if (root.finished && handle.promise().exception) {
    try {
      std::rethrow_exception(handle.promise().exception);
    } catch (const std::exception& e) {
      Log::Exception("Task '" + root.name + "' failed: " + e.what());
    } catch (...) {
      Log::Exception("Task '" + root.name + "' failed with an unknown exception.");
    }
  }
  // Destroying the outermost frame also destroys the Task objects it holds, and with them the
  // frames of nested coroutines.
  root.top.destroy();
  root.top = {};
  root.leaf = {};
  root.finished = true;
}

// Postponed while ticking, because Tick walks the records by index.
void TaskScheduler::Compact() {
  std::erase_if(m_roots, [](const auto& r) { return !r->top; });
}

}  // namespace harbor::engine
