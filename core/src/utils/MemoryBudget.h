// MemoryBudget: how many background cells a solve may lay before it runs out
// of memory, from the memory the system has available and the measured cost
// of one active cell; and OutOfMemoryError, the std::bad_alloc that says what
// was being built (Python sees a MemoryError with its text).
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>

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
  /// MemAvailable of /proc/meminfo in bytes; none where it cannot be read.
  static std::optional<double> availableBytes();
  /// Bytes a static solve takes per active cell with any solver (grid,
  /// caches and matrix), measured on box parts.
  static double bytesPerCell(int basis_order);
  /// Throws OutOfMemoryError when `cells` active cells of that basis order
  /// would take more than the available memory; `what` says how the count
  /// arose ("cell size 0.0005", "target resolution 100000000").
  static void checkCellCount(double cells, int basis_order, const std::string& what);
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
