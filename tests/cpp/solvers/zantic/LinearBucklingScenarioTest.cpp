// The linear buckling scenario against Euler's column formula (pinned at
// both ends, clamped at one and free at the other), the mode arrays and load
// factors of its result grid, its queries and their refusals, the checks
// before the eigen-solve, and the rebuild from a stored result grid.
#include "solvers/zantic/LinearBucklingScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Interface.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace {

using bcfixtures::on;
using bcfixtures::rectangle;
using Eigen::Vector3d;
using testing::HasSubstr;
using Zantic::DiscreteIndex;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::GlobalQuery;
using Zantic::GlobalQueryType;
using Zantic::LinearBucklingScenario;

class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

constexpr double E = 2e11;

enum class Ends { PinnedPinned, ClampedFree };

// A steel column [0, b]^2 x [0, L] under an axial compression P.
// Pinned-pinned: both end faces held laterally, loaded by P from both ends,
// the mid-height section held axially (the symmetry plane of the static
// state and of the first mode). Clamped-free: the foot clamped, the head
// loaded by P.
struct Column {
  double b = 0.1, L = 2.0, P = 1000.0;
  Ends ends = Ends::PinnedPinned;
  double h = 0.1;
  int order = 2;
  int modes = 3;

  double slenderness() const { return L / (b / std::sqrt(12.0)); }
  // Euler's critical load factor pi^2 E I / (K L)^2 / P.
  double eulerFactor() const {
    const double I = b * b * b * b / 12.0, K = ends == Ends::PinnedPinned ? 1.0 : 2.0;
    return M_PI * M_PI * E * I / ((K * L) * (K * L)) / P;
  }

  std::shared_ptr<Zantic::MeshModel> section(double z, const char* id) const {
    return rectangle({0, 0, z}, {b, 0, 0}, {0, b, 0}, id);
  }
  std::shared_ptr<Zantic::VectorForceDescriptor> push(double z, double direction,
                                                      const char* id) const {
    auto f = on<Zantic::VectorForceDescriptor>(section(z, id));
    f->direction = {0, 0, direction};
    f->magnitude = P;
    return f;
  }
  std::shared_ptr<Zantic::FixedVectorDescriptor> lateral(double z, const char* id) const {
    auto f = on<Zantic::FixedVectorDescriptor>(section(z, id));
    f->x_value = 0.0;
    f->y_value = 0.0;
    return f;
  }

  std::unique_ptr<Zantic::LinearBucklingScenarioDescriptor> descriptor() const {
    auto d = std::make_unique<Zantic::LinearBucklingScenarioDescriptor>();
    d->materials["steel"] = queryfixtures::steel();
    d->metadata.cell_size = h;
    d->metadata.basis_order = order;
    d->buckling_metadata.desired_eigenvalues = modes;
    if (ends == Ends::PinnedPinned) {
      auto axial = on<Zantic::FixedVectorDescriptor>(section(L / 2, "middle"));
      axial->z_value = 0.0;
      d->boundary_conditions = {lateral(0, "foot"), lateral(L, "head"), axial,
                                push(0, 1.0, "foot load"), push(L, -1.0, "head load")};
    } else {
      d->boundary_conditions = {on<Zantic::FixedBoundaryDescriptor>(section(0, "foot")),
                                push(L, -1.0, "head load")};
    }
    return d;
  }
  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(b, b, L)), "column")};
  }
  std::shared_ptr<LinearBucklingScenario> solve() const {
    return std::make_shared<LinearBucklingScenario>(buildQueryInterface(descriptor(), assembly()));
  }
};

std::vector<double> loadFactors(const LinearBucklingScenario& s) {
  auto* array = vtkDoubleArray::SafeDownCast(
      s.grids().front()->GetFieldData()->GetAbstractArray("eigenvalues"));
  if (array == nullptr) return {};
  std::vector<double> v;
  for (vtkIdType i = 0; i < array->GetNumberOfValues(); ++i) v.push_back(array->GetValue(i));
  return v;
}

struct EulerCase {
  const char* name;
  Ends ends;
};

class EulerColumn : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerColumn, CriticalLoadMatchesEulerAndModesAreScaled) {
  Column column;
  column.ends = GetParam().ends;
  ASSERT_GT(column.slenderness(), 50.0);
  const auto s = column.solve();

