// Tests of the VTK file functions: output names and series, what each writer
// puts in its file (read back with VTK's own readers), reading .vtu files,
// grid reports, and failures that name the file and keep what was there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>
#include <vtkXMLImageDataReader.h>

#include "FatalText.h"
#include "interface/Interface.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

using GridPtr = vtkSmartPointer<vtkUnstructuredGrid>;
using ImagePtr = vtkSmartPointer<vtkImageData>;

// Builds a named array whose entry for tuple t and component c is value(t, c). The component count
// is set first because the storage for the tuples depends on it. Zero tuples are allowed and give
// an empty array that still has its name and width.
vtkSmartPointer<vtkDoubleArray> doubleArray(const char* name, int components, vtkIdType tuples,
                                            const std::function<double(vtkIdType, int)>& value) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  for (vtkIdType t = 0; t < tuples; ++t)
    for (int c = 0; c < components; ++c) array->SetComponent(t, c, value(t, c));
  return array;
}

// A tetrahedron and a triangle on five points, with point, cell and field
// arrays whose values follow simple formulas.
GridPtr makeGrid(bool with_von_mises = true) {
  auto grid = GridPtr::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (const auto& p :
       std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}})
    points->InsertNextPoint(p.data());
  grid->SetPoints(points);
  const vtkIdType tet[] = {0, 1, 2, 3};
  const vtkIdType tri[] = {1, 2, 4};
  grid->Allocate(2);
  grid->InsertNextCell(VTK_TETRA, 4, tet);
  grid->InsertNextCell(VTK_TRIANGLE, 3, tri);

  vtkPointData* pd = grid->GetPointData();
  // Tuple t, component c holds 0.25 + t + 10c, so each entry is distinct and a swapped index shows
  // up. These sums are exact in binary, which lets later tests compare with == after a round trip.
  pd->AddArray(
      doubleArray("displacement", 3, 5, [](vtkIdType t, int c) { return 0.25 + t + 10.0 * c; }));
  // Optional so that the legacy writer can be tried on a grid lacking one of the arrays it looks
  // for. Without it the grid has three point arrays instead of four.
  if (with_von_mises)
    pd->AddArray(doubleArray("von_mises_stress", 1, 5, [](vtkIdType t, int) { return 100.0 + t; }));
  pd->AddArray(doubleArray("stress", 6, 5, [](vtkIdType t, int c) { return -1.5 * t + c; }));
  pd->AddArray(doubleArray("temperature", 1, 5, [](vtkIdType t, int) { return 300.0 + 0.5 * t; }));

  // One value per cell in insertion order: 7 for the tetrahedron, 9 for the triangle.
  auto material = vtkSmartPointer<vtkIntArray>::New();
  material->SetName("material");
  material->InsertNextValue(7);
  material->InsertNextValue(9);
  grid->GetCellData()->AddArray(material);

  // Field data is tied to neither points nor cells, so a single value is valid on a grid of any
  // size.
  grid->GetFieldData()->AddArray(
      doubleArray("thickness", 1, 1, [](vtkIdType, int) { return 0.125; }));
  return grid;
}

// A grid of `n` isolated points, distinguishable by its size.
GridPtr pointGrid(int n) {
  // No cells are inserted. With n = 0 the grid still owns an empty point list, which the test with
  // the file-size limit fills afterwards.
  auto grid = GridPtr::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < n; ++i) points->InsertNextPoint(i, 0, 0);
  grid->SetPoints(points);
  return grid;
}

// The dimensions count points, so nx * 2 * 2 points enclose nx - 1 cells. The default of 3 gives
// two cells, with densities 0 and 0.1.
ImagePtr makeImage(int nx = 3) {
  auto image = ImagePtr::New();
  image->SetDimensions(nx, 2, 2);
  image->SetOrigin(1.0, 2.0, 3.0);
  image->SetSpacing(0.5, 0.25, 2.0);
  image->GetCellData()->AddArray(doubleArray("density", 1, image->GetNumberOfCells(),
                                             [](vtkIdType t, int) { return 0.1 * t; }));
  return image;
}

