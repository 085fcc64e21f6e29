// The logging front end over spdlog sinks.
//
// spdlog only moves formatted lines to their outputs; verbosities, thread
// names and the line preamble are kept here, so that every output filters by
// its own integer verbosity exactly as the rest of the library expects.
#include "interface/Logging.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "interface/LoggingOutputs.h"
#include "utils/CNumericLocale.h"

namespace Zantic {
namespace logging {

namespace {

// Turns a message and an integer level into one finished line and hands it to standard error and
// the log files that admit it. log() first drops the message against a cached cutoff, then
// preamble() and escapeInvalidUtf8() build the line, and Outputs::write() tests each output's own
// verbosity under the mutex. Code that changes a verbosity or the file list must call
// updateCutoff() afterwards, or the early test works from old values. checkFailed() and abort()
// log the same way before they throw.
thread_local std::string t_thread_name;

const auto g_start_time = std::chrono::steady_clock::now();

// The result only fills in the spdlog message; filtering compares the integer levels, and the
// printed level comes from levelText().
spdlog::level::level_enum spdlogLevel(int level) {
  if (level >= 2) return spdlog::level::trace;
  switch (level) {
  case 1: return spdlog::level::debug;
  case 0: return spdlog::level::info;
  case -1: return spdlog::level::warn;
  case -2: return spdlog::level::err;
  default: return spdlog::level::critical;
  }
}

std::string levelText(int level) {
  switch (level) {
  case 0: return "INFO";
  case -1: return "WARN";
  case -2: return " ERR";
  case -3: return "FATL";
  default: {
    char buf[8];
    // Padded to four characters like the names above, so the columns line up: level 1 gives three
    // spaces and a 1.
    std::snprintf(buf, sizeof(buf), "%4d", level);
    return buf;
  }
  }
}

std::string preamble(int level) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const double uptime = duration<double>(steady_clock::now() - g_start_time).count();

  std::string name = t_thread_name;
  // Together with the %-16s below this keeps the name column exactly 16 bytes wide; an unnamed
  // thread gets 16 spaces.
  if (name.size() > 16) name.resize(16);

  char buf[128];
  const size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
  char rest[96];
  const Zantic::CNumericLocale c;
  // At 7 ms past the second and 1.5 s uptime, an information line from "main thread" continues
  // ".007 (   1.500s) [main thread     ] INFO| ".
  std::snprintf(rest, sizeof(rest), ".%03d (%8.3fs) [%-16s] %s| ", static_cast<int>(ms), uptime,
                name.c_str(), levelText(level).c_str());
  return std::string(buf, n) + rest;
}

} // namespace

Outputs& Outputs::instance() {
  // Leaked on purpose: messages may be logged from static destructors.
  static Outputs* outputs = new Outputs();
  return *outputs;
}

Outputs::Outputs() : stderr_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>()) {
  stderr_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%v", spdlog::pattern_time_type::local, std::string("\n")));
}

// Call with the mutex held, since it walks files. The cutoff is the highest verbosity: standard
// error at 0 and a file at 1 give 1, so level 1 messages are formatted and write() keeps them off
// standard error.
void Outputs::updateCutoff() {
  int cutoff = stderr_verbosity.load();
  for (const auto& f : files) cutoff = std::max(cutoff, f.verbosity);
  verbosity_cutoff.store(cutoff);
}

void Outputs::write(int level, const std::string& line) {
  const spdlog::details::log_msg msg(spdlog::string_view_t(), spdlogLevel(level),
                                     spdlog::string_view_t(line));
  // One lock spans all outputs, so concurrent messages reach each of them in the same order.
  std::lock_guard<std::mutex> lock(mutex);
  if (level <= stderr_verbosity.load()) {
    stderr_sink->log(msg);
    if (level <= Error) stderr_sink->flush();
  }
  for (auto& f : files) {
    if (level <= f.verbosity) {
      f.sink->log(msg);
      f.sink->flush();
    }
  }
}

std::string escapeInvalidUtf8(const std::string& text) {
  std::string out;
  // Stays false while the text is valid, so nothing is copied into out until the first bad byte.
  bool changed = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = bytes[i];
    // Length of the sequence that c starts, and the allowed range of its
    // second byte (no overlong forms, no surrogates, nothing past U+10FFFF).
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80)
      length = 1;
    else if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Length 0 marks a byte that cannot start a sequence. The bound is tested before the loop
    // reads ahead, so a sequence cut off at the end counts as invalid.
    bool valid = length > 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char b = bytes[i + k];
      valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (valid) {
      if (changed) out.append(text, i, length);
      i += length;
      continue;
    }
    if (!changed) {
      out.assign(text, 0, i);
      changed = true;
    }
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
    // Only the one bad byte is skipped, so the next is judged afresh: E2 28 becomes \xe2 followed
    // by a plain parenthesis.
    ++i;
  }
  return changed ? out : text;
}

void log(int level, const std::string& message) {
  if (level > verbosityCutoff()) return;
  // The time is taken before write() locks, so lines from different threads may appear slightly
  // out of time order.
  Outputs::instance().write(level, preamble(level) + escapeInvalidUtf8(message));
}

int verbosityCutoff() {
  // Relaxed order is enough because this is only an early filter; write() reads the file list
  // under the mutex.
  return Outputs::instance().verbosity_cutoff.load(std::memory_order_relaxed);
}

int stderrVerbosity() { return Outputs::instance().stderr_verbosity.load(); }

void setStderrVerbosity(int verbosity) {
  auto& outputs = Outputs::instance();
  std::lock_guard<std::mutex> lock(outputs.mutex);
  outputs.stderr_verbosity.store(verbosity);
  outputs.updateCutoff();
}

void setThreadName(const std::string& name) { t_thread_name = name; }

std::string threadName() { return t_thread_name; }

void checkFailed(const char* condition, const std::string& explanation) {
  // Escaped here so that the exception carries the same text as the log; the second pass inside
  // log() finds valid UTF-8 and changes nothing.
  const std::string text =
      escapeInvalidUtf8(std::string("CHECK FAILED:  ") + condition + "  " + explanation);
  log(Fatal, text);
  throw FatalError(text);
}

std::string formatPrintf(const char* format, ...) {
  const CNumericLocale c;
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
  // second call.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte holds the terminator and is trimmed afterwards: "%d cells" with 12 measures
    // 8, grows to 9 and ends at 8. A negative n, meaning a formatting error, leaves the result
    // empty.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

} // namespace logging

void info(const std::string& message) { logging::log(logging::Info, message); }
void warn(const std::string& message) { logging::log(logging::Warning, message); }
void error(const std::string& message) { logging::log(logging::Error, message); }

void abort(const std::string& message) {
  const std::string text = logging::escapeInvalidUtf8("ABORT: " + message);
  logging::log(logging::Fatal, text);
  // Thrown even when the verbosities filter the log line out.
  throw FatalError(text);
}

} // namespace Zantic
