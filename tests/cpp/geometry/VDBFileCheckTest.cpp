// The level-set file checker as the library starts it: a sound level set
// passes and leaves its copy, also when the host has a sanitizer runtime
// preloaded (the checker must start without it, or its own address-space
// limit leaves no room for any allocation after the runtime's shadow memory).
#include "geometry/VDBFileCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "ScratchDirTest.h"

namespace {

namespace fs = std::filesystem;

class VDBFileCheck : public ScratchDirTest {
protected:
  VDBFileCheck() : ScratchDirTest("vdb_check_") {}

  std::string sphereFile() const {
    openvdb::initialize();
    const openvdb::GridBase::Ptr grid =
        openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3f(0.0f), 0.1);
    const std::string file = path("sphere.vdb");
    openvdb::io::File out(file);
    out.write({grid});
    out.close();
    return file;
  }

  static void expectPassed(const vdb_file::CheckedFile& checked) {
    EXPECT_EQ(checked.fault, "");
    EXPECT_EQ(checked.refusal, "");
    EXPECT_FALSE(checked.more_grids);
    std::error_code ec;
    EXPECT_GT(fs::file_size(checked.copy, ec), 0u) << "the checker wrote no copy";
  }
};

// One environment variable set for a scope, restored after it.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST_F(VDBFileCheck, ALevelSetPassesAndLeavesItsCopy) {
  expectPassed(vdb_file::checkFile(sphereFile()));
}

TEST_F(VDBFileCheck, ASanitizerRuntimePreloadedIntoTheHostIsNotPassedOn) {
  const std::string runtime = ZANTIC_ASAN_RUNTIME;
  if (!fs::path(runtime).is_absolute() || !fs::exists(runtime))
    GTEST_SKIP() << "the compiler has no AddressSanitizer runtime (" << runtime << ")";
  const std::string file = sphereFile();
  // As the sanitizer run of the Python tests preloads it, beside another object.
  ScopedVariable preload("LD_PRELOAD", runtime + ":libm.so.6");
  expectPassed(vdb_file::checkFile(file));
}

} // namespace
