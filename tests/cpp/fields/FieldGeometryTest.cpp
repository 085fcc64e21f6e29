// Tests of one domain's result storage: output steps by index scheme (null,
// discrete, continuous, and mixing them), where each kind of query is stored,
// round trips of stored arrays, the metadata labels, the material at a point
// (plain, per-point parameters, per-point orientation) and the grid report.
#include "fields/FieldGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "fields/ResultFixtures.h"
#include "interface/IndexScheme.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "materials/Material.h"
#include "materials/OrthotropicMaterial.h"
#include "utils/FatalError.h"

namespace {

using result_fixtures::iota;
using result_fixtures::isotropic;
using result_fixtures::orthotropic;
using result_fixtures::tetrahedron;

using testing::HasSubstr;
using namespace Zantic;

// Each test gets a new geometry with no steps. The tetrahedron has 4 points and 4 cells, so the
// length of an array does not show whether it was stored per point or per cell; tests have to look
// in the matching VTK container.
class FieldGeometryTest : public testing::Test {
protected:
  FieldGeometry geometry{MaterialDomain(tetrahedron(), isotropic())};
  // The read-only lookup, which never creates a step.
  const FieldGeometry& view() const { return geometry; }
};

TEST_F(FieldGeometryTest, BaseGridIsTheDomainsPointsWithoutSteps) {
  EXPECT_EQ(geometry.grid()->GetNumberOfPoints(), 4);
  EXPECT_EQ(geometry.grid()->GetNumberOfCells(), 4);
  // The base grid is not a step. Steps appear when data is added, so indexedData() starts empty
  // although the points and cells are already there.
  EXPECT_TRUE(geometry.indexedData().empty());
  EXPECT_FALSE(view().findIndexedGridPointer(NullIndex()).has_value());
  // With no step at all hasData answers false, whereas getData treats the same situation as fatal.
  EXPECT_FALSE(geometry.hasData(FieldQuery(FieldType::Displacement, false)));
}

// The kind follows from the query and the geometry together. Values per point go to point data,
// values that summarise the whole domain go to field data, and a sensitivity goes to the cells of
// a mesh but to the points of a voxel domain.
TEST_F(FieldGeometryTest, StorageKindPerQuery) {
  // Query is held through a pointer because the cases are of different derived types. The
  // unique_ptr makes Case move-only, so the vector is filled by push_back: an initializer list
  // would have to copy its elements.
  struct Case {
    std::unique_ptr<Query> query;
    FieldGeometry::ResultType kind;
  };
  std::vector<Case> cases;
  cases.push_back(
      {std::make_unique<FieldQuery>(FieldType::Displacement, false), FieldGeometry::PointData});
  // The argument is the integer 1, not a bool. This query stays per point, while true in the next
  // case asks for the norm, which belongs to the step as a whole.
  cases.push_back(
      {std::make_unique<FieldQuery>(FieldType::Displacement, 1), FieldGeometry::PointData});
  cases.push_back(
      {std::make_unique<FieldQuery>(FieldType::Displacement, true), FieldGeometry::FieldData});
  cases.push_back(
      {std::make_unique<GlobalQuery>(GlobalQueryType::Compliance), FieldGeometry::FieldData});
  cases.push_back(
      {std::make_unique<StatisticalQuery>(FieldType::Stress, StatisticalQueryType::Mean, false),
       FieldGeometry::FieldData});
  cases.push_back(
      {std::make_unique<Sensitivity>(SensitivityType::ComplianceSensitivity, NullIndex()),
       FieldGeometry::CellData});
  cases.push_back({std::make_unique<SensitivityStat>(SensitivityType::ComplianceSensitivity,
                                                     StatisticalQueryType::Maximum, NullIndex()),
                   FieldGeometry::FieldData});
  // The query's text is added to the failure message, since the loop would otherwise not show
  // which case failed.
  for (const auto& c : cases) EXPECT_EQ(geometry.type(*c.query), c.kind) << c.query->toString();

  // The same sensitivity query that went to cell data on the mesh is point data here, because each
  // voxel is held as a point of the grid.
  VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  voxels.addScalarVoxel({1, 0, 0}, 1.0);
  FieldGeometry voxel_geometry{MaterialDomain(voxels, isotropic())};
  EXPECT_EQ(voxel_geometry.type(Sensitivity(SensitivityType::ComplianceSensitivity, NullIndex())),
            FieldGeometry::PointData);
}

TEST_F(FieldGeometryTest, ArraysLandInTheirKindAndRoundTrip) {
  const FieldQuery displacement(FieldType::Displacement, false);
  const FieldQuery norm(FieldType::Displacement, true);
  const Sensitivity sensitivity(SensitivityType::ComplianceSensitivity, NullIndex());

  // The offset is read and updated by addData. It counts tuples, not numbers: the 12 values of
  // iota(4, 3) move it from 0 to 4.
  std::size_t offset = 0;
  geometry.addData(displacement, iota(4, 3), offset);
  EXPECT_EQ(offset, 4u);
  // The offset is 4 at this point, beyond the end of this two-tuple array. The call still
  // succeeds, because field data is taken whole and does not use the offset.
  geometry.addData(norm, iota(2, 1, 7.0), offset); // field data: the whole array, offset unchanged
  EXPECT_EQ(offset, 4u);
  offset = 0;
  // The values are 10 to 14 for four cells. The step takes 10, 11, 12, 13 and the offset stops at
  // 4, so extra tuples are left over without an error.
  geometry.addData(sensitivity, iota(5, 1, 10.0),
                   offset); // one tuple per cell; the fifth is not read
  EXPECT_EQ(offset, 4u);

  // All three queries have a null index and so share one step, which the first addData created.
  // Dereferencing the optional relies on that.
  vtkUnstructuredGrid* step = *view().findIndexedGridPointer(NullIndex());
  EXPECT_NE(step->GetPointData()->GetArray("displacement"), nullptr);
  EXPECT_NE(step->GetFieldData()->GetArray("displacement-norm"), nullptr);
  EXPECT_NE(step->GetCellData()->GetArray("compliance_sensitivity"), nullptr);
  // The base grid keeps no result arrays.
  EXPECT_EQ(geometry.grid()->GetPointData()->GetArray("displacement"), nullptr);

  // The arrays are read back with the same queries that stored them; the query decides both the
  // container and the array name. The dimension survives too, so the 12 numbers return as 4 tuples
  // of 3.
  EXPECT_EQ(geometry.getData(displacement).raw_data(), iota(4, 3).raw_data());
  EXPECT_EQ(geometry.getData(norm).raw_data(), (std::vector<double>{7.0, 8.0}));
  EXPECT_EQ(geometry.getData(sensitivity).raw_data(), (std::vector<double>{10, 11, 12, 13}));
  EXPECT_EQ(geometry.getData(displacement).dimension(), 3u);

  // Another field on the same step is absent.
  EXPECT_FALSE(geometry.hasData(FieldQuery(FieldType::Stress, false)));
}

TEST_F(FieldGeometryTest, PointDataReadsFromTheOffset) {
  // A start of 2 skips tuples 0 and 1. Four points then take tuples 2 to 5, and the offset ends at
  // 2 + 4 = 6, where a following domain would begin.
  std::size_t offset = 2;
  geometry.addData(FieldQuery(FieldType::VonMisesStress, false), iota(6, 1), offset);
  EXPECT_EQ(offset, 6u);
  EXPECT_EQ(geometry.getData(FieldQuery(FieldType::VonMisesStress, false)).raw_data(),
            (std::vector<double>{2, 3, 4, 5}));
}

TEST_F(FieldGeometryTest, AddingUnderAnExistingNameReplacesIt) {
  const FieldQuery q(FieldType::VonMisesStress, false);
  std::size_t offset = 0;
  geometry.addData(q, iota(4, 1), offset);
  // The first call left the offset at 4. Without the reset the second call would start at the end
  // of its four-tuple array and be refused as too short.
  offset = 0;
  geometry.addData(q, iota(4, 1, 100.0), offset);
  vtkUnstructuredGrid* step = *view().findIndexedGridPointer(NullIndex());
  // Counting the arrays shows that the old one is gone; reading the values back would not reveal a
  // leftover second array.
  EXPECT_EQ(step->GetPointData()->GetNumberOfArrays(), 1);
  EXPECT_EQ(geometry.getData(q).raw_data(), (std::vector<double>{100, 101, 102, 103}));
}

TEST_F(FieldGeometryTest, ShortArrayIsRefusedWithoutReadingPastItsEnd) {
  std::size_t offset = 0;
  // Three tuples are offered to four points, so the fourth point would have nothing to read.
  // Compare the sensitivity case above, where too many tuples are accepted.
  EXPECT_THAT(fatalText([&] {
                geometry.addData(FieldQuery(FieldType::VonMisesStress, false), iota(3, 1), offset);
              }),
              HasSubstr("too short"));
}

TEST_F(FieldGeometryTest, DiscreteStepsAreCreatedUpToTheIndexAndLabelled) {
  std::size_t offset = 0;
  // A discrete index is also the position in indexedData(), so storing at 3 has to create steps 0,
  // 1 and 2 as well.
  geometry.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(3)), iota(1, 1, 42.0),
                   offset);
  // ASSERT stops the test here, because the loop below indexes four steps and would run past the
  // end of a shorter vector.
  ASSERT_EQ(geometry.indexedData().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // SafeDownCast returns null both for an absent array and for one of another type, so the check
    // below covers presence and type at once.
    auto* label = vtkIntArray::SafeDownCast(
        geometry.indexedData()[i]->GetFieldData()->GetArray("discrete_index"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetNumberOfTuples(), 1);
    EXPECT_EQ(label->GetValue(0), i);
  }
  EXPECT_TRUE(geometry.hasData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(3))));
  // Step 2 exists but holds no frequency, and step 4 does not exist. Both give false, so a false
  // answer does not tell these two apart.
  EXPECT_FALSE(geometry.hasData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(2))));
  EXPECT_FALSE(geometry.hasData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(4))));
  // This runs after hasData was asked about index 4, so it also shows that asking did not append a
  // fifth step.
  EXPECT_FALSE(view().findIndexedGridPointer(DiscreteIndex(4)).has_value());
  // Step grids share the base grid's points.
  EXPECT_EQ(geometry.indexedData()[2]->GetPoints(), geometry.grid()->GetPoints());
}

