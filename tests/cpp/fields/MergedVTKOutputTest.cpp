// Tests of merged result files: per-step appended grids of an assembly read
// back from disk (points, cells, common arrays, the first domain's field data
// and its units), the single-file and series names, uneven and empty step
// lists, and the mode file with its numbered displacements and eigenvalues.
#include "fields/MergedVTKOutput.h"
#include "FatalText.h"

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
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "fields/FieldGeometryCollection.h"
#include "fields/ResultFixtures.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"

namespace {

using result_fixtures::isotropic;
using result_fixtures::tetrahedron;

namespace fs = std::filesystem;
using testing::HasSubstr;
using namespace Zantic;

// 4 points, 4 triangles.
// 6 points, 8 triangles, centred on (5, 0, 0) so its points are told apart.
MeshModel octahedron() {
  // The six points lie one unit either side of (5, 0, 0) along x, then y, then z, so point 0 is
  // (6, 0, 0) and point 5 is (5, 0, -1). The merge tests rely on this order.
  return MeshModel(
      {6, 4, 5, 5, 5, 5}, {0, 0, 1, -1, 0, 0}, {0, 0, 0, 0, 1, -1},
      {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// Fills the tuples row by row: component j of tuple i is start + i * dim + j. With dim 3 and start
// 200, component 2 of tuple 9 is 229.
VectorArray iota(std::size_t n, std::size_t dim, double start) {
  std::vector<double> v(n * dim);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<double>(i);
  return VectorArray(v, dim);
}

VectorArray scalar(double value) { return VectorArray(std::vector<double>{value}, 1); }

// The order of the domains matters: the tetrahedron's points become 0 to 3 of a merged grid and
// the octahedron's 4 to 9, and the tests' expected ids and values assume it.
FieldGeometryCollection tetAndOcta() {
  return FieldGeometryCollection{std::vector<MaterialDomain>{
      MaterialDomain(tetrahedron(), isotropic()), MaterialDomain(octahedron(), isotropic())}};
}

// Displacement of all 10 points at each step, value 100*step + running index.
void addDisplacementSteps(FieldGeometryCollection& c, unsigned steps) {
  // The 10 tuples cover both domains in order, 4 for the tetrahedron and 6 for the octahedron, so
  // this suits only collections made by tetAndOcta.
  for (unsigned s = 0; s < steps; ++s)
    c.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(s), false), iota(10, 3, 100.0 * s));
}

// Returns the field data of the stored grid itself, not a copy, so an array added through it
// becomes part of the collection despite the const reference. The step must already exist.
vtkFieldData* stepFieldData(const FieldGeometryCollection& c, std::size_t domain,
                            std::size_t step) {
  return c.geometries()[domain].indexedData()[step]->GetFieldData();
}

std::vector<std::string> arrayNames(vtkFieldData* data) {
  std::vector<std::string> out;
  // GetAbstractArray is needed because GetArray returns null for arrays that are not numeric, such
  // as the string array "units", and the name would then be read through a null pointer.
  for (int i = 0; i < data->GetNumberOfArrays(); ++i)
    out.push_back(data->GetAbstractArray(i)->GetName());
  return out;
}

vtkSmartPointer<vtkUnstructuredGrid> readBack(const fs::path& path) {
  auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  // The smart pointer takes its own reference to the output, which keeps the grid alive once the
  // reader is destroyed on return.
  vtkSmartPointer<vtkUnstructuredGrid> grid = reader->GetOutput();
  return grid;
}

// Gives each test an empty "out" directory to write into, so that files() lists exactly what the
// code under test produced.
class MergedTest : public testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's directory.
    dir =
        fs::temp_directory_path() / ("zantic-merged-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, since stale files would
    // show up in files().
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / "out"))
      out.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before tests compare
    // them with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST_F(MergedTest, ThreeStepsOfTwoDomainsReadBackAsOneGridPerStep) {
  auto collection = tetAndOcta();
  addDisplacementSteps(collection, 3);
  for (unsigned s = 0; s < 3; ++s)
    collection.addData(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(s)), scalar(1.5 + s));
  // Field data of the second domain is not carried over.
  auto foreign = vtkSmartPointer<vtkDoubleArray>::New();
  // Added only to step 1 of the octahedron. If the merge took field data from every domain, the
  // exact name check below would fail for s = 1.
  foreign->SetName("volume_fraction");
  foreign->InsertNextValue(0.25);
  stepFieldData(collection, 1, 1)->AddArray(foreign);

  collection.writeMergedVTK((dir / "out" / "assembly.vtu").string(),
                            UnitSystemType::MillimeterMegagramSecond);
  // With more than one step, the step index goes between the stem and the extension, counting from
  // 0.
  ASSERT_EQ(files(),
            (std::vector<std::string>{"assembly_0.vtu", "assembly_1.vtu", "assembly_2.vtu"}));

  for (unsigned s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const auto grid = readBack(dir / "out" / ("assembly_" + std::to_string(s) + ".vtu"));
    // Fatal checks, because the point and cell reads below use fixed indices that must exist.
    ASSERT_EQ(grid->GetNumberOfPoints(), 10);
    ASSERT_EQ(grid->GetNumberOfCells(), 4 + 8);
    // Octahedron points follow the tetrahedron's, unmerged, and its cells
    // refer to them.
    EXPECT_DOUBLE_EQ(grid->GetPoint(3)[2], 1.0);
    EXPECT_DOUBLE_EQ(grid->GetPoint(4)[0], 6.0);
    EXPECT_DOUBLE_EQ(grid->GetPoint(9)[2], -1.0);
    vtkIdType n = 0;
    const vtkIdType* ids = nullptr;
    // Cells 0 to 3 are the tetrahedron's, so cell 4 is the octahedron's first triangle, {0, 2, 4}.
    // Shifted by the 4 points before it, that becomes {4, 6, 8}.
    grid->GetCellPoints(4, n, ids);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<vtkIdType>(ids, ids + n), (std::vector<vtkIdType>{4, 6, 8}));

    auto* displacement =
        vtkDoubleArray::SafeDownCast(grid->GetPointData()->GetArray("displacement"));
    ASSERT_NE(displacement, nullptr);
    ASSERT_EQ(displacement->GetNumberOfTuples(), 10);
    EXPECT_DOUBLE_EQ(displacement->GetComponent(0, 0), 100.0 * s);
    // Component 2 of point 9 has running index 9 * 3 + 2 = 29, the last of the 30 values. It comes
    // from the octahedron, so it also shows that the second domain's values follow the first's.
    EXPECT_DOUBLE_EQ(displacement->GetComponent(9, 2), 100.0 * s + 29.0);

    vtkFieldData* field = grid->GetFieldData();
    EXPECT_THAT(arrayNames(field),
                testing::UnorderedElementsAre("discrete_index", "compliance", "units"));
    auto* compliance = vtkDoubleArray::SafeDownCast(field->GetArray("compliance"));
    ASSERT_NE(compliance, nullptr);
    EXPECT_DOUBLE_EQ(compliance->GetValue(0), 1.5 + s);
    auto* units = vtkStringArray::SafeDownCast(field->GetAbstractArray("units"));
    ASSERT_NE(units, nullptr);
    // One label for the one point array, displacement, which is a length and so reads "mm" in this
    // unit system.
    ASSERT_EQ(units->GetNumberOfValues(), 1);
    EXPECT_EQ(units->GetValue(0), "mm");
  }
  // The stored steps are not labelled.
  EXPECT_EQ(stepFieldData(collection, 0, 0)->GetAbstractArray("units"), nullptr);
}

