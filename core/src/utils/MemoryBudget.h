// MemoryBudget: whether a model fits in the memory the process may still
// take, the tightest of the system's available memory, the process's address
// space limit (RLIMIT_AS, less what it maps already) and its container's
// limit (cgroup v2 memory.max or v1 memory.limit_in_bytes, less what the
// group uses): the background grid by the measured cost of one active cell
// with the configured solver, a direct factorisation by the factor's size
// from the symbolic analysis. And OutOfMemoryError, the std::bad_alloc that
// says what was being built (Python sees a MemoryError with its text).
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>

#include "interface/EnumTypes.h"

namespace Zantic {

class OutOfMemoryError : public std::bad_alloc {
public:
  explicit OutOfMemoryError(std::string text) : m_text(std::move(text)) {}
  const char* what() const noexcept override { return m_text.c_str(); }

private:
  std::string m_text;
};

class MemoryBudget {
public:
  /// Bytes the process may still allocate and the limit that sets them
  /// ("free memory", "address space limit", "container memory limit").
  struct Available {
    double bytes;
    const char* limit;
  };
  /// The tightest of the limits that can be read; none when none can.
  static std::optional<Available> available();
  /// available()'s bytes.
  static std::optional<double> availableBytes();

  /// Bytes a static solve takes per active cell with `solver` (grid, caches,
  /// matrix and the solver's own data), measured on box parts; for the
  /// direct solvers a lower bound, as the factor grows faster than the grid.
  /// `components`: unknowns per node, 3 for the structural analyses, 1 for
  /// heat conduction.
  static double bytesPerCell(int basis_order, SolverType solver = SolverType::AMGCL_amg_rigid_body,
                             int components = 3);

  /// Throws OutOfMemoryError when `cells` active cells of that basis order
  /// would take more than is available with `solver`; `what` says how the
  /// count arose ("cell size 0.0005", "target resolution 100000000").
  static void checkCellCount(double cells, int basis_order, const std::string& what,
                             SolverType solver = SolverType::AMGCL_amg_rigid_body,
                             int components = 3);

  /// Throws OutOfMemoryError when a direct factorisation (`name`, of
  /// `unknowns` unknowns) needing `bytes` more would not fit.
  static void checkFactorisation(double bytes, const char* name, std::size_t unknowns);
};

/// Runs `step`; a std::bad_alloc from it (other than an OutOfMemoryError,
/// which already names its step) becomes an OutOfMemoryError naming `name`.
template <class Step>
decltype(auto) buildingStep(const char* name, Step&& step) {
  try {
    return step();
  } catch (const OutOfMemoryError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError(std::string("Out of memory while ") + name);
  }
}

} // namespace Zantic