// Returns the bytes unchanged, and an empty string if the file cannot be opened.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held; the stream closes on return, so the text is on disk for the
// next step.
void spit(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// VTK returns a null pointer for a component that was never named, so callers test for nullptr and
// not for an empty string.
const char* componentName(vtkAbstractArray* array, int c) { return array->GetComponentName(c); }

// Each test works in its own fresh directory; the log of the whole program
// goes to one file so that tests can read back the lines they caused.
class VtkIOTest : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite, so the log file is registered a single time
  // however many tests follow.
  static void SetUpTestSuite() {
    s_log = fs::temp_directory_path() / ("zantic_vtkio_log_" + std::to_string(::getpid()) + ".txt");
    Zantic::addLogFile(s_log.string(), 0);
  }
  static void TearDownTestSuite() {
    // The overload with an error code keeps a failed removal from throwing during clean-up and
    // hiding the real test result.
    std::error_code ignored;
    fs::remove(s_log, ignored);
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("zantic_vtkio_" + std::to_string(::getpid()) + "_" + info->name());
    // Process ids are reused, so a directory left by an interrupted run may already exist under
    // this name; clearing it keeps files() exact.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Remembers how long the shared log is at this moment. newLog() returns what follows, so lines
    // from earlier tests cannot satisfy a search.
    m_log_offset = fs::exists(s_log) ? fs::file_size(s_log) : 0;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // Everything under the test directory, as paths relative to it.
  std::set<std::string> files() const {
    // Directories are skipped, so an empty folder does not show up. The set is sorted, which lets
    // the series test take its first and last entries as the first and last file names.
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
      if (!entry.is_directory()) out.insert(fs::relative(entry.path(), m_dir).string());
    return out;
  }

  std::string path(const std::string& relative) const { return (m_dir / relative).string(); }

  // Log text written since the test began.
  std::string newLog() const { return slurp(s_log).substr(m_log_offset); }

  static fs::path s_log;
  fs::path m_dir;
  std::uintmax_t m_log_offset = 0;
};

fs::path VtkIOTest::s_log;

} // namespace

