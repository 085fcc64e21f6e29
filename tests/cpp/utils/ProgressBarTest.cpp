// Text forms of Timer and LoopCounter.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "interface/Logging.h"
#include "utils/ProgressBar.h"

// Streams Timer and LoopCounter into string streams and checks the text they produce. Tests that
// don't look at the timer's start line drop stderr verbosity to -9 before building a timer and set
// it back to 0 at the end, because the setting outlives the test. Measured times differ from run
// to run, so they are matched by pattern or lower bound, whereas LoopCounter is fed fixed
// durations and compared with exact text.
TEST(TimerTest, TextFormWithAndWithoutName) {
  Zantic::logging::setStderrVerbosity(-9);
  const std::regex number("[0-9.e+-]+");
  {
    std::ostringstream os;
    os << Timer("Assembling linear system");
    EXPECT_TRUE(std::regex_match(
        os.str(),
        std::regex(
            R"(\(Assembling linear system\) Time passed: [0-9.e+-]+s \(CPU\)/ [0-9.e+-]+s \(Wall\))")))
        << os.str();
  }
  {
    std::ostringstream os;
    os << Timer("");
    EXPECT_EQ(os.str().rfind("Time passed: ", 0), 0u) << os.str();
  }
  Zantic::logging::setStderrVerbosity(0);
}

TEST(TimerTest, PrintingLeavesStreamPrecisionAtFour) {
  Zantic::logging::setStderrVerbosity(-9);
  std::ostringstream os;
  // At four significant digits 3.14159265 prints as 3.142; a stream left at its default of six
  // would print 3.14159, so the match shows that the precision stays changed after the timer is
  // printed.
  os << Timer("x") << "|" << 3.14159265;
  EXPECT_NE(os.str().find("|3.142"), std::string::npos) << os.str();
  Zantic::logging::setStderrVerbosity(0);
}

TEST(TimerTest, StartLineFollowsDetailedFlag) {
  Zantic::logging::setStderrVerbosity(0);
  testing::internal::CaptureStderr();
  // The start line is written by the constructor, so the capture must already be running here.
  Timer quiet("quiet step", true);
  Timer loud("loud step", false);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("Timer started: quiet step"), std::string::npos);
  EXPECT_NE(out.find("Timer started: loud step"), std::string::npos);
}

TEST(TimerTest, ProcessorTimeGrowsWithWork) {
  Zantic::logging::setStderrVerbosity(-9);
  Timer t("work");
  // Volatile forces each addition to happen. Without it the compiler could drop the loop, as its
  // result is unused, and leave almost no processor time to measure.
  volatile double s = 0;
  for (int i = 0; i < 20000000; ++i) s = s + 1e-9 * i;
  EXPECT_GT(t.getTime(), 0.0);
  Zantic::logging::setStderrVerbosity(0);
}

TEST(LoopCounterTest, Statistics) {
  struct Case {
    std::vector<double> durations;
    std::string text;
  };
  // For 1, 2, 3, 4 the mean is 2.5 and the squared deviations add up to 5; dividing by n = 4 gives
  // 1.25, whose root is 1.118, so this is the population form and not the n - 1 form. With no
  // durations the averages are NaN, and the extremes show 0 for max and the largest double for
  // min.
  const std::vector<Case> cases = {
      {{7.5}, "Loop (1 iters) average: 7.5 ms, std.dev.: 0 ms, max/min: 7.5/7.5 ms (CPU)"},
      {{1, 2, 3, 4}, "Loop (4 iters) average: 2.5 ms, std.dev.: 1.118 ms, max/min: 4/1 ms (CPU)"},
      {{}, "Loop (0 iters) average: nan ms, std.dev.: nan ms, max/min: 0/1.798e+308 ms (CPU)"},
  };
  for (const auto& c : cases) {
    LoopCounter counter;
    for (double d : c.durations) counter.add(d);
    std::ostringstream os;
    os << counter;
    std::string text = os.str();
    // The sign of a quiet NaN is not ours to fix.
    for (auto pos = text.find("-nan"); pos != std::string::npos; pos = text.find("-nan"))
      text.erase(pos, 1);
    EXPECT_EQ(text, c.text);
  }
}
