// Tests of result files: the "units" labels per point array in two unit
// systems (values never converted), file names from the path's stem and the
// domains' instance ids, numbered series, dense voxel domains written as
// image data, the legacy writer's refusal of voxels, empty domains, and
// grid reports.
#include "FatalText.h"
#include "fields/FieldGeometryCollection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataReader.h>

#include "fields/ResultFixtures.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace {

using result_fixtures::iota;
using result_fixtures::isotropic;

namespace fs = std::filesystem;
using testing::HasSubstr;
using namespace Zantic;

MeshModel tetrahedron(const std::string& id) {
  // The facets are wound so that their normals point outwards. For {0, 2, 1} the edges run along y
  // and then x, giving a normal along -z, away from the fourth vertex.
  MeshModel m({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
              {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
  // The instance id becomes part of the file name when a collection with several domains is
  // written, so the domains in one test need different ids.
  m.instance_id = id;
  return m;
}

// Keeps the stored order, since label i belongs to point array i and the tests compare the list
// position by position.
std::vector<std::string> labels(vtkStringArray* units) {
  std::vector<std::string> out;
  for (vtkIdType i = 0; i < units->GetNumberOfValues(); ++i) out.push_back(units->GetValue(i));
  return out;
}

// The grid has no points and the arrays are empty, which is enough because the units are chosen
// from the array names. AddArray takes its own reference, so the arrays outlive the local smart
// pointers.
vtkSmartPointer<vtkUnstructuredGrid> gridWithPointArrays(const std::vector<std::string>& names) {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  for (const auto& name : names) {
    auto a = vtkSmartPointer<vtkDoubleArray>::New();
    a->SetName(name.c_str());
    grid->GetPointData()->AddArray(a);
  }
  return grid;
}

// Every test writes into its own directory, named after the process and the test, so files() lists
// nothing from elsewhere.
class WriteTest : public testing::Test {
protected:
  void SetUp() override {
    dir =
        fs::temp_directory_path() / ("zantic-result-write-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an earlier run that broke off could have the
    // same name. Its files would upset the exact comparisons of files().
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // GoogleTest calls this after a failed ASSERT as well, so the directory is removed even when a
  // test stops early.
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order; without sorting, the comparisons with
    // literal lists could fail at random.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST(UnitsArray, LabelsByUnitSystem) {
  const auto grid = gridWithPointArrays(
      {"tensors-(3x3)", "displacement", "von_mises_stress", "displacement-1", "strain", "weight"});
  // There is one label per array, in array order. "displacement-1" gets the unit of displacement,
  // so the part after the dash does not affect the lookup. The tensors and weight arrays are
  // metadata and strain is a ratio, so they are "(unitless)" in both systems.
  EXPECT_EQ(labels(FieldGeometry::unitsArray(grid, UnitSystemType::MeterKilogramSecond)),
            (std::vector<std::string>{"(unitless)", "m", "Pa", "m", "(unitless)", "(unitless)"}));
  EXPECT_EQ(
      labels(FieldGeometry::unitsArray(grid, UnitSystemType::MillimeterMegagramSecond)),
      (std::vector<std::string>{"(unitless)", "mm", "MPa", "mm", "(unitless)", "(unitless)"}));
  // GetName returns a C string. Wrapping the expected side in std::string makes this compare the
  // text and not two pointers.
  EXPECT_EQ(FieldGeometry::unitsArray(grid, UnitSystemType::MeterKilogramSecond)->GetName(),
            std::string("units"));
}

TEST(UnitsArray, NameThatIsNoFieldIsFatal) {
  // Neither name is a metadata label or a field, so the call ends in an error instead of a blank
  // or "(unitless)" label, with or without a dash suffix.
  for (const char* name : {"bogus", "bogus-1"}) {
    const auto grid = gridWithPointArrays({name});
    EXPECT_THAT(
        fatalText([&] { FieldGeometry::unitsArray(grid, UnitSystemType::MeterKilogramSecond); }),
        HasSubstr("Expected a Field type, found bogus"))
        << name;
  }
}

TEST_F(WriteTest, TwoDomainsThreeStepsWriteNumberedSeriesPerInstance) {
  QueryResult result{
      std::vector<MaterialDomain>{MaterialDomain(tetrahedron("bracket"), isotropic()),
                                  MaterialDomain(tetrahedron("plate"), isotropic())}};
  // Eight tuples cover both domains, four points each. Starting each step at 100 times its index
  // makes every stored number show which step and tuple it came from.
  for (unsigned step = 0; step < 3; ++step)
    result.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(step), false),
                   iota(8, 3, 100.0 * step));
  // The ".vtu" is taken off and put back after the instance id and step number, giving names of
  // the form result_<id>_<step>.vtu.
  result.writeVTK((dir / "result.vtu").string(), UnitSystemType::MillimeterMegagramSecond);
  EXPECT_EQ(files(), (std::vector<std::string>{"result_bracket_0.vtu", "result_bracket_1.vtu",
                                               "result_bracket_2.vtu", "result_plate_0.vtu",
                                               "result_plate_1.vtu", "result_plate_2.vtu"}));

  // The plate's step 2 holds tuples 4-7 of the added array, unconverted.
  const auto grid = vtk::readGrid(dir / "result_plate_2.vtu");
  auto* displacement = vtkDoubleArray::SafeDownCast(grid->GetPointData()->GetArray("displacement"));
  ASSERT_NE(displacement, nullptr);
  // Step 2 starts at 200, and the plate's first tuple is number 4 of 3 components each: 200 + 4 x
  // 3 = 212. Metres turned into millimetres would read 212000.
  EXPECT_DOUBLE_EQ(displacement->GetComponent(0, 0), 212.0);
  auto* units = vtkStringArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray("units"));
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(labels(units), (std::vector<std::string>{"mm"}));
  EXPECT_NE(grid->GetFieldData()->GetArray("discrete_index"), nullptr);
  // The stored step grid is not labelled.
  EXPECT_EQ(
      result.fields().geometries()[1].indexedData()[2]->GetFieldData()->GetAbstractArray("units"),
      nullptr);
}

TEST_F(WriteTest, OneStepOneFileAndTheStemOfTheWholePath) {
  fs::create_directories(dir / "out.d");
  FieldGeometryCollection collection{MaterialDomain(tetrahedron(""), isotropic())};
  collection.addData(FieldQuery(FieldType::VonMisesStress, false), iota(4, 1));
  // The last "." of the whole path lies in the directory name.
  collection.writeVTK((dir / "out.d" / "result").string(), UnitSystemType::MeterKilogramSecond);
  EXPECT_TRUE(fs::exists(dir / "out.vtu"));
  // This path has no extension to remove, so ".vtu" is appended to it whole. The expectation holds
  // as long as the temporary directory's own path contains no ".".
  collection.writeVTK((dir / "plain").string(), UnitSystemType::MeterKilogramSecond);
  EXPECT_TRUE(fs::exists(dir / "plain.vtu"));
}

TEST_F(WriteTest, LegacyFilesAndTheirVoxelRefusal) {
  VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  voxels.addScalarVoxel({1, 0, 0}, 1.0);
  voxels.instance_id = "vox";
  FieldGeometryCollection collection{std::vector<MaterialDomain>{
      MaterialDomain(tetrahedron("mesh"), isotropic()), MaterialDomain(voxels, isotropic())}};
  // Six values: four for the mesh's vertices, then two for the voxels.
  collection.addData(FieldQuery(FieldType::VonMisesStress, false), iota(6, 1));
  // The refusal is a std::invalid_argument and not a FatalError, so code that catches one of the
  // two will not necessarily see the other.
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              collection.writeLegacyVTK((dir / "r").string(), UnitSystemType::MeterKilogramSecond);
            }),
            "Cannot write legacy VTK format for voxel geometry type.");
  // The mesh domain before it was written.
  EXPECT_EQ(files(), (std::vector<std::string>{"r_mesh.vtk"}));
}

