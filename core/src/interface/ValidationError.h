// The exception that ends a validation with errors. It carries every finding
// (message and path) in the order found, the warnings before the errors, and
// the logged report as its text; it derives from std::invalid_argument so
// that Python sees a ValueError.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "interface/TraceTypes.h"

namespace Zantic {

class ValidationError : public std::invalid_argument {
public:
  ValidationError(std::vector<visitor::trace::Note> warnings,
                  std::vector<visitor::trace::Note> errors);

  const std::vector<visitor::trace::Note>& warnings() const { return m_warnings; }
  const std::vector<visitor::trace::Note>& errors() const { return m_errors; }
  /// Warnings, then errors.
  std::vector<visitor::trace::Note> findings() const;

  /// The report as it is logged: each non-empty block under its heading, one
  /// line per finding ("message at path").
  static std::string report(const std::vector<visitor::trace::Note>& warnings,
                            const std::vector<visitor::trace::Note>& errors);

private:
  std::vector<visitor::trace::Note> m_warnings;
  std::vector<visitor::trace::Note> m_errors;
};

} // namespace Zantic
