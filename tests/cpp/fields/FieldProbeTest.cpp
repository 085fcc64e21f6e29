// Field and cell probes on small basis grids: nodal values of linear and
// quadratic polynomials probed at random points against the polynomials,
// points on shared and outer faces, the nearest-cell repair (inclusive limit,
// NaN beyond it, warnings), probes restricted to cells or a box, the
// solution-structure pass against its closed form, CellProbe, probes built
// inside a parallel loop against the same probes run serially, and repeated
// probes of shared-face points with VTK's threading as the host left it.
#include <gtest/gtest.h>

#include <cstring>

#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <vtkCellData.h>
#include <vtkCharArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "boundary_conditions/SolutionStructure.h"
#include "fields/FieldProbe.h"
#include "geometry/PolyMesh.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using Eigen::Vector3d;
using Box = interval::Interval<3>;

constexpr double kH = 0.5; // cell size

// A vector field with three components; order 1 is linear, order 2 a full
// quadratic (cross terms included), both reproduced exactly by the basis.
struct Polynomial {
  int order;
  Vector3d value(const Vector3d& x) const {
    Vector3d v(1.0 + 2.0 * x[0] - x[1] + 0.5 * x[2], -0.5 + x[1] + 3.0 * x[2], 2.0 - x[0] + x[2]);
    if (order == 2) {
      v[0] += x[0] * x[0] - 2.0 * x[1] * x[2];
      v[1] += x[0] * x[1] + 0.5 * x[2] * x[2];
      v[2] += -x[1] * x[1] + x[0] * x[2];
    }
    return v;
  }
  // Row a: gradient of component a.
  Eigen::Matrix3d gradient(const Vector3d& x) const {
    Eigen::Matrix3d g;
    g << 2.0, -1.0, 0.5, 0.0, 1.0, 3.0, -1.0, 0.0, 1.0;
    if (order == 2) {
      g.row(0) += Vector3d(2.0 * x[0], -2.0 * x[2], -2.0 * x[1]).transpose();
      g.row(1) += Vector3d(x[1], x[0], x[2]).transpose();
      g.row(2) += Vector3d(x[2], -2.0 * x[1], x[0]).transpose();
    }
    return g;
  }
};

vtkSmartPointer<vtkDoubleArray> doubleArray(const char* name, int components, vtkIdType tuples) {
  auto a = vtkSmartPointer<vtkDoubleArray>::New();
  a->SetName(name);
  a->SetNumberOfComponents(components);
  a->SetNumberOfTuples(tuples);
  return a;
}

// Points only; the probe needs no target cells.
vtkSmartPointer<vtkUnstructuredGrid> targetOf(const std::vector<Vector3d>& points) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToDouble();
  for (const Vector3d& p : points) pts->InsertNextPoint(p.data());
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(pts);
  return grid;
}

Vector3d tupleOf(vtkDataArray* a, vtkIdType i, int first = 0) {
  return Vector3d(a->GetComponent(i, first), a->GetComponent(i, first + 1),
                  a->GetComponent(i, first + 2));
}

int maskOf(vtkPointData* pd, vtkIdType i) {
  return vtkCharArray::SafeDownCast(pd->GetArray("vtkValidPointMask"))->GetValue(i);
}

