// The exceptions behind every fatal error and failed internal check.
//
// The library never ends its host process on bad input: where an error is
// fatal it is logged at the fatal level and then thrown as a FatalError that
// carries the logged text, so that Python sees a RuntimeError. A file that
// cannot be opened, read or written is a FileError, which also carries the
// system's error number and the path (Python sees an OSError subclass that is
// a RuntimeError too). A name asked for in a table that lacks it is a
// KeyError (Python's KeyError).
#pragma once

#include <stdexcept>
#include <string>

namespace Zantic {

class FatalError : public std::runtime_error {
public:
  explicit FatalError(const std::string& logged_text) : std::runtime_error(logged_text) {}
};

class FileError : public FatalError {
public:
  /// `error_number` is an errno value (ENOENT, EACCES, EISDIR, ENOSPC, ...),
  /// 0 when the fault is not the system's (a malformed file).
  FileError(const std::string& logged_text, int error_number, std::string path)
      : FatalError(logged_text), m_error_number(error_number), m_path(std::move(path)) {}

  int errorNumber() const noexcept { return m_error_number; }
  const std::string& path() const noexcept { return m_path; }

private:
  int m_error_number;
  std::string m_path;
};

/// The message names what was asked for and what is known.
class KeyError : public std::out_of_range {
public:
  explicit KeyError(const std::string& text) : std::out_of_range(text) {}
};

} // namespace Zantic
