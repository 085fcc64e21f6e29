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
  // Peak resident size over active cells of a cantilever solved with the
  // default (direct) solver, the import's own footprint taken off
  // (bench/memory_per_cell.py): 26-28 kB at order 1 and 274-301 kB at order
  // 2 over 1.8k-12k cells. The smallest of each is used, so that only grids
  // that certainly do not fit are refused.
  return basis_order >= 2 ? 270e3 : 25e3;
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
