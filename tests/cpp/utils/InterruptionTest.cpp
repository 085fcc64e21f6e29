// The stop flag and the host's poll: only the installing thread polls, a stop
// ends a parallel loop through the exception catcher and nothing after it,
// scopes nest and clear the flag, and without a scope nothing ever stops.
#include "utils/Interruption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <omp.h>

#include "utils/OmpExceptionCatcher.h"

namespace {

std::atomic<int> g_polls{0};
std::atomic<bool> g_answer{false};
std::thread::id g_installer;
std::atomic<bool> g_polled_elsewhere{false};

bool poll() {
  ++g_polls;
  if (std::this_thread::get_id() != g_installer) g_polled_elsewhere = true;
  return g_answer.load();
}

// Also waits out the poll interval left from an earlier test.
void reset(bool answer) {
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  g_polls = 0;
  g_answer = answer;
  g_installer = std::this_thread::get_id();
  g_polled_elsewhere = false;
}

TEST(Interruption, WithoutAScopeNothingStops) {
  reset(true);
  EXPECT_FALSE(Zantic::interruptionRequested());
  EXPECT_NO_THROW(Zantic::interruptionPoint());
  EXPECT_EQ(g_polls.load(), 0);
}

TEST(Interruption, AStopEndsAParallelLoopOnItsFirstPoll) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  reset(false);
  {
    Zantic::InterruptionScope scope(&poll);
    std::atomic<long> done{0};
    Zantic::OmpExceptionCatcher catcher;
    // The poll answers "stop" from the 50th millisecond on.
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(dynamic, 1)
    for (long i = 0; i < 1000000; ++i)
      catcher.run([&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50))
          g_answer = true;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        ++done;
      });
    EXPECT_THROW(catcher.rethrow(), Zantic::Interrupted);
    // Far fewer than all bodies ran: the loop stopped within a poll interval.
    EXPECT_LT(done.load(), 100000);
    EXPECT_GE(g_polls.load(), 1);
    EXPECT_FALSE(g_polled_elsewhere.load());
    EXPECT_TRUE(Zantic::interruptionRequested());
  }
  // The scope's end clears the request.
  EXPECT_FALSE(Zantic::interruptionRequested());
  omp_set_num_threads(before);
}

TEST(Interruption, ScopesNestAndStartCleared) {
  reset(true);
  {
    Zantic::InterruptionScope outer(&poll);
    EXPECT_THROW(Zantic::interruptionPoint(), Zantic::Interrupted);
    {
      // A new scope starts without the old request and with its own poll.
      Zantic::InterruptionScope inner(+[] { return false; });
      EXPECT_FALSE(Zantic::interruptionRequested());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(Zantic::interruptionRequested()); // the outer poll again
  }
  EXPECT_FALSE(Zantic::interruptionRequested());
}

TEST(Interruption, OtherThreadsOnlyReadTheFlag) {
  reset(true);
  Zantic::InterruptionScope scope(&poll);
  bool seen = true;
  std::thread other([&] { seen = Zantic::interruptionRequested(); });
  other.join();
  EXPECT_FALSE(seen); // nobody raised the flag yet, and the other thread may not poll
  EXPECT_EQ(g_polls.load(), 0);
  EXPECT_TRUE(Zantic::interruptionRequested()); // the installing thread polls
  std::thread after([&] { seen = Zantic::interruptionRequested(); });
  after.join();
  EXPECT_TRUE(seen);
}

} // namespace