TEST_F(WriteTest, DenseVoxelDomainWritesImageDataWithOneValuePerVoxel) {
  // The two voxels lie side by side and fill a 2 x 1 x 1 box without gaps, so the domain can be
  // written as a regular image.
  VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  voxels.addScalarVoxel({1, 0, 0}, 1.0);
  FieldGeometryCollection collection{MaterialDomain(voxels, isotropic())};
  collection.addData(FieldQuery(FieldType::VonMisesStress, false),
                     VectorArray(std::vector<double>{7.0, 9.0}, 1));
  collection.writeVTK((dir / "vox").string(), UnitSystemType::MeterKilogramSecond);
  // The caller gave no extension. The geometry decides on ".vti" here, where the tetrahedron in
  // the tests above produced ".vtu".
  ASSERT_TRUE(fs::exists(dir / "vox.vti"));

  auto reader = vtkSmartPointer<vtkXMLImageDataReader>::New();
  reader->SetFileName((dir / "vox.vti").c_str());
  reader->Update();
  // The image belongs to the reader, so the reader has to stay alive while this raw pointer is
  // used.
  vtkImageData* image = reader->GetOutput();
  EXPECT_EQ(image->GetNumberOfCells(), 2);
  // The values are looked up in the cell data: in the image a voxel is a cell, so two voxels give
  // two cells with one value each.
  auto* stress = vtkDoubleArray::SafeDownCast(image->GetCellData()->GetArray("von_mises_stress"));
  ASSERT_NE(stress, nullptr);
  EXPECT_EQ(stress->GetNumberOfTuples(), 2);
  EXPECT_NE(image->GetFieldData()->GetAbstractArray("units"), nullptr);
  EXPECT_EQ(collection.geometries()[0].indexedData()[0]->GetFieldData()->GetAbstractArray("units"),
            nullptr);
}

