// Lets a long computation stop when its host asks (Ctrl-C in Python).
//
// The host installs a poll that answers whether it wants the work stopped;
// long loops call `interruptionPoint()` now and then (every cell, every solver
// iteration). Only the thread that installed the poll runs it, at most every
// few milliseconds; every other thread only reads the flag the poll raised, so
// a call costs one atomic load on the workers.
//
//   Zantic::InterruptionScope scope(&pythonWantsToStop);   // in the binding
//   for (...) { Zantic::interruptionPoint(); work(); }     // in the library
#pragma once

#include <stdexcept>

namespace Zantic {

/// Thrown by `interruptionPoint` once the host asked to stop.
class Interrupted : public std::runtime_error {
public:
  Interrupted() : std::runtime_error("interrupted") {}
};

/// Answers true when the host wants the running work stopped.
using InterruptPoll = bool (*)();

/// Installs `poll` for the calling thread for the scope's lifetime and clears a
/// stop request left from before; scopes nest (the inner one wins until it ends).
class InterruptionScope {
public:
  explicit InterruptionScope(InterruptPoll poll);
  ~InterruptionScope();
  InterruptionScope(const InterruptionScope&) = delete;
  InterruptionScope& operator=(const InterruptionScope&) = delete;

private:
  InterruptPoll m_previous;
  const void* m_previous_thread;
};

/// Throws `Interrupted` when a stop was asked; cheap enough to call per cell.
void interruptionPoint();

/// True once a stop was asked (for loops that must finish their region first).
bool interruptionRequested();

} // namespace Zantic