// A 2 x 2 x 2 block of cells of size kH over [0, 1]^3 carrying the
// polynomial's "displacement", "displacement_derivatives" and a scalar
// "temperature" (its first component) at the nodes.
class FieldProbeTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    saved_ = Zantic::logging::stderrVerbosity();
    complex_.reset(kH, Box(Vector3d(0.0, 0.0, 0.0), Vector3d(1.0, 1.0, 1.0)));
    for (short k = 0; k < 2; ++k)
      for (short j = 0; j < 2; ++j)
        for (short i = 0; i < 2; ++i) complex_.setActive({i, j, k});
    // The grid places its cells itself; every point below is taken relative
    // to the block's lower corner.
    double b[6];
    BasisGrid(complex_, 1).toVTK()->GetBounds(b);
    origin_ = Vector3d(b[0], b[2], b[4]);
  }
  Vector3d at(double x, double y, double z) const { return origin_ + Vector3d(x, y, z); }
  std::vector<Vector3d> at(const std::vector<Vector3d>& local) const {
    std::vector<Vector3d> points;
    for (const Vector3d& p : local) points.push_back(origin_ + p);
    return points;
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }

  vtkSmartPointer<vtkUnstructuredGrid> sourceOf(const Polynomial& f) {
    BasisGrid basis(complex_, f.order);
    vtkSmartPointer<vtkUnstructuredGrid> grid = basis.toVTK();
    const vtkIdType n = grid->GetNumberOfPoints();
    auto u = doubleArray("displacement", 3, n);
    auto du = doubleArray("displacement_derivatives", 9, n);
    auto t = doubleArray("temperature", 1, n);
    for (vtkIdType i = 0; i < n; ++i) {
      Vector3d x;
      grid->GetPoint(i, x.data());
      const Vector3d v = f.value(x);
      const Eigen::Matrix3d g = f.gradient(x);
      for (int a = 0; a < 3; ++a) {
        u->SetComponent(i, a, v[a]);
        for (int b = 0; b < 3; ++b) du->SetComponent(i, 3 * a + b, g(a, b));
      }
      t->SetComponent(i, 0, v[0]);
    }
    grid->GetPointData()->AddArray(u);
    grid->GetPointData()->AddArray(du);
    grid->GetPointData()->AddArray(t);
    return grid;
  }

  static std::vector<Vector3d> randomPoints(std::size_t n, const Vector3d& lo, const Vector3d& hi,
                                            unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vector3d> points(n);
    for (Vector3d& p : points)
      for (int a = 0; a < 3; ++a) p[a] = lo[a] + unit(rng) * (hi[a] - lo[a]);
    return points;
  }

  static void expectPolynomial(const Polynomial& f, vtkPointData* pd,
                               const std::vector<Vector3d>& points, double tol = 1e-11) {
    vtkDataArray* u = pd->GetArray("displacement");
    vtkDataArray* du = pd->GetArray("displacement_derivatives");
    vtkDataArray* t = pd->GetArray("temperature");
    ASSERT_NE(u, nullptr);
    ASSERT_NE(du, nullptr);
    ASSERT_NE(t, nullptr);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const vtkIdType id = static_cast<vtkIdType>(i);
      const Vector3d& x = points[i];
      EXPECT_LT((tupleOf(u, id) - f.value(x)).norm(), tol) << "value at " << x.transpose();
      EXPECT_NEAR(t->GetComponent(id, 0), f.value(x)[0], tol);
      for (int a = 0; a < 3; ++a)
        EXPECT_LT((tupleOf(du, id, 3 * a) - f.gradient(x).row(a).transpose()).norm(), tol)
            << "gradient row " << a << " at " << x.transpose();
    }
  }

  static std::string capturedStderr(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }

  CellComplex complex_;
  Vector3d origin_ = Vector3d::Zero();
  int saved_ = 0;
};

TEST_P(FieldProbeTest, RandomPointsReproduceThePolynomialWithoutRepair) {
  const Polynomial f{GetParam()};
  FieldProbe probe(sourceOf(f));
  EXPECT_DOUBLE_EQ(probe.spacing(), kH);
  const std::vector<Vector3d> points = randomPoints(200, at(0, 0, 0), at(1, 1, 1), 7u + GetParam());
  vtkSmartPointer<vtkPointData> pd;
  const std::string log = capturedStderr([&] { pd = probe.sample(targetOf(points)); });
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(maskOf(pd, static_cast<vtkIdType>(i)), 1);
  expectPolynomial(f, pd, points);
  EXPECT_EQ(log.find("VTU resampling"), std::string::npos) << log;
}

