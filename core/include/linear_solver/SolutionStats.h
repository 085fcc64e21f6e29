// Iterations and error of one linear solve.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Zantic {

struct SolutionStats {
  /// Krylov iterations; always 1 for a direct solver.
  std::uint64_t iters = 0;
  /// Relative residual ||b - K x|| / ||b|| of the returned solution.
  double error = 0.0;
};

/// "Error: <error>, Iterations: <iters>" in the stream's current format, no line end.
std::ostream& operator<<(std::ostream& os, const SolutionStats& s);

} // namespace Zantic
