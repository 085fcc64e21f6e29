// The replacing writer and the checks every reader makes of its path.
#include "utils/FileAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ScratchDirTest.h"
#include "utils/FatalError.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

class FileAccessTest : public ScratchDirTest {
protected:
  FileAccessTest() : ScratchDirTest("zantic_files_") {}

  // Directory order is unspecified, hence a set. Tests compare the whole set, so a leftover
  // temporary file fails them whatever its name.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(m_dir))
      out.insert(entry.path().filename().string());
    return out;
  }
};

TEST_F(FileAccessTest, ReplacesTheFileOnlyWhenTheWriteIsComplete) {
  const std::string target = path("out.txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before replaceFile runs.
  std::ofstream(target) << "old";
  Zantic::files::replaceFile(
      target, [](std::ostream& out) { out << "new contents"; }, "text file");
  EXPECT_EQ(slurp(target), "new contents");
  EXPECT_EQ(names(), std::set<std::string>{"out.txt"});

  // A writer that throws leaves the old file and no temporary behind.
  EXPECT_THROW(Zantic::files::replaceFile(
                   target,
                   [](std::ostream& out) {
                     // Some output has been produced when the exception leaves the writer, and the
                     // caller must receive that same exception type, not a FileError.
                     out << "half";
                     throw std::logic_error("stopped");
                   },
                   "text file"),
               std::logic_error);
  EXPECT_EQ(slurp(target), "new contents");
  EXPECT_EQ(names(), std::set<std::string>{"out.txt"});
}

TEST_F(FileAccessTest, AFailedWriteIsAFileErrorAndKeepsTheOldFile) {
  const std::string target = path("big.txt");
  std::ofstream(target) << "old";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Only the soft limit is lowered, to 65536 bytes against the 1048576 the writer sends; the hard
  // limit stays, so the process may raise the soft one again.
  limited.rlim_cur = 64 * 1024;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with EFBIG instead.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Error number and text are kept for later so that the limit and the signal handler are restored
  // before any check can report. If nothing is thrown, the number stays 0 and the EFBIG check
  // fails.
  int number = 0;
  std::string text;
  try {
    Zantic::files::replaceFile(
        target, [](std::ostream& out) { out << std::string(1 << 20, 'x'); }, "text file");
  } catch (const Zantic::FileError& e) {
    number = e.errorNumber();
    text = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(number, EFBIG);
  EXPECT_EQ(text, "Could not write text file " + target + ": " + std::strerror(EFBIG));
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names(), std::set<std::string>{"big.txt"});
}

TEST_F(FileAccessTest, PathsAreCheckedBeforeUse) {
  struct Case {
    std::string path;
    int error;
  };
  fs::create_directories(m_dir / "folder.csv");
  std::ofstream(path("here.ply")) << "ply";
  // Zero means readable, otherwise the result is an errno value. The last path treats a plain file
  // as a folder, hence ENOTDIR.
  for (const Case& c : {Case{path("here.ply"), 0}, Case{path("missing.ply"), ENOENT},
                        Case{path("folder.csv"), EISDIR}, Case{path("here.ply/inside"), ENOTDIR}})
    EXPECT_EQ(Zantic::files::readError(c.path), c.error) << c.path;

  // A C call would stop at the NUL and act on the file "a" instead; the check below shows that no
  // such file was created.
  const std::string with_nul = path("a") + std::string(1, '\0') + ".ply";
  EXPECT_THROW(Zantic::files::readError(with_nul), std::invalid_argument);
  EXPECT_THROW(Zantic::files::replaceFile(
                   with_nul, [](std::ostream&) {}, "text file"),
               std::invalid_argument);
  EXPECT_FALSE(fs::exists(path("a")));

  try {
    Zantic::files::readBytes(path("folder.csv"), "mesh file");
    ADD_FAILURE() << "no error";
  } catch (const Zantic::FileError& e) {
    EXPECT_EQ(e.errorNumber(), EISDIR);
    EXPECT_THAT(e.what(), HasSubstr("Cannot read mesh file " + path("folder.csv")));
  }
  EXPECT_EQ(Zantic::files::readBytes(path("here.ply"), "mesh file"), "ply");

  // A named pipe would block its reader, a device never end: neither is read.
  ASSERT_EQ(::mkfifo(path("pipe.ply").c_str(), 0600), 0);
  // The link's own name looks like a mesh, so the refusal must come from the device it leads to.
  fs::create_symlink("/dev/zero", path("zero.stl"));
  for (const std::string& special : {path("pipe.ply"), path("zero.stl")}) {
    EXPECT_EQ(Zantic::files::readError(special), Zantic::files::kNotRegular) << special;
    try {
      Zantic::files::readBytes(special, "mesh file");
      ADD_FAILURE() << "no error for " << special;
    } catch (const Zantic::FileError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot read mesh file " + special +
                                      ": not a regular file (a pipe, a device or a socket)"));
    }
  }
}

} // namespace