TEST_F(FieldGeometryTest, NullAfterIndexedStepsIsRefused) {
  std::size_t offset = 0;
  // Index 1 creates steps 0 and 1. With two steps present, a query without an index no longer has
  // a single grid it could mean.
  geometry.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(1)), iota(1, 1), offset);
  const std::string mixed = "Cannot mix indexed results with static results.";
  EXPECT_THAT(fatalText([&] {
                geometry.addData(GlobalQuery(GlobalQueryType::Compliance), iota(1, 1), offset);
              }),
              HasSubstr(mixed));
  // A lookup is refused in the same way as a store: hasData does not answer false for the mixed
  // case.
  EXPECT_THAT(fatalText([&] { geometry.hasData(GlobalQuery(GlobalQueryType::Compliance)); }),
              HasSubstr(mixed));
  // The message also carries the failed condition. It asks for fewer than two steps, so it is the
  // number of steps that is tested here, not their labels.
  EXPECT_THAT(fatalText([&] {
                geometry.addData(GlobalQuery(GlobalQueryType::Compliance), iota(1, 1), offset);
              }),
              HasSubstr("m_indexed_data.size() < 2"));
}

TEST_F(FieldGeometryTest, DiscreteAfterAStaticStepTurnsItIntoStepZero) {
  std::size_t offset = 0;
  geometry.addData(GlobalQuery(GlobalQueryType::Compliance), iota(1, 1, 5.0), offset);
  // The static grid already occupies position 0, so index 1 needs one more grid, not two, and the
  // total is 2.
  geometry.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(1)), iota(1, 1, 9.0),
                   offset);
  ASSERT_EQ(geometry.indexedData().size(), 2u);
  // The static grid carries no label; the appended one is labelled 1.
  EXPECT_EQ(geometry.indexedData()[0]->GetFieldData()->GetArray("discrete_index"), nullptr);
  auto* label = vtkIntArray::SafeDownCast(
      geometry.indexedData()[1]->GetFieldData()->GetArray("discrete_index"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetValue(0), 1);
  // The compliance value was stored without an index but is found under index 0. Discrete lookup
  // goes by position, so the static grid answers although it has no label.
  EXPECT_TRUE(geometry.hasData(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(0))));
}

