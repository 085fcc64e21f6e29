// The memory budget of a model: the limits the process runs under and the
// cost of its grid and of its factorisation.
#include "utils/MemoryBudget.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "interface/Logging.h"

namespace Zantic {
namespace {

constexpr double kGiB = double(1 << 30);

// A number in a file of /proc or /sys; none for "max" or an unreadable file.
std::optional<double> readNumber(const std::string& path) {
  std::ifstream in(path);
  double value = 0.0;
  if (in >> value) return value;
  return std::nullopt;
}

// The value of `key` in a "key value" file (memory.stat, /proc/meminfo).
std::optional<double> readKey(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string k, rest;
  double value = 0.0;
  while (in >> k >> value) {
    std::getline(in, rest);
    if (k == key) return value;
  }
  return std::nullopt;
}

std::optional<double> freeMemory() {
  if (auto kib = readKey("/proc/meminfo", "MemAvailable:")) return *kib * 1024.0;
  return std::nullopt;
}

// RLIMIT_AS less the address space the process maps now.
std::optional<double> addressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::optional<double> pages = readNumber("/proc/self/statm");
  const double mapped = pages ? *pages * double(sysconf(_SC_PAGESIZE)) : 0.0;
  return std::max(0.0, double(limit.rlim_cur) - mapped);
}

// What the memory controller lets the process's cgroup (and each group above
// it) still take: the limit less the usage, the inactive file cache counted
// as free since the kernel reclaims it before refusing.
std::optional<double> containerLeft() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::optional<double> left;
  auto tighten = [&](double limit, double used, double reclaimable) {
    if (!(limit < 1e18)) return; // "no limit" is written as a huge number in v1
    const double l = std::max(0.0, limit - used + reclaimable);
    left = left ? std::min(*left, l) : l;
  };
  while (std::getline(groups, line)) {
    // "0::/path" (v2) or "4:memory:/path" (v1)
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = controllers.empty();
    const bool v1 = controllers == "memory" || controllers.find("memory,") == 0 ||
                    controllers.find(",memory") != std::string::npos;
    if (!v1 && !v2) continue;
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    // From the process's group up to the root of the hierarchy (inside a
    // container the path may not exist below its mount: the root then).
    for (;;) {
      const std::string dir = root + (path == "/" ? "" : path);
      if (v2) {
        if (auto limit = readNumber(dir + "/memory.max"))
          if (auto used = readNumber(dir + "/memory.current"))
            tighten(*limit, *used, readKey(dir + "/memory.stat", "inactive_file").value_or(0.0));
      } else if (auto limit = readNumber(dir + "/memory.limit_in_bytes")) {
        if (auto used = readNumber(dir + "/memory.usage_in_bytes"))
          tighten(*limit, *used,
                  readKey(dir + "/memory.stat", "total_inactive_file").value_or(0.0));
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return left;
}

bool isDirect(SolverType solver) {
  return solver == SolverType::Eigen_SparseLU || solver == SolverType::MKL_PardisoLDLT ||
         solver == SolverType::MKL_PardisoLLT || solver == SolverType::MKL_PardisoLU;
}

// The advice every refusal ends with.
// (Whole analyses of order 1, direct over multigrid: 3.9, 5.3 and 7.7 times
// the memory at 1.2e4, 3.2e4 and 8.9e4 cells; 4.2 at order 2, 1.8e3 cells.)
const char* kMultigridAdvice =
    "The block multigrid solver (Solver.AMGCL_amg_rigid_body) needs about a sixth of the memory "
    "of a direct solver (a quarter at 1e4 cells, an eighth at 1e5, less on larger grids).";
// The same for a field of one component (heat conduction: tube, 2e4 order-2
// and 1.4e5 order-1 cells).
const char* kScalarAdvice =
    "The multigrid solver (Solver.AMGCL_amg) needs about half the memory of a direct solver.";

[[noreturn]] void refuse(const std::string& text) {
  ZLOG(logging::Error) << text;
  throw OutOfMemoryError(text);
}

} // namespace

std::optional<MemoryBudget::Available> MemoryBudget::available() {
  std::optional<Available> tightest;
  auto consider = [&](std::optional<double> bytes, const char* limit) {
    if (bytes && (!tightest || *bytes < tightest->bytes)) tightest = Available{*bytes, limit};
  };
  consider(freeMemory(), "free memory");
  consider(addressSpaceLeft(), "address space limit of the process");
  consider(containerLeft(), "memory limit of the container");
  return tightest;
}

std::optional<double> MemoryBudget::availableBytes() {
  if (auto a = available()) return a->bytes;
  return std::nullopt;
}

double MemoryBudget::bytesPerCell(int basis_order, SolverType solver, int components) {
  if (components == 1) {
    // One unknown per node (bench/thermal_flux_bench.py's tube, whole
    // processes less the interpreter: order 2, 2e4 cells, 27 kB per cell
    // with the multigrid and 43 kB direct; order 1, 1.4e5 cells, 2.8 and
    // 5.2 kB). The grid and the caches weigh more here than the matrix.
    if (!isDirect(solver)) return basis_order >= 2 ? 25e3 : 2.7e3;
    return basis_order >= 2 ? 40e3 : 5e3;
  }
  // The leanest solver, the block multigrid on the stiffness matrix kept as
  // its upper node blocks: the basis grid, the element caches, the matrix
  // and the hierarchy (bench/memory_per_cell.py --solver 4: 4.1 kB per
  // order-1 cell and 49 kB per order-2 cell end to end). The other iterative
  // solvers are counted as it.
  const double lean = basis_order >= 2 ? 50e3 : 4.2e3;
  if (!isDirect(solver)) return lean;
  // The direct solvers: the matrix in compressed rows, its lower triangle
  // and the factor. Per cell the factor grows with the grid: 29, 31 and
  // 38 kB per order-1 cell at 1.2e4, 3.2e4 and 8.9e4 cells, 291 and 319 kB
  // per order-2 cell at 1.8e3 and 4.6e3 (bench/memory_per_cell.py --solver
  // 8), so a little below the smallest grids' figure; the factor's own size
  // is checked before it is computed.
  return basis_order >= 2 ? 270e3 : 26e3;
}

void MemoryBudget::checkCellCount(double cells, int basis_order, const std::string& what,
                                  SolverType solver, int components) {
  const std::optional<Available> available = MemoryBudget::available();
  if (!available) return;
  const double needed = cells * bytesPerCell(basis_order, solver, components);
  if (!(needed > available->bytes)) return;
  std::ostringstream os;
  os.precision(3);
  os << "The background grid of " << what << " would hold at least " << cells
     << " active cells, which would take about " << needed / kGiB << " GiB (basis order "
     << basis_order << ") with " << (isDirect(solver) ? "a direct solver" : "an iterative solver")
     << "; only " << available->bytes / kGiB << " GiB are available (" << available->limit
     << "). Use a larger cell size or a smaller resolution.";
  if (isDirect(solver)) os << " " << (components == 1 ? kScalarAdvice : kMultigridAdvice);
  refuse(os.str());
}

void MemoryBudget::checkFactorisation(double bytes, const char* name, std::size_t unknowns) {
  const std::optional<Available> available = MemoryBudget::available();
  if (!available || !(bytes > available->bytes)) return;
  std::ostringstream os;
  os.precision(3);
  os << "The " << name << " of " << unknowns << " unknowns would take about " << bytes / kGiB
     << " GiB more; only " << available->bytes / kGiB << " GiB are available (" << available->limit
     << "). Use a larger cell size, or an iterative solver: " << kMultigridAdvice;
  refuse(os.str());
}

} // namespace Zantic
