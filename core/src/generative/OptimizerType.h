// The solver of the per-iteration subproblem of a level-set optimisation,
// with its text forms.
#pragma once

#include <cstdint>
#include <string>

namespace Zantic {

enum class OptimizerType : std::uint32_t {
  Zantic = 0, // the in-house multiplier search
  NLOpt = 1,  // NLopt's method of moving asymptotes
};

/// "zantic_inhouse", "zantic_nlopt"; empty for any other value.
std::string toString(const OptimizerType& type);

/// Exact, case-sensitive; any other text throws std::invalid_argument.
OptimizerType fromString(const std::string& text, OptimizerType& out);

} // namespace Zantic
