// The level-set domain query through the query interface: the volume of an
// OpenVDB sphere converges to 4/3 pi r^3 as voxels and cells shrink, the
// query answers only for its own cells in an assembly, the activation does
// not depend on the thread count, and tensor fields are refused.
#include "queries/material_domain/VDB.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "FatalText.h"
#include "geometry/MeshShell.h"
#include "geometry/PolyLine.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "queries/material_domain/DomainQueryTestSupport.h"

using namespace domaintests;
using namespace queryfixtures;

namespace {

Zantic::MaterialDomain sphereDomain(double r, const vec3& c, double voxel_size) {
  openvdb::initialize();
  auto grid = openvdb::tools::createLevelSetSphere<VDBRepresentation::DoubleGrid>(
      r, openvdb::Vec3d(c.x(), c.y(), c.z()), voxel_size, 3.0);
  Zantic::VDBModel model(grid);
  model.instance_id = "sphere";
  return Zantic::MaterialDomain(model, steel());
}

} // namespace

TEST(VDBQuery, SphereVolumeConvergesAsVoxelsAndCellsShrink) {
  // Cells of four voxels; the moments are exact for the trilinear values'
  // piecewise-linear interpolation, so the error is that interpolation's:
  // second order in the voxel.
  const double r = 1.0;
  const double exact = 4.0 / 3.0 * M_PI * r * r * r;
  std::vector<double> errors;
  for (double dx : {0.1, 0.05, 0.025}) {
    QueryInterface qi(elastic(4.0 * dx), {sphereDomain(r, vec3(0.013, -0.021, 0.007), dx)}, true,
                      false);
    const EntrySum sum = entryVolume(qi, 0);
    EXPECT_EQ(sum.entries, qi.cellCount());
    errors.push_back(std::fabs(sum.volume - exact) / exact);
  }
  for (std::size_t i = 1; i < errors.size(); ++i) {
    const double rate = std::log2(errors[i - 1] / errors[i]);
    std::printf("voxel size %.4g: relative error %.3e, observed order %.2f\n",
                0.1 / std::pow(2.0, double(i)), errors[i], rate);
    EXPECT_GT(rate, 1.8);
  }
  EXPECT_LT(errors.back(), 5e-4);
}

TEST(VDBQuery, AnswersOnlyForItsOwnCells) {
  // A box that overlaps the sphere's band and reaches beyond it: the cells
  // the box activates outside the sphere's cells have no level-set entry.
  const double dx = 0.05;
  QueryInterface qi(elastic(0.2),
                    {sphereDomain(0.7, vec3::Zero(), dx),
                     domain(box(vec3(0.3, -0.2, -0.2), vec3(1.5, 0.2, 0.2)), "box")},
                    true, false);
  const auto& vdb = dynamic_cast<const Zantic::material_domain::VDB&>(*qi.domainQueries()[0]);
  std::size_t foreign = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const IndexTriplet t = qi.cellTriplet(c);
    if (vdb.cells().count(t)) continue;
    ++foreign;
    EXPECT_FALSE(vdb.compactBounds(t).has_value());
    EXPECT_FALSE(vdb.momentVector(t, 2).has_value());
  }
  EXPECT_GT(foreign, 0u);
  EXPECT_EQ(entryVolume(qi, 0).entries, vdb.cells().size());
  EXPECT_TRUE(entrylessCells(qi).empty());
}

TEST(VDBQuery, ActivationIsAscendingAndTheSameAtOneAndEightThreads) {
  auto make = [] {
    return std::make_unique<QueryInterface>(
        elastic(0.15),
        std::vector<Zantic::MaterialDomain>{sphereDomain(0.6, vec3(0.1, 0.0, 0.0), 0.05)}, true,
        false);
  };
  const std::vector<IndexTriplet> one = activationAt(1, make);
  EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
  EXPECT_EQ(one, activationAt(8, make));
}

TEST(VDBQuery, TensorFieldsAreRefused) {
  QueryInterface qi(elastic(0.3), {sphereDomain(0.5, vec3::Zero(), 0.05)}, true, false);
  const auto& vdb = *qi.domainQueries()[0];
  std::string const text =
      fatalText([&] { vdb.tensorRule(qi.cellTriplet(0), QuadratureRule(-1.0, 1.0, 2)); });
  EXPECT_NE(text.find("VDB Domains do not support tensor fields"), std::string::npos);
}

TEST(VDBQuery, AdoptingTheActiveCellsAgainKeepsEveryDomainsVolume) {
  // All four volumetric kinds next to each other: re-adopting the active
  // cells (useActiveCells, then finalizeCells) gives the same entries.
  PolyLine line;
  line.addVertex({1.2, 0.1, 0.1});
  line.addVertex({1.9, 0.6, 0.3});
  line.addEdge(0, 1, 1e-3);
  VoxelGeometry voxels(vec3(-0.9, 0.5, 0.4), 0.1);
  for (short i = 0; i < 5; ++i) voxels.addVoxel(IndexTriplet{i, i, 0});
  PolyMesh plate(std::vector<vec3>{{0.0, -0.9, 0.3}, {0.6, -0.9, 0.3}, {0.0, -0.4, 0.5}});
  plate.addFacet(0, 1, 2);
  Zantic::SurfaceModel shell(MeshShell(plate, 0.03));
  Zantic::LineModel lines(line);
  Zantic::VoxelModel voxel_model(voxels);
  QueryInterface qi(elastic(0.12),
                    {sphereDomain(0.5, vec3::Zero(), 0.05), Zantic::MaterialDomain(lines, steel()),
                     Zantic::MaterialDomain(voxel_model, steel()),
                     Zantic::MaterialDomain(shell, steel())},
                    true, false);
  std::vector<double> before;
  for (std::size_t d = 0; d < 4; ++d) before.push_back(entryVolume(qi, d).volume);
  qi.precomputeCellComplexQueries();
  for (std::size_t d = 0; d < 4; ++d)
    EXPECT_NEAR(entryVolume(qi, d).volume, before[d], 1e-14) << "domain " << d;
  EXPECT_NEAR(before[1], std::sqrt(0.49 + 0.25 + 0.04) * 1e-3, 1e-14);
  EXPECT_NEAR(before[2], 5 * 1e-3, 1e-15);
  EXPECT_TRUE(entrylessCells(qi).empty());
}
