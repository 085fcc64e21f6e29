// Silences standard error for a scope, for tests in which failed checks or
// refused inputs are expected and their log lines are only noise.
//
//   QuietLog quiet;            // in a test body, or as a fixture member
#pragma once

#include "interface/Logging.h"

class QuietLog {
public:
  QuietLog() : m_verbosity(Zantic::logging::stderrVerbosity()) {
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off);
  }
  ~QuietLog() { Zantic::logging::setStderrVerbosity(m_verbosity); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

private:
  int m_verbosity;
};