  const std::vector<double> factors = loadFactors(*s);
  ASSERT_EQ(factors.size(), 3u);
  EXPECT_NEAR(factors[0] / column.eulerFactor(), 1.0, 0.03) << factors[0];
  EXPECT_DOUBLE_EQ(s->getCriticalLoadFactor(0), factors[0]);
  // Ascending, the first positive (the two bending planes give pairs).
  EXPECT_GT(factors[0], 0.0);
  for (std::size_t i = 1; i < factors.size(); ++i) EXPECT_GE(factors[i], factors[i - 1] * 0.999);

  // One array per mode, each of largest nodal magnitude 1; nothing else.
  vtkPointData* points = s->grids().front()->GetPointData();
  EXPECT_EQ(points->GetNumberOfArrays(), 3);
  for (int m = 1; m <= 3; ++m) {
    auto* mode = vtkDoubleArray::SafeDownCast(
        points->GetArray(("coefficients_mode_" + std::to_string(m)).c_str()));
    ASSERT_NE(mode, nullptr) << m;
    EXPECT_EQ(mode->GetNumberOfComponents(), 3);
    EXPECT_NEAR(mode->GetMaxNorm(), 1.0, 1e-12);
  }
  EXPECT_EQ(s->grids().size(), 1u);
  EXPECT_EQ(s->solutionStats().iters, 1u);
  EXPECT_LT(s->solutionStats().error, 1e-6);
  // K, K_G and the solver are released once the grid is built.
  EXPECT_EQ(s->stiffness().rows(), 0);
  EXPECT_EQ(s->stressStiffness().rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, EulerColumn,
                         ::testing::Values(EulerCase{"PinnedPinned", Ends::PinnedPinned},
                                           EulerCase{"ClampedFree", Ends::ClampedFree}),
                         [](const auto& info) { return std::string(info.param.name); });

// One solved pinned-pinned column shared by the query tests.
class SolvedColumn : public ::testing::Test {
protected:
  static void SetUpTestSuite() { s_scenario = Column().solve(); }
  static void TearDownTestSuite() { s_scenario.reset(); }
  static std::shared_ptr<LinearBucklingScenario> s_scenario;

  // A domain of points on the column's axis (no facets), to sample on.
  static Zantic::QueryResult axisResult(int count, std::vector<double>& z) {
    const Column column;
    std::vector<Vector3d> points;
    for (int i = 0; i < count; ++i) {
      z.push_back(column.L * (i + 0.5) / count);
      points.emplace_back(column.b / 2, column.b / 2, z.back());
    }
    return Zantic::QueryResult(queryfixtures::domain(PolyMesh(points), "axis"));
  }
};
std::shared_ptr<LinearBucklingScenario> SolvedColumn::s_scenario;

TEST_F(SolvedColumn, CriticalLoadFactorQueryPerMode) {
  const std::vector<double> factors = loadFactors(*s_scenario);
  ASSERT_EQ(factors.size(), 3u);
  std::vector<double> z;
  Zantic::QueryResult result = axisResult(4, z);
  for (unsigned m = 0; m < 3; ++m) {
    const GlobalQuery query(GlobalQueryType::CriticalLoadFactor, DiscreteIndex(m));
    const Zantic::VectorArray v = s_scenario->sample(query, result);
    EXPECT_EQ(v.dimension(), 1u);
    ASSERT_EQ(v.raw_data().size(), 1u);
    EXPECT_EQ(v.raw_data()[0], factors[m]);
    EXPECT_TRUE(result.hasData(query));
  }
  for (int mode : {-1, 3}) {
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { s_scenario->getCriticalLoadFactor(mode); }),
              "Mode " + std::to_string(mode) + " not computed!");
  }
  EXPECT_EQ(s_scenario->queryableFields(), std::vector<FieldType>{FieldType::Displacement});
}

