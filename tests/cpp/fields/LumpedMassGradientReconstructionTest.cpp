// Gradient reconstruction, both variants: linear fields give their exact
// derivatives at every node of 8- and 27-node grids with cut cells, array
// naming and layout, the nodal weights of 27-node cells, and nodes whose
// weight sum vanishes or that no point reaches.
#include "fields/LumpedMassGradientReconstruction.h"

#include <gtest/gtest.h>

#include <cmath>

#include <omp.h>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "domain_integral/StructuralCache.h"
#include "domain_integral/ThermalCache.h"
#include "fields/NativeGradientReconstruction.h"
#include "interface/Logging.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"

namespace {

using namespace queryfixtures;
using Eigen::Vector3d;

Eigen::Matrix3d const kA =
    (Eigen::Matrix3d() << 0.3, -1.2, 0.5, 2.0, 0.1, -0.7, 0.4, 0.9, -1.5).finished();
const Vector3d kB(0.2, -0.4, 1.1);
const Vector3d kT(3.0, -2.0, 0.5); // temperature gradient

vtkSmartPointer<vtkDoubleArray> array(const char* name, int comps, vtkIdType n) {
  auto a = vtkSmartPointer<vtkDoubleArray>::New();
  a->SetName(name);
  a->SetNumberOfComponents(comps);
  a->SetNumberOfTuples(n);
  return a;
}

// The basis grid's VTK grid with u = A x + b as "displacement" and
// T = t . x + 7 as "temperature"; `solution` receives u node by node.
vtkSmartPointer<vtkUnstructuredGrid> fieldGrid(const BasisGrid& basis, Eigen::VectorXd& solution) {
  auto grid = basis.toVTK();
  const vtkIdType n = grid->GetNumberOfPoints();
  auto u = array("displacement", 3, n);
  auto T = array("temperature", 1, n);
  solution.resize(3 * n);
  for (vtkIdType p = 0; p < n; ++p) {
    const Vector3d x = basis.nodes()[std::size_t(p)].m_position;
    const Vector3d v = kA * x + kB;
    for (int c = 0; c < 3; ++c) u->SetComponent(p, c, v[c]);
    solution.segment<3>(3 * p) = v;
    T->SetComponent(p, 0, kT.dot(x) + 7.0);
  }
  grid->GetPointData()->AddArray(u);
  grid->GetPointData()->AddArray(T);
  return grid;
}

double worstError(vtkDataArray* d, const std::vector<double>& expected) {
  double worst = 0.0;
  for (vtkIdType p = 0; p < d->GetNumberOfTuples(); ++p)
    for (int r = 0; r < d->GetNumberOfComponents(); ++r)
      worst = std::max(worst, std::abs(d->GetComponent(p, r) - expected[std::size_t(r)]));
  return worst;
}

std::vector<double> rowsOfA() {
  std::vector<double> v;
  for (int r = 0; r < 3; ++r)
    for (int d = 0; d < 3; ++d) v.push_back(kA(r, d));
  return v;
}

TEST(GradientReconstruction, LinearFieldsGiveTheirDerivativesAtEveryNode) {
  // A part not aligned with the grid: its boundary cells are cut.
  QueryInterface qi(elastic(0.2), {domain(box({0.03, -0.11, 0.2}, {0.93, 0.52, 0.71}), "part")},
                    true, false);
  Zantic::domain_integral::StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  for (int order : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "order " << order);
    const BasisGrid basis(qi.cellComplex(), order);
    Eigen::VectorXd solution;
    const auto grid = fieldGrid(basis, solution);

    const auto lumped =
        Zantic::fields::reconstructGradient(grid, cache, qi.cellComplex(), qi.momentFitter());
    vtkDataArray* du = lumped->GetPointData()->GetArray("displacement_derivatives");
    vtkDataArray* dT = lumped->GetPointData()->GetArray("temperature_derivatives");
    ASSERT_NE(du, nullptr);
    ASSERT_NE(dT, nullptr);
    EXPECT_EQ(du->GetNumberOfComponents(), 9);
    EXPECT_EQ(dT->GetNumberOfComponents(), 3);
    EXPECT_EQ(du->GetNumberOfTuples(), grid->GetNumberOfPoints());
    EXPECT_LT(worstError(du, rowsOfA()), 1e-9);
    EXPECT_LT(worstError(dT, {kT[0], kT[1], kT[2]}), 1e-9);
    // The new arrays are not differentiated again; the input keeps its own.
    EXPECT_EQ(lumped->GetPointData()->GetNumberOfArrays(), 4);
    EXPECT_EQ(grid->GetPointData()->GetNumberOfArrays(), 2);

    const auto native =
        Zantic::fields::reconstructGradientNative(grid, basis, solution, cache, qi.momentFitter());
    vtkDataArray* dn = native->GetPointData()->GetArray("displacement_derivatives");
    ASSERT_NE(dn, nullptr);
    EXPECT_EQ(dn->GetNumberOfComponents(), 9);
    EXPECT_LT(worstError(dn, rowsOfA()), 1e-9);
    EXPECT_EQ(grid->GetPointData()->GetNumberOfArrays(), 2);
  }
}

