// Configuration of the library's log outputs by its host.
#pragma once

#include <string>

namespace Zantic {

/// Sets the standard-error verbosity, names the calling thread "main thread"
/// and, when catch_sig is true, installs handlers that log a fatal signal by
/// name before the default action ends the process.
void setupLogging(int log_level, bool catch_sig = true);

/// Adds a log file in append mode with its own verbosity; directories are
/// created. Failures are logged at error level, never thrown.
void addLogFile(const std::string& filename, int log_level);

} // namespace Zantic
