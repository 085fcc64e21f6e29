// The outputs of the logging front end: standard error and log files, each
// with its own verbosity. Internal to Logging.cpp and Interface.cpp.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spdlog {
namespace sinks {
class sink;
}
} // namespace spdlog

namespace Zantic {
namespace logging {

struct LogFile {
  std::string path;
  int verbosity;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

struct Outputs {
  static Outputs& instance();

  /// Writes a finished line to every output that admits `level`.
  void write(int level, const std::string& line);
  /// Recomputes the cut-off; the caller holds `mutex`.
  void updateCutoff();

  std::mutex mutex;
  std::atomic<int> stderr_verbosity{0};
  std::atomic<int> verbosity_cutoff{0};
  std::shared_ptr<spdlog::sinks::sink> stderr_sink;
  std::vector<LogFile> files;
  std::string arguments; // "-v <level>" of the last set-up, for file headers

private:
  Outputs();
};

} // namespace logging
} // namespace Zantic