// Probing, points on shared faces and outside the source included, gives the
// same bits at 1, 3 and 8 threads and on a repeated probe.
TEST_P(FieldProbeTest, SameBitsAtAnyThreadCount) {
  const Polynomial f{GetParam()};
  std::vector<Vector3d> points = randomPoints(300, at(-0.1, -0.1, -0.1), at(1.1, 1.1, 1.1), 11u);
  for (const Vector3d& p : at({{0.5, 0.2, 0.7}, {0.5, 0.5, 0.5}, {1.0, 1.0, 1.0}}))
    points.push_back(p);
  auto probed = [&](int threads) {
    omp_set_num_threads(threads);
    FieldProbe probe(sourceOf(f));
    vtkSmartPointer<vtkPointData> pd;
    capturedStderr([&] { pd = probe.sample(targetOf(points)); });
    std::vector<double> values;
    for (const char* name : {"displacement", "displacement_derivatives", "temperature"}) {
      vtkDataArray* a = pd->GetArray(name);
      for (vtkIdType i = 0; i < a->GetNumberOfTuples(); ++i)
        for (int c = 0; c < a->GetNumberOfComponents(); ++c)
          values.push_back(a->GetComponent(i, c));
    }
    return values;
  };
  const int before = omp_get_max_threads();
  const std::vector<double> one = probed(1);
  for (int threads : {3, 8, 8}) {
    const std::vector<double> other = probed(threads);
    // NaN marks the points beyond reach: compare bit patterns.
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(0, std::memcmp(other.data(), one.data(), one.size() * sizeof(double)))
        << threads << " threads";
  }
  omp_set_num_threads(before);
}

TEST_P(FieldProbeTest, PointsOnSharedAndOuterFacesAreInsideTheSource) {
  const Polynomial f{GetParam()};
  FieldProbe probe(sourceOf(f));
  // Shared faces, a shared edge, the centre node, outer faces, an outer corner.
  const std::vector<Vector3d> points = at({{0.5, 0.2, 0.7},
                                           {0.3, 0.5, 0.9},
                                           {0.1, 0.8, 0.5},
                                           {0.5, 0.5, 0.3},
                                           {0.5, 0.5, 0.5},
                                           {0.0, 0.3, 0.6},
                                           {0.4, 1.0, 0.2},
                                           {0.7, 0.6, 0.0},
                                           {1.0, 1.0, 1.0},
                                           {0.0, 0.0, 0.0}});
  vtkSmartPointer<vtkPointData> pd = probe.sample(targetOf(points));
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(maskOf(pd, static_cast<vtkIdType>(i)), 1) << points[i].transpose();
  expectPolynomial(f, pd, points);
}

TEST_P(FieldProbeTest, OneCellProbeTakesItsClosedFacesAndNeverRepairs) {
  const Polynomial f{GetParam()};
  vtkSmartPointer<vtkUnstructuredGrid> source = sourceOf(f);
  VectorSolutionStructure vss(1);
  FieldProbe probe(source, std::vector<std::size_t>{0});
  // Cell 0 is [0, 0.5]^3: its own faces and corner count as inside.
  const std::vector<Vector3d> inside =
      at({{0.5, 0.2, 0.3}, {0.1, 0.5, 0.4}, {0.25, 0.25, 0.0}, {0.5, 0.5, 0.5}});
  vtkSmartPointer<vtkPointData> pd = probe.sample(targetOf(inside));
  for (std::size_t i = 0; i < inside.size(); ++i)
    EXPECT_EQ(maskOf(pd, static_cast<vtkIdType>(i)), 1);
  expectPolynomial(f, pd, inside);

  // A point of the neighbouring cell, well within one spacing: not repaired.
  for (FieldProbe* p : {&probe}) {
    vtkSmartPointer<vtkPointData> out = p->sample(targetOf({at(0.75, 0.25, 0.25)}));
    EXPECT_EQ(maskOf(out, 0), 0);
    EXPECT_EQ(out->GetArray("temperature")->GetComponent(0, 0), 0.0);
    EXPECT_FALSE(std::isnan(out->GetArray("displacement")->GetComponent(0, 0)));
  }
  FieldProbe withStructure(source, vss, std::size_t{0});
  vtkSmartPointer<vtkPointData> out = withStructure.sample(targetOf({at(0.75, 0.25, 0.25)}), true);
  EXPECT_EQ(maskOf(out, 0), 0);
  EXPECT_EQ(out->GetArray("temperature")->GetComponent(0, 0), 0.0);
}

