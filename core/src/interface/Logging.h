// The logging front end: one channel for messages and one way to fail.
//
// Levels: 1 detail, 0 information, -1 warning, -2 error, -3 fatal. An output
// (standard error or a log file) shows a message whose level is at most the
// output's verbosity. Messages are passed through unformatted.
//
// Fatal errors and failed checks log their text at level -3 and then throw
// Zantic::FatalError carrying that text; they never end the process.
//
//   ZLOG(0) << "Writing " << path;          // information
//   ZLOG(-1) << "Skipping empty output";     // warning
//   ZABORT("Bad file: " << path);            // logs "ABORT: Bad file: ..." and throws
//   ZCHECK_S(ok, "while reading " << path);  // "CHECK FAILED:  ok  while reading ..."
//   ZCHECK_DBG_S(i < n, "cell " << i);       // the same, in the debug tier only
//
// New checks use ZCHECK_S or ZCHECK_DBG_S (see the debug tier below).
#pragma once

#include <sstream>
#include <string>

#include "utils/FatalError.h"

namespace Zantic {

void info(const std::string& message);
void warn(const std::string& message);
void error(const std::string& message);
/// Logs "ABORT: " + message at the fatal level, then throws FatalError.
[[noreturn]] void abort(const std::string& message);

namespace logging {

constexpr int Detail = 1;
constexpr int Info = 0;
constexpr int Warning = -1;
constexpr int Error = -2;
constexpr int Fatal = -3;
constexpr int Off = -9;

/// Writes one message at `level` to every output whose verbosity admits it.
void log(int level, const std::string& message);

/// The most verbose level that any output accepts.
int verbosityCutoff();

int stderrVerbosity();
void setStderrVerbosity(int verbosity);

/// Name of the calling thread in log lines.
void setThreadName(const std::string& name);
std::string threadName();

/// `text` with every byte that is not part of valid UTF-8 written as \xHH, so
/// that a message quoting bytes from a file stays readable text (Python
/// decodes exception messages as UTF-8). Valid text is returned unchanged.
std::string escapeInvalidUtf8(const std::string& text);

/// Logs "CHECK FAILED:  " + condition + "  " + explanation at the fatal level
/// and throws FatalError with that text.
[[noreturn]] void checkFailed(const char* condition, const std::string& explanation);
std::string formatPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/// Collects a streamed message and logs it when the statement ends.
class LogStream {
public:
  explicit LogStream(int level) : m_level(level) {}
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;
  ~LogStream() { log(m_level, m_stream.str()); }
  std::ostream& stream() { return m_stream; }

private:
  int m_level;
  std::ostringstream m_stream;
};

/// Turns a streamed message into a void expression, so that ZLOG is one
/// expression rather than an if-else that would capture a caller's else.
struct LogVoidify {
  void operator&(std::ostream&) {}
};

} // namespace logging
} // namespace Zantic

#define ZLOG(level)                                                                                \
  ((level) > ::Zantic::logging::verbosityCutoff())                                                 \
      ? (void)0                                                                                    \
      : ::Zantic::logging::LogVoidify() & ::Zantic::logging::LogStream(level).stream()

#define ZABORT(stream_expr)                                                                        \
  do {                                                                                             \
    std::ostringstream zantic_abort_os_;                                                           \
    zantic_abort_os_ << stream_expr;                                                               \
    ::Zantic::abort(zantic_abort_os_.str());                                                       \
  } while (false)

#define ZCHECK(cond)                                                                               \
  do {                                                                                             \
    if (!(cond)) ::Zantic::logging::checkFailed(#cond, std::string());                             \
  } while (false)

#define ZCHECK_F(cond, ...)                                                                        \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::Zantic::logging::checkFailed(#cond, ::Zantic::logging::formatPrintf(__VA_ARGS__));         \
  } while (false)

#define ZCHECK_S(cond, stream_expr)                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      std::ostringstream zantic_check_os_;                                                         \
      zantic_check_os_ << stream_expr;                                                             \
      ::Zantic::logging::checkFailed(#cond, zantic_check_os_.str());                               \
    }                                                                                              \
  } while (false)

/// Debug-only tier of the checks above, for invariants inside hot loops
/// (assembly, classification, moment fitting, element caches: indices in
/// range, weights finite, sizes consistent). Compiled in only when the build
/// defines ZANTIC_DEBUG_CHECKS (CMake option of the same name, on in the
/// sanitizer build); otherwise the condition is not evaluated. Input checks
/// and the checks whose logged texts are specified stay always on.
///
/// New checks take one spelling per tier, the streamed one:
///
///   ZCHECK_S(i < n, "cell " << i << " of " << n);      // always on
///   ZCHECK_DBG_S(std::isfinite(w), "weight " << w);   // debug tier
///
/// ZCHECK and ZCHECK_DBG (no message) and the printf-style ZCHECK_F stay for
/// the call sites that have them; do not add to them.
#if defined(ZANTIC_DEBUG_CHECKS)
#define ZCHECK_DBG(cond) ZCHECK(cond)
#define ZCHECK_DBG_S(cond, stream_expr) ZCHECK_S(cond, stream_expr)
#else
#define ZCHECK_DBG(cond)                                                                           \
  do {                                                                                             \
  } while (false && (cond))
#define ZCHECK_DBG_S(cond, stream_expr)                                                            \
  do {                                                                                             \
  } while (false && (cond))
#endif
