// Tests of assembly-wide result storage: the appended grid of one and of
// several domains, point arrays split across domains in assembly order,
// field arrays given whole to every domain, the list of output steps, the
// empty-array skip, refused short arrays, and the material at global ids.
#include "fields/FieldGeometryCollection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "fields/ResultFixtures.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "materials/Material.h"
#include "utils/FatalError.h"

namespace {

using result_fixtures::iota;
using result_fixtures::isotropic;
using result_fixtures::orthotropic;
using result_fixtures::tetrahedron;

using testing::HasSubstr;
using namespace Zantic;

// Two separate triangles far from the tetrahedron: 6 points, 2 cells.
MeshModel twoTriangles() {
  // The lists hold all x, then all y, then all z coordinates. The x values from 10 to 21 cannot be
  // confused with the tetrahedron's, which are 0 or 1.
  return MeshModel({10, 11, 10, 20, 21, 20}, {0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0},
                   {{0, 1, 2}, {3, 4, 5}});
}

// The bounds are half open and count single values, not tuples: with 3 components, point 4 starts
// at value 12.
std::vector<double> slice(const std::vector<double>& v, std::size_t from, std::size_t to) {
  return std::vector<double>(v.begin() + static_cast<long>(from),
                             v.begin() + static_cast<long>(to));
}

class TwoDomains : public testing::Test {
protected:
  // The tetrahedron takes global points 0 to 3 and cells 0 to 3, the triangles points 4 to 9 and
  // cells 4 and 5. The splits checked below follow from these ranges.
  FieldGeometryCollection collection{std::vector<MaterialDomain>{
      MaterialDomain(tetrahedron(), isotropic()), MaterialDomain(twoTriangles(), orthotropic())}};
};

TEST(OneDomain, AppendedGridIsTheDomainsGridItself) {
  FieldGeometryCollection collection{MaterialDomain(tetrahedron(), isotropic())};
  ASSERT_EQ(collection.n_geometries(), 1u);
  // Equal pointers mean that a single domain's grid is handed out as it is, without building a
  // merged copy.
  EXPECT_EQ(collection.appendedPoints().Get(), collection.geometries()[0].grid().Get());
}

TEST_F(TwoDomains, AppendedPointsRunInAssemblyOrderUnmerged) {
  ASSERT_EQ(collection.n_geometries(), 2u);
  const auto& appended = collection.appendedPoints();
  ASSERT_EQ(appended->GetNumberOfPoints(), 10);
  EXPECT_EQ(appended->GetNumberOfCells(), 6);
  // The first four values belong to the tetrahedron and the other six to the triangles, so a
  // changed domain order or merged points would show in x alone.
  const double expected_x[] = {0, 1, 0, 0, 10, 11, 10, 20, 21, 20};
  for (vtkIdType p = 0; p < 10; ++p) EXPECT_DOUBLE_EQ(appended->GetPoint(p)[0], expected_x[p]) << p;
}

TEST_F(TwoDomains, PointArrayIsSplitAcrossDomainsAndJoinedBack) {
  const FieldQuery q(FieldType::Displacement, false);
  // Consecutive values make each position recognisable, so a split at the wrong place cannot pass.
  const VectorArray data = iota(10, 3);
  collection.addData(q, data);
  // Ten tuples of 3 values are cut after the tetrahedron's 4 points: 4 * 3 = 12 values go to the
  // first domain and the remaining 18 to the second.
  EXPECT_EQ(collection.geometries()[0].getData(q).raw_data(), slice(data.raw_data(), 0, 12));
  EXPECT_EQ(collection.geometries()[1].getData(q).raw_data(), slice(data.raw_data(), 12, 30));
  const VectorArray back = collection.getData(q);
  EXPECT_EQ(back.dimension(), 3u);
  EXPECT_EQ(back.raw_data(), data.raw_data());
}

TEST_F(TwoDomains, CellArrayIsSplitByCellCounts) {
  const Sensitivity q(SensitivityType::ComplianceSensitivity, NullIndex());
  // One value per cell: 4 for the tetrahedron and 2 for the triangles. Point counts would ask for
  // 10 tuples, so the query type must select the cell counts.
  collection.addData(q, iota(6, 1));
  EXPECT_EQ(collection.geometries()[0].getData(q).raw_data(), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(collection.geometries()[1].getData(q).raw_data(), (std::vector<double>{4, 5}));
}

TEST_F(TwoDomains, FieldArrayComesBackOncePerDomain) {
  const StatisticalQuery q(FieldType::VonMisesStress, StatisticalQueryType::Maximum, false);
  collection.addData(q, VectorArray(std::vector<double>{2.5}, 1));
  // Each domain stores the whole array and reading joins the domains' arrays, so one value put in
  // comes back twice.
  EXPECT_EQ(collection.getData(q).raw_data(), (std::vector<double>{2.5, 2.5}));
}

TEST_F(TwoDomains, ShortPointArrayIsRefusedBeforeAnythingIsStored) {
  const FieldQuery q(FieldType::VonMisesStress, false);
  // Nine tuples would fill the first domain and leave the second one short, so the total has to be
  // checked before the first domain is written.
  EXPECT_THAT(fatalText([&] { collection.addData(q, iota(9, 1)); }),
              HasSubstr("the domains need 10"));
  // Neither data nor an output step may remain after the refusal.
  EXPECT_FALSE(collection.hasData(q));
  EXPECT_TRUE(collection.indexSchemes().empty());
  // Extra tuples are ignored.
  collection.addData(q, iota(11, 1));
  // Eleven tuples go in and ten come back; the last one belongs to no domain.
  EXPECT_EQ(collection.getData(q).n_tuples(), 10u);
}

TEST_F(TwoDomains, MissingDataFailsTheCheckWithTheQueryText) {
  const std::string text =
      fatalText([&] { collection.getData(FieldQuery(FieldType::Displacement, 1)); });
  EXPECT_THAT(text, HasSubstr("hasData(query)"));
  EXPECT_THAT(text, HasSubstr("No such data: displacement-1"));
}

TEST_F(TwoDomains, IndexSchemesInOrderFirstSeenAndTheQuerysOwnObject) {
  // Mode 1 is added before mode 0 on purpose: a list sorted by index would fail the order checks
  // below.
  const GlobalQuery mode1(GlobalQueryType::Frequency, DiscreteIndex(1));
  const GlobalQuery mode0(GlobalQueryType::Frequency, DiscreteIndex(0));
  collection.addData(mode1, VectorArray(std::vector<double>{40.0}, 1));
  collection.addData(mode0, VectorArray(std::vector<double>{12.5}, 1));
  // This query is a new object with an index equal to that of mode1. It must replace the value 40
  // by 41 without adding a third step.
  collection.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(1)),
                     VectorArray(std::vector<double>{41.0}, 1));
  ASSERT_EQ(collection.indexSchemes().size(), 2u);
  // Pointers are compared, not values: the list keeps the index object of the first query seen,
  // and the later equal one does not displace it.
  EXPECT_EQ(collection.indexSchemes()[0].get(), mode1.index.get());
  EXPECT_EQ(collection.indexSchemes()[1].get(), mode0.index.get());
  EXPECT_EQ(collection.getData(mode1).raw_data(), (std::vector<double>{41.0, 41.0}));
  EXPECT_EQ(collection.getData(mode0).raw_data(), (std::vector<double>{12.5, 12.5}));
}