TEST_P(FieldProbeTest, BoxProbeKeepsTheCellsInsideAndOnTheBox) {
  const Polynomial f{GetParam()};
  VectorSolutionStructure vss(1);
  // Inside [0, 0.6] x [0, 0.4] x [0, 0.4] lies no whole cell, but cell 0 and
  // its +x neighbour cross the box boundary.
  FieldProbe probe(sourceOf(f), vss, Box(at(0.0, 0.0, 0.0), at(0.6, 0.4, 0.4)));
  const std::vector<Vector3d> points =
      at({{0.2, 0.2, 0.2}, {0.9, 0.1, 0.1}, {0.2, 0.8, 0.2}, {0.2, 0.2, 0.8}});
  vtkSmartPointer<vtkPointData> pd = probe.sample(targetOf(points), true);
  EXPECT_EQ(maskOf(pd, 0), 1);
  EXPECT_EQ(maskOf(pd, 1), 1);
  EXPECT_EQ(maskOf(pd, 2), 0);
  EXPECT_EQ(maskOf(pd, 3), 0);
  expectPolynomial(f, pd, {points[0], points[1]});
}

INSTANTIATE_TEST_SUITE_P(Orders, FieldProbeTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Order" + std::to_string(info.param);
                         });

using FieldProbeRepairTest = FieldProbeTest;

TEST_F(FieldProbeRepairTest, PointsWithinOneSpacingAreExtrapolatedAndFartherOnesAreNaN) {
  const Polynomial f{1};
  FieldProbe probe(sourceOf(f));
  struct Case {
    Vector3d x;
    bool extrapolated;
  };
  const std::vector<Case> cases = {
      {at(1.2, 0.3, 0.7), true},             // beyond a face, near its nodes
      {at(1.0 + kH, 1.0, 1.0), true},        // exactly one spacing from the corner node
      {at(-0.25, -0.25, -0.25), true},       // off a corner, 0.43 from it
      {at(1.0 + 1.2 * kH, 1.0, 1.0), false}, // just beyond one spacing
      {at(3.0, 0.5, 0.5), false},
  };
  std::vector<Vector3d> points;
  for (const Case& c : cases) points.push_back(c.x);
  points.push_back(at(0.4, 0.6, 0.2)); // inside, for contrast
  vtkSmartPointer<vtkUnstructuredGrid> target = targetOf(points);
  auto own = doubleArray("weight", 1, static_cast<vtkIdType>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    own->SetValue(static_cast<vtkIdType>(i), 10.0 + i);
  target->GetPointData()->AddArray(own);

  Zantic::logging::setStderrVerbosity(0);
  vtkSmartPointer<vtkPointData> pd;
  const std::string log = capturedStderr([&] { pd = probe.sample(target); });

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const vtkIdType id = static_cast<vtkIdType>(i);
    SCOPED_TRACE(cases[i].x.transpose());
    EXPECT_EQ(maskOf(pd, id), 0);
    if (cases[i].extrapolated) {
      EXPECT_LT((tupleOf(pd->GetArray("displacement"), id) - f.value(cases[i].x)).norm(), 1e-11);
      EXPECT_NEAR(pd->GetArray("temperature")->GetComponent(id, 0), f.value(cases[i].x)[0], 1e-11);
      EXPECT_EQ(pd->GetArray("weight")->GetComponent(id, 0), 10.0 + i);
    } else {
      for (const char* name : {"displacement", "displacement_derivatives", "temperature", "weight"})
        for (int c = 0; c < pd->GetArray(name)->GetNumberOfComponents(); ++c)
          EXPECT_TRUE(std::isnan(pd->GetArray(name)->GetComponent(id, c))) << name;
    }
  }
  const vtkIdType last = static_cast<vtkIdType>(cases.size());
  EXPECT_EQ(maskOf(pd, last), 1);
  EXPECT_EQ(pd->GetArray("weight")->GetComponent(last, 0), 10.0 + cases.size());
  EXPECT_NE(log.find("VTU resampling: 3 point(s) outside source domain extrapolated via nearest "
                     "cell (within 0.5 "
                     "spacing)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("VTU resampling: 2 point(s) fully outside source domain -> NaN"),
            std::string::npos)
      << log;
}

// With omega the distance to a plate above the block (value 0), the probed
// field becomes (zp - z) f and its gradient (zp - z) grad f - f e_z.
TEST_F(FieldProbeRepairTest, SolutionStructureTurnsRawSumsIntoFieldsUnlessRaw) {
  const Polynomial f{2};
  const double zp = origin_[2] + 1.5;
  PolyMesh plate(
      {Vector3d(-10, -10, zp), Vector3d(10, -10, zp), Vector3d(10, 10, zp), Vector3d(-10, 10, zp)});
  plate.addFacet(0, 1, 2);
  plate.addFacet(0, 2, 3);
  plate.generateBVH();
  VectorSolutionStructure vss(1);
  vss.addBoundary(0, plate, 0.0);

  FieldProbe probe(sourceOf(f), vss);
  const std::vector<Vector3d> points = randomPoints(20, at(0, 0, 0), at(1, 1, 1), 3u);
  vtkSmartPointer<vtkUnstructuredGrid> target = targetOf(points);
  auto own = doubleArray("own", 1, static_cast<vtkIdType>(points.size()));
  own->Fill(4.0);
  target->GetPointData()->AddArray(own);

  vtkSmartPointer<vtkPointData> pd = probe.sample(target, true);
  expectPolynomial(f, pd, points);

  pd = probe.sample(target, false);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const vtkIdType id = static_cast<vtkIdType>(i);
    const Vector3d& x = points[i];
    const double w = zp - x[2];
    const Vector3d v = f.value(x);
    EXPECT_LT((tupleOf(pd->GetArray("displacement"), id) - w * v).norm(), 1e-9);
    EXPECT_NEAR(pd->GetArray("temperature")->GetComponent(id, 0), w * v[0], 1e-9);
    for (int a = 0; a < 3; ++a) {
      const Vector3d g = w * f.gradient(x).row(a).transpose() - v[a] * Vector3d::UnitZ();
      EXPECT_LT((tupleOf(pd->GetArray("displacement_derivatives"), id, 3 * a) - g).norm(), 1e-9);
    }
    EXPECT_EQ(pd->GetArray("own")->GetComponent(id, 0), 4.0);
    EXPECT_EQ(maskOf(pd, id), 1);
  }
}

