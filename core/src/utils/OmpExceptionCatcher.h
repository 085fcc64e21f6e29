// Carries an exception out of an OpenMP parallel loop.
//
// An exception must not leave the body of an OpenMP construct, so loop bodies
// run through `run`, which keeps the first exception thrown on any thread;
// after the loop `rethrow` throws it on the calling thread. `run` is also an
// interruption point: once the host asked to stop, the loop skips its
// remaining work and `rethrow` throws `Interrupted`.
//
//   Zantic::OmpExceptionCatcher catcher;
//   #pragma omp parallel for schedule(dynamic)
//   for (int i = 0; i < n; ++i)
//     catcher.run([&] { work(i); });
//   catcher.rethrow();
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "utils/Interruption.h"

namespace Zantic {

class OmpExceptionCatcher {
public:
  template <typename F>
  void run(F&& body) noexcept {
    if (m_failed.load(std::memory_order_relaxed))
      return; // the loop has failed already: skip the remaining work
    try {
      interruptionPoint();
      body();
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_exception) m_exception = std::current_exception();
      m_failed.store(true, std::memory_order_relaxed);
    }
  }

  bool failed() const { return m_failed.load(std::memory_order_relaxed); }

  void rethrow() {
    if (m_exception) {
      std::exception_ptr e = m_exception;
      m_exception = nullptr;
      m_failed.store(false);
      std::rethrow_exception(e);
    }
  }

private:
  std::atomic<bool> m_failed{false};
  std::mutex m_mutex;
  std::exception_ptr m_exception;
};

} // namespace Zantic