TEST_F(FieldGeometryTest, ContinuousStepsMatchWithinTolerance) {
  const GlobalQuery q(GlobalQueryType::Compliance, ContinuousIndex(0.5));
  std::size_t offset = 0;
  geometry.addData(q, iota(1, 1), offset);
  // A different query at the same 0.5 finds the existing step by its label and joins it, so the
  // count stays at 1.
  geometry.addData(GlobalQuery(GlobalQueryType::Frequency, ContinuousIndex(0.5)), iota(1, 1),
                   offset);
  EXPECT_EQ(geometry.indexedData().size(), 1u);
  // The sum is a different double from 0.5, since neighbouring doubles there are about 1.1e-16
  // apart. It gets a step of its own, so the matching tolerance must be tighter than 1e-12.
  geometry.addData(GlobalQuery(GlobalQueryType::Compliance, ContinuousIndex(0.5 + 1e-12)),
                   iota(1, 1), offset);
  ASSERT_EQ(geometry.indexedData().size(), 2u);
  auto* label = vtkDoubleArray::SafeDownCast(
      geometry.indexedData()[1]->GetFieldData()->GetArray("continuous_index"));
  ASSERT_NE(label, nullptr);
  // Exact comparison is right here: the label is the index as given, and both sides come from the
  // same sum.
  EXPECT_EQ(label->GetValue(0), 0.5 + 1e-12);
  EXPECT_TRUE(geometry.hasData(GlobalQuery(GlobalQueryType::Compliance, ContinuousIndex(0.5))));
  EXPECT_FALSE(geometry.hasData(GlobalQuery(GlobalQueryType::Compliance, ContinuousIndex(0.25))));
}

