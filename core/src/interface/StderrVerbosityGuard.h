// StderrVerbosityGuard: the standard-error verbosity set for a scope and
// restored on every way out of it, exceptions included.
#pragma once

#include "interface/Logging.h"

namespace Zantic::logging {

/// Usage:
///
///   StderrVerbosityGuard quiet(logging::Off);   // nothing on standard error
///   run();                                      // may throw
///   // the caller's verbosity is back here
class StderrVerbosityGuard {
public:
  explicit StderrVerbosityGuard(int verbosity) : m_saved(stderrVerbosity()) {
    setStderrVerbosity(verbosity);
  }
  ~StderrVerbosityGuard() { setStderrVerbosity(m_saved); }
  StderrVerbosityGuard(const StderrVerbosityGuard&) = delete;
  StderrVerbosityGuard& operator=(const StderrVerbosityGuard&) = delete;

  /// The verbosity in force before the guard, restored at its end.
  int saved() const { return m_saved; }

private:
  int m_saved;
};

} // namespace Zantic::logging
