// Log levels per output, literal messages, and the fatal paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "FatalText.h"
#include "interface/Interface.h"
#include "interface/Logging.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

class LoggingTest : public ::testing::Test {
protected:
  // The verbosity outlives a single test, so it is saved here and put back in TearDown. The thread
  // name is set again each time because setupLogging, called in a later test, renames the thread.
  void SetUp() override {
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setThreadName("zantic");
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }

  // The capture ends only if f returns. An exception leaving f would skip GetCapturedStderr and
  // keep the capture open, so callers must catch fatal errors inside the function they pass.
  static std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }

  int saved_ = 0;
};

// A file that cannot be opened reads as an empty string. Checks that some text is absent would
// then pass too, so they need to stand beside checks for text that is present.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(LoggingTest, StandardErrorShowsLevelsUpToItsVerbosity) {
  struct Case {
    int verbosity;
    int level;
    bool shown;
  };
  // A message appears when its level is not above the verbosity: level 0 is hidden at -1, and
  // level -1 is shown there. The last row shows that -9 silences even level -2, which other tests
  // use to keep expected failures quiet.
  const std::vector<Case> cases = {
      {0, 1, false},  {0, 0, true},    {0, -1, true},  {0, -2, true}, {-1, 0, false},
      {-1, -1, true}, {-2, -1, false}, {-2, -2, true}, {1, 1, true},  {-9, -2, false},
  };
  for (const auto& c : cases) {
    Zantic::logging::setStderrVerbosity(c.verbosity);
    const std::string out = captured([&] { ZLOG(c.level) << "message-at-" << c.level; });
    const bool shown = out.find("message-at-" + std::to_string(c.level)) != std::string::npos;
    EXPECT_EQ(shown, c.shown) << "verbosity " << c.verbosity << " level " << c.level;
  }
}

TEST_F(LoggingTest, FunctionsLogAtTheirLevelsAndPassTextUnformatted) {
  // At -1 warnings and errors pass while info lines are dropped. The %s and %d must come out as
  // written, because the text is not a format string and has no arguments to go with it.
  Zantic::logging::setStderrVerbosity(-1);
  const std::string out = captured([] {
    Zantic::info("an info %s line");
    Zantic::warn("a warning %d line");
    Zantic::error("an error %s line");
  });
  EXPECT_EQ(out.find("an info"), std::string::npos);
  EXPECT_NE(out.find("a warning %d line"), std::string::npos);
  EXPECT_NE(out.find("an error %s line"), std::string::npos);
  // The preamble names the thread and never a source file.
  EXPECT_NE(out.find("[zantic"), std::string::npos);
  EXPECT_EQ(out.find(".cpp"), std::string::npos);
}

TEST_F(LoggingTest, AbortLogsItsTextAndThrows) {
  // Verbosity -2 hides level -1 but still lets the abort message through. fatalText deals with the
  // exception inside the captured function, so the capture is closed properly.
  Zantic::logging::setStderrVerbosity(-2);
  std::string what;
  const std::string out = captured(
      [&] { what = fatalText([] { Zantic::abort("solve() must be called before sample()"); }); });
  EXPECT_EQ(what, "ABORT: solve() must be called before sample()");
  EXPECT_NE(out.find("ABORT: solve() must be called before sample()"), std::string::npos);

  // The macro argument is a stream expression, so a message can be put together with << at the
  // place of the call.
  EXPECT_THROW(ZABORT("Bad file: "
                      << "x.ply"),
               Zantic::FatalError);
}

