// The thermal sensitivity cache: facet entries integrate each facet's area
// over the cells it crosses, in x-major cell order and with the coefficients
// of the domain present; a cell shared by two domains gives one entry each;
// voxel entries carry p rho^(p-1) once; unsupported geometry and plain voxel
// materials are refused.
#include "domain_integral/ThermalSensitivityCache.h"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "geometry/PolyLine.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Models.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"

namespace {

using Eigen::Vector3d;
using Zantic::domain_integral::ThermalSensitivityCache;
using Zantic::domain_integral::ThermalSensitivityEntry;

// Density and specific heat stay at 1, so conductivity and domain name are what tell materials
// apart in the checks below.
std::shared_ptr<Zantic::ThermalMaterialDescriptor> thermal(double k) {
  auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  m->density = 1.0;
  m->conductivity = k;
  m->specific_heat = 1.0;
  return m;
}

// The scenario's own material "m" has conductivity 1, while the tests expect the values given to
// the domains (2.5, or 2 and 7), so a coefficient taken from the scenario would show. The argument
// h is the cell size.
std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> thermalScenario(double h) {
  auto d = std::make_unique<Zantic::StaticThermalScenarioDescriptor>();
  d->materials["m"] = thermal(1.0);
  d->metadata.cell_size = h;
  return d;
}

// A tetrahedron whose corners lie on no cell face of a grid of 0.25 cells.
PolyMesh tetrahedron(const Vector3d& shift) {
  // Unshifted, the corners lie between 0.07 and 0.43 on each axis. A caller's shift must keep the
  // solid inside the queried domains if its facets are to be covered in full.
  PolyMesh mesh({Vector3d(0.08, 0.07, 0.09) + shift, Vector3d(0.42, 0.11, 0.1) + shift,
                 Vector3d(0.1, 0.43, 0.12) + shift, Vector3d(0.09, 0.12, 0.41) + shift});
  // The vertex order makes each facet's normal point out of the solid. Facet 3 is the slanted one,
  // opposite vertex 0.
  mesh.addFacet(0, 2, 1);
  mesh.addFacet(0, 1, 3);
  mesh.addFacet(0, 3, 2);
  mesh.addFacet(1, 2, 3);
  return mesh;
}

double facetArea(const PolyMesh& mesh, std::size_t f) {
  const auto& v = mesh.facet(f).vertices;
  const Vector3d a = mesh.vertices()[v[0]], b = mesh.vertices()[v[1]], c = mesh.vertices()[v[2]];
  // Half the length of the cross product of two edges is the triangle's area, whichever way the
  // facet is wound.
  return 0.5 * (b - a).cross(c - a).norm();
}

// For a facet rule the sum is the area inside one cell; for a voxel rule it is the volume times
// the density factor.
double weightSum(const QuadratureRule& rule) {
  double s = 0.0;
  for (std::size_t q = 0; q < rule.size(); ++q) s += rule.point(q).weight;
  return s;
}

} // namespace

TEST(ThermalSensitivityCache, FacetEntriesCoverEachFacetOnceInXMajorCellOrder) {
  QuietLog quiet;
  const auto cube = queryfixtures::domain(queryfixtures::box(Vector3d::Zero(), Vector3d::Ones()),
                                          "cube", thermal(2.5));
  QueryInterface qi(thermalScenario(0.25), {cube}, true, true);
  const PolyMesh tet = tetrahedron(Vector3d(0.2, 0.2, 0.2));
  // The design only supplies the facets. Its conductivity of 1 differs from the cube's 2.5, so the
  // checks show that coefficients come from the domain that is integrated, not from the design.
  const auto design = queryfixtures::domain(tet, "design", thermal(1.0));
  ThermalSensitivityCache cache(3, design, qi.cellComplex(), qi.domainQueries());
  ASSERT_EQ(cache.numberOfDesignParameters(), 4u);
  for (std::size_t f = 0; f < 4; ++f) {
    const std::vector<ThermalSensitivityEntry> entries = cache.sensitivity(f);
    // At least two entries are needed, otherwise the order check in the loop below would never
    // run.
    ASSERT_GT(entries.size(), 1u) << "facet " << f << " crosses cell faces";
    double area = 0.0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const auto& [cell, rule, coefs] = entries[e];
      area += weightSum(rule);
      EXPECT_DOUBLE_EQ(coefs.conductivity->value(0), 2.5);
      EXPECT_EQ(coefs.name->value(0), "cube");
      // The comparison is strict, so with a single domain it also rejects a cell that is listed
      // twice for the same facet.
      if (e > 0)
        EXPECT_LT(qi.cellTriplet(std::get<0>(entries[e - 1])), qi.cellTriplet(cell))
            << "facet " << f;
    }
    // The shifted tetrahedron lies wholly inside the unit cube, so the pieces must add up to the
    // full facet. A piece left out lowers the sum and a piece counted twice raises it.
    EXPECT_NEAR(area, facetArea(tet, f), 1e-12) << "facet " << f;
  }
}

