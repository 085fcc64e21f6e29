// The sensitivity cache over real domain queries: facet rules that add up to
// the facet areas cell by cell, voxel rules that carry p rho^(p-1), entries
// per domain in a shared cell, a level set counted and walked on one
// tessellation, and the errors of unsupported designs.
#include "domain_integral/SensitivityCache.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <stdexcept>

#include <Eigen/Geometry>

#include "geometry/PolyMesh.h"
#include "geometry/VDBRepresentation.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "queries/CellComplex.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "utils/Tensor.h"

namespace {

using namespace queryfixtures;
using Eigen::Vector3d;
using Zantic::domain_integral::SensitivityCache;

// Adds up the weights over the entries' rules. For facets this gives an area, for voxels a volume
// times the factor carried by the weights.
double weightSum(const std::vector<SensitivityCache::Entry>& entries) {
  double s = 0.0;
  for (const auto& e : entries) s += std::get<1>(e).getVolume();
  return s;
}

Zantic::MaterialDomain meshDesign(const std::vector<Vector3d>& triangles) {
  PolyMesh mesh(triangles);
  // Each three successive points form one facet. Writing k + 2 < size avoids an unsigned
  // subtraction, which would wrap round on an empty list; 6 points give facets at k = 0 and 3.
  for (std::size_t k = 0; k + 2 < triangles.size(); k += 3) mesh.addFacet(k, k + 1, k + 2);
  Zantic::MeshModel model(mesh);
  return Zantic::MaterialDomain(model, steel());
}

std::shared_ptr<Zantic::PenalizedMaterialDescriptor> penalized(double p) {
  auto m = std::make_shared<Zantic::PenalizedMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  // The exponent is all that varies between tests; the two elastic constants agree with those in
  // the expected C11 of the facet test.
  m->penalty = p;
  return m;
}

// One part [0, 1] x [0, 0.5] x [0, 0.5] on cells of 0.25.
struct Part : ::testing::Test {
  QueryInterface qi{elastic(0.25), {domain(box({0, 0, 0}, {1, 0.5, 0.5}), "part")}, true, false};
  // Cells and domain queries come from the same query interface, so a cell number in an entry can
  // be looked up in qi afterwards.
  SensitivityCache cache(const Zantic::MaterialDomain& design) {
    return SensitivityCache(unsigned(qi.quadratureOrder()), design, qi.cellComplex(),
                            qi.domainQueries());
  }
};

TEST_F(Part, FacetEntriesCoverEachFacetCellByCell) {
  // Around the grid node c inside the part; z at a third of a cell.
  const double h = qi.cellSize();
  // The lower corner of the cell that holds the point, which makes c a grid node with cells on all
  // sides.
  const Vector3d c =
      qi.grid().tripletToBounds(qi.grid().positionToTriplet({0.5, 0.25, 0.25})).min();
  // The offset keeps the triangles off the horizontal cell faces, where a facet would lie between
  // two layers and its cell count would be ambiguous.
  const Vector3d z(0, 0, h / 3);
  struct Case {
    const char* name;
    std::vector<Vector3d> triangle;
    std::size_t cells; // active cells the facet reaches
  };
  // In the second case the legs are 0.8 h long and the long side runs from (0.4, -0.4) to (-0.4,
  // 0.4), exactly through c. The cell on the positive side of both faces is touched in that one
  // point, so 3 of the 4 cells around c remain, with a total area of 0.5 * 0.8 * 0.8 h^2 = 0.32
  // h^2.
  const std::vector<Case> cases = {
      {"inside one cell",
       {c + z + Vector3d(0.1, 0.1, 0) * h, c + z + Vector3d(0.8, 0.1, 0) * h,
        c + z + Vector3d(0.1, 0.7, 0) * h},
       1},
      {"across an x and a y face",
       {c + z + Vector3d(-0.4, -0.4, 0) * h, c + z + Vector3d(0.4, -0.4, 0) * h,
        c + z + Vector3d(-0.4, 0.4, 0) * h},
       3},
      {"outside the part", {{2.0, 2.0, 2.0}, {2.5, 2.0, 2.0}, {2.0, 2.5, 2.0}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Zantic::MaterialDomain design = meshDesign(k.triangle);
    SensitivityCache sc = cache(design);
    ASSERT_EQ(sc.numberOfDesignParameters(), 1u);
    const auto entries = sc.sensitivity(0);
    // A facet outside the part is not an error: it has its design parameter but yields an empty
    // list.
    ASSERT_EQ(entries.size(), k.cells);
    const Vector3d e1 = k.triangle[1] - k.triangle[0], e2 = k.triangle[2] - k.triangle[0];
    // Half the length of the cross product of two edges is the triangle's area, so a piece lost or
    // counted twice at a cell face would show.
    if (k.cells > 0) EXPECT_NEAR(weightSum(entries), 0.5 * e1.cross(e2).norm(), 1e-12);
    // Cells come x-major, then y, then z, and each rule lies in its cell.
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const auto& [cell, rule, coefs] = entries[e];
      const auto box = qi.cellBounds(cell);
      for (const auto& p : rule)
        EXPECT_TRUE(((p.position.array() >= box.min().array() - 1e-12) &&
                     (p.position.array() <= box.max().array() + 1e-12))
                        .all());
      // The part's steel: C11 = E (1 - nu) / ((1 + nu) (1 - 2 nu)).
      EXPECT_NEAR(coefs.stiffness->value(0)(0, 0), 2e11 * 0.7 / (1.3 * 0.4), 1.0);
      // Strictly less, so a cell listed twice fails as well as one out of order.
      if (e > 0) EXPECT_LT(qi.cellTriplet(std::get<0>(entries[e - 1])), qi.cellTriplet(cell));
    }
  }
}

TEST_F(Part, VoxelWeightsCarryTheDerivativeOfThePenalisedStiffness) {
  // The factor is p rho^(p-1): 3 * 0.5^2 = 0.75 for the first case. With rho = 0 and p = 1 the
  // power is 0^0, which has to count as 1 so that an empty voxel keeps its sensitivity.
  struct Case {
    double rho, p, factor;
  };
  // Voxels of half a cell on the grid's own lattice, inside the part.
  const double s = qi.cellSize() / 2;
  const Vector3d o = qi.grid().origin();
  const IndexTriplet t = qi.grid().positionToTriplet({0.5, 0.25, 0.25});
  // Voxels are half as wide as cells, so voxel indices are twice the cell's: cell 2 holds voxels 4
  // and 5. Both voxels added below, at offsets 0 and 1 in x and y, thus lie wholly in one cell.
  const short x = short(2 * t[0]), y = short(2 * t[1]), zz = short(2 * t[2]);
  for (const Case& c :
       std::vector<Case>{{0.5, 3, 0.75}, {1.0, 3, 3.0}, {0.0, 1, 1.0}, {0.3, 1, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "rho " << c.rho << " p " << c.p);
    Zantic::VoxelModel model({o.x(), o.y(), o.z()}, s);
    model.addScalarVoxel({x, y, zz}, c.rho);
    model.addScalarVoxel({short(x + 1), short(y + 1), zz}, c.rho);
    const Zantic::MaterialDomain design(model, penalized(c.p));
    SensitivityCache sc = cache(design);
    ASSERT_EQ(sc.numberOfDesignParameters(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto entries = sc.sensitivity(i);
      ASSERT_EQ(entries.size(), 1u);
      // The voxel's volume s^3 times the factor, for each of the two voxels by itself.
      EXPECT_NEAR(weightSum(entries), c.factor * s * s * s, 1e-14);
    }
  }
}

TEST_F(Part, VoxelAcrossCellFacesSplitsItsWeightOverTheCells) {
  // One voxel of a cell's size centred on a grid node: eight cells share it.
  const double s = qi.cellSize();
  const Vector3d node =
      qi.grid().tripletToBounds(qi.grid().positionToTriplet({0.5, 0.25, 0.25})).min();
  // Half a voxel is subtracted so that voxel 0 reaches from s/2 below the node to s/2 above it in
  // each direction.
  const Vector3d o = node - Vector3d::Constant(s / 2);
  Zantic::VoxelModel model({o.x(), o.y(), o.z()}, s);
  model.addScalarVoxel({0, 0, 0}, 0.5);
  const Zantic::MaterialDomain design(model, penalized(2));
  SensitivityCache sc = cache(design);
  const auto entries = sc.sensitivity(0);
  EXPECT_EQ(entries.size(), 8u);
  // The factor is 2 * 0.5 = 1, so the eight parts, each an eighth of the voxel, must add up to
  // s^3.
  EXPECT_NEAR(weightSum(entries), 2 * 0.5 * s * s * s, 1e-14);
}

TEST(SensitivityCache, ACellSharedByTwoDomainsGivesOneEntryPerDomain) {
  QueryInterface qi{elastic(0.25),
                    {domain(box({0, 0, 0}, {0.5, 0.5, 0.5}), "a"),
                     domain(box({0.3, 0, 0}, {1.0, 0.5, 0.5}), "b")},
                    true,
                    false};
  // The domains overlap from x = 0.3 to 0.5, and the chosen cell is the one around x = 0.4, within
  // reach of both.
  const auto cell = qi.grid().tripletToBounds(qi.grid().positionToTriplet({0.4, 0.25, 0.25}));
  const Vector3d lo = cell.min(), d = cell.max() - cell.min();
  // Places a point by its fractions of the cell in x and y, at mid-height, so the triangle below
  // stays inside this one cell.
  const auto at = [&](double u, double v) {
    return Vector3d(lo + Vector3d(u, v, 0.5).cwiseProduct(d));
  };
  const Zantic::MaterialDomain design = meshDesign({at(0.1, 0.1), at(0.8, 0.1), at(0.1, 0.8)});
  SensitivityCache sc(unsigned(qi.quadratureOrder()), design, qi.cellComplex(), qi.domainQueries());
  const auto entries = sc.sensitivity(0);
  ASSERT_EQ(entries.size(), 2u);
  // The cell and the weights are the same in both entries; what differs is the coefficients, here
  // told apart by the domain's name. The entries follow the order in which the domains were given.
  EXPECT_EQ(std::get<0>(entries[0]), std::get<0>(entries[1]));
  EXPECT_EQ(std::get<1>(entries[0]).quadratureWeights(),
            std::get<1>(entries[1]).quadratureWeights());
  EXPECT_EQ(std::get<2>(entries[0]).name->value(0), "a");
  EXPECT_EQ(std::get<2>(entries[1]).name->value(0), "b");
}

TEST_F(Part, LevelSetTrianglesAreTheOnesOfOneTessellation) {
  const PolyMesh solid(Vector3d(0.1, 0.1, 0.1), Vector3d(0.9, 0.4, 0.4));
  Zantic::VDBModel model(std::make_shared<VDBRepresentation>(solid));
  const Zantic::MaterialDomain design(model, steel());
  // Tessellated here a second time for comparison. The test relies on both giving the same facets
  // in the same order, since parameter i is checked against facet i.
  const PolyMesh surface = model.model().tessellate(0.0);
  SensitivityCache sc = cache(design);
  ASSERT_EQ(sc.numberOfDesignParameters(), surface.facetCount());
  // Without this an empty surface would skip the loops and pass with nothing checked.
  ASSERT_GT(surface.facetCount(), 0u);
  // Called from a team, as the scenarios do; each facet's entries add up to
  // its own area.
  const long n = long(surface.facetCount());
  std::vector<double> sums(std::size_t(n), 0.0);
#pragma omp parallel for num_threads(4)
  // All threads query the same cache at once, so sensitivity() has to bear concurrent calls. The
  // results need no lock, as each iteration writes its own element.
  for (long i = 0; i < n; ++i) sums[std::size_t(i)] = weightSum(sc.sensitivity(std::size_t(i)));
  // Each facet was queried above, but just one in seven is compared.
  for (long i = 0; i < n; i += 7) {
    const auto& f = surface.facet(std::size_t(i));
    const Vector3d a = surface.vertices()[f.vertices[0]], b = surface.vertices()[f.vertices[1]],
                   c = surface.vertices()[f.vertices[2]];
    EXPECT_NEAR(sums[std::size_t(i)], 0.5 * (b - a).cross(c - a).norm(), 1e-10);
  }
}

TEST_F(Part, UnsupportedDesignsAreRefusedWithTheirType) {
  const Zantic::MaterialDomain line(Zantic::LineModel(), steel());
  const Zantic::MeshModel sheet(box({0.1, 0.1, 0.1}, {0.3, 0.3, 0.3}));
  const Zantic::MaterialDomain shell(Zantic::SurfaceModel(sheet, 0.01), steel());
  for (const auto* design : {&line, &shell}) {
    // Building the cache for such a design must succeed; the refusal comes with the first query,
    // whether for the count or for a sensitivity.
    SensitivityCache sc = cache(*design);
    const std::string type = design == &line ? "Line" : "Surface";
    EXPECT_THAT(
        fatalText([&] { sc.numberOfDesignParameters(); }),
        testing::HasSubstr("Sensitivity Queries are not supported for geometry type " + type));
    EXPECT_THAT(
        fatalText([&] { sc.sensitivity(0); }),
        testing::HasSubstr("Sensitivity Queries are not supported for geometry type " + type));
  }
}

TEST_F(Part, VoxelDesignsNeedAPenalisedMaterialAndADensityPerVoxel) {
  Zantic::VoxelModel plain({0.0, 0.0, 0.0}, 0.125);
  plain.addScalarVoxel({1, 1, 1}, 1.0);
  const Zantic::MaterialDomain isotropic(plain, steel());
  SensitivityCache sc = cache(isotropic);
  // Counting the voxels does not need the penalised material; asking for a sensitivity does, as
  // the next check shows.
  EXPECT_EQ(sc.numberOfDesignParameters(), 1u);
  EXPECT_THAT(fatalText([&] { sc.sensitivity(0); }),
              testing::HasSubstr("Voxels must have penalized material models"));

  const Zantic::MaterialDomain design(plain, penalized(3));
  SensitivityCache ok = cache(design);
  // One voxel means index 0 is the only valid one. Index 1 gives a standard range exception, not
  // the fatal error of an unsupported design.
  EXPECT_THROW(ok.sensitivity(1), std::out_of_range);
}

} // namespace