TEST(EscapeInvalidUtf8, ValidTextStaysAndEveryStrayByteIsWrittenAsHex) {
  struct Case {
    std::string text, escaped;
  };
  // The literal after \xff is split because a hex escape takes in every hex digit that follows,
  // and "b" is one. In a rejected sequence each byte is escaped separately: the three bytes ed a0
  // 80 become twelve plain characters.
  const std::vector<Case> cases = {
      {"plain ascii %s", "plain ascii %s"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a\\xff"
       "b"},
      {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
      {"end \xe2\x82", "end \\xe2\\x82"},           // cut sequence
      {"\x80", "\\x80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Zantic::logging::escapeInvalidUtf8(c.text), c.escaped) << c.escaped;
}

TEST_F(LoggingTest, FatalTextsQuotingFileBytesAreEscaped) {
  Zantic::logging::setStderrVerbosity(-2);
  std::string what;
  const std::string out = captured([&] {
    try {
      // No split is needed in this literal, since the "o" after \xff is not a hex digit.
      ZABORT("unknown type name: fl\xffoat");
    } catch (const Zantic::FatalError& e) {
      what = e.what();
    }
  });
  EXPECT_EQ(what, "ABORT: unknown type name: fl\\xffoat");
  // The log has to hold the same escaped text as the exception, so the raw byte reaches neither of
  // them.
  EXPECT_NE(out.find(what), std::string::npos);
}

TEST_F(LoggingTest, CheckTextsCarryConditionAndExplanation) {
  // The failures below are expected, so standard error is muted; their texts are read from the
  // exceptions instead.
  Zantic::logging::setStderrVerbosity(-9);
  const size_t size = 7, dim = 3;
  // 7 % 3 is 1, so the check fails. The condition is followed by two spaces even when no
  // explanation comes after it, and the comparison is exact.
  EXPECT_EQ(fatalText([&] { ZCHECK(size % dim == 0); }), "CHECK FAILED:  size % dim == 0  ");
  EXPECT_EQ(fatalText([&] {
              ZCHECK_F(size % dim == 0,
                       "Length of data (%zu) must be integer multiple of dimension (%zu)", size,
                       dim);
            }),
            "CHECK FAILED:  size % dim == 0  Length of data (7) must be integer multiple of "
            "dimension (3)");
  // ZCHECK_F above fills in a printf-style format, while ZCHECK_S takes a stream expression.
  EXPECT_EQ(fatalText([&] { ZCHECK_S(dim > 5, "dim is " << dim); }),
            "CHECK FAILED:  dim > 5  dim is 3");
  EXPECT_NO_THROW(ZCHECK(dim == 3));
}

TEST_F(LoggingTest, DebugChecksCostNothingUnlessTheBuildAsksForThem) {
  Zantic::logging::setStderrVerbosity(-9);
  int evaluations = 0;
  // The lambda counts its own calls, so the tests below can tell a check that ran from one that
  // was only compiled.
  const auto failing = [&] {
    ++evaluations;
    return false;
  };
#if defined(ZANTIC_DEBUG_CHECKS)
  EXPECT_EQ(fatalText([&] { ZCHECK_DBG(failing()); }), "CHECK FAILED:  failing()  ");
  // The condition runs before the message is formed. This is the second call of failing(), so the
  // message already sees the counter at 2.
  EXPECT_EQ(fatalText([&] { ZCHECK_DBG_S(failing(), "seen " << evaluations); }),
            "CHECK FAILED:  failing()  seen 2");
  EXPECT_EQ(evaluations, 2);
#else
  // The condition is compiled but never evaluated, the message never formed.
  EXPECT_NO_THROW(ZCHECK_DBG(failing()));
  // The increment sits in the message, so forming the text would change the counter even if the
  // condition were skipped.
  EXPECT_NO_THROW(ZCHECK_DBG_S(failing(), "seen " << evaluations++));
  EXPECT_EQ(evaluations, 0);
#endif
}

TEST_F(LoggingTest, LogFileKeepsItsOwnVerbosityAndAppends) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("zantic_log_" + std::to_string(::getpid()));
  // The process id keeps concurrent runs apart. Leftovers under the same id are removed first,
  // since the log file is appended to and old lines could satisfy the checks.
  std::filesystem::remove_all(dir);
  // Neither directory exists at this point, so addLogFile has to create the whole path.
  const auto file = dir / "nested" / "run.log";

  testing::internal::CaptureStderr();
  Zantic::setupLogging(0, false);
  Zantic::addLogFile(file.string(), -1);
  Zantic::info("info-line");
  Zantic::warn("warn-line");
  Zantic::error("error-line");
  // The exception is caught here so that the capture can still be closed and the file read.
  try {
    Zantic::abort("fatal-line");
  } catch (const Zantic::FatalError&) {
  }
  const std::string err = testing::internal::GetCapturedStderr();

  const std::string log = readFile(file);
  // The file was added at -1 and standard error set up at 0, so the info line may appear in only
  // one of them.
  EXPECT_EQ(log.find("info-line"), std::string::npos);
  EXPECT_NE(log.find("warn-line"), std::string::npos);
  EXPECT_NE(log.find("error-line"), std::string::npos);
  EXPECT_NE(log.find("ABORT: fatal-line"), std::string::npos);
  // Standard error keeps its own level, and set-up renamed the thread.
  EXPECT_NE(err.find("info-line"), std::string::npos);
  EXPECT_NE(err.find("[main thread"), std::string::npos);

  // A second file on the same path appends rather than truncates.
  Zantic::addLogFile(file.string(), -1);
  // Muting standard error must not mute the file, which still has to receive the next warning at
  // its own level.
  Zantic::logging::setStderrVerbosity(-9);
  Zantic::warn("second-warn");
  const std::string again = readFile(file);
  EXPECT_NE(again.find("warn-line"), std::string::npos);
  EXPECT_NE(again.find("second-warn"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(LoggingTest, UnopenableLogFileIsReportedNotThrown) {
  Zantic::logging::setStderrVerbosity(-2);
  // A path below a regular file can be neither created nor opened, even as root.
  const auto blocker =
      std::filesystem::temp_directory_path() / ("zantic_blocker_" + std::to_string(::getpid()));
  { std::ofstream(blocker) << "x"; }
  // The verbosity is -2, where messages of level -1 are hidden, and the report still has to be
  // visible.
  const std::string out =
      captured([&] { Zantic::addLogFile((blocker / "sub" / "a.log").string(), 0); });
  EXPECT_NE(out.find("Failed to create directories to '"), std::string::npos);
  std::filesystem::remove(blocker);
}

// An exception must not leave an OpenMP region, or the program terminates. The catcher therefore
// takes it inside the loop body, and the calling thread throws it again once the loop has ended.
TEST(OmpExceptionCatcherTest, FirstExceptionLeavesTheLoop) {
  Zantic::OmpExceptionCatcher catcher;
  // Threads write to separate int elements without a race. A vector<bool> packs several flags into
  // one word and would not allow that.
  std::vector<int> done(1000, 0);
#pragma omp parallel for schedule(dynamic)
  for (int i = 0; i < 1000; ++i)
    catcher.run([&] {
      if (i == 500) throw std::invalid_argument("bad cell 500");
      done[i] = 1;
    });
  EXPECT_TRUE(catcher.failed());
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { catcher.rethrow(); }), "bad cell 500");
  // The first rethrow hands the exception over and clears it, so a second call does nothing.
  EXPECT_NO_THROW(catcher.rethrow());
}

} // namespace