// Quadratic fields lie in the 27-node basis, so their gradients, linear, are
// exact at every point, and a linear fit of them is exact at every node. The
// plain nodal average is not where a node's cells are only partly material:
// it gives the gradient at the material's centre, off the node.
TEST(GradientReconstruction, QuadraticFieldsGiveTheirDerivativesAtNodesOfCutCells) {
  const Vector3d lo(0.03, -0.11, 0.2), hi(0.93, 0.52, 0.71);
  QueryInterface qi(elastic(0.2), {domain(box(lo, hi), "part")}, true, false);
  Zantic::domain_integral::StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  const BasisGrid basis(qi.cellComplex(), 2);
  const Vector3d k(0.7, -0.3, 0.9);
  const Eigen::Matrix3d S =
      (Eigen::Matrix3d() << 1.0, 0.2, -0.4, 0.2, -0.6, 0.3, -0.4, 0.3, 0.8).finished();
  // u = A x + b + |x|^2 k / 2 (grad: A + k x^T), T = t . x + x^T S x / 2
  // (grad: t + S x).
  auto grid = basis.toVTK();
  const vtkIdType n = grid->GetNumberOfPoints();
  auto u = array("displacement", 3, n);
  auto T = array("temperature", 1, n);
  Eigen::VectorXd solution(3 * n);
  for (vtkIdType p = 0; p < n; ++p) {
    const Vector3d x = basis.nodes()[std::size_t(p)].m_position;
    const Vector3d v = kA * x + kB + 0.5 * x.squaredNorm() * k;
    for (int c = 0; c < 3; ++c) u->SetComponent(p, c, v[c]);
    solution.segment<3>(3 * p) = v;
    T->SetComponent(p, 0, kT.dot(x) + 0.5 * x.dot(S * x));
  }
  grid->GetPointData()->AddArray(u);
  grid->GetPointData()->AddArray(T);

  const auto lumped =
      Zantic::fields::reconstructGradient(grid, cache, qi.cellComplex(), qi.momentFitter());
  const auto native =
      Zantic::fields::reconstructGradientNative(grid, basis, solution, cache, qi.momentFitter());
  vtkDataArray* du = lumped->GetPointData()->GetArray("displacement_derivatives");
  vtkDataArray* dT = lumped->GetPointData()->GetArray("temperature_derivatives");
  vtkDataArray* dn = native->GetPointData()->GetArray("displacement_derivatives");
  int checked = 0, nearSurface = 0;
  for (vtkIdType p = 0; p < n; ++p) {
    const Vector3d x = basis.nodes()[std::size_t(p)].m_position;
    if ((x - lo).minCoeff() < 0.0 || (hi - x).minCoeff() < 0.0) continue;
    ++checked;
    nearSurface += std::min((x - lo).minCoeff(), (hi - x).minCoeff()) < 0.2;
    const Eigen::Matrix3d H = kA + k * x.transpose();
    const Vector3d g = kT + S * x;
    for (int r = 0; r < 9; ++r) {
      EXPECT_NEAR(du->GetComponent(p, r), H(r / 3, r % 3), 1e-9) << "node " << p;
      EXPECT_NEAR(dn->GetComponent(p, r), H(r / 3, r % 3), 1e-9) << "node " << p;
    }
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(dT->GetComponent(p, d), g[d], 1e-9) << "node " << p;
  }
  EXPECT_GT(nearSurface, 50);
  EXPECT_GT(checked, nearSurface);
}

