// Long calls made without the interpreter lock and stoppable by Ctrl-C.
//
//   .def("solve", [](Simulator& s) { return pyzantic::interruptible([&] { return s.solve(); }); })
//
// `interruptible` releases the lock, installs a stop poll for the library's
// long loops and runs the work. The poll briefly takes the lock and runs the
// interpreter's signal handlers; an exception a handler raised (the default
// SIGINT handler's KeyboardInterrupt) stops the work and is raised once the
// work has unwound, exactly once. Signals are handled by the main thread
// only, so a call from another thread runs without the poll.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "utils/Interruption.h"

namespace pyzantic {

/// The exception a signal handler raised during one interruptible call.
class PendingSignalError {
public:
  PendingSignalError();
  ~PendingSignalError(); // with the lock held
  PendingSignalError(const PendingSignalError&) = delete;
  PendingSignalError& operator=(const PendingSignalError&) = delete;

  /// The poll installed while this call runs (on the calling thread only).
  static Zantic::InterruptPoll poll();
  /// Whether the calling thread is the interpreter's main thread.
  static bool onMainThread();
  /// With the lock held: raises the kept exception, or KeyboardInterrupt when
  /// the work was stopped without one; then the other failure, if any.
  void raise(bool interrupted, std::exception_ptr failure);

private:
  PyObject* m_type = nullptr;
  PyObject* m_value = nullptr;
  PyObject* m_traceback = nullptr;
  PendingSignalError* m_outer;
  friend bool pollSignals();
};

template <typename F>
auto interruptible(F&& work) -> decltype(work()) {
  using Result = decltype(work());
  if (!PendingSignalError::onMainThread()) {
    pybind11::gil_scoped_release unlocked;
    return work();
  }
  PendingSignalError pending;
  std::exception_ptr failure;
  bool interrupted = false;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  {
    pybind11::gil_scoped_release unlocked;
    Zantic::InterruptionScope scope(PendingSignalError::poll());
    try {
      if constexpr (std::is_void_v<Result>)
        work();
      else
        result.emplace(work());
    } catch (const Zantic::Interrupted&) {
      interrupted = true;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  pending.raise(interrupted, failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

} // namespace pyzantic