TEST_F(WriteTest, EmptyDomainsWarnAndWriteNothing) {
  // Set before the capture starts, so that the warning is let through to stderr and can be found
  // in the captured text.
  logging::setStderrVerbosity(logging::Info);
  FieldGeometryCollection collection{MaterialDomain(tetrahedron("a"), isotropic())};
  testing::internal::CaptureStderr();
  collection.writeVTK((dir / "r").string(), UnitSystemType::MeterKilogramSecond);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log,
              HasSubstr("Attempted to convert empty FieldGeometry to VTK, was anything sampled?"));
  EXPECT_TRUE(files().empty());
  // The same empty domain that writeVTK passes over with a warning is an error for gridReports,
  // which has no step to describe.
  EXPECT_THROW(collection.gridReports(), FatalError);

  // No domains at all: nothing written, nothing logged.
  FieldGeometryCollection none{std::vector<MaterialDomain>{}};
  testing::internal::CaptureStderr();
  none.writeVTK((dir / "r").string(), UnitSystemType::MeterKilogramSecond);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(none.gridReports().empty());
}

TEST(GridReports, OnePerDomainOfItsFirstStep) {
  FieldGeometryCollection collection{
      std::vector<MaterialDomain>{MaterialDomain(tetrahedron("a"), isotropic()),
                                  MaterialDomain(tetrahedron("b"), isotropic())}};
  // Four tuples go to each domain. The second report then counts 4 points, its own domain's, and
  // not the 8 of the whole collection.
  collection.addData(FieldQuery(FieldType::Displacement, false), iota(8, 3));
  const auto reports = collection.gridReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].n_points, 4);
  ASSERT_EQ(reports[1].point_data.size(), 1u);
  EXPECT_EQ(reports[1].point_data[0].name, "displacement");
}

} // namespace
