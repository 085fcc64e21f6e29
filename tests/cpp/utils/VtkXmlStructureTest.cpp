// Hostile VTK XML files are refused, naming what is wrong, before VTK's
// reader sees them; mutated files are read or refused, never crash or hang.
#include "utils/VtkXmlStructure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkObject.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "FatalText.h"
#include "FuzzMutations.h"
#include "interface/Logging.h"
#include "utils/vtkIO.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Builds a small mixed grid: a tetrahedron and a triangle on five points, a three-component point
// array and one field value. Later tests edit the written text by searching for this grid's counts
// and point ids, such as NumberOfPoints="5", so a change here must be carried over to their
// patterns.
vtkSmartPointer<vtkUnstructuredGrid> tetrahedra() {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  // Doubles make the coordinates 5 * 3 * 8 = 120 bytes, the size that the compression header and
  // the count checks below rely on.
  points->SetDataTypeToDouble();
  for (const auto& p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}})
    points->InsertNextPoint(p.data());
  grid->SetPoints(points);
  const vtkIdType a[4] = {0, 1, 2, 3}, b[3] = {1, 2, 4};
  grid->InsertNextCell(VTK_TETRA, 4, a);
  grid->InsertNextCell(VTK_TRIANGLE, 3, b);
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  values->SetName("tensors-(3x1)");
  values->SetNumberOfComponents(3);
  for (int i = 0; i < 5; ++i) values->InsertNextTuple3(i, 2 * i, -i);
  grid->GetPointData()->AddArray(values);
  auto thickness = vtkSmartPointer<vtkDoubleArray>::New();
  thickness->SetName("thickness");
  thickness->InsertNextValue(0.5);
  grid->GetFieldData()->AddArray(thickness);
  return grid;
}

// The ways of storing arrays that the tests cover: inline or appended, encoded, raw or as text,
// with and without zlib.
enum class Layout { BinaryZlib, Ascii, AppendedRaw, AppendedBase64, BinaryPlain };

// Writes the sample grid to memory and returns the whole file as a string, so tests can edit the
// bytes without touching the disk. A fresh writer for each call keeps the settings of one layout
// from leaking into the next.
std::string written(Layout layout) {
  auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
  writer->WriteToOutputStringOn();
  writer->SetInputData(tetrahedra());
  switch (layout) {
  case Layout::BinaryZlib:
    writer->SetDataModeToBinary();
    writer->SetCompressorTypeToZLib();
    break;
  case Layout::Ascii: writer->SetDataModeToAscii(); break;
  case Layout::AppendedRaw:
    writer->SetDataModeToAppended();
    // Without encoding the bytes go into the appended section as they are, and offsets count from
    // its start.
    writer->EncodeAppendedDataOff();
    writer->SetCompressorTypeToNone();
    break;
  case Layout::AppendedBase64:
    writer->SetDataModeToAppended();
    writer->EncodeAppendedDataOn();
    writer->SetCompressorTypeToZLib();
    break;
  case Layout::BinaryPlain:
    writer->SetDataModeToBinary();
    writer->SetCompressorTypeToNone();
    // Selects 64-bit size words, in contrast to the BinaryZlib layout, whose header is made of
    // 32-bit words.
    writer->SetHeaderTypeToUInt64();
    break;
  }
  EXPECT_EQ(writer->Write(), 1);
  return writer->GetOutputString();
}

// Changes the first match and no other. Text without a match comes back unaltered and without an
// error, so callers compare the result with the source. A $ in the replacement refers to a capture
// group.
std::string replaced(std::string text, const std::string& pattern, const std::string& by) {
  return std::regex_replace(text, std::regex(pattern), by, std::regex_constants::format_first_only);
}

TEST(VtkXmlStructure, FilesTheWriterMakesPassInEveryLayout) {
  for (Layout layout : {Layout::BinaryZlib, Layout::Ascii, Layout::AppendedRaw,
                        Layout::AppendedBase64, Layout::BinaryPlain})
    EXPECT_EQ(vtk::vtkXmlStructureFault(written(layout), "UnstructuredGrid"), "")
        << static_cast<int>(layout);
}

