// Spawning the level-set file checker with bounded memory and time.
#include "geometry/VDBFileCheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interface/Logging.h"

extern char** environ;

namespace fs = std::filesystem;

namespace vdb_file {

namespace {

constexpr const char* kCheckerName = "zantic_vdb_check";

// Beside the module or program that holds this code (an installed module
// ships the checker next to itself), else where the build put it.
std::string checkerPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&checkerPath), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    const fs::path beside = fs::path(info.dli_fname).parent_path() / kCheckerName;
    if (fs::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0)
      return beside.string();
  }
#ifdef ZANTIC_VDB_CHECK_PATH
  if (::access(ZANTIC_VDB_CHECK_PATH, X_OK) == 0) return ZANTIC_VDB_CHECK_PATH;
#endif
  ZABORT("The level-set file checker " << kCheckerName
                                       << " is missing: it belongs beside the module");
}

unsigned long long memoryLimit(const std::string& path, unsigned long long asked) {
  if (asked > 0) return asked;
  std::error_code ec;
  const auto size =
      static_cast<unsigned long long>(std::max<std::uintmax_t>(fs::file_size(path, ec), 0));
  const unsigned long long physical = static_cast<unsigned long long>(::sysconf(_SC_PHYS_PAGES)) *
                                      static_cast<unsigned long long>(::sysconf(_SC_PAGE_SIZE));
  // Level sets compress well, but not beyond some hundred times; the floor
  // covers OpenVDB's own start-up and its thread stacks.
  const unsigned long long wanted = (1ULL << 30) + (ec ? 0ULL : size) * 256ULL;
  return physical > 0 ? std::min(wanted, physical / 4 * 3) : wanted;
}

// Reading a level set is a matter of seconds; a corrupted file that sends
// OpenVDB into a loop is stopped well before a user gives up waiting.
double timeLimit(const std::string& path, double asked) {
  if (asked > 0.0) return asked;
  std::error_code ec;
  const double size = double(fs::file_size(path, ec));
  return 10.0 + (ec ? 0.0 : size / 20e6);
}

// The host's environment without a sanitizer runtime in LD_PRELOAD. The
// checker is never instrumented and limits its own address space; a runtime
// preloaded into the host (the sanitizer run of the Python tests preloads one
// into the interpreter) would map its shadow memory in the checker as well,
// and no allocation would fit under the limit after it.
std::vector<std::string> checkerEnvironment() {
  static const std::regex sanitizer_runtime(R"((^|/)lib(a|ub|t|l|hwa)san\.so[.0-9]*$)");
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string preload = "LD_PRELOAD=";
    if (text.compare(0, preload.size(), preload) != 0) {
      entries.push_back(text);
      continue;
    }
    // The loader separates the preloaded objects by spaces or colons.
    std::string kept;
    std::stringstream objects(text.substr(preload.size()));
    for (std::string object; std::getline(objects, object, ':');) {
      std::stringstream words(object);
      for (std::string word; words >> word;)
        if (!std::regex_search(word, sanitizer_runtime)) kept += (kept.empty() ? "" : ":") + word;
    }
    if (!kept.empty()) entries.push_back(preload + kept);
  }
  return entries;
}

} // namespace

CheckedFile::CheckedFile(CheckedFile&& other) noexcept
    : fault(std::move(other.fault)), refusal(std::move(other.refusal)),
      more_grids(other.more_grids), copy(std::move(other.copy)) {
  other.copy.clear();
}

CheckedFile::~CheckedFile() {
  if (!copy.empty()) ::unlink(copy.c_str());
}

CheckedFile checkFile(const std::string& path, const CheckLimits& limits) {
  CheckedFile result;
  const std::string checker = checkerPath();
  const std::string memory = std::to_string(memoryLimit(path, limits.memory));

  std::error_code ec;
  fs::path directory = fs::temp_directory_path(ec);
  if (ec) directory = "/tmp";
  std::string copy = (directory / "zantic-vdb-XXXXXX").string();
  const int copy_fd = ::mkostemp(copy.data(), O_CLOEXEC);
  if (copy_fd < 0)
    ZABORT("Cannot make a temporary file in " << directory.string() << ": "
                                              << std::strerror(errno));
  ::close(copy_fd);
  result.copy = copy;

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    ZABORT("Cannot start the level-set file checker: " << std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The checker starts with default signal handling, whatever the host set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv = {const_cast<char*>(checker.c_str()), const_cast<char*>(path.c_str()),
                             const_cast<char*>(copy.c_str()), const_cast<char*>(memory.c_str()),
                             nullptr};
  std::vector<std::string> environment = checkerEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, checker.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ZABORT("Cannot start the level-set file checker " << checker << ": " << std::strerror(spawned));
  }

  const double seconds = timeLimit(path, limits.seconds);
  const std::string too_long =
      "reading it takes longer than " + std::to_string(static_cast<long long>(seconds)) + " s";
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  auto stop = [&child]() {
    int ignored = 0;
    ::kill(child, SIGKILL);
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  };

  // Its few lines of output, until it closes them or the time is up.
  std::string message;
  for (bool open = true; open;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(out[0]);
      stop();
      result.fault = too_long;
      return result;
    }
    pollfd fd{out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0 && message.size() < 4096)
      message.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (n < 0 && errno != EINTR))
      open = false;
  }
  ::close(out[0]);

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      result.fault = "the level-set file checker was lost";
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      stop();
      result.fault = too_long;
      return result;
    }
    ::usleep(2000);
  }

  // First line: "more" when the file holds other grids, else empty; then the message.
  std::string first;
  const size_t line_end = message.find('\n');
  if (line_end != std::string::npos) {
    first = message.substr(0, line_end);
    message.erase(0, line_end + 1);
  }
  while (!message.empty() && message.front() == '\n') message.erase(0, 1);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  result.more_grids = first == "more";

  if (WIFSIGNALED(status)) {
    result.fault =
        "OpenVDB's reader crashed on it (signal " + std::to_string(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status)) {
    result.fault = "the level-set file checker ended abnormally";
  } else if (WEXITSTATUS(status) == 1 && !message.empty()) {
    // A refusal always says why; a bare status 1 is the checker failing
    // before it read the file (a runtime that could not start, say).
    result.refusal = message.find(path) != std::string::npos
                         ? message
                         : "Cannot read VDB file " + path + ": " + message;
  } else if (WEXITSTATUS(status) == 5) {
    // OpenVDB's own messages rarely say which file they are about.
    result.refusal = message.find(path) != std::string::npos
                         ? message
                         : "Cannot read VDB file " + path + ": " +
                               (message.empty() ? "not a VDB file" : message);
  } else if (WEXITSTATUS(status) != 0) {
    result.fault = message.empty() ? "the level-set file checker failed (status " +
                                         std::to_string(WEXITSTATUS(status)) + ")"
                                   : message;
  }
  return result;
}

} // namespace vdb_file
