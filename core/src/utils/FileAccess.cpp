// Checked file access: NUL and directory refusals, whole-file reads and the
// replacing writer behind every file the library writes.
#include "utils/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interface/Logging.h"

namespace fs = std::filesystem;

namespace Zantic {
namespace files {

namespace {

std::string reasonText(int code) {
  return code != 0 ? std::string(std::strerror(code)) : std::string("write failed");
}

// A name beside the target that no other writer of this or another process
// picks at the same time.
fs::path temporaryPath(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  std::ostringstream name;
  name << '.' << target.filename().string() << ".tmp-" << ::getpid() << '-' << counter++;
  return target.parent_path() / name.str();
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

} // namespace

void refuseNul(const std::string& path) {
  if (path.find('\0') == std::string::npos) return;
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  const std::string text = "Path contains a NUL character: " + logging::escapeInvalidUtf8(shown);
  logging::log(logging::Error, text);
  throw std::invalid_argument(text);
}

int readError(const std::string& path) {
  refuseNul(path);
  // Without blocking: a named pipe with no writer must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  struct stat info {};
  int code = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  // A pipe would block the reader for ever, a device never end (/dev/zero).
  if (code == 0 && !S_ISREG(info.st_mode)) code = kNotRegular;
  ::close(fd);
  return code;
}

std::string readErrorText(int code) {
  if (code == kNotRegular) return "not a regular file (a pipe, a device or a socket)";
  return std::strerror(code);
}

void fail(const std::string& text, int error_number, const std::string& path) {
  const std::string escaped = logging::escapeInvalidUtf8(text);
  logging::log(logging::Fatal, escaped);
  throw FileError(escaped, error_number, path);
}

std::string readBytes(const std::string& path, const std::string& what) {
  const int code = readError(path);
  if (code != 0) fail("Cannot read " + what + " " + path + ": " + readErrorText(code), code, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int open_code = errno != 0 ? errno : EIO;
    fail("Cannot read " + what + " " + path + ": " + reasonText(open_code), open_code, path);
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    const int read_code = errno;
    ::close(fd);
    fail("Cannot read " + what + " " + path + ": " + reasonText(read_code), read_code, path);
  }
  ::close(fd);
  return bytes;
}

void replaceFile(const fs::path& target, const std::function<void(std::ostream&)>& write,
                 const WriteFailureText& text, ReplaceOptions options) {
  refuseNul(target.string());
  const fs::path temporary = temporaryPath(target);
  auto failed = [&](WriteStage stage, int code) {
    removeQuietly(temporary);
    const int number = code != 0 ? code : EIO;
    const std::string message = logging::escapeInvalidUtf8(text(stage, reasonText(code)));
    if (options.log_failure) logging::log(logging::Fatal, message);
    throw FileError(message, number, target.string());
  };

  errno = 0;
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) failed(WriteStage::Open, errno);
  try {
    errno = 0;
    write(out);
  } catch (...) {
    // A writer that checks its own stream reports a failed write in its own
    // words; it is still a failed write of this file.
    const int code = errno;
    const bool stream_failed = !out;
    out.close();
    if (stream_failed) failed(WriteStage::Write, code);
    removeQuietly(temporary);
    throw;
  }
  // A failed write sets the stream's bad bit and skips every later write, so
  // errno still holds the reason (file too large, no space left).
  out.flush();
  const int write_code = out ? 0 : (errno != 0 ? errno : EIO);
  out.close();
  if (write_code != 0 || out.fail())
    failed(WriteStage::Write, write_code != 0 ? write_code : errno);

  std::error_code ec;
  if (options.replace_directory && fs::is_directory(fs::symlink_status(target, ec))) {
    // A directory that is not empty stays, and says so (filesystem_error).
    try {
      fs::remove(target);
    } catch (...) {
      removeQuietly(temporary);
      throw;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) failed(WriteStage::Write, ec.value());
}

void replaceFile(const fs::path& target, const std::function<void(std::ostream&)>& write,
                 const std::string& what) {
  replaceFile(target, write, [&](WriteStage stage, const std::string& reason) {
    return stage == WriteStage::Open
               ? "Could not open " + what + " " + target.string() + " for writing: " + reason
               : "Could not write " + what + " " + target.string() + ": " + reason;
  });
}

} // namespace files
} // namespace Zantic
