// The stop flag shared by all threads and the host's poll.
#include "utils/Interruption.h"

#include <atomic>
#include <chrono>

namespace Zantic {
namespace {

std::atomic<bool> s_stop{false};
// Atomic because the workers of a parallel loop read them while the
// installing thread may be leaving its scope.
std::atomic<InterruptPoll> s_poll{nullptr};
std::atomic<const void*> s_poll_thread{nullptr};
thread_local char t_thread_marker;
thread_local std::chrono::steady_clock::time_point t_last_poll{};

// The poll may take the interpreter lock: at most every 20 ms.
constexpr std::chrono::milliseconds kPollInterval{20};

} // namespace

InterruptionScope::InterruptionScope(InterruptPoll poll)
    : m_previous(s_poll.load()), m_previous_thread(s_poll_thread.load()) {
  s_poll = poll;
  s_poll_thread = &t_thread_marker;
  s_stop.store(false);
}

InterruptionScope::~InterruptionScope() {
  s_poll = m_previous;
  s_poll_thread = m_previous_thread;
  s_stop.store(false);
}

bool interruptionRequested() {
  if (s_stop.load(std::memory_order_relaxed)) return true;
  if (s_poll_thread.load(std::memory_order_relaxed) != &t_thread_marker) return false;
  const InterruptPoll poll = s_poll.load(std::memory_order_relaxed);
  if (poll == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - t_last_poll < kPollInterval) return false;
  t_last_poll = now;
  if (poll()) s_stop.store(true);
  return s_stop.load(std::memory_order_relaxed);
}

void interruptionPoint() {
  if (interruptionRequested()) throw Interrupted();
}

} // namespace Zantic