TEST(VtkSanitizeFilename, AppendsExtensionUnlessPresentAndReplacesSlashes) {
  struct Case {
    std::string name, extension, expected;
  };
  // The extension must match the whole end of the name, dot included: "a.vtu.vtk" ends in .vtk and
  // therefore still gets .vtu. Slashes become underscores, so the result is one file name and
  // never a path into a folder.
  const std::vector<Case> cases = {
      {"result", ".vtu", "result.vtu"},
      {"result.vtu", ".vtu", "result.vtu"},
      {"result.VTU", ".vtu", "result.VTU.vtu"}, // case-sensitive
      {"vtu", ".vtu", "vtu.vtu"},               // shorter than the extension
      {"", ".vti", ".vti"},
      {"a.vtu.vtk", ".vtu", "a.vtu.vtk.vtu"},
      {"out/result", ".vtk", "out_result.vtk"},
      {"out/result.vtk", ".vtk", "out_result.vtk"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vtk::sanitize_filename(c.name, c.extension).string(), c.expected) << c.name;
}

TEST_F(VtkIOTest, SingleWritersPlaceTheFileAtTheFormedPath) {
  fs::create_directories(m_dir / "out");
  struct Case {
    std::string name;
    std::function<void(const std::string&)> write;
    std::string expected;
  };
  const auto grid = [](const std::string& n) { vtk::writeGrid(makeGrid(), n); };
  const auto legacy = [](const std::string& n) { vtk::writeLegacyGrid(makeGrid(), n); };
  const auto image = [](const std::string& n) { vtk::writeImage(makeImage(), n); };
  // The writers keep the folder part and complete just the last part of the path. That is why
  // "out/", with nothing after the slash, ends up as a file named ".vtu" inside the folder.
  const std::vector<Case> cases = {
      {"out/result", grid, "out/result.vtu"},
      {"out/result.vtu", grid, "out/result.vtu"},
      {"out/result.VTU", grid, "out/result.VTU.vtu"},
      {"out/", grid, "out/.vtu"},
      {"voxels.vti", image, "voxels.vti"},
      {"voxels", image, "voxels.vti"},
      {"out/res", legacy, "out/res.vtk"},
      {"out/res.vtk", legacy, "out/res.vtk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is rebuilt for each case because several cases share a target; a leftover file
    // would turn a plain write into an overwrite.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "out");
    c.write(path(c.name));
    // Exactly the target: no temporary file is left beside it.
    EXPECT_EQ(files(), std::set<std::string>{c.expected});
    // The wording is the same for each writer, so images are logged as grids too.
    EXPECT_THAT(newLog(), HasSubstr("Writing grid to file: " + path(c.expected)));
  }
}

TEST_F(VtkIOTest, GridReadsBackWithAllItsArrays) {
  const GridPtr grid = makeGrid();
  vtk::writeGrid(grid, path("grid"));

  // Binary data compressed with zlib.
  const std::string xml = slurp(m_dir / "grid.vtu");
  EXPECT_THAT(xml, HasSubstr("compressor=\"vtkZLibDataCompressor\""));
  EXPECT_THAT(xml, HasSubstr("format=\"binary\""));
  EXPECT_THAT(xml, ::testing::Not(HasSubstr("format=\"ascii\"")));

  // readGrid takes the full file name, extension included, whereas the writers add it themselves.
  const GridPtr back = vtk::readGrid(m_dir / "grid.vtu");
  ASSERT_EQ(back->GetNumberOfPoints(), 5);
  for (vtkIdType i = 0; i < 5; ++i)
    for (int d = 0; d < 3; ++d) EXPECT_EQ(back->GetPoint(i)[d], grid->GetPoint(i)[d]);

  ASSERT_EQ(back->GetNumberOfCells(), 2);
  EXPECT_EQ(back->GetCellType(0), VTK_TETRA);
  EXPECT_EQ(back->GetCellType(1), VTK_TRIANGLE);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  back->GetCellPoints(1, ids);
  ASSERT_EQ(ids->GetNumberOfIds(), 3);
  EXPECT_EQ(ids->GetId(0), 1);
  EXPECT_EQ(ids->GetId(1), 2);
  EXPECT_EQ(ids->GetId(2), 4);

  // Every point array, with its name, width and values.
  vtkPointData* pd = back->GetPointData();
  ASSERT_EQ(pd->GetNumberOfArrays(), 4);
  for (const char* name : {"displacement", "von_mises_stress", "stress", "temperature"}) {
    SCOPED_TRACE(name);
    vtkDataArray* expected = grid->GetPointData()->GetArray(name);
    vtkDataArray* got = pd->GetArray(name);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->GetNumberOfComponents(), expected->GetNumberOfComponents());
    ASSERT_EQ(got->GetNumberOfTuples(), 5);
    for (vtkIdType t = 0; t < 5; ++t)
      for (int c = 0; c < got->GetNumberOfComponents(); ++c)
        EXPECT_EQ(got->GetComponent(t, c), expected->GetComponent(t, c));
  }
  // Compares with a number worked out by hand, 0.25 + 4 + 10 * 2 = 24.25, so an error shared by
  // the source grid and the file could not go unnoticed.
  EXPECT_EQ(pd->GetArray("displacement")->GetComponent(4, 2), 24.25);

  vtkDataArray* material = back->GetCellData()->GetArray("material");
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetTuple1(0), 7);
  EXPECT_EQ(material->GetTuple1(1), 9);

  vtkDataArray* thickness = back->GetFieldData()->GetArray("thickness");
  ASSERT_NE(thickness, nullptr);
  EXPECT_EQ(thickness->GetTuple1(0), 0.125);

  // The stress components 3 to 5 are named in the file and on the caller's array.
  for (vtkAbstractArray* stress : {static_cast<vtkAbstractArray*>(pd->GetArray("stress")),
                                   grid->GetPointData()->GetAbstractArray("stress")}) {
    // The first three components stay unnamed. Since the grid passed in is checked as well, this
    // fixes a side effect of writeGrid: it labels the caller's own array and not a private copy.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(componentName(stress, c), nullptr) << c;
    EXPECT_STREQ(componentName(stress, 3), "YZ");
    EXPECT_STREQ(componentName(stress, 4), "XZ");
    EXPECT_STREQ(componentName(stress, 5), "XY");
  }
}

