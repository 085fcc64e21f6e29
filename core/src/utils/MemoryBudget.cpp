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
  // What every static solve needs with its leanest solver, the block
  // multigrid on the stiffness matrix kept as its upper node blocks: the
  // basis grid, the element caches, the matrix and the hierarchy
  // (bench/memory_per_cell.py --solver 4: 4.1 kB per order-1 cell and 49 kB
  // per order-2 cell end to end). A direct factorisation needs several times
  // more (26-28 kB and 274-301 kB per cell on small grids), but only grids
  // that cannot fit with any solver are refused.
  return basis_order >= 2 ? 50e3 : 4.2e3;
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