TEST(VtkXmlStructure, HostileDeclarationsAreRefusedByName) {
  const std::string binary = written(Layout::BinaryZlib);
  const std::string ascii = written(Layout::Ascii);
  const std::string raw = written(Layout::AppendedRaw);
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  // The compression header of the points: 1 block of 32768 bytes, 120 in
  // the last one, then its compressed size, base64 "AQAAAACAAAB4AAAA...".
  const std::string inflated = replaced(binary, "AQAAAACAAAB4AAAA", "AQAAAAAAAAEAAAAA");
  // Each case alters one declaration and leaves the data alone, so the two disagree. Six points
  // need 6 * 3 * 8 = 144 bytes where 120 are stored; 500 points need 1500 text values where 15 are
  // stored. The last case cuts the file just before NumberOfCells, inside the tag that carries it.
  const std::vector<Case> cases = {
      {"negative point count", replaced(binary, "NumberOfPoints=\"5\"", "NumberOfPoints=\"-1\""),
       "NumberOfPoints \"-1\" of piece 0 is not a count"},
      {"huge component count",
       replaced(binary, "NumberOfComponents=\"3\"", "NumberOfComponents=\"4294967295\""),
       "NumberOfComponents 4294967295 is not between 1 and 65536"},
      {"points with two components",
       replaced(ascii, "Name=\"Points\" NumberOfComponents=\"3\"",
                "Name=\"Points\" NumberOfComponents=\"2\""),
       "points need 3"},
      {"more points than the data",
       replaced(binary, "NumberOfPoints=\"5\"", "NumberOfPoints=\"6\""),
       "where its counts need 144"},
      {"ASCII values missing", replaced(ascii, "NumberOfPoints=\"5\"", "NumberOfPoints=\"500\""),
       "values where its counts need 1500"},
      {"appended offset past the data", replaced(raw, "offset=\"0\"", "offset=\"999999\""),
       "past the appended data"},
      {"inflated compressed block", inflated, "cannot expand"},
      {"unknown type", replaced(binary, "type=\"Float64\"", "type=\"Float128\""),
       "unsupported type"},
      {"unknown compressor", replaced(binary, "vtkZLibDataCompressor", "vtkMagicCompressor"),
       "unknown compressor"},
      {"another file type", replaced(binary, "type=\"UnstructuredGrid\"", "type=\"PolyData\""),
       "is not UnstructuredGrid"},
      {"cut inside a tag", binary.substr(0, binary.find("NumberOfCells")), "is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For cases made from the binary text, this stops the test if the pattern matched nothing and
    // the file was left as written.
    ASSERT_NE(c.bytes, binary);
    EXPECT_THAT(vtk::vtkXmlStructureFault(c.bytes, "UnstructuredGrid"), HasSubstr(c.fault));
  }
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string slurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a scratch directory that is deleted afterwards. The process id in its name keeps
// test processes running at the same time apart; tests within one process use the same directory
// one after another.
class VtuFiles : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("zantic_vtu_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string put(const std::string& bytes, const std::string& name = "f.vtu") {
    const std::string path = (m_dir / name).string();
    // Opening truncates a previous file of that name, and the temporary stream closes at the end
    // of this statement, so the bytes are written out before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path m_dir;
};

TEST_F(VtuFiles, ReadGridRefusesHostileFilesNamingThem) {
  fuzz::QuietLog quiet;
  const std::string binary = written(Layout::BinaryZlib);
  const std::string path =
      put(replaced(binary, "NumberOfPoints=\"5\"", "NumberOfPoints=\"-1\""), "negative.vtu");
  EXPECT_EQ(fatalText([&] { vtk::readGrid(path); }),
            "ABORT: Cannot read VTK grid file " + path +
                ": NumberOfPoints \"-1\" of piece 0 is not a count");
  // Offsets are data: a cell reaching past the connectivity is refused after the read.
  const std::string ascii = written(Layout::Ascii);
  // Turns the triangle's last point id from 4 into 9, which no point has. The number of values
  // stays the same, so the declared counts still agree. In the replacement, $01 is the captured
  // whitespace and 9 is literal; $19 would be read as group 19.
  const std::string far = put(replaced(ascii, "0 1 2 3 1 2(\\s+)4", "0 1 2 3 1 2$019"), "far.vtu");
  // Confirms that the pattern matched, since line breaks in the text form could change and leave
  // the file unedited.
  ASSERT_NE(slurpFile(far), ascii);
  EXPECT_THAT(fatalText([&] { vtk::readGrid(far); }), HasSubstr("is not one of the 5 points"));
  EXPECT_EQ(vtk::readGrid(put(binary, "good.vtu"))->GetNumberOfCells(), 2);
}

TEST_F(VtuFiles, MutatedFilesAreReadOrRefused) {
  fuzz::QuietLog quiet;
  // VTK's XML parser reports to its own output window; the errors are expected here.
  vtkObject::GlobalWarningDisplayOff();
  const std::vector<std::string> seeds = {written(Layout::BinaryZlib), written(Layout::Ascii),
                                          written(Layout::AppendedRaw),
                                          written(Layout::AppendedBase64)};
  // Counts mutated files that still load. If it stayed 0, the test would have exercised nothing
  // but refusals.
  int read = 0;
  const std::string path = (m_dir / "mutated.vtu").string();
  fuzz::run(seeds, 800, 8.0, 20261219u, [&](const std::string& bytes) {
    // Each round overwrites the same file, so the rounds don't pile up on disk.
    put(bytes, "mutated.vtu");
#if defined(__SANITIZE_ADDRESS__)
    // VTK 9.1's unstructured-grid reader leaks its cell-type array when a
    // file's cell types cannot be read (vtkXMLUnstructuredGridReader::
    // ReadPieceData returns without releasing it); that leak is VTK's.
    __lsan::ScopedDisabler vtk_leaks;
#endif
    try {
      // Either outcome is accepted: a normal return or a standard exception. What fails the test
      // is a crash, a hang or an exception of another kind.
      vtk::readGrid(path);
      ++read;
    } catch (const std::exception&) {
    }
  });
  EXPECT_GT(read, 0);
}

} // namespace