TEST_F(VtkIOTest, OnlyDoubleArraysNamedStrainOrStressGetComponentNames) {
  struct Case {
    std::string name;
    bool is_double;
    bool named;
  };
  // Both conditions have to hold: the name is compared whole and with its case, so "Stress" and
  // "stresses" stay unnamed, and a float array named "stress" is left alone as well.
  const std::vector<Case> cases = {
      {"strain", true, true},  {"stress", true, true},    {"stress", false, false},
      {"Stress", true, false}, {"stresses", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.is_double ? " double" : " float"));
    // Two points match the two tuples of the point array. The grid has no cells, which is why the
    // cell array below has zero tuples.
    GridPtr grid = pointGrid(2);
    vtkSmartPointer<vtkDataArray> array;
    if (c.is_double)
      array = vtkSmartPointer<vtkDoubleArray>::New();
    else
      array = vtkSmartPointer<vtkFloatArray>::New();
    array->SetName(c.name.c_str());
    array->SetNumberOfComponents(6);
    array->SetNumberOfTuples(2);
    array->Fill(1.0);
    grid->GetPointData()->AddArray(array);
    // The same array as cell data is never touched.
    grid->GetCellData()->AddArray(
        doubleArray(c.name.c_str(), 6, 0, [](vtkIdType, int) { return 0.0; }));

    vtk::writeGrid(grid, path("g"));
    if (c.named)
      EXPECT_STREQ(componentName(array, 4), "XZ");
    else
      EXPECT_EQ(componentName(array, 4), nullptr);
    EXPECT_EQ(componentName(grid->GetCellData()->GetAbstractArray(c.name.c_str()), 4), nullptr);
  }
}

TEST_F(VtkIOTest, LegacyFileHoldsPointsCellsAndTheHeadlineArraysOnly) {
  // The second round leaves out von_mises_stress, so the writer must treat a missing array as
  // normal and go on with the rest.
  for (bool with_von_mises : {true, false}) {
    SCOPED_TRACE(with_von_mises);
    const GridPtr grid = makeGrid(with_von_mises);
    vtk::writeLegacyGrid(grid, path("legacy"));

    const std::string text = slurp(m_dir / "legacy.vtk");
    // rfind with start 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("# vtk DataFile Version", 0), 0u);
    EXPECT_THAT(text, HasSubstr("\nASCII\n"));

    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path("legacy.vtk").c_str());
    reader->Update();
    // The reader owns its output; this bare pointer is valid as long as the reader lives.
    vtkUnstructuredGrid* back = reader->GetOutput();
    ASSERT_EQ(back->GetNumberOfPoints(), 5);
    EXPECT_EQ(back->GetPoint(4)[0], 1.0);
    EXPECT_EQ(back->GetPoint(3)[2], 1.0);
    ASSERT_EQ(back->GetNumberOfCells(), 2);
    EXPECT_EQ(back->GetCellType(0), VTK_TETRA);
    EXPECT_EQ(back->GetCellType(1), VTK_TRIANGLE);
    EXPECT_EQ(back->GetCell(1)->GetPointId(2), 4);

    vtkPointData* pd = back->GetPointData();
    // The sample grid's stress and temperature arrays must not reach the file, leaving
    // displacement and, if present, von_mises_stress.
    EXPECT_EQ(pd->GetNumberOfArrays(), with_von_mises ? 2 : 1);
    ASSERT_NE(pd->GetArray("displacement"), nullptr);
    // Point 3, component 1 of the sample formula: 0.25 + 3 + 10 * 1 = 13.25.
    EXPECT_EQ(pd->GetArray("displacement")->GetComponent(3, 1), 13.25);
    if (with_von_mises) {
      ASSERT_NE(pd->GetArray("von_mises_stress"), nullptr);
      EXPECT_EQ(pd->GetArray("von_mises_stress")->GetTuple1(2), 102.0);
    }
    EXPECT_EQ(back->GetCellData()->GetNumberOfArrays(), 0);
    EXPECT_EQ(back->GetFieldData()->GetNumberOfArrays(), 0);

    // The caller's grid keeps everything.
    EXPECT_EQ(grid->GetPointData()->GetNumberOfArrays(), with_von_mises ? 4 : 3);
    EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(), 1);
  }
}