TEST_F(FieldGeometryTest, ContinuousLookupOverAnUnlabelledStepIsFatal) {
  std::size_t offset = 0;
  // This step is labelled "discrete_index". A continuous lookup has to read "continuous_index" on
  // a step to compare values, and a step without it is an error rather than a mismatch.
  geometry.addData(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(0)), iota(1, 1), offset);
  EXPECT_THAT(fatalText([&] {
                geometry.hasData(GlobalQuery(GlobalQueryType::Compliance, ContinuousIndex(1.0)));
              }),
              HasSubstr("field_data->HasArray(\"continuous_index\") == 1"));
}

TEST_F(FieldGeometryTest, GetDataOfAMissingStepFailsTheCheck) {
  // No step was added, so there is no grid to read from. Callers that are not sure the data exists
  // have to ask hasData first.
  EXPECT_THAT(fatalText([&] { geometry.getData(FieldQuery(FieldType::Displacement, false)); }),
              HasSubstr("maybe_grid.has_value()"));
}

TEST_F(FieldGeometryTest, GridReportNeedsAStep) {
  EXPECT_THAT(fatalText([&] { geometry.gridReport(); }),
              HasSubstr("Cannot generate report on empty FieldGeometry"));
  std::size_t offset = 0;
  geometry.addData(FieldQuery(FieldType::Displacement, false), iota(4, 3), offset);
  // The report describes a step's grid, which is why it needs one. The single addData shows up as
  // one point array of dimension 3 over the 4 points.
  const vtk::GridReport report = geometry.gridReport();
  EXPECT_EQ(report.n_points, 4);
  ASSERT_EQ(report.point_data.size(), 1u);
  EXPECT_EQ(report.point_data[0].name, "displacement");
  EXPECT_EQ(report.point_data[0].dim, 3);
}

TEST(FieldGeometryLabels, MetadataLabels) {
  // The last two labels show that "tensors" may stand at the start or at the end of a longer name.
  // FieldGeometry::unitsArray has to recognise labels such as "weight" and "tensors-(3x3)",
  // because they are not names of fields.
  for (const char* label :
       {"weight", "normal", "thickness", "vtkValidPointMask", "vtkOriginalCellIds", "vtkEdgeFlags",
        "compliance_sensitivity", "max_stress_sensitivity", "tensors-(3x3)", "my_tensors"})
    EXPECT_TRUE(FieldGeometry::is_metadata_label(label)) << label;
  // "weights" and "normals" contain accepted labels but are rejected, so those must match in full.
  // "Tensors" and "Thickness" show that case matters.
  for (const char* label : {"weights", "normals", "displacement", "Tensors", "Thickness", ""})
    EXPECT_FALSE(FieldGeometry::is_metadata_label(label)) << label;
}

