// The BLAS thread count around the direct solvers, through OpenBLAS's own
// calls found in the library CHOLMOD was linked with.
#include "linear_solver/BlasThreads.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <cholmod.h>
#include <dlfcn.h>
#include <omp.h>
#include <sched.h>

namespace {

using GetThreads = int (*)();
using SetThreads = void (*)(int);

struct OpenBlas {
  GetThreads get = nullptr;
  SetThreads set = nullptr;
};

// OpenBLAS's calls as CHOLMOD's dependencies resolve them (the BLAS that
// does its supernodal work, whatever file the system's alternatives point
// at), else from the process's global scope; none when the BLAS is another.
const OpenBlas& openBlas() {
  static const OpenBlas calls = [] {
    OpenBlas found;
    void* handle = nullptr;
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&cholmod_start), &where) != 0 && where.dli_fname)
      handle = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    for (void* scope : {handle, RTLD_DEFAULT}) {
      if (scope == nullptr) continue;
      found.get = reinterpret_cast<GetThreads>(dlsym(scope, "openblas_get_num_threads"));
      found.set = reinterpret_cast<SetThreads>(dlsym(scope, "openblas_set_num_threads"));
      if (found.get && found.set) break;
      found = OpenBlas{};
    }
    // The handle stays open: CHOLMOD is linked in and never unloaded.
    return found;
  }();
  return calls;
}

// Physical cores (distinct package and core ids) among the CPUs this process
// may run on: a process pinned to a few CPUs, or given a few by its
// container, gets no more threads than those.
int physicalCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const bool masked = sched_getaffinity(0, sizeof(allowed), &allowed) == 0;
  const int logical = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::set<std::pair<int, int>> cores;
  int cpus = 0;
  for (int c = 0; c < std::max(logical, masked ? CPU_SETSIZE : 0); ++c) {
    if (masked ? !CPU_ISSET(c, &allowed) : c >= logical) continue;
    ++cpus;
    std::string const base = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/";
    std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
    int p = 0, k = 0;
    if (pkg >> p && core >> k)
      cores.emplace(p, k);
    else
      cores.emplace(-1, c); // no topology: count the CPU as a core
  }
  return std::max(1, cores.empty() ? cpus : static_cast<int>(cores.size()));
}

} // namespace

BlasThreads::BlasThreads(int n) : m_previous(current()) {
  if (openBlas().set && n != m_previous) openBlas().set(n);
}

BlasThreads::~BlasThreads() {
  if (openBlas().set && m_previous > 0 && current() != m_previous) openBlas().set(m_previous);
}

int BlasThreads::current() { return openBlas().get ? openBlas().get() : 0; }

int BlasThreads::forFactorisation(std::ptrdiff_t rows, double flops) {
  // Small factorisations have small supernodes, where BLAS threads only
  // wait; below about half a second of one core's work they save nothing.
  const bool small = flops >= 0.0 ? flops < 1e10 : rows < 50000;
  int n = small ? 1 : std::max(1, std::min(omp_get_max_threads(), physicalCores()));
  // A count the user gave OpenBLAS (to keep it off a busy machine's cores)
  // caps ours, rather than being overridden by it.
  if (const char* given = std::getenv("OPENBLAS_NUM_THREADS"))
    if (const int cap = std::atoi(given); cap > 0) n = std::min(n, cap);
  return n;
}
