// The exception behind every fatal error and failed internal check.
//
// The library never ends its host process on bad input: where an error is
// fatal it is logged at the fatal level and then thrown as a FatalError that
// carries the logged text, so that Python sees a RuntimeError.
#pragma once

#include <stdexcept>
#include <string>

namespace Zantic {

class FatalError : public std::runtime_error {
public:
  explicit FatalError(const std::string& logged_text) : std::runtime_error(logged_text) {}
};

} // namespace Zantic