TEST_F(TwoDomains, EmptyArraysAreSkippedWithAMessage) {
  // The skip message has to pass the verbosity filter to reach the captured stream.
  logging::setStderrVerbosity(logging::Info);
  const GlobalQuery q(GlobalQueryType::Compliance, DiscreteIndex(2));
  testing::internal::CaptureStderr();
  collection.addData(q, VectorArray(std::vector<double>{}, 1));
  // Both forms of emptiness are tried: an array with a dimension but no values, and a
  // default-constructed one.
  collection.addData(q, VectorArray());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(collection.hasData(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(0))));
  // A skipped array must not register its step, or the list would name a step that holds no data.
  EXPECT_TRUE(collection.indexSchemes().empty());
  EXPECT_TRUE(collection.geometries()[0].indexedData().empty());
  const std::string message = "Skipping empty data array: compliance";
  const auto first = log.find(message);
  ASSERT_NE(first, std::string::npos) << log;
  // The search resumes after the first hit, so each of the two skipped arrays needs a message of
  // its own.
  EXPECT_NE(log.find(message, first + 1), std::string::npos) << log;
}

TEST_F(TwoDomains, MaterialPointerFindsTheDomainOfAGlobalId) {
  // Ids 0 and 3 are the first and last points of the tetrahedron, 4 and 9 those of the triangles,
  // so an error of one at either boundary is caught. Id 10 is one past the end.
  EXPECT_EQ(collection.material_pointer(0)->type(), AbstractMaterialType::Isotropic);
  EXPECT_EQ(collection.material_pointer(3)->type(), AbstractMaterialType::Isotropic);
  EXPECT_EQ(collection.material_pointer(4)->type(), AbstractMaterialType::Orthotropic);
  EXPECT_EQ(collection.material_pointer(9)->type(), AbstractMaterialType::Orthotropic);
  EXPECT_THAT(fatalText([&] { collection.material_pointer(10); }),
              HasSubstr("point_id < static_cast<size_t>(m_appended_points->GetNumberOfPoints())"));
}

TEST_F(TwoDomains, CopiesShareExistingStepsButOwnTheirDomains) {
  const FieldQuery q(FieldType::VonMisesStress, false);
  collection.addData(q, iota(10, 1));
  FieldGeometryCollection copy(collection);
  // The copy refers to the same step object as the original, while each collection has its own
  // model, as the next check shows.
  EXPECT_EQ(copy.geometries()[0].indexedData()[0].Get(),
            collection.geometries()[0].indexedData()[0].Get());
  EXPECT_NE(&copy.geometries()[0].domain().model(), &collection.geometries()[0].domain().model());
  copy.addData(q, iota(10, 1, 50.0));
  // The original held 0 here. Adding data through the copy for a step that existed before copying
  // writes into the shared object, so the original reads 50 too.
  EXPECT_EQ(collection.getData(q).raw_data()[0], 50.0);
}

TEST(EmptyAssembly, AnswersNothing) {
  FieldGeometryCollection collection{std::vector<MaterialDomain>{}};
  EXPECT_EQ(collection.n_geometries(), 0u);
  // The appended grid exists even without domains and has no points, so callers can ask it for its
  // size.
  EXPECT_EQ(collection.appendedPoints()->GetNumberOfPoints(), 0);
  const FieldQuery q(FieldType::Displacement, false);
  EXPECT_FALSE(collection.hasData(q));
  // With no domain to ask, reading is an error about missing data, not an empty array.
  EXPECT_THAT(fatalText([&] { collection.getData(q); }), HasSubstr("No such data: displacement"));
  // With zero points even id 0 is out of range, so the same bounds check rejects it.
  EXPECT_THAT(fatalText([&] { collection.material_pointer(0); }), HasSubstr("GetNumberOfPoints"));
}

} // namespace