TEST(GradientReconstruction, ConstantTemperatureThroughTheThermalCache) {
  auto thermal = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  thermal->conductivity = 45.0;
  QueryInterface qi(elastic(0.25),
                    {domain(box({0.05, 0.05, 0.05}, {0.8, 0.6, 0.7}), "hot", thermal)}, true,
                    false);
  Zantic::domain_integral::ThermalCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  const BasisGrid basis(qi.cellComplex(), 2);
  auto grid = basis.toVTK();
  auto T = array("temperature", 1, grid->GetNumberOfPoints());
  T->Fill(293.0);
  grid->GetPointData()->AddArray(T);
  const auto out =
      Zantic::fields::reconstructGradient(grid, cache, qi.cellComplex(), qi.momentFitter());
  EXPECT_LT(worstError(out->GetPointData()->GetArray("temperature_derivatives"), {0, 0, 0}), 1e-9);
}

TEST(GradientReconstruction, QuadraticNodeWeights) {
  const double centre[3] = {0.5, 0.5, 0.5}, corner[3] = {0, 0, 0}, far[3] = {1, 1, 1},
               face[3] = {1, 0.3, 0.7};
  EXPECT_DOUBLE_EQ(Zantic::fields::quadraticNodeWeight(centre, centre), 1.0);
  EXPECT_DOUBLE_EQ(Zantic::fields::quadraticNodeWeight(corner, far), 0.0);
  EXPECT_DOUBLE_EQ(Zantic::fields::quadraticNodeWeight(corner, face), 0.0);
  EXPECT_GT(Zantic::fields::quadraticNodeWeight(corner, centre), 0.0);
}

// One cell with two points on its mid-line whose weights cancel for the
// four nodes of the face x = 0 but not in sum: those nodes take their cell's
// average gradient (A), are counted in the log, and are never divided by
// zero. A second cell without points gives its
// own nodes zeros in the native recovery.
TEST(GradientReconstruction, VanishingWeightSumsTakeTheCellAverage) {
  CellComplex cells;
  cells.mutGrid() = Grid(IndexTriplet{3, 2, 2}, Vector3d::Zero(), 1.0);
  cells.setActive({0, 0, 0});
  cells.setActive({1, 0, 0});
  const BasisGrid basis(cells, 1);
  Eigen::VectorXd solution;
  const auto grid = fieldGrid(basis, solution);
  // W_0 = (1-x)(1-y)(1-z): 0.125 at the centre, 0.1875 at (0.25, 0.5, 0.5).
  auto rule = [](std::size_t cell) {
    if (cell == 1) return QuadratureRule();
    return QuadratureRule({{0.5, 0.5, 0.5}, {0.25, 0.5, 0.5}}, std::vector<double>{1.5, -1.0});
  };
  const int saved = Zantic::logging::stderrVerbosity();
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  testing::internal::CaptureStderr();
  const auto lumped = Zantic::fields::reconstructGradientLumped(grid, rule, cells);
  std::string const lumpedLog = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  const auto native = Zantic::fields::reconstructGradientNativeRules(grid, basis, solution, rule);
  std::string const nativeLog = testing::internal::GetCapturedStderr();
  Zantic::logging::setStderrVerbosity(saved);

  const std::vector<double> A = rowsOfA();
  for (vtkUnstructuredGrid* out : {lumped.Get(), native.Get()}) {
    vtkDataArray* d = out->GetPointData()->GetArray("displacement_derivatives");
    for (std::size_t id : basis.cell(0).connectivity())
      for (int r = 0; r < 9; ++r) {
        EXPECT_TRUE(std::isfinite(d->GetComponent(vtkIdType(id), r)));
        EXPECT_NEAR(d->GetComponent(vtkIdType(id), r), A[std::size_t(r)], 1e-12) << "node " << id;
      }
  }
  EXPECT_NE(lumpedLog.find(
                "4 nodes with a vanishing weight sum took the average gradient of their cells"),
            std::string::npos)
      << lumpedLog;
  EXPECT_NE(nativeLog.find(
                "4 nodes with a vanishing weight sum took the average gradient of their cells"),
            std::string::npos)
      << nativeLog;

  // Nodes of the empty cell that the first cell does not share.
  vtkDataArray* dn = native->GetPointData()->GetArray("displacement_derivatives");
  for (std::size_t id : basis.cell(1).connectivity()) {
    bool shared = false;
    for (std::size_t other : basis.cell(0).connectivity()) shared |= other == id;
    if (shared) continue;
    for (int r = 0; r < 9; ++r) EXPECT_EQ(dn->GetComponent(vtkIdType(id), r), 0.0) << "node " << id;
  }
}