TEST_F(VtkIOTest, ImageReadsBackWithGeometryAndArrays) {
  vtk::writeImage(makeImage(), path("img"));
  auto reader = vtkSmartPointer<vtkXMLImageDataReader>::New();
  reader->SetFileName(path("img.vti").c_str());
  reader->Update();
  vtkImageData* back = reader->GetOutput();
  int dims[3];
  back->GetDimensions(dims);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 2);
  EXPECT_EQ(dims[2], 2);
  EXPECT_EQ(back->GetOrigin()[1], 2.0);
  EXPECT_EQ(back->GetSpacing()[2], 2.0);
  vtkDataArray* density = back->GetCellData()->GetArray("density");
  ASSERT_NE(density, nullptr);
  // The 3 x 2 x 2 points enclose 2 x 1 x 1 cells, hence two densities.
  ASSERT_EQ(density->GetNumberOfTuples(), 2);
  EXPECT_DOUBLE_EQ(density->GetTuple1(1), 0.1);
}

TEST_F(VtkIOTest, WriteDataDispatchesOnTheDataSetClass) {
  // The caller names no extension here; the class of the data set picks both the writer and the
  // ending.
  vtk::writeData(makeGrid(), path("a"));
  vtk::writeData(makeImage(), path("b"));
  EXPECT_EQ(files(), (std::set<std::string>{"a.vtu", "b.vti"}));
  EXPECT_EQ(vtk::readGrid(m_dir / "a.vtu")->GetNumberOfCells(), 2);

  EXPECT_EQ(fatalText([&] { vtk::writeData(vtkSmartPointer<vtkPolyData>::New(), path("c")); }),
            "ABORT: Data set output not supported");
  // The unsupported type has to be refused before a file is created, so the count stays at the two
  // files from above.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(VtkIOTest, SeriesAreNumberedWithTheWidthOfTheCount) {
  enum Kind { Grid, Legacy, Image };
  struct Case {
    Kind kind;
    int count;
    std::string name;
    std::string first, last;
    std::size_t n_files;
  };
  // The number of digits comes from the count, not from the last index: 10 files run from 00 to
  // 09, although 9 would fit in one digit, and 100 files use three. A series of one gets no
  // number. Just the final extension is taken off before numbering, so "a.b.vtu" becomes
  // "a.b_0.vtu".
  const std::vector<Case> cases = {
      {Grid, 10, "run/res.vtu", "run/res_00.vtu", "run/res_09.vtu", 10},
      {Grid, 9, "run/res.vtu", "run/res_0.vtu", "run/res_8.vtu", 9},
      {Grid, 100, "run/res.vtu", "run/res_000.vtu", "run/res_099.vtu", 100},
      {Grid, 1, "run/res.vtu", "run/res.vtu", "run/res.vtu", 1},
      {Grid, 2, "run/a.b.vtu", "run/a.b_0.vtu", "run/a.b_1.vtu", 2},
      {Grid, 2, "run/res", "run/res_0.vtu", "run/res_1.vtu", 2},
      {Legacy, 3, "a.vtk", "a_0.vtk", "a_2.vtk", 3},
      {Legacy, 1, "a", "a.vtk", "a.vtk", 1},
      {Image, 2, "img", "img_0.vti", "img_1.vti", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " x " + std::to_string(c.count));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "run");
    // SetUp ran once for the whole test, so the offset is moved by hand; otherwise a message from
    // an earlier case could satisfy the log check below.
    m_log_offset = fs::file_size(s_log);

    std::vector<GridPtr> grids;
    std::vector<ImagePtr> images;
    for (int i = 0; i < c.count; ++i) {
      // Each element differs in size. Images begin at nx = 2, the smallest value that still gives
      // a cell in that direction.
      grids.push_back(pointGrid(i + 1));
      images.push_back(makeImage(i + 2));
    }
    switch (c.kind) {
    case Grid: vtk::writeDynamicGrid(grids, path(c.name)); break;
    case Legacy: vtk::writeLegacyDynamicGrid(grids, path(c.name)); break;
    case Image: vtk::writeDynamicImages(images, path(c.name)); break;
    }

    const std::set<std::string> written = files();
    EXPECT_EQ(written.size(), c.n_files);
    // Zero padding makes alphabetical order agree with numeric order, so the ends of the sorted
    // set are the first and last members of the series.
    EXPECT_EQ(*written.begin(), c.first);
    EXPECT_EQ(*written.rbegin(), c.last);
    if (c.count > 1) {
      // The logged prefix is the name without folder and extension, before any number is added.
      // The message says grids for images as well.
      const std::string prefix = fs::path(c.name).filename().stem().string();
      EXPECT_THAT(newLog(), HasSubstr("Writing " + std::to_string(c.count) +
                                      " grids with prefix name: \"" + prefix + "\""));
    }
  }
}