// The first mode of the pinned column bends in one plane as sin(pi z / L):
// the lateral displacement along the axis follows it, and the axial one is
// small beside it.
TEST_F(SolvedColumn, FirstModeShapeIsAHalfSineAlongTheAxis) {
  const Column column;
  std::vector<double> z;
  Zantic::QueryResult result = axisResult(9, z);
  const FieldQuery mode0(FieldType::Displacement, DiscreteIndex(0), false);
  const std::vector<double> u = s_scenario->sample(mode0, result).raw_data();
  ASSERT_EQ(u.size(), 3 * z.size());
  // The bending plane: the larger lateral component at mid-height.
  const std::size_t mid = z.size() / 2;
  const Eigen::Vector2d lateralMid(u[3 * mid], u[3 * mid + 1]);
  const Eigen::Vector2d plane = lateralMid.normalized();
  EXPECT_GT(lateralMid.norm(), 0.9); // near the largest nodal magnitude, 1
  for (std::size_t i = 0; i < z.size(); ++i) {
    const double lateral = plane.dot(Eigen::Vector2d(u[3 * i], u[3 * i + 1]));
    EXPECT_NEAR(lateral / lateralMid.norm(), std::sin(M_PI * z[i] / column.L), 0.02) << z[i];
    EXPECT_LT(std::abs(u[3 * i + 2]), 0.05);
  }
  // Every mode is stored once, with the discrete index of the mode.
  for (unsigned m = 0; m < 3; ++m)
    EXPECT_TRUE(result.hasData(FieldQuery(FieldType::Displacement, DiscreteIndex(m), false)));
  EXPECT_FALSE(result.hasData(FieldQuery(FieldType::Displacement, DiscreteIndex(3), false)));
  // A second field query reads what the first sampled.
  const FieldQuery mode1(FieldType::Displacement, DiscreteIndex(1), false);
  EXPECT_EQ(s_scenario->sample(mode1, result).raw_data().size(), u.size());
}

TEST_F(SolvedColumn, QueriesWithoutAModeOrOfOtherKindsAreRefused) {
  QuietLog quiet;
  std::vector<double> z;
  Zantic::QueryResult result = axisResult(2, z);
  EXPECT_THAT(fatalText([&] {
                s_scenario->sample(GlobalQuery(GlobalQueryType::CriticalLoadFactor), result);
              }),
              HasSubstr("CHECK FAILED:  scheme->type() == IndexSchemeType::Discrete  Mode not "
                        "specified in query"));
  EXPECT_THAT(fatalText([&] {
                s_scenario->sample(
                    GlobalQuery(GlobalQueryType::TotalReactionForce, DiscreteIndex(0)), result);
              }),
              HasSubstr("CHECK FAILED:  global_query.quantity == "
                        "GlobalQueryType::CriticalLoadFactor  Only critical load factor queries "
                        "are supported for linear buckling scenarios."));
}

// The checks before the eigen-solve, first failure first.
TEST(LinearBucklingChecks, MatricesAreCheckedInOrder) {
  using Matrix = LinearBucklingScenario::SparseMatrix;
  auto sparse = [](std::initializer_list<std::initializer_list<double>> rows) {
    Eigen::MatrixXd d(Eigen::Index(rows.size()), Eigen::Index(rows.size()));
    Eigen::Index i = 0;
    for (const auto& row : rows) {
      Eigen::Index j = 0;
      for (double v : row) d(i, j++) = v;
      ++i;
    }
    return Matrix(d.sparseView());
  };
  const Matrix spd = sparse({{2, -1}, {-1, 2}});
  const Matrix nonSymmetric = sparse({{2, -1}, {-0.5, 2}});
  const Matrix indefinite = sparse({{1, 2}, {2, 1}});
  const std::string kSym =
      "Stiffness matrix is not symmetric, cannot perform linear buckling analysis";
  const std::string kPD =
      "Stiffness matrix is not positive definite, cannot perform linear buckling analysis";
  const std::string gSym =
      "Stress stiffness matrix is not symmetric, cannot perform linear buckling analysis";
  struct Case {
    const Matrix* K;
    const Matrix* KG;
    std::string text;
  };
  const Case cases[] = {{&nonSymmetric, &spd, kSym},
                        {&indefinite, &spd, kPD},
                        {&indefinite, &nonSymmetric, kPD},
                        {&spd, &nonSymmetric, gSym}};
  QuietLog quiet;
  for (const Case& c : cases)
    EXPECT_EQ(
        thrownText<std::runtime_error>([&] { LinearBucklingScenario::checkSystem(*c.K, *c.KG); }),
        c.text);
  EXPECT_NO_THROW(LinearBucklingScenario::checkSystem(spd, indefinite));
}

