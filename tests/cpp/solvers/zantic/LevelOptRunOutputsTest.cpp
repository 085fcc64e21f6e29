// The outputs of an optimisation run: the history text and file in their
// line format, design files by geometry kind, records and log lines of the
// callback form, the result grid, and what happens when files cannot be
// written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "geometry/PolyMesh.h"
#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "solvers/zantic/LevelOptRunOutputs.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Zantic::LevelOptRunOutputs;

// A missing or unopenable file gives an empty string, not an error, so a comparison with the
// expected text fails instead of the read.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The log callback appends to m_log, so a test can check which messages were reported, at which
// level and in which order.
class LevelOptRunOutputsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the path, which is why it is cleared both before and after each of them.
    m_dir = fs::temp_directory_path() / ("zantic_runout_" + std::to_string(::getpid()));
    // The directory is only removed here, not created. A test that expects files therefore also
    // checks that the outputs object makes its own directory.
    fs::remove_all(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The callback captures the fixture, so the returned object must not outlive the test. Passing
  // nullopt as the directory turns file output off; with_callback turns on the records and the
  // per-iteration log lines.
  LevelOptRunOutputs outputs(std::optional<std::string> directory, bool with_callback) {
    return LevelOptRunOutputs(
        std::move(directory),
        [this](int level, const std::string& message) { m_log.emplace_back(level, message); },
        with_callback);
  }
  // Drops the levels; tests that care about them read m_log directly.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& [level, text] : m_log) texts.push_back(text);
    return texts;
  }

  fs::path m_dir;
  std::vector<std::pair<int, std::string>> m_log;
  QuietLog m_quiet;
};

TEST_F(LevelOptRunOutputsTest, HistoryLinesAndFile) {
  const fs::path dir = m_dir / "run" / "nested"; // created on the way
  auto out = outputs(dir.string(), false);
  const Zantic::MeshModel design(PolyMesh(vec3(0, 0, 0), vec3(1, 1, 1)));
  for (int iteration = 0; iteration < 3; ++iteration) {
    out.beginIteration(iteration);
    out.writeDesign(iteration, design);
    // The values are picked to show the number format of the history: six significant digits, so
    // 1.23456789 becomes 1.23457 and 2e6 becomes 2e+06.
    out.loadCase(iteration, 0, 1.23456789, 2e6, 0.001);
    // This value goes to the result grid. The history takes its compliance from loadCase, so the
    // number appears once per load case in the line.
    out.addCompliance(1.23456789);
    // Only the last iteration has a second load case, so the expected lines cover both one and two
    // groups before the volume fraction.
    if (iteration == 2) out.loadCase(iteration, 1, 0.5, 1e-7, 12.0);
    out.addVolumeFraction(0.75);
    out.endIteration(iteration, 0.75);
    // Rewritten after every iteration: always the whole history so far.
    EXPECT_EQ(readFile(dir / "iteration_history.txt"), out.history());
  }
  const std::string first = "iter, 0, load case, 0, compliance, 1.23457, max von Mises stress, "
                            "2e+06, max displacement, 0.001, volume_fraction, 0.75\n";
  const std::string last =
      "iter, 2, load case, 0, compliance, 1.23457, max von Mises stress, 2e+06, max "
      "displacement, 0.001, load case, 1, compliance, 0.5, max von Mises stress, 1e-07, max "
      "displacement, 12, volume_fraction, 0.75\n";
  std::istringstream lines(readFile(dir / "iteration_history.txt"));
  std::vector<std::string> read;
  // getline strips the newline, so it is put back to match the expected lines.
  for (std::string line; std::getline(lines, line);) read.push_back(line + "\n");
  // Three lines show that the file is replaced each time: appending the whole history after every
  // iteration would leave 1 + 2 + 3 = 6.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], first);
  EXPECT_EQ(read[2], last);
  for (const char* name : {"design0.ply", "design1.ply", "design2.ply"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(out.records().empty()); // records only with a callback
  EXPECT_TRUE(m_log.empty());
}

TEST_F(LevelOptRunOutputsTest, NoDirectoryNoFiles) {
  auto out = outputs(std::nullopt, false);
  out.beginIteration(0);
  out.writeDesign(0, Zantic::MeshModel(PolyMesh(vec3(0, 0, 0), vec3(1, 1, 1))));
  out.loadCase(0, 0, 1.0, 2.0, 3.0);
  out.endIteration(0, 0.5);
  EXPECT_FALSE(fs::exists(m_dir));
  EXPECT_EQ(out.history(), "iter, 0, load case, 0, compliance, 1, max von Mises stress, 2, max "
                           "displacement, 3, volume_fraction, 0.5\n");
}

TEST_F(LevelOptRunOutputsTest, RecordsAndLogLinesOfTheCallbackForm) {
  auto out = outputs(std::nullopt, true);
  out.beginIteration(3);
  out.loadCase(3, 0, 1.5, 2e6, 0.001);
  out.loadCase(3, 1, 2.5, 1.0, 0.25);
  // The volume fraction is known only now, so ending the iteration has to fill it into both
  // records that loadCase already added.
  out.endIteration(3, 0.4);
  ASSERT_EQ(out.records().size(), 2u);
  for (const auto& r : out.records()) {
    EXPECT_EQ(r.iteration, 3);
    EXPECT_DOUBLE_EQ(r.volume_fraction, 0.4);
  }
  EXPECT_EQ(out.records()[1].load_case, 1);
  EXPECT_DOUBLE_EQ(out.records()[1].compliance, 2.5);
  EXPECT_DOUBLE_EQ(out.records()[1].max_von_mises_stress, 1.0);
  EXPECT_DOUBLE_EQ(out.records()[1].max_displacement, 0.25);
  // Log lines use six fixed decimals, unlike the history: 2e6 reads 2000000.000000 here. The
  // trailing comma and space of the load case lines are part of the expected text.
  EXPECT_THAT(messages(),
              ElementsAre("Iteration: 3, load case: 0, compliance: 1.500000, max von Mises "
                          "stress: 2000000.000000, max displacement: 0.001000, ",
                          "Iteration: 3, load case: 1, compliance: 2.500000, max von Mises "
                          "stress: 1.000000, max displacement: 0.250000, ",
                          "Iteration: 3, volume_fraction, 0.400000"));
  // The next iteration starts an empty list.
  out.beginIteration(4);
  EXPECT_TRUE(out.records().empty());

  // ElementsAre matches the whole list, so the three iteration messages must go first.
  m_log.clear();
  out.logOptimizerType(Zantic::OptimizerType::Zantic);
  out.logOptimizerType(Zantic::OptimizerType::NLOpt);
  EXPECT_THAT(messages(),
              ElementsAre("Optimizer type: zantic_inhouse", "Optimizer type: zantic_nlopt"));
}

TEST_F(LevelOptRunOutputsTest, DesignFilesByGeometryKind) {
  auto out = outputs(m_dir.string(), false);
  // OpenVDB needs its grid types registered before file output; repeated calls are harmless.
  openvdb::initialize();
  const Zantic::VDBModel level_set(
      openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3f(0.0f), 0.25f));
  out.writeDesign(4, level_set);
  EXPECT_TRUE(fs::exists(m_dir / "design4.vdb"));

  Zantic::VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  // An unsupported geometry kind is logged and also thrown to the caller, whereas a failed write
  // is only logged.
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { out.writeDesign(5, voxels); }),
            "Geometry type not supported.");
  EXPECT_THAT(messages(), ElementsAre("Geometry type not supported. Type: Voxel"));
}