// The native recovery adds each node's cell contributions in one fixed
// order: the same bits at 1, 3 and 8 threads and on a second run.
TEST(GradientReconstruction, NativeIsBitIdenticalAtAnyThreadCount) {
  QueryInterface qi(elastic(0.11), {domain(box({0.03, -0.11, 0.2}, {0.93, 0.52, 0.71}), "part")},
                    true, false);
  Zantic::domain_integral::StructuralCache cache(false);
  cache.initialize(unsigned(qi.quadratureOrder()), qi.cellComplex(), qi.domainQueries());
  const BasisGrid basis(qi.cellComplex(), 1);
  Eigen::VectorXd solution;
  const auto grid = fieldGrid(basis, solution);
  // A field with curvature, so that nodes see different cell gradients.
  for (Eigen::Index i = 0; i < solution.size(); ++i) solution[i] += 1e-3 * std::sin(0.7 * i);
  auto recovered = [&](int threads) {
    omp_set_num_threads(threads);
    const auto out =
        Zantic::fields::reconstructGradientNative(grid, basis, solution, cache, qi.momentFitter());
    vtkDataArray* d = out->GetPointData()->GetArray("displacement_derivatives");
    std::vector<double> values;
    for (vtkIdType p = 0; p < d->GetNumberOfTuples(); ++p)
      for (int r = 0; r < 9; ++r) values.push_back(d->GetComponent(p, r));
    return values;
  };
  const int before = omp_get_max_threads();
  const std::vector<double> one = recovered(1);
  ASSERT_GT(basis.cellCount(), 200u);
  for (int threads : {3, 8, 8}) EXPECT_TRUE(recovered(threads) == one) << threads << " threads";
  omp_set_num_threads(before);
}

// A failure while one cell is recovered in the parallel loop reaches the
// caller as that failure.
TEST(GradientReconstruction, NativeFailureInsideTheLoopIsRethrown) {
  CellComplex cells;
  cells.mutGrid() = Grid(IndexTriplet{4, 2, 2}, Vector3d::Zero(), 1.0);
  for (short i = 0; i < 3; ++i) cells.setActive({i, 0, 0});
  const BasisGrid basis(cells, 1);
  Eigen::VectorXd solution;
  const auto grid = fieldGrid(basis, solution);
  auto rule = [&](std::size_t cell) -> QuadratureRule {
    if (cell == 1) throw std::out_of_range("no rule for cell 1");
    QuadratureRule r(-1.0, 1.0, 2);
    r.map(interval::Interval<3>(Vector3d(-1, -1, -1), Vector3d(1, 1, 1)), cells.cellBounds(cell));
    return r;
  };
  EXPECT_THROW(Zantic::fields::reconstructGradientNativeRules(grid, basis, solution, rule),
               std::out_of_range);
}

} // namespace
