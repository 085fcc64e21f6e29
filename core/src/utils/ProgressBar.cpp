/*
 * Measures work in processor time and, for Timer, in wall time too. A Timer reads both clocks on
 * construction and can be queried or printed repeatedly while it runs on. LoopCounter pairs each
 * start with a stop, keeps one duration per iteration in milliseconds, and computes its statistics
 * only when printed.
 */
#include "utils/ProgressBar.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>

#include "interface/Logging.h"

namespace {

int64_t wallNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double cpuSeconds(std::clock_t start, std::clock_t now) {
  return static_cast<double>(now - start) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC) / 1000.0;
}

} // namespace

Timer::Timer(std::string name_, bool detailed) : name(std::move(name_)) {
  cpu_start = std::clock();
  wall_start = wallNanoseconds();
  ZLOG(detailed ? 1 : 0) << "Timer started: " << name;
}

double Timer::getTime() const { return cpuSeconds(cpu_start, std::clock()); }

std::ostream& operator<<(std::ostream& os, const Timer& timer) {
  if (!timer.name.empty()) os << "(" << timer.name << ") ";
  const int64_t wall_now = wallNanoseconds();
  const std::clock_t cpu_now = std::clock();
  const double cpu = cpuSeconds(timer.cpu_start, cpu_now);
  const double wall = static_cast<double>(wall_now - timer.wall_start) / 1000000.0 / 1000.0;
  os.precision(4);
  os << "Time passed: " << cpu << "s (CPU)/ " << wall << "s (Wall)";
  return os;
}

void LoopCounter::start() { iteration_start = std::clock(); }

// cpuSeconds returns seconds, and the factor 1000 brings them to the milliseconds that add stores.
void LoopCounter::stop() { add(cpuSeconds(iteration_start, std::clock()) * 1000.0); }

std::ostream& operator<<(std::ostream& os, const LoopCounter& counter) {
  const auto& d = counter.durations;
  const double n = static_cast<double>(d.size());
  double sum = 0.0;
  double max = 0.0;
  // Starting at the largest double lets the first duration replace it; without durations it is
  // printed as it stands.
  double min = std::numeric_limits<double>::max();
  for (double v : d) {
    sum += v;
    max = std::max(max, v);
    min = std::min(min, v);
  }
  const double mean = sum / n; // NaN without durations, by design
  double sq = 0.0;
  for (double v : d) sq += (v - mean) * (v - mean);
  // Divides by n, not n - 1: durations of 2 and 4 ms have mean 3 and deviation sqrt((1 + 1) / 2) =
  // 1.
  const double deviation = std::sqrt(sq / n);
  os.precision(4);
  os << "Loop (" << d.size() << " iters) average: " << mean << " ms, std.dev.: " << deviation
     << " ms, max/min: " << max << "/" << min << " ms (CPU)";
  return os;
}
