// Host-side configuration of the log outputs: verbosity, log files and the
// optional handlers that report fatal signals.
#include "interface/Interface.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <spdlog/common.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "interface/Logging.h"
#include "interface/LoggingOutputs.h"

namespace Zantic {

namespace {

const char* signalName(int signal_number) {
  switch (signal_number) {
  case SIGABRT: return "SIGABRT";
  case SIGBUS: return "SIGBUS";
  case SIGFPE: return "SIGFPE";
  case SIGILL: return "SIGILL";
  case SIGINT: return "SIGINT";
  case SIGSEGV: return "SIGSEGV";
  case SIGTERM: return "SIGTERM";
  default: return "UNKNOWN SIGNAL";
  }
}

// Not async-signal-safe (the process is about to die anyway): the name is
// logged, then the default action is restored and the signal raised again.
extern "C" void fatalSignalHandler(int signal_number) {
  const char* name = signalName(signal_number);
  const char prefix[] = "\nzantic: caught signal ";
  [[maybe_unused]] ssize_t r = ::write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
  r = ::write(STDERR_FILENO, name, std::strlen(name));
  r = ::write(STDERR_FILENO, "\n", 1);
  try {
    logging::log(logging::Fatal, std::string("Signal: ") + name);
  } catch (...) {
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// SIGINT stays with the host: inside Python an interrupt must remain a
// KeyboardInterrupt, which the interpreter's own handler raises.
void installSignalHandlers() {
  const int signals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTERM};
  for (int s : signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = fatalSignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

std::string expandHome(const std::string& path) {
  if (!path.empty() && path[0] == '~') {
    const char* home = std::getenv("HOME");
    if (home) return std::string(home) + path.substr(1);
  }
  return path;
}

} // namespace

void setupLogging(int log_level, bool catch_sig) {
  auto& outputs = logging::Outputs::instance();
  const std::string arguments = "-v " + std::to_string(log_level);
  {
    std::lock_guard<std::mutex> lock(outputs.mutex);
    outputs.arguments = arguments;
  }
  logging::setStderrVerbosity(log_level);
  // Set-up names the calling thread as the process's main thread. Preambles
  // never show a source file or line, so there is nothing to switch off.
  logging::setThreadName("main thread");
  if (catch_sig) installSignalHandlers();

  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  logging::log(logging::Info, "arguments: " + arguments);
  logging::log(logging::Info, "Current dir: " + (ec ? std::string("?") : cwd.string()));
  logging::log(logging::Info, "stderr verbosity: " + std::to_string(log_level));
  logging::log(logging::Info, "-----------------------------------");
}

void addLogFile(const std::string& filename, int log_level) {
  const std::string path = expandHome(filename);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec || !std::filesystem::is_directory(parent)) {
      logging::log(logging::Error, "Failed to create directories to '" + path + "'");
      return;
    }
  }

  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> sink;
  try {
    sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, /*truncate=*/false);
  } catch (const spdlog::spdlog_ex&) {
    logging::log(logging::Error, "Failed to open '" + path + "'");
    return;
  }
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%v", spdlog::pattern_time_type::local, std::string("\n")));

  auto& outputs = logging::Outputs::instance();
  {
    std::lock_guard<std::mutex> lock(outputs.mutex);
    const std::string header =
        "arguments: " + outputs.arguments + "\nFile verbosity level: " + std::to_string(log_level) +
        "\ndate       time         ( uptime  ) [ thread name/id ] level| message";
    const spdlog::details::log_msg msg(spdlog::string_view_t(), spdlog::level::info,
                                       spdlog::string_view_t(header));
    sink->log(msg);
    sink->flush();
    outputs.files.push_back({path, log_level, sink});
    outputs.updateCutoff();
  }
  logging::log(logging::Info,
               "Logging to '" + path + "', mode: 'a', verbosity: " + std::to_string(log_level));
}

} // namespace Zantic