TEST_F(FieldProbeRepairTest, ProbesBuiltInParallelEqualSerialOnes) {
  const Polynomial f{2};
  vtkSmartPointer<vtkUnstructuredGrid> source = sourceOf(f);
  VectorSolutionStructure vss(1);
  const std::size_t cells = static_cast<std::size_t>(source->GetNumberOfCells());
  auto run = [&](std::size_t c) {
    double b[6];
    source->GetCellBounds(static_cast<vtkIdType>(c), b);
    const std::vector<Vector3d> points = randomPoints(
        30, Vector3d(b[0], b[2], b[4]), Vector3d(b[1], b[3], b[5]), static_cast<unsigned>(c));
    std::vector<double> values;
    FieldProbe one(source, vss, c);
    FieldProbe whole(source);
    for (FieldProbe* probe : {&one, &whole}) {
      vtkSmartPointer<vtkPointData> pd = probe->sample(targetOf(points));
      for (std::size_t i = 0; i < points.size(); ++i) {
        values.push_back(maskOf(pd, static_cast<vtkIdType>(i)));
        for (int k = 0; k < 9; ++k)
          values.push_back(
              pd->GetArray("displacement_derivatives")->GetComponent(static_cast<vtkIdType>(i), k));
        for (int k = 0; k < 3; ++k)
          values.push_back(
              pd->GetArray("displacement")->GetComponent(static_cast<vtkIdType>(i), k));
      }
    }
    return values;
  };
  std::vector<std::vector<double>> serial(cells), parallel(cells);
  for (std::size_t c = 0; c < cells; ++c) serial[c] = run(c);
  Zantic::OmpExceptionCatcher catcher;
  for (int repeat = 0; repeat < 4; ++repeat) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
    for (int c = 0; c < static_cast<int>(cells); ++c)
      catcher.run(
          [&] { parallel[static_cast<std::size_t>(c)] = run(static_cast<std::size_t>(c)); });
    catcher.rethrow();
    for (std::size_t c = 0; c < cells; ++c) EXPECT_EQ(parallel[c], serial[c]) << "cell " << c;
  }
  // Every point lies in its cell, so the values are the polynomial's too.
  for (std::size_t c = 0; c < cells; ++c) EXPECT_EQ(serial[c][0], 1.0);
}

