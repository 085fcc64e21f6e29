// The linear buckling simulator in C++: a clamped-free column solved through
// the factory, its critical load factor and mode shapes sampled per mode,
// the merged modes file read back with VTK, and the refusals (sampling
// before solve, an invalid mode count).
#include "LinearBucklingSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <filesystem>

#include <unistd.h>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/ValidationError.h"
#include "queries/QueryFixtures.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/LinearBucklingScenario.h"

namespace {

using Eigen::Vector3d;
using testing::HasSubstr;
using Zantic::DiscreteIndex;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::GlobalQuery;
using Zantic::GlobalQueryType;

// Solves a slender column for its lowest buckling modes and checks the load factors against
// theory, the mode shapes against their scaling and the written file against the sampled values. A
// global environment first lowers the OpenMP thread count to four at the most, so a machine
// offering two keeps two. The fixture fills a descriptor and an assembly in its constructor, and
// each test builds its own simulator from them. Data then runs from solve() to a scenario, from
// sample() into a query result, and from that result's fields into the VTK file.
class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

// A steel column [0, 0.1]^2 x [0, 2] clamped at its foot and pushed down at
// its head by P: Euler's critical load pi^2 E I / (2 L)^2.
struct ClampedColumn : ::testing::Test {
  static constexpr double b = 0.1, L = 2.0, P = 1000.0;
  Zantic::LinearBucklingScenarioDescriptor d;
  std::vector<Zantic::MaterialDomain> assembly;

  ClampedColumn() {
    d.materials["steel"] = queryfixtures::steel();
    auto foot = bcfixtures::on<Zantic::FixedBoundaryDescriptor>(
        bcfixtures::rectangle({0, 0, 0}, {b, 0, 0}, {0, b, 0}, "foot"));
    auto head = bcfixtures::on<Zantic::VectorForceDescriptor>(
        bcfixtures::rectangle({0, 0, L}, {b, 0, 0}, {0, b, 0}, "head"));
    head->direction = {0, 0, -1};
    head->magnitude = P;
    d.boundary_conditions = {foot, head};
    // One cell is as wide as the column; the quadratic basis lets so coarse a grid bend, where
    // linear functions would come out too stiff.
    d.metadata.cell_size = 0.1;
    d.metadata.basis_order = 2;
    // The square section is equally stiff about both axes, so the two lowest modes are a pair with
    // nearly the same load factor.
    d.buckling_metadata.desired_eigenvalues = 2;
    assembly = {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(b, b, L)), "column")};
  }
  // Divided by P because the simulator reports a multiple of the applied load: with b = 0.1, L = 2
  // and E = 2e11 the critical load is about 1.028e6, which gives a factor of about 1028.
  static double euler() { return M_PI * M_PI * 2e11 * (b * b * b * b / 12.0) / (4 * L * L) / P; }
};

TEST_F(ClampedColumn, SolvedThroughTheFactoryAndSampledPerMode) {
  Zantic::LinearBucklingSimulator sim(assembly, d);
  const Zantic::SolutionStats stats = sim.solve();
  EXPECT_EQ(stats.iters, 1u);
  ASSERT_NE(dynamic_cast<Zantic::LinearBucklingScenario*>(sim.scenario().get()), nullptr);

  // One result serves all the samples below, since the file written at the end is made from the
  // fields gathered in it.
  Zantic::QueryResult result(assembly);
  std::vector<double> factors;
  for (unsigned m = 0; m < 2; ++m) {
    factors.push_back(
        sim.sample(GlobalQuery(GlobalQueryType::CriticalLoadFactor, DiscreteIndex(m)), result)
            .raw_data()
            .at(0));
    const auto shape =
        sim.sample(FieldQuery(FieldType::Displacement, DiscreteIndex(m), false), result);
    EXPECT_EQ(shape.dimension(), 3u);
    EXPECT_EQ(shape.raw_data().size(), 3 * 8u); // the box's eight corners
  }
  // Three percent around 1028 accepts factors from about 997 to 1059.
  EXPECT_NEAR(factors[0] / euler(), 1.0, 0.03);
  // The paired modes may come out equal up to rounding, so the order is checked with a slack of a
  // thousandth.
  EXPECT_GE(factors[1], factors[0] * 0.999);

  // The head corners sway furthest: near the largest nodal magnitude, 1.
  const auto shape =
      sim.sample(FieldQuery(FieldType::Displacement, DiscreteIndex(0), true), result).raw_data();
  // Starting at zero without taking absolute values is enough because magnitudes are sampled here,
  // not signed components.
  double largest = 0.0;
  for (double v : shape) largest = std::max(largest, v);
  EXPECT_GT(largest, 0.9);
  EXPECT_LT(largest, 1.0 + 1e-9);

  // The merged modes file: one displacement array per mode and the load
  // factors as "eigenvalues".
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zantic_buckling_modes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  result.fields().writeMergedModesVTK((dir / "modes.vtu").string(), sim.scenario()->units());
  ASSERT_TRUE(std::filesystem::exists(dir / "modes.vtu"));
  auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  reader->SetFileName((dir / "modes.vtu").string().c_str());
  reader->Update();
  // The grid belongs to the reader, so it may be used only while the reader lives.
  vtkUnstructuredGrid* read = reader->GetOutput();
  auto* eigenvalues =
      vtkDoubleArray::SafeDownCast(read->GetFieldData()->GetAbstractArray("eigenvalues"));
  // SafeDownCast gives null for a missing array as well as for one of another type; the test has
  // to end here before the pointer is used.
  ASSERT_NE(eigenvalues, nullptr);
  ASSERT_EQ(eigenvalues->GetNumberOfValues(), 2);
  for (vtkIdType m = 0; m < 2; ++m)
    EXPECT_DOUBLE_EQ(eigenvalues->GetValue(m), factors[std::size_t(m)]);
  // Array names count modes from 1 while DiscreteIndex counts from 0, so mode 0 is stored as
  // displacement_1.
  EXPECT_NE(read->GetPointData()->GetArray("displacement_1"), nullptr);
  EXPECT_NE(read->GetPointData()->GetArray("displacement_2"), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(ClampedColumn, Refusals) {
  QuietLog quiet;
  Zantic::LinearBucklingSimulator sim(assembly, d);
  Zantic::QueryResult result(assembly);
  EXPECT_THAT(fatalText([&] {
                sim.sample(GlobalQuery(GlobalQueryType::CriticalLoadFactor, DiscreteIndex(0)),
                           result);
              }),
              HasSubstr("CHECK FAILED:  m_scenario != nullptr  solve() must be called before "
                        "sample()"));
  // Changed after the simulator was built, yet solve() must see it: the simulator reads the
  // caller's descriptor, which therefore has to outlive it.
  d.buckling_metadata.desired_eigenvalues = 0;
  EXPECT_THROW(sim.solve(), Zantic::ValidationError);
  // A refused solve leaves no scenario behind, so sampling would still be refused.
  EXPECT_EQ(sim.scenario(), nullptr);
}

} // namespace