TEST(FieldGeometryMaterial, PlainDomainGivesItsOwnMaterial) {
  FieldGeometry geometry{MaterialDomain(tetrahedron(), isotropic())};
  // The domain has neither a tensor field nor orientations, so the point index has no influence on
  // the material returned.
  EXPECT_EQ(geometry.material(2)->type(), AbstractMaterialType::Isotropic);
}

TEST(FieldGeometryMaterial, OrientationTensorRotatesAnOrthotropicMaterial) {
  MeshModel mesh = tetrahedron();
  // Vertex i: a quarter turn times i about z.
  std::vector<Tensor> orientations;
  // Each tensor is a 4 x 1 column holding the rotation axis (0, 0, 1) followed by the angle in
  // radians. Vertex 0 gets angle 0 and vertex 1 gets pi/2.
  for (int i = 0; i < 4; ++i)
    orientations.emplace_back(std::vector<double>{0, 0, 1, i * M_PI / 2}, 4, 1);
  // There must be one tensor per vertex, in vertex order, because material(i) is looked up by
  // point index. The tensors are set before the domain is built from the mesh.
  mesh.setTensors(orientations);
  MaterialDomain domain(mesh, orthotropic());
  ASSERT_TRUE(domain.isOrientationDependent());
  FieldGeometry geometry{domain};

  // The cast gives null if the material is no longer orthotropic, and the assertion below then
  // stops the test before orientation() is called on it.
  auto material = std::dynamic_pointer_cast<OrthotropicMaterial>(geometry.material(1));
  ASSERT_NE(material, nullptr);
  Eigen::Matrix3d quarter_turn;
  // Read by columns, this sends x to y and y to -x, a counter-clockwise quarter turn about z. The
  // comparison uses a tolerance because the cosine of M_PI / 2 is not exactly zero in doubles.
  quarter_turn << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  EXPECT_TRUE(material->orientation().isApprox(quarter_turn, 1e-12)) << material->orientation();
  // Each call derives a fresh material: point 0 keeps the identity.
  auto unrotated = std::dynamic_pointer_cast<OrthotropicMaterial>(geometry.material(0));
  EXPECT_TRUE(unrotated->orientation().isApprox(Eigen::Matrix3d::Identity(), 1e-12));
}

TEST(FieldGeometryMaterial, TensorFieldDrivesPerPointParameters) {
  // Ex grows with the point's x coordinate.
  MaterialDomain::TensorField field = [](const std::array<double, 3>& p) {
    // The first of the nine entries is the one that varies with position. At x = 1 it is 3.0 + 1 =
    // 4.0, and at x = 0 it is 3.0.
    return Tensor({3.0 + p[0], 2.0, 1.0, 0.2, 0.2, 0.2, 0.5, 0.5, 0.5}, 9, 1);
  };
  MaterialDomain domain(tetrahedron(), orthotropic(), field);
  // The third constructor argument is what makes the domain vary in space. If this were false,
  // material() would have no reason to evaluate the field.
  ASSERT_TRUE(domain.isSpatiallyVariable());
  FieldGeometry geometry{domain};
  auto at_vertex1 = std::dynamic_pointer_cast<OrthotropicMaterial>(geometry.material(1)); // x = 1
  ASSERT_NE(at_vertex1, nullptr);
  // The value 4.0 comes from the field evaluated at the vertex's coordinates, so the field's
  // parameters replace those of the material the domain was built with.
  EXPECT_DOUBLE_EQ(at_vertex1->constants()(0), 4.0);
  auto at_vertex2 = std::dynamic_pointer_cast<OrthotropicMaterial>(geometry.material(2)); // x = 0
  EXPECT_DOUBLE_EQ(at_vertex2->constants()(0), 3.0);
}

} // namespace