TEST_F(MergedTest, OneStepIsOneFileAfterTheStem) {
  auto collection = tetAndOcta();
  addDisplacementSteps(collection, 1);
  // A single step gets no index in its name. The second call shows that a path without an
  // extension gains ".vtu".
  collection.writeMergedVTK((dir / "out" / "assembly.vtu").string(),
                            UnitSystemType::MeterKilogramSecond);
  collection.writeMergedVTK((dir / "out" / "plain").string(), UnitSystemType::MeterKilogramSecond);
  EXPECT_EQ(files(), (std::vector<std::string>{"assembly.vtu", "plain.vtu"}));
  const auto grid = readBack(dir / "out" / "assembly.vtu");
  EXPECT_EQ(grid->GetNumberOfPoints(), 10);
  auto* units = vtkStringArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray("units"));
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units->GetValue(0), "m");
}

TEST_F(MergedTest, PointArrayOfOneDomainOnlyIsDropped) {
  auto collection = tetAndOcta();
  addDisplacementSteps(collection, 1);
  auto stress = vtkSmartPointer<vtkDoubleArray>::New();
  stress->SetName("von_mises_stress");
  // Four tuples match the tetrahedron's points. The array is put straight on the first domain's
  // grid because the octahedron must not have it.
  stress->SetNumberOfTuples(4);
  stress->FillValue(2.0);
  collection.geometries()[0].indexedData()[0]->GetPointData()->AddArray(stress);

  const auto merged = collection.mergeGeometrySteps(UnitSystemType::MeterKilogramSecond);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]->GetPointData()->GetArray("von_mises_stress"), nullptr);
  EXPECT_NE(merged[0]->GetPointData()->GetArray("displacement"), nullptr);
  // The labels still list the first domain's arrays.
  auto* units = vtkStringArray::SafeDownCast(merged[0]->GetFieldData()->GetAbstractArray("units"));
  ASSERT_NE(units, nullptr);
  // Two labels, for displacement and von_mises_stress, although the stress array itself was
  // dropped from the merged points.
  EXPECT_EQ(units->GetNumberOfValues(), 2);
}

