// Timing of long steps: a named stopwatch and per-iteration loop statistics.
#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

class Timer {
public:
  /// Logs "Timer started: <name>" at detail level when `detailed`, else at
  /// information level.
  explicit Timer(std::string name = "", bool detailed = false);

  /// Processor seconds since construction (all threads of the process).
  double getTime() const;

  friend std::ostream& operator<<(std::ostream& os, const Timer& timer);

private:
  std::string name;
  int64_t wall_start;
  std::clock_t cpu_start;
};

class LoopCounter {
public:
  /// Starts timing one iteration.
  void start();
  /// Ends the iteration started last and records its processor time.
  void stop();
  /// Records a duration in milliseconds directly.
  void add(double milliseconds) { durations.push_back(milliseconds); }

  friend std::ostream& operator<<(std::ostream& os, const LoopCounter& counter);

private:
  std::vector<double> durations;
  std::clock_t iteration_start = 0;
};
