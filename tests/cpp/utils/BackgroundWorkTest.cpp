// Background work: its result and its exception reach the caller; a stop
// request is answered within the poll interval while the work runs on and
// frees what it shares; the next work waits for it to end.
#include "utils/BackgroundWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "FatalText.h"
#include "QuietLog.h"
#include "utils/Interruption.h"

namespace {

using Clock = std::chrono::steady_clock;
using Zantic::BackgroundWork;

std::atomic<bool> g_stop{false};
bool poll() { return g_stop.load(); }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(BackgroundWorkTest, ResultAndExceptionReachTheCaller) {
  QuietLog quiet;
  auto result = std::make_shared<int>(0);
  BackgroundWork::run("adding", [result] { *result = 2 + 3; });
  EXPECT_EQ(*result, 5);
  EXPECT_EQ(thrownText<std::runtime_error>([] {
              BackgroundWork::run("failing", [] { throw std::runtime_error("no factor"); });
            }),
            "no factor");
}

TEST(BackgroundWorkTest, AStopIsAnsweredAtOnceAndTheWorkEndsInTheBackground) {
  QuietLog quiet;
  g_stop = false;
  Zantic::InterruptionScope scope(&poll);
  auto shared = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<std::atomic<bool>> watch = shared;
  const auto start = Clock::now();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_stop = true;
  });
  // Work that takes 1.5 s and cannot be stopped.
  EXPECT_THROW(BackgroundWork::run("sleeping",
                                   [shared] {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                     *shared = true;
                                   }),
               Zantic::Interrupted);
  stopper.join();
  const double stopped = secondsSince(start);
  EXPECT_LT(stopped, 0.2 + 0.5);
  EXPECT_EQ(BackgroundWork::abandoned(), 1);
  EXPECT_FALSE(*shared);
  shared.reset(); // the work keeps its own share
  EXPECT_FALSE(watch.expired());

  // The next work starts only once the abandoned one has ended and freed
  // what it held.
  g_stop = false;
  Zantic::InterruptionScope fresh(&poll); // clears the stop
  bool expiredBefore = false;
  BackgroundWork::run("next", [&watch, &expiredBefore] { expiredBefore = watch.expired(); });
  EXPECT_TRUE(expiredBefore);
  EXPECT_GE(secondsSince(start), 1.5);
  EXPECT_EQ(BackgroundWork::abandoned(), 0);
}

} // namespace
