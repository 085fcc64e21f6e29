// The memory budget of a background grid.
#include "utils/MemoryBudget.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "interface/Logging.h"

namespace Zantic {

std::optional<double> MemoryBudget::availableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0.0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib * 1024.0;
  }
  return std::nullopt;
}

double MemoryBudget::bytesPerCell(int basis_order) {
  // What every static solve needs whatever its solver: the basis grid, the
  // element caches and the assembled matrix (element_bench: 7.7 GB over 10^6
  // order-1 cells; the order-2 matrix alone holds 9,000 entries of 12 bytes
  // per cell). A direct factorisation needs several times more (26-28 kB and
  // 274-301 kB per cell on small grids, bench/memory_per_cell.py), but the
  // iterative solvers do not: only grids that cannot fit with any solver are
  // refused.
  return basis_order >= 2 ? 110e3 : 7e3;
}

void MemoryBudget::checkCellCount(double cells, int basis_order, const std::string& what) {
  const std::optional<double> available = availableBytes();
  if (!available) return;
  const double needed = cells * bytesPerCell(basis_order);
  if (!(needed > *available)) return;
  std::ostringstream os;
  os.precision(3);
  os << "The background grid of " << what << " would hold at least " << cells
     << " active cells, which would take about " << needed / double(1 << 30) << " GiB (basis order "
     << basis_order << "); only " << *available / double(1 << 30)
     << " GiB are available. Use a larger cell size or a smaller resolution.";
  ZLOG(logging::Error) << os.str();
  throw OutOfMemoryError(os.str());
}

} // namespace Zantic