TEST_F(LevelOptRunOutputsTest, FilesThatCannotBeWritten) {
  // The directory cannot be made: a file stands where it would go.
  fs::create_directories(m_dir);
  // The temporary stream closes at the end of this statement, so the blocking file exists before
  // the outputs are built.
  std::ofstream(m_dir / "taken") << "x";
  auto out = outputs((m_dir / "taken").string(), false);
  out.beginIteration(0);
  out.writeDesign(0, Zantic::MeshModel(PolyMesh(vec3(0, 0, 0), vec3(1, 1, 1))));
  // At least one message comes before the one about the design; only the last is checked. The
  // assertion also guards the calls to back().
  ASSERT_GE(m_log.size(), 2u);
  EXPECT_THAT(m_log.back().second,
              HasSubstr("Exception writing design for iteration: 0. Exception message: "));
  EXPECT_EQ(m_log.back().first, Zantic::logging::Error);
  // A level-set design fails the same way: logged, and the run goes on.
  openvdb::initialize();
  const Zantic::VDBModel level_set(
      openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3f(0.0f), 0.25f));
  EXPECT_NO_THROW(out.writeDesign(0, level_set));
  EXPECT_THAT(m_log.back().second,
              HasSubstr("Exception writing design for iteration: 0. Exception message: "));
  out.loadCase(0, 0, 1.0, 1.0, 1.0);
  // Only the file is lost: the history goes on in memory, the run with it.
  EXPECT_NO_THROW(out.endIteration(0, 0.5));
  EXPECT_THAT(m_log.back().second, HasSubstr("Exception writing iteration history iteration: 0."));
  EXPECT_EQ(m_log.back().first, Zantic::logging::Error);
  out.beginIteration(1);
  EXPECT_NO_THROW(out.endIteration(1, 0.4));
  EXPECT_THAT(m_log.back().second, HasSubstr("Exception writing iteration history iteration: 1."));
  // Iteration 1 had no load case but still adds a line, so two lines are held although neither
  // write succeeded.
  EXPECT_EQ(std::count(out.history().begin(), out.history().end(), '\n'), 2);
}

TEST_F(LevelOptRunOutputsTest, ResultGridHoldsComplianceThenVolumeFraction) {
  auto out = outputs(std::nullopt, false);
  // Two compliances against one volume fraction show that the arrays grow independently and may
  // differ in length.
  out.addCompliance(3.0);
  out.addCompliance(2.0);
  out.addVolumeFraction(0.6);
  const auto grid = out.resultGrid();
  // The grid has no geometry; it serves only as a carrier for the field data.
  EXPECT_EQ(grid->GetNumberOfPoints(), 0);
  EXPECT_EQ(grid->GetNumberOfCells(), 0);
  vtkFieldData* data = grid->GetFieldData();
  ASSERT_EQ(data->GetNumberOfArrays(), 2);
  EXPECT_STREQ(data->GetArrayName(0), "compliance");
  EXPECT_STREQ(data->GetArrayName(1), "volume_fraction");
  vtkDataArray* compliance = data->GetArray(0);
  ASSERT_EQ(compliance->GetNumberOfTuples(), 2);
  // Tuples follow the order of adding, so index 1 is the second compliance.
  EXPECT_DOUBLE_EQ(compliance->GetComponent(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(data->GetArray(1)->GetComponent(0, 0), 0.6);
  // Asking for the grid again neither uses up the values nor adds them twice.
  EXPECT_EQ(out.resultGrid()->GetFieldData()->GetArray(1)->GetNumberOfTuples(), 1);
}

} // namespace