TEST(ThermalSensitivityCache, CellSharedByTwoDomainsGivesOneEntryPerDomainInQueryOrder) {
  QuietLog quiet;
  // The cubes overlap for x between 0.5 and 1. Different names and conductivities make the two
  // entries of a shared cell distinguishable.
  const auto left = queryfixtures::domain(queryfixtures::box(Vector3d::Zero(), Vector3d::Ones()),
                                          "left", thermal(2.0));
  const auto right = queryfixtures::domain(
      queryfixtures::box(Vector3d(0.5, 0, 0), Vector3d(1.5, 1, 1)), "right", thermal(7.0));
  QueryInterface qi(thermalScenario(0.25), {left, right}, true, true);
  // Inside x in (0.5, 1), where both cubes are.
  const auto design =
      queryfixtures::domain(tetrahedron(Vector3d(0.52, 0.3, 0.3)), "design", thermal(1.0));
  ThermalSensitivityCache cache(2, design, qi.cellComplex(), qi.domainQueries());
  const std::vector<ThermalSensitivityEntry> entries = cache.sensitivity(3);
  ASSERT_FALSE(entries.empty());
  // The loop below reads entries in pairs, so an odd count has to stop the test before entries[e +
  // 1] runs past the end.
  ASSERT_EQ(entries.size() % 2, 0u);
  for (std::size_t e = 0; e < entries.size(); e += 2) {
    const auto& [cellA, ruleA, coefsA] = entries[e];
    const auto& [cellB, ruleB, coefsB] = entries[e + 1];
    EXPECT_EQ(cellA, cellB);
    // Both entries integrate the same piece of the facet. The area is not divided between the
    // domains, so a sum over all entries would count it twice.
    EXPECT_EQ(ruleA.size(), ruleB.size());
    EXPECT_DOUBLE_EQ(weightSum(ruleA), weightSum(ruleB));
    EXPECT_EQ(coefsA.name->value(0), "left");
    EXPECT_DOUBLE_EQ(coefsA.conductivity->value(0), 2.0);
    EXPECT_EQ(coefsB.name->value(0), "right");
    EXPECT_DOUBLE_EQ(coefsB.conductivity->value(0), 7.0);
  }
}

TEST(ThermalSensitivityCache, VoxelWeightsCarryTheDensityDerivativeOnce) {
  QuietLog quiet;
  struct Case {
    double density, penalty, factor;
  };
  // The factor is p rho^(p-1): 3 * 0.5^2 = 0.75, 3 * 1^2 = 3 and 1 * 0.3^0 = 1. With a penalty of
  // 1 the density drops out.
  const std::vector<Case> cases = {{0.5, 3.0, 0.75}, {1.0, 3.0, 3.0}, {0.3, 1.0, 1.0}};
  for (const Case& c : cases) {
    const double s = 0.2;
    VoxelGeometry voxels(Vector3d(0.013, 0.021, 0.017), s);
    // Three voxels in a row along x share one density, and each is a design parameter of its own.
    for (short i = 0; i < 3; ++i)
      voxels.addVoxel(IndexTriplet{i, 0, 0}, Zantic::Tensor({c.density}, 1, 1));
    Zantic::VoxelModel model(voxels);
    model.instance_id = "voxels";
    auto material = std::make_shared<Zantic::ThermalPenalizedMaterialDescriptor>();
    material->density = 1.0;
    material->conductivity = 3.0;
    material->specific_heat = 1.0;
    material->penalty = c.penalty;
    // Here one domain serves both as the queried material and as the design, unlike in the facet
    // tests.
    const Zantic::MaterialDomain domain(model, material);
    QueryInterface qi(thermalScenario(0.25), {domain}, true, true);
    ThermalSensitivityCache cache(2, domain, qi.cellComplex(), qi.domainQueries());
    ASSERT_EQ(cache.numberOfDesignParameters(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      double sum = 0.0;
      // A voxel may be spread over several cells, so its entries are summed before the comparison.
      for (const auto& entry : cache.sensitivity(v)) sum += weightSum(std::get<1>(entry));
      // In the first case the voxel volume is 0.008 and the expected sum 0.75 * 0.008 = 0.006.
      // Applying the factor twice would give 0.0045, and leaving it out 0.008.
      EXPECT_NEAR(sum, c.factor * s * s * s, 1e-12) << "density " << c.density << " voxel " << v;
    }
  }
}

TEST(ThermalSensitivityCache, RefusesOtherGeometryAndPlainVoxelMaterials) {
  QuietLog quiet;
  const auto cube = queryfixtures::domain(queryfixtures::box(Vector3d::Zero(), Vector3d::Ones()),
                                          "cube", thermal(1.0));
  QueryInterface qi(thermalScenario(0.5), {cube}, true, true);

  PolyLine line;
  line.addVertex(Vector3d(0.1, 0.1, 0.1));
  line.addVertex(Vector3d(0.9, 0.9, 0.9));
  line.addEdge(0, 1, 0.01);
  const Zantic::MaterialDomain lineDomain(Zantic::LineModel(line), thermal(1.0));
  // Building the cache for a line is accepted; the refusal comes from the calls that need design
  // parameters.
  ThermalSensitivityCache lineCache(2, lineDomain, qi.cellComplex(), qi.domainQueries());
  EXPECT_EQ(fatalText([&] { lineCache.numberOfDesignParameters(); }),
            "ABORT: Sensitivity Queries are not supported for geometry type Line");
  EXPECT_EQ(fatalText([&] { lineCache.sensitivity(0); }),
            "ABORT: Sensitivity Queries are not supported for geometry type Line");

  VoxelGeometry voxels(Vector3d(0.1, 0.1, 0.1), 0.2);
  voxels.addVoxel(IndexTriplet{0, 0, 0}, Zantic::Tensor({1.0}, 1, 1));
  const Zantic::MaterialDomain plain(Zantic::VoxelModel(voxels), thermal(1.0));
  ThermalSensitivityCache voxelCache(2, plain, qi.cellComplex(), qi.domainQueries());
  // Counting voxels does not need a penalized material, so it works here although the sensitivity
  // itself is refused.
  EXPECT_EQ(voxelCache.numberOfDesignParameters(), 1u);
  EXPECT_EQ(fatalText([&] { voxelCache.sensitivity(0); }),
            "ABORT: Voxels must have penalized material models");
  // Index 1 is one past the only voxel. The expected error is the range error, even though this
  // material would be refused as well.
  EXPECT_THROW(voxelCache.sensitivity(1), std::out_of_range);
}