// The buckling solve runs when the static error is within the tolerance,
// equality included, and is refused just above it. One thread keeps the
// static error the same in every build of the system.
TEST(LinearBucklingStaticSolve, ToleranceIsInclusive) {
  QuietLog quiet;
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const Column column;
  const double error =
      Zantic::MPCLinearElasticScenario(buildQueryInterface(column.descriptor(), column.assembly()))
          .solutionStats()
          .error;
  ASSERT_GT(error, 0.0);
  auto withTolerance = [&](double tolerance) {
    auto d = column.descriptor();
    d->metadata.tolerance = tolerance;
    return buildQueryInterface(std::move(d), column.assembly());
  };
  EXPECT_NO_THROW(LinearBucklingScenario{withTolerance(error)});
  EXPECT_EQ(thrownText<std::runtime_error>(
                [&] { LinearBucklingScenario{withTolerance(std::nextafter(error, 0.0))}; }),
            "Linear elasticity simulation not successful");
  omp_set_num_threads(threads);
}

TEST(LinearBucklingDesiredEigenvalues, NonPositiveCountsAreRefusedOnEveryPath) {
  QuietLog quiet;
  Column column;
  for (int desired : {0, -2}) {
    column.modes = desired;
    EXPECT_THAT(fatalText([&] { column.solve(); }),
                HasSubstr("The number of desired eigenvalues must be positive "
                          "(desired_eigenvalues > 0)."));
    const vtkSmartPointer<vtkUnstructuredGrid> grid =
        PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 1, 1)).toVTK();
    EXPECT_THAT(fatalText([&] {
                  buildScenarioWithCachedSolution(column.descriptor(), column.assembly(), {grid},
                                                  {});
                }),
                HasSubstr("The number of desired eigenvalues must be positive "
                          "(desired_eigenvalues > 0)."));
  }
}

// A written result grid read back rebuilds the scenario without solving: the
// same load factors and mode shapes, and a warning when more modes are asked
// for than the grid holds.
TEST(LinearBucklingCached, RebuiltScenarioAnswersAsTheSolvedOne) {
  const Column column;
  const auto solved = column.solve();
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("zantic_buckling_" + std::to_string(::getpid()) + ".vtu");
  vtk::writeGrid(solved->grids().front(), file.string());
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("zantic_buckling_log_" + std::to_string(::getpid()) + ".txt");
  Zantic::addLogFile(log.string(), 0);

  Column more = column;
  more.modes = 5;
  const std::shared_ptr<Scenario> rebuilt = buildScenarioWithCachedSolution(
      more.descriptor(), more.assembly(), {vtk::readGrid(file)}, {file});
  auto* buckling = dynamic_cast<LinearBucklingScenario*>(rebuilt.get());
  ASSERT_NE(buckling, nullptr);
  EXPECT_EQ(buckling->solutionStats().iters, 0u);
  for (int m = 0; m < 3; ++m)
    EXPECT_DOUBLE_EQ(buckling->getCriticalLoadFactor(m), solved->getCriticalLoadFactor(m));

  std::vector<Vector3d> points = {{0.05, 0.05, 0.5}, {0.02, 0.07, 1.3}};
  Zantic::QueryResult a(queryfixtures::domain(PolyMesh(points), "p"));
  Zantic::QueryResult b(queryfixtures::domain(PolyMesh(points), "p"));
  const FieldQuery mode2(FieldType::Displacement, DiscreteIndex(2), false);
  const auto ua = solved->sample(mode2, a).raw_data(), ub = rebuilt->sample(mode2, b).raw_data();
  ASSERT_EQ(ua.size(), ub.size());
  for (std::size_t i = 0; i < ua.size(); ++i) EXPECT_NEAR(ua[i], ub[i], 1e-12);

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("The number of desired eigenvalues is larger than the number "
                                    "of eigenvalues that were solved for, so only the first 3 "
                                    "modes will be sampled."));
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(log, ignored);
}

} // namespace