TEST_F(VtkIOTest, SeriesFilesHoldTheirOwnElement) {
  std::vector<GridPtr> grids;
  // Element i has i + 1 points, so the point count tells which element a file holds: s_07.vtu must
  // have 8.
  for (int i = 0; i < 12; ++i) grids.push_back(pointGrid(i + 1));
  vtk::writeDynamicGrid(grids, path("s.vtu"));
  EXPECT_EQ(vtk::readGrid(m_dir / "s_00.vtu")->GetNumberOfPoints(), 1);
  EXPECT_EQ(vtk::readGrid(m_dir / "s_07.vtu")->GetNumberOfPoints(), 8);
  EXPECT_EQ(vtk::readGrid(m_dir / "s_11.vtu")->GetNumberOfPoints(), 12);
}

TEST_F(VtkIOTest, EmptySeriesWritesNothingAndWarns) {
  vtk::writeDynamicGrid({}, path("none"));
  vtk::writeLegacyDynamicGrid({}, path("none"));
  vtk::writeDynamicImages({}, path("none"));
  EXPECT_TRUE(files().empty());
  const std::string log = newLog();
  std::size_t warnings = 0;
  // Counts the occurrences by restarting the search one character after each hit. Three calls must
  // leave three warnings, one from each series writer.
  for (std::size_t at = log.find("Attempting to write empty data to VTK file. Skipping.");
       at != std::string::npos; at = log.find("Attempting to write empty data", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 3u);
}

TEST_F(VtkIOTest, OverwritingReplacesTheOldContents) {
  spit(m_dir / "grid.vtu", "old contents");
  vtk::writeGrid(pointGrid(3), path("grid"));
  EXPECT_EQ(vtk::readGrid(m_dir / "grid.vtu")->GetNumberOfPoints(), 3);
  EXPECT_THAT(newLog(), HasSubstr("Overwriting contents of " + path("grid.vtu")));
  // The target must be the sole file left, so nothing used during the replacement stays behind.
  EXPECT_EQ(files(), std::set<std::string>{"grid.vtu"});

  // An empty directory of the target's name gives way too.
  fs::create_directory(m_dir / "dir.vti");
  vtk::writeImage(makeImage(), path("dir"));
  EXPECT_TRUE(fs::is_regular_file(m_dir / "dir.vti"));
}

TEST_F(VtkIOTest, WriteIntoAMissingFolderNamesTheFile) {
  // A folder under a regular file cannot exist, whoever runs the test.
  spit(m_dir / "plain", "x");
  // The series case expects plain/x_0.vtu: writing stops at the first element that fails, and the
  // error names the numbered file and not the name passed in.
  const std::vector<std::pair<std::function<void(const std::string&)>, std::string>> cases = {
      {[](const std::string& n) { vtk::writeGrid(makeGrid(), n); }, "plain/x.vtu"},
      {[](const std::string& n) { vtk::writeLegacyGrid(makeGrid(), n); }, "plain/x.vtk"},
      {[](const std::string& n) { vtk::writeImage(makeImage(), n); }, "plain/x.vti"},
      {[](const std::string& n) {
         vtk::writeDynamicGrid({pointGrid(1), pointGrid(2)}, n);
       },
       "plain/x_0.vtu"},
  };
  for (const auto& [write, expected] : cases) {
    SCOPED_TRACE(expected);
    // A failed write throws std::runtime_error, which callers can catch by type, and its text must
    // hold the full path.
    EXPECT_THAT(thrownText<std::runtime_error>([&] { write(path("plain/x")); }),
                HasSubstr(path(expected)));
  }
  EXPECT_THAT(newLog(), HasSubstr("Non-successful vtk write status"));
  EXPECT_EQ(files(), std::set<std::string>{"plain"});
}

TEST_F(VtkIOTest, FailedWriteLeavesTheExistingFileIntact) {
  // A file-size limit makes the writer fail part way, even for root.
  const std::string old_contents = "previous results";
  spit(m_dir / "big.vtu", old_contents);
  spit(m_dir / "big.vtk", old_contents);

  // Starts empty and gets 50000 random points. Random values hardly compress, and the displacement
  // array alone is 50000 * 3 * 8 = 1.2 million bytes, so even the zlib file passes the limit of
  // 1048576. The fixed seed keeps the data the same on each run.
  GridPtr grid = pointGrid(0);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (int i = 0; i < 50000; ++i)
    grid->GetPoints()->InsertNextPoint(coordinate(random), coordinate(random), coordinate(random));
  grid->GetPointData()->AddArray(
      doubleArray("displacement", 3, 50000, [&](vtkIdType, int) { return coordinate(random); }));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Just the soft limit is lowered. The hard limit stays as it was, so an unprivileged process may
  // raise the soft one again afterwards.
  rlimit limited = saved;
  limited.rlim_cur = 1024 * 1024; // well above any log, well below the grid
  // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
  // the write call fails with an error instead, and that is the failure under test. This must come
  // before the limit takes effect.
  auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

  // The messages are collected now and checked after the limit has been restored, because a failed
  // ASSERT returns at once and would leave the rest of the program running under the limit.
  std::vector<std::string> errors;
  for (const auto& write :
       std::vector<std::function<void()>>{[&] { vtk::writeGrid(grid, path("big")); },
                                          [&] { vtk::writeLegacyGrid(grid, path("big")); }}) {
    errors.push_back(thrownText<std::runtime_error>(write));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Restored after the limit, so that no write can meet the default action while the limit is
  // still low.
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr(path("big.vtu")));
  EXPECT_THAT(errors[1], HasSubstr(path("big.vtk")));
  // The old text survives only if the writer fills another file and replaces the target once the
  // data is complete; opening the target directly would already have emptied it.
  EXPECT_EQ(slurp(m_dir / "big.vtu"), old_contents);
  EXPECT_EQ(slurp(m_dir / "big.vtk"), old_contents);
  // The partly written output has to be removed as well, since nothing but the two original files
  // may remain.
  EXPECT_EQ(files(), (std::set<std::string>{"big.vtu", "big.vtk"}));
}

TEST_F(VtkIOTest, NonEmptyDirectoryInTheWayIsAFileSystemError) {
  fs::create_directories(m_dir / "busy.vtu");
  spit(m_dir / "busy.vtu" / "keep", "data");
  // Unlike an empty directory, one with contents cannot be replaced. The narrower filesystem_error
  // is asked for, which is itself a std::runtime_error, so a general handler still catches it.
  EXPECT_THROW(vtk::writeGrid(makeGrid(), path("busy")), fs::filesystem_error);
  EXPECT_EQ(slurp(m_dir / "busy.vtu" / "keep"), "data");
  // The file inside is untouched, and nothing of the failed attempt is left next to the directory.
  EXPECT_EQ(files(), std::set<std::string>{"busy.vtu/keep"});
}

TEST_F(VtkIOTest, ReadingAMissingOrBrokenFileIsFatalAndNamesIt) {
  spit(m_dir / "garbage.vtu", "this is not a VTK file");
  // The lambda writes a complete grid first, and the first 300 characters of it become the
  // truncated file, so its start is genuine and its end is missing.
  spit(m_dir / "truncated.vtu", slurp([&] {
                                  vtk::writeGrid(makeGrid(), path("whole"));
                                  return m_dir / "whole.vtu";
                                }())
                                    .substr(0, 300));
  // A well-formed VTK XML file that holds an image, so the reader has to look at the type and not
  // just at the syntax.
  vtk::writeImage(makeImage(), path("image"));
  fs::create_directory(m_dir / "folder.vtu");

  for (const char* name :
       {"missing.vtu", "garbage.vtu", "truncated.vtu", "image.vti", "folder.vtu"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(fatalText([&] { vtk::readGrid(m_dir / name); }), HasSubstr(path(name)));
  }
}

TEST(VtkGridReport, CountsAndArraysInGridOrder) {
  GridPtr grid = makeGrid();
  // Never gets a name, so VTK returns a null pointer for it. The report must turn that into an
  // empty string, as the later checks on name expect.
  auto unnamed = vtkSmartPointer<vtkDoubleArray>::New();
  unnamed->SetNumberOfComponents(2);
  unnamed->SetNumberOfTuples(2);
  grid->GetCellData()->AddArray(unnamed);

  const vtk::GridReport report = vtk::gridReport(grid);
  EXPECT_EQ(report.n_points, 5);
  EXPECT_EQ(report.n_cells, 2);
  ASSERT_EQ(report.point_data.size(), 4u);
  // Arrays keep the order in which makeGrid added them, so index 2 is stress.
  EXPECT_EQ(report.point_data[2].name, "stress");
  EXPECT_EQ(report.point_data[2].dim, 6);
  EXPECT_EQ(report.point_data[2].n_tuples, 5);
  ASSERT_EQ(report.cell_data.size(), 2u);
  EXPECT_EQ(report.cell_data[1].name, "");

  std::ostringstream os;
  os << report;
  EXPECT_EQ(os.str(), "Grid Report:\n"
                      "  n_points: 5\n"
                      "  n_cells: 2\n"
                      "  n cell data arrays: 2\n"
                      "    i: 0, name: material, dim: 1, n_tuples: 2\n"
                      "    i: 1, name: , dim: 2, n_tuples: 2\n"
                      "  n point data arrays: 4\n"
                      "    i: 0, name: displacement, dim: 3, n_tuples: 5\n"
                      "    i: 1, name: von_mises_stress, dim: 1, n_tuples: 5\n"
                      "    i: 2, name: stress, dim: 6, n_tuples: 5\n"
                      "    i: 3, name: temperature, dim: 1, n_tuples: 5\n"
                      "  n field data arrays: 1\n"
                      "    i: 0, name: thickness, dim: 1, n_tuples: 1\n");
}

TEST(VtkGridReport, EmptyGrid) {
  std::ostringstream os;
  os << vtk::gridReport(GridPtr::New());
  // The counts and headings still appear for a grid without content; just the lines for single
  // arrays drop out.
  EXPECT_EQ(os.str(), "Grid Report:\n"
                      "  n_points: 0\n"
                      "  n_cells: 0\n"
                      "  n cell data arrays: 0\n"
                      "  n point data arrays: 0\n"
                      "  n field data arrays: 0\n");
}