// The collection always stores a step for every domain; reach in to give the
// domains uneven step counts.
void addStepsTo(const FieldGeometryCollection& c, std::size_t domain, unsigned steps) {
  // geometries() gives read access only, hence the cast. findIndexedGridPointer is called for its
  // side effect: it creates the grid of an index not yet stored, while an index already present
  // keeps its grid.
  auto& geometry = const_cast<FieldGeometry&>(c.geometries()[domain]);
  for (unsigned s = 0; s < steps; ++s) geometry.findIndexedGridPointer(DiscreteIndex(s));
}

TEST_F(MergedTest, UnevenOrMissingStepsWriteNothing) {
  const std::string path = (dir / "out" / "assembly.vtu").string();
  {
    auto uneven = tetAndOcta();
    addStepsTo(uneven, 0, 3);
    addStepsTo(uneven, 1, 2);
    // Both writers share one signature, so the loop can hold them as function pointers and demand
    // the same refusal, here for 3 steps against 2.
    for (auto write : {merged_vtk::writeMergedVTK, merged_vtk::writeMergedModesVTK}) {
      EXPECT_EQ(thrownText<std::invalid_argument>(
                    [&] { write(uneven, path, UnitSystemType::MeterKilogramSecond); }),
                "--single-file-vtk-output requires all assembly parts to have the same number of "
                "output steps.");
    }
  }
  struct Case {
    const char* name;
    // The length of the list is also the number of domains: {} builds an empty assembly, and {0,
    // 2} two domains of which only the second has steps. That case is uneven too, yet it must warn
    // and not throw.
    std::vector<unsigned> steps; // per domain
    const char* warning;
  };
  const Case cases[] = {
      {"no domains", {}, "Attempting to write merged VTK output for an empty assembly."},
      // The second domain's count is never compared.
      {"first domain unsampled",
       {0, 2},
       "Attempting to write merged VTK output, but there are no sampled output steps."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MaterialDomain> domains;
    for (std::size_t d = 0; d < c.steps.size(); ++d)
      domains.emplace_back(tetrahedron(), isotropic());
    FieldGeometryCollection collection{domains};
    for (std::size_t d = 0; d < c.steps.size(); ++d) addStepsTo(collection, d, c.steps[d]);
    for (auto write : {merged_vtk::writeMergedVTK, merged_vtk::writeMergedModesVTK}) {
      // Each capture must be ended by GetCapturedStderr before the next begins, so the pair stays
      // inside the loop over the writers.
      testing::internal::CaptureStderr();
      EXPECT_NO_THROW(write(collection, path, UnitSystemType::MeterKilogramSecond));
      EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.warning));
    }
    EXPECT_TRUE(collection.mergeGeometrySteps(UnitSystemType::MeterKilogramSecond).empty());
  }
  // Covers the refused writes as well as the ones that only warned, as they all used the same
  // path.
  EXPECT_TRUE(files().empty());
}