TEST_F(FieldProbeRepairTest, CellProbePassesCellDataAndLeavesOutsidePointsAlone) {
  vtkSmartPointer<vtkUnstructuredGrid> source = sourceOf(Polynomial{1});
  auto id = doubleArray("cell_value", 1, source->GetNumberOfCells());
  for (vtkIdType c = 0; c < source->GetNumberOfCells(); ++c) id->SetValue(c, 100.0 + c);
  source->GetCellData()->AddArray(id);
  CellProbe probe(source);
  std::vector<Vector3d> points;
  std::vector<double> expected;
  for (vtkIdType c = 0; c < source->GetNumberOfCells(); ++c) {
    double b[6];
    source->GetCellBounds(c, b);
    points.emplace_back(0.5 * (b[0] + b[1]), 0.5 * (b[2] + b[3]), 0.5 * (b[4] + b[5]));
    expected.push_back(100.0 + c);
  }
  points.push_back(at(1.1, 0.5, 0.5)); // outside, within one spacing: no repair here
  vtkSmartPointer<vtkPointData> pd = probe.sample(targetOf(points));
  ASSERT_NE(pd->GetArray("cell_value"), nullptr);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pd->GetArray("cell_value")->GetComponent(static_cast<vtkIdType>(i), 0), expected[i]);
    EXPECT_EQ(maskOf(pd, static_cast<vtkIdType>(i)), 1);
  }
  const vtkIdType out = static_cast<vtkIdType>(expected.size());
  EXPECT_EQ(maskOf(pd, out), 0);
  EXPECT_EQ(pd->GetArray("cell_value")->GetComponent(out, 0), 0.0);
}

// A probe of a point on a face shared by two cells takes the value of the
// first cell around its nearest node that holds it; interpolated from either
// cell the value differs in its last bits. Building the probe must neither
// let VTK's threads choose that cell (the same bits on every run) nor change
// VTK's process-wide threading, which belongs to the host.
TEST(FieldProbeHostTest, SharedFacePointsGiveTheSameBitsOnEveryRunAndVtkThreadingIsLeftAlone) {
  CellComplex complex;
  complex.reset(0.1, Box(Vector3d(0.0, 0.0, 0.0), Vector3d(1.2, 1.2, 1.2)));
  for (short k = 0; k < 12; ++k)
    for (short j = 0; j < 12; ++j)
      for (short i = 0; i < 12; ++i) complex.setActive({i, j, k});
  const std::string backend = vtkSMPTools::GetBackend();
  const int vtkThreads = vtkSMPTools::GetEstimatedNumberOfThreads();
  // Nodal values that no cell interpolates linearly, and points on the
  // faces, edges and nodes between cells.
  std::mt19937 rng(5u);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const vtkIdType nodes = BasisGrid(complex, 2).toVTK()->GetNumberOfPoints();
  std::vector<double> nodal(static_cast<std::size_t>(3 * nodes));
  for (double& v : nodal) v = unit(rng);
  double b[6];
  BasisGrid(complex, 2).toVTK()->GetBounds(b);
  std::vector<Vector3d> points;
  for (int k = 1; k < 12; ++k)
    for (int j = 1; j < 12; ++j)
      for (int i = 1; i < 12; ++i)
        points.push_back(Vector3d(b[0], b[2], b[4]) + 0.1 * Vector3d(i, j + 0.37, k));
  auto probed = [&] {
    vtkSmartPointer<vtkUnstructuredGrid> grid = BasisGrid(complex, 2).toVTK();
    auto u = doubleArray("displacement", 3, nodes);
    for (vtkIdType i = 0; i < nodes; ++i)
      for (int c = 0; c < 3; ++c) u->SetComponent(i, c, nodal[static_cast<std::size_t>(3 * i + c)]);
    grid->GetPointData()->AddArray(u);
    FieldProbe probe(grid);
    vtkDataArray* a = probe.sample(targetOf(points))->GetArray("displacement");
    std::vector<double> values;
    for (vtkIdType i = 0; i < a->GetNumberOfTuples(); ++i)
      for (int c = 0; c < 3; ++c) values.push_back(a->GetComponent(i, c));
    return values;
  };
  const std::vector<double> first = probed();
  for (int run = 0; run < 6; ++run) {
    const std::vector<double> again = probed();
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(0, std::memcmp(again.data(), first.data(), first.size() * sizeof(double)))
        << "run " << run;
  }
  EXPECT_EQ(vtkSMPTools::GetBackend(), backend);
  EXPECT_EQ(vtkSMPTools::GetEstimatedNumberOfThreads(), vtkThreads);
}

} // namespace
