// Per-boundary reaction sums: a cell crossed by two boundaries splits its
// reaction by their surface shares (never counted twice), names of unnamed
// boundaries, a name taken twice is an error, and a grid without reactions.
#include "boundary_conditions/mpc/CellSampler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>

#include "../../FatalText.h"
#include "../../solvers/LinearFieldFixture.h"
#include "geometry/Grid.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

namespace {

using Eigen::Vector3d;

// A fixed restraint on the rectangle x = x0, y and z in [0, 0.5].
std::shared_ptr<Zantic::FixedBoundaryDescriptor> plane(double x0, const std::string& id) {
  PolyMesh mesh(
      {Vector3d(x0, 0, 0), Vector3d(x0, 0.5, 0), Vector3d(x0, 0.5, 0.5), Vector3d(x0, 0, 0.5)});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  c->boundary = model;
  return c;
}

// Every active cell reacts with (1, 2, 3).
vtkSmartPointer<vtkUnstructuredGrid> reactions(const BasisGrid& basis) {
  auto grid = basis.toVTK();
  auto r = vtkSmartPointer<vtkDoubleArray>::New();
  r->SetName("reaction_force");
  r->SetNumberOfComponents(3);
  const double value[3] = {1, 2, 3};
  for (std::size_t i = 0; i < basis.cellCount(); ++i) r->InsertNextTuple(value);
  grid->GetFieldData()->AddArray(r);
  return grid;
}

TEST(CellSampler, SharedCellsSplitByAreaAndAreNeverCountedTwice) {
  const auto f = linearfield::make(1, true);
  const Grid& grid = f.qi->cellComplex().grid();
  // Two equal rectangles in one layer of cells, a third one layer further.
  const double xc =
      grid.nodeCoordinate(0, grid.positionToTriplet(Vector3d(0.3, 0.2, 0.2))[0] + 0.5);
  // The sampler keeps the surfaces of the descriptors, which outlive it.
  const auto a = plane(xc - 0.01, "a"), b = plane(xc + 0.01, "b"), c = plane(xc + 0.25, "c");
  Zantic::CellSampler sampler;
  for (const auto& condition : {a, b, c}) sampler.addBoundary(condition);
  // Cells of the layer holding the rectangles, counted from their boxes.
  const auto crossed = [&](double x) {
    int n = 0;
    for (std::size_t i = 0; i < f.basis->cellCount(); ++i) {
      const auto box = f.basis->cell(i).bounds();
      if (box.min()[0] <= x && x < box.max()[0] && box.min()[1] < 0.5 && box.max()[1] > 0 &&
          box.min()[2] < 0.5 && box.max()[2] > 0)
        ++n;
    }
    return n;
  };
  const double nab = crossed(xc), nc = crossed(xc + 0.25);
  ASSERT_GT(nab, 0);
  const auto sums = sampler.sumForces(reactions(*f.basis), *f.basis);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(sums.at("a")[k], 0.5 * nab * (k + 1), 1e-12);
    EXPECT_NEAR(sums.at("b")[k], 0.5 * nab * (k + 1), 1e-12);
    EXPECT_NEAR(sums.at("c")[k], nc * (k + 1), 1e-12);
  }
  EXPECT_EQ(sampler.names, (std::vector<std::string>{"a", "b", "c"}));
  // The sums are kept: a second call adds the reactions again.
  EXPECT_NEAR(sampler.sumForces(reactions(*f.basis), *f.basis).at("c")[0], 2 * nc, 1e-12);
}

TEST(CellSampler, UnnamedBoundariesAreNumberedAndATakenNameIsAnError) {
  Zantic::CellSampler sampler;
  sampler.addBoundary(plane(0.1, ""));
  sampler.addBoundary(plane(0.2, "named"));
  sampler.addBoundary(plane(0.3, ""));
  std::vector<std::string> keys;
  for (const auto& entry : sampler.boundaries) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"boundary-0", "boundary-2", "named"}));
  EXPECT_THAT(fatalText([&] { sampler.addBoundary(plane(0.4, "named")); }),
              testing::HasSubstr("Two restraint boundaries are named \"named\""));
  Zantic::CellSampler clash;
  clash.addBoundary(plane(0.1, "boundary-1"));
  EXPECT_THAT(fatalText([&] { clash.addBoundary(plane(0.2, "")); }),
              testing::HasSubstr("\"boundary-1\""));
}

TEST(CellSampler, GridWithoutReactionsWarnsAndReturnsTheSums) {
  const auto f = linearfield::make(1, true);
  const auto a = plane(0.3, "a");
  Zantic::CellSampler sampler;
  sampler.addBoundary(a);
  testing::internal::CaptureStderr();
  const auto sums = sampler.sumForces(f.basis->toVTK(), *f.basis);
  EXPECT_THAT(
      testing::internal::GetCapturedStderr(),
      testing::HasSubstr("Boundary force not sampled because it is not present in solution."));
  EXPECT_TRUE(sums.empty());
}

} // namespace