TEST_F(MergedTest, ModeFileGathersDisplacementsAndFrequencies) {
  auto collection = tetAndOcta();
  addDisplacementSteps(collection, 3);
  const double frequencies[] = {10.5, 21.0, 33.25};
  for (unsigned s = 0; s < 3; ++s)
    collection.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(s)),
                       scalar(frequencies[s]));
  // Stored at step 0 only, to show that an array other than displacement reaches the mode file
  // under its plain name.
  collection.addData(FieldQuery(FieldType::VonMisesStress, DiscreteIndex(0), false),
                     iota(10, 1, 7.0));

  collection.writeMergedModesVTK((dir / "out" / "modes").string(),
                                 UnitSystemType::MeterKilogramSecond);
  ASSERT_EQ(files(), (std::vector<std::string>{"modes.vtu"}));
  const auto grid = readBack(dir / "out" / "modes.vtu");
  EXPECT_EQ(grid->GetNumberOfPoints(), 10);
  EXPECT_EQ(grid->GetNumberOfCells(), 12);
  EXPECT_THAT(arrayNames(grid->GetPointData()),
              testing::UnorderedElementsAre("displacement_1", "displacement_2", "displacement_3",
                                            "von_mises_stress"));
  for (unsigned k = 1; k <= 3; ++k) {
    auto* d = vtkDoubleArray::SafeDownCast(
        grid->GetPointData()->GetArray(("displacement_" + std::to_string(k)).c_str()));
    ASSERT_NE(d, nullptr) << k;
    // Mode k comes from step k - 1, as the names count from 1. Component 1 of point 5 has running
    // index 5 * 3 + 1 = 16, so mode 2 holds 116.
    EXPECT_DOUBLE_EQ(d->GetComponent(5, 1), 100.0 * (k - 1) + 16.0) << k;
  }
  // The exact list shows that the per-step field arrays, such as "frequency", and the unit labels
  // are not carried into the mode file.
  EXPECT_EQ(arrayNames(grid->GetFieldData()), (std::vector<std::string>{"eigenvalues"}));
  auto* eigenvalues = vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetArray("eigenvalues"));
  ASSERT_NE(eigenvalues, nullptr);
  EXPECT_EQ(eigenvalues->GetNumberOfComponents(), 1);
  ASSERT_EQ(eigenvalues->GetNumberOfTuples(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(eigenvalues->GetValue(k), frequencies[k]);

  // The stored results keep their names.
  EXPECT_NE(collection.geometries()[0].indexedData()[0]->GetPointData()->GetArray("displacement"),
            nullptr);
}

TEST_F(MergedTest, EigenvalueSourcesPerStep) {
  auto single = FieldGeometryCollection{MaterialDomain(tetrahedron(), isotropic())};
  // Both helpers return the common base type, so that double and integer arrays can stand in one
  // list.
  auto doubles = [](const char* name, std::vector<double> values) {
    auto a = vtkSmartPointer<vtkDoubleArray>::New();
    a->SetName(name);
    for (double v : values) a->InsertNextValue(v);
    return vtkSmartPointer<vtkAbstractArray>(a);
  };
  auto ints = [](const char* name, int value) {
    auto a = vtkSmartPointer<vtkIntArray>::New();
    a->SetName(name);
    a->InsertNextValue(value);
    return vtkSmartPointer<vtkAbstractArray>(a);
  };
  // One entry is one output step: the field arrays it carries, whether it has a displacement, and
  // the eigenvalue expected for it.
  struct Step {
    const char* what;
    std::vector<vtkSmartPointer<vtkAbstractArray>> field_arrays;
    bool has_displacement;
    double eigenvalue;
  };
  // The table fixes the lookup: the first value of a double array "frequency", else that of
  // "critical_load_factor", else 0. An empty "frequency" still ends the search with 0, while an
  // integer one is passed over, giving 6.
  const std::vector<Step> steps = {
      {"load factor", {doubles("critical_load_factor", {3.5, 9.0})}, true, 3.5},
      {"frequency wins",
       {doubles("critical_load_factor", {2.0}), doubles("frequency", {8.0})},
       true,
       8.0},
      {"neither", {doubles("compliance", {4.0})}, true, 0.0},
      {"empty frequency stops the search",
       {doubles("frequency", {}), doubles("critical_load_factor", {5.0})},
       true,
       0.0},
      {"integer frequency is no frequency",
       {ints("frequency", 7), doubles("critical_load_factor", {6.0})},
       true,
       6.0},
      {"no displacement", {doubles("critical_load_factor", {1.25})}, false, 1.25},
  };
  for (unsigned s = 0; s < steps.size(); ++s) {
    // Either branch must create step s before its field arrays are attached. Without a
    // displacement, addStepsTo runs over indices 0 to s, and only s is new.
    if (steps[s].has_displacement)
      single.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(s), false),
                     iota(4, 3, 10.0 * s));
    else
      addStepsTo(single, 0, s + 1);
    for (const auto& a : steps[s].field_arrays) stepFieldData(single, 0, s)->AddArray(a);
  }

  merged_vtk::writeMergedModesVTK(single, (dir / "out" / "buckling.vtu").string(),
                                  UnitSystemType::MeterKilogramSecond);
  const auto grid = readBack(dir / "out" / "buckling.vtu");
  auto* eigenvalues = vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetArray("eigenvalues"));
  ASSERT_NE(eigenvalues, nullptr);
  // A step without a displacement still gets its eigenvalue, so the tuples stay aligned with the
  // steps.
  ASSERT_EQ(eigenvalues->GetNumberOfTuples(), static_cast<vtkIdType>(steps.size()));
  for (unsigned s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(steps[s].what);
    EXPECT_DOUBLE_EQ(eigenvalues->GetValue(s), steps[s].eigenvalue);
    // The number follows the step, not a count of the displacements found: the last entry, s = 5,
    // simply leaves "displacement_6" absent.
    const std::string name = "displacement_" + std::to_string(s + 1);
    EXPECT_EQ(grid->GetPointData()->GetArray(name.c_str()) != nullptr, steps[s].has_displacement);
  }
}

} // namespace
