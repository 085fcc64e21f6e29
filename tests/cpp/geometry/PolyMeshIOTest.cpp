// Tests of the triangle-mesh files: one cube written by hand in every input
// format, quads and other polygons in PLY, CSV vertex lists, the PLY document
// and VTK grid of a mesh, tensors through both, and the readers' errors.
#include "geometry/PolyMesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <vtkCellType.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

#include "FatalText.h"
#include "geometry/TestMeshes.h"
#include "ply/PlyTestEncoding.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testmeshes::unitCubeTriangles;
using testmeshes::unitCubeVertices;

// Gives each test its own directory under the system temp path, named from the process id and the
// test name, so processes running at the same time do not share files. The separation also matters
// between cases, since three formats all write "cube.ply".
class PolyMeshFiles : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("polymesh_io_" + std::to_string(::getpid()) + "_" + info->name());
    // Clears what an earlier process with the same id may have left; a path that does not exist is
    // not an error here.
    fs::remove_all(m_dir);
    // A parameterized test's name holds a slash, as in "ReadsTheUnitCube/asciiPly", so the path
    // can be two levels deep and create_directory would not be enough.
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Binary mode keeps the bytes as given, without newline translation. The stream is closed by its
  // destructor on return, so the contents are on disk before the caller opens the returned path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = (m_dir / name).string();
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
  }
  // Only builds the name and creates nothing, which suits both files the library is to write and
  // files that must be missing.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

// Returns what f prints to stderr. Captures cannot be nested, and f must not let an exception
// escape, because the capture would then never be ended; a test that expects a throw catches it
// inside f.
std::string capturedStderr(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// ------------------------------------------------------------ cube fixtures

std::string plyHeader(const std::string& format, size_t faces = 12) {
  // The vertex count is fixed at 8 and the types are fixed too: float coordinates, a uchar list
  // length and int indices. Every body appended to this header has to match them.
  return "ply\nformat " + format +
         " 1.0\ncomment unit cube\nelement vertex 8\n"
         "property float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

std::string asciiPlyCube() {
  std::ostringstream s;
  s << plyHeader("ascii");
  for (const vec3& v : unitCubeVertices()) s << v.x() << ' ' << v.y() << ' ' << v.z() << '\n';
  for (const auto& t : unitCubeTriangles()) s << "3 " << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
  return s.str();
}

// The casts select the widths declared in the header: 12 bytes per vertex and 1 + 3 * 4 = 13 per
// triangle, so the body takes 8 * 12 + 12 * 13 = 252 bytes in either byte order.
std::string binaryPlyCube(bool bigEndian) {
  plytest::Bytes body(bigEndian);
  for (const vec3& v : unitCubeVertices())
    body.put(float(v.x())).put(float(v.y())).put(float(v.z()));
  for (const auto& t : unitCubeTriangles()) {
    body.put(std::uint8_t(3));
    for (size_t k : t) body.put(std::int32_t(k));
  }
  return plyHeader(bigEndian ? "binary_big_endian" : "binary_little_endian") + body.str();
}

// STL has no index list, so every triangle spells out its corners: 36 vertex lines for 8 distinct
// points. The reader has to merge equal points for the test to find 8 vertices again.
std::string asciiStlCube() {
  std::ostringstream s;
  const auto v = unitCubeVertices();
  s << "solid cube\n";
  for (const auto& t : unitCubeTriangles()) {
    s << "  facet normal 0 0 0\n    outer loop\n";
    for (size_t k : t)
      s << "      vertex " << v[k].x() << ' ' << v[k].y() << ' ' << v[k].z() << '\n';
    s << "    endloop\n  endfacet\n";
  }
  s << "endsolid cube\n";
  return s.str();
}

std::string binaryStlHeader(std::uint32_t count) {
  std::string header(80, ' ');
  // Replaces 12 characters with 12, so the header stays at the 80 bytes the format requires. The
  // text does not begin with "solid", the word that opens an ASCII file.
  header.replace(0, 12, "binary cube ");
  plytest::Bytes n(false);
  n.put(count);
  return header + n.str();
}

// Each record takes 12 floats and a 16-bit field, 50 bytes in all, so the file is 84 + 12 * 50 =
// 684 bytes long.
std::string binaryStlCube() {
  const auto v = unitCubeVertices();
  plytest::Bytes body(false);
  for (const auto& t : unitCubeTriangles()) {
    body.put(0.0f).put(0.0f).put(0.0f); // stored normals are not used
    for (size_t k : t) body.put(float(v[k].x())).put(float(v[k].y())).put(float(v[k].z()));
    // The attribute field closes each record; without it every following triangle would be read
    // two bytes off.
    body.put(std::uint16_t(0));
  }
  return binaryStlHeader(12) + body.str();
}

// Points go in with the order of unitCubeVertices(), so the triangle indices can be used unchanged
// as VTK point ids. The default single-precision points hold the cube's coordinates 0 and 1
// exactly.
vtkSmartPointer<vtkUnstructuredGrid> cubeGrid() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const vec3& v : unitCubeVertices()) points->InsertNextPoint(v.data());
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  for (const auto& t : unitCubeTriangles()) {
    const vtkIdType ids[3] = {vtkIdType(t[0]), vtkIdType(t[1]), vtkIdType(t[2])};
    grid->InsertNextCell(VTK_TRIANGLE, 3, ids);
  }
  return grid;
}

// Orders by x, then y, then z, so that two meshes can be compared whatever order their vertices
// were read in. The comparison itself stays exact.
std::vector<vec3> sortedVertices(const PolyMesh& mesh) {
  std::vector<vec3> v = mesh.vertices();
  std::sort(v.begin(), v.end(), [](const vec3& a, const vec3& b) {
    return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
  });
  return v;
}

// One input format. The extension in `file` decides how the mesh is read, and `name` becomes part
// of the test name, so it must be unique and free of spaces and punctuation.
struct CubeFile {
  const char* name;
  const char* file;
  std::function<std::string()> bytes; // empty: written as a VTK grid
};

// PolyMeshFiles already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CubeFileTest : public PolyMeshFiles, public testing::WithParamInterface<CubeFile> {};

TEST_P(CubeFileTest, ReadsTheUnitCube) {
  const CubeFile c = GetParam();
  std::string file;
  // A std::function made from nullptr tests false, which sends the "vtu" case to the VTK writer.
  if (c.bytes) {
    file = write(c.file, c.bytes());
  } else {
    file = path(c.file);
    vtk::writeGrid(cubeGrid(), file);
  }
  const PolyMesh mesh(file);
  ASSERT_EQ(mesh.vertexCount(), 8u);
  ASSERT_EQ(mesh.facetCount(), 12u);
  EXPECT_NEAR(mesh.getVolume(), 1.0, 1e-12);
  EXPECT_NEAR(mesh.getArea(), 6.0, 1e-12);
  EXPECT_EQ(sortedVertices(mesh), sortedVertices(testmeshes::unitCube()));
  EXPECT_EQ(mesh.bounds().min(), vec3(0, 0, 0));
  EXPECT_EQ(mesh.bounds().max(), vec3(1, 1, 1));
  EXPECT_TRUE(mesh.PMC({0.5, 0.5, 0.5}));
  // Checked after the point query above, so neither reading the file nor that query may leave a
  // BVH behind.
  EXPECT_FALSE(mesh.hasBVH());
  EXPECT_FALSE(mesh.hasTensors());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CubeFileTest,
    testing::Values(CubeFile{"asciiPly", "cube.ply", asciiPlyCube},
                    CubeFile{"binaryLittleEndianPly", "cube.ply",
                             [] { return binaryPlyCube(false); }},
                    CubeFile{"binaryBigEndianPly", "cube.ply", [] { return binaryPlyCube(true); }},
                    CubeFile{"asciiStl", "cube.stl", asciiStlCube},
                    CubeFile{"binaryStl", "cube.stl", binaryStlCube},
                    CubeFile{"vtu", "cube.vtu", nullptr}),
    [](const testing::TestParamInfo<CubeFile>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- PLY faces

TEST_F(PolyMeshFiles, PlyQuadsAreSplitIntoTwoTriangles) {
  std::ostringstream s;
  s << plyHeader("ascii", 6);
  for (const vec3& v : unitCubeVertices()) s << v.x() << ' ' << v.y() << ' ' << v.z() << '\n';
  for (const auto& q : testmeshes::unitCubeQuads())
    s << "4 " << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3] << '\n';
  const std::string file = write("quads.ply", s.str());

  PolyMesh mesh;
  // The mesh is assigned to a variable outside the lambda so that it outlives the capture and can
  // be examined below.
  const std::string err = capturedStderr([&] { mesh = PolyMesh(file); });
  EXPECT_THAT(err, HasSubstr("6 quad elements found in " + file +
                             ". Zantic triangulated these elements automatically."));
  ASSERT_EQ(mesh.facetCount(), 12u);
  // Quad (i0, i1, i2, i3) gives (i0, i2, i3), then (i2, i0, i1).
  const auto q = testmeshes::unitCubeQuads()[0];
  // Both triangles share the diagonal i0-i2, and (i2, i0, i1) is a rotation of (i0, i1, i2), so
  // the quad's winding is kept.
  EXPECT_EQ(mesh.facet(0).vertices, (std::array<size_t, 3>{q[0], q[2], q[3]}));
  EXPECT_EQ(mesh.facet(1).vertices, (std::array<size_t, 3>{q[2], q[0], q[1]}));
  EXPECT_NEAR(mesh.getVolume(), 1.0, 1e-12);
  EXPECT_NEAR(mesh.getArea(), 6.0, 1e-12);
}

TEST_F(PolyMeshFiles, PlyPolygonsOfOtherSizesAreDroppedWithAnError) {
  const std::string file = write(
      "pentagon.ply",
      "ply\nformat ascii 1.0\nelement vertex 5\nproperty double x\nproperty double y\n"
      "property double z\nelement face 2\nproperty list uchar uint vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n1 1 0\n0.5 2 0\n0 1 0\n5 0 1 2 3 4\n3 0 1 2\n");
  PolyMesh mesh;
  const std::string err = capturedStderr([&] { mesh = PolyMesh(file); });
  // The pentagon is counted and left out while the triangle after it becomes facet 0. All five
  // vertices stay, though 3 and 4 are no longer used by any facet.
  EXPECT_THAT(err, HasSubstr("1 non-triangular elements found in " + file +
                             ". Please retriangulate these polygonal elements."));
  EXPECT_THAT(err, testing::Not(HasSubstr("quad elements")));
  ASSERT_EQ(mesh.vertexCount(), 5u);
  ASSERT_EQ(mesh.facetCount(), 1u);
  EXPECT_EQ(mesh.facet(0).vertices, (std::array<size_t, 3>{0, 1, 2}));
}

// --------------------------------------------------------------------- CSV

TEST_F(PolyMeshFiles, CsvLinesOfFourNumbersGiveVertices) {
  // The heading, the blank line and the line with three numbers give nothing. "5 6 7 8 9" shows
  // that spaces separate too and that numbers after the third do not reach the vertex; the last
  // line mixes blanks, a sign and an exponent, with 2.5e1 read as 25.
  const std::string file = write("points.csv", "x,y,z,id\n"
                                               "1,2,3,4\n"
                                               "\n"
                                               "7,8,9\n"
                                               "5 6 7 8 9\n"
                                               "-1.5, 2.5e1 ,3 ,0\n");
  const PolyMesh mesh(file);
  ASSERT_EQ(mesh.vertexCount(), 3u);
  EXPECT_EQ(mesh.vertices()[0], vec3(1, 2, 3));
  EXPECT_EQ(mesh.vertices()[1], vec3(5, 6, 7));
  EXPECT_EQ(mesh.vertices()[2], vec3(-1.5, 25, 3));
  EXPECT_EQ(mesh.facetCount(), 0u);
  EXPECT_FALSE(mesh.hasTensors());
}

// ----------------------------------------------------------- output objects

TEST_F(PolyMeshFiles, PlyDocumentAndRoundTripWithTensors) {
  // Values such as 0.1 and 1.7 have no exact float form, so the exact comparisons after the round
  // trip fail if coordinates are stored in single precision.
  PolyMesh mesh(vec3(0.1, 0.2, 0.3), vec3(1.7, 2.9, 3.1));
  // Gives each vertex a 3x1 tensor of twice its position, for example (0.2, 0.4, 0.6) at (0.1,
  // 0.2, 0.3), so a tensor attached to the wrong vertex is noticed.
  mesh.projectField([](const vec3& p) { return Eigen::MatrixXd(2.0 * p); });

  const ply::PlyDocument doc = mesh.toPLY();
  EXPECT_EQ(doc.getVertexPositions().size(), 8u);
  const auto faces = doc.getFaceIndices<size_t>();
  ASSERT_EQ(faces.size(), 12u);
  for (size_t f = 0; f < 12; ++f)
    EXPECT_EQ(faces[f],
              (std::vector<size_t>(mesh.facet(f).vertices.begin(), mesh.facet(f).vertices.end())));

  const std::string file = path("box.ply");
  mesh.writePLY(file);
  const PolyMesh back(file);
  ASSERT_EQ(back.vertexCount(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(back.vertices()[i], mesh.vertices()[i]);
  for (size_t f = 0; f < 12; ++f) EXPECT_EQ(back.facet(f).vertices, mesh.facet(f).vertices);
  ASSERT_EQ(back.tensors().size(), 8u);
  ASSERT_EQ(back.tensors().rows(), 3);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_TRUE(back.tensors().getTensor(i).isApprox(Eigen::MatrixXd(2.0 * mesh.vertices()[i])));
}

TEST_F(PolyMeshFiles, VtkGridHasOneTriangleCellPerFacetOverDoublePoints) {
  PolyMesh mesh(vec3(0, 0, 0), vec3(1, 1, 1));
  // Becomes vertex 8, after the box's eight corners. Floats near 1 are about 1e-7 apart, so 1 +
  // 1e-12 would collapse to 1 in single precision.
  mesh.addVertex(vec3(0.1, 1.0 + 1e-12, 0));
  mesh.addFacet(0, 1, 8);
  // Runs after addVertex so that the new vertex gets a tensor as well; nine are expected back from
  // the file.
  mesh.projectField([](const vec3& p) { return Eigen::MatrixXd::Constant(1, 1, p.x()); });

  const vtkSmartPointer<vtkUnstructuredGrid> grid = mesh.toVTK();
  ASSERT_EQ(grid->GetNumberOfCells(), 13);
  ASSERT_EQ(grid->GetNumberOfPoints(), 9);
  EXPECT_EQ(grid->GetPoints()->GetDataType(), VTK_DOUBLE);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < 13; ++c) {
    EXPECT_EQ(grid->GetCellType(c), VTK_TRIANGLE);
    grid->GetCellPoints(c, ids);
    ASSERT_EQ(ids->GetNumberOfIds(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(size_t(ids->GetId(k)), mesh.facet(size_t(c)).vertices[k]);
  }
  double p[3];
  grid->GetPoint(8, p);
  // Coordinates survive exactly, also below single precision.
  EXPECT_EQ(p[0], 0.1);
  EXPECT_EQ(p[1], 1.0 + 1e-12);

  // Back through a file: points, cells and tensors.
  const std::string file = path("mesh.vtu");
  mesh.toVTU(file);
  const PolyMesh back(file);
  ASSERT_EQ(back.facetCount(), 13u);
  EXPECT_EQ(back.facet(12).vertices, (std::array<size_t, 3>{0, 1, 8}));
  EXPECT_EQ(back.vertices()[8], mesh.vertices()[8]);
  ASSERT_EQ(back.tensors().size(), 9u);
  EXPECT_DOUBLE_EQ(back.tensors().getTensor(8)(0, 0), 0.1);
}

TEST_F(PolyMeshFiles, VtuQuadCellsGiveTheirFirstThreePoints) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);
  points->InsertNextPoint(1, 1, 0);
  points->InsertNextPoint(0, 1, 0);
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  const vtkIdType quad[4] = {0, 1, 2, 3};
  // Unlike a PLY quad, this cell is not split: it yields the single facet (0, 1, 2) and its fourth
  // point goes unused.
  grid->InsertNextCell(VTK_QUAD, 4, quad);
  const vtkIdType line[2] = {2, 3};
  // A cell with only two points cannot form a triangle and must add no facet.
  grid->InsertNextCell(VTK_LINE, 2, line);
  const std::string file = path("quad.vtu");
  vtk::writeGrid(grid, file);

  const PolyMesh mesh(file);
  ASSERT_EQ(mesh.facetCount(), 1u);
  EXPECT_EQ(mesh.facet(0).vertices, (std::array<size_t, 3>{0, 1, 2}));
}

// ------------------------------------------------------------------ errors

struct BadFile {
  const char* name;
  const char* file; // created with `bytes` unless null bytes
  const char* bytes;
  // Receives the full path, known only once the test's directory exists, because some messages
  // contain it.
  std::function<std::string(const std::string& path)> expected;
};

class BadMeshFileTest : public PolyMeshFiles, public testing::WithParamInterface<BadFile> {};

TEST_P(BadMeshFileTest, IsFatalWithTheReadersText) {
  const BadFile c = GetParam();
  const std::string file = c.bytes ? write(c.file, c.bytes) : path(c.file);
  EXPECT_THAT(fatalText([&] { PolyMesh mesh(file); }), HasSubstr(c.expected(file)));
}

// The extension is matched with its case, so "PLY" is refused. "missing.obj" has an unsupported
// extension too, yet reports a bad file, which fixes the order: existence first, then extension.
// In "far.ply" three vertices allow indices 0 to 2, and the face asks for 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMeshFileTest,
    testing::Values(
        BadFile{"upperCaseExtension", "cube.PLY", "ply\n",
                [](const std::string&) { return "Extension PLY not supported for mesh input"; }},
        BadFile{"otherExtension", "cube.obj", "v 0 0 0\n",
                [](const std::string&) { return "Extension obj not supported for mesh input"; }},
        BadFile{"missingFile", "missing.obj", nullptr,
                [](const std::string& p) { return "Bad file: " + p; }},
        BadFile{"brokenVtu", "broken.vtu", "<VTKFile type=\"Unstr",
                [](const std::string& p) { return p; }},
        BadFile{"plyIndexOutOfRange", "far.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 8\n",
                [](const std::string&) { return "Vertex out of bounds: 8"; }}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(PolyMeshFiles, PathWithoutDotIsComparedWhole) {
  // The directory name holds no '.', so the whole path is the extension.
  const fs::path dir = fs::path("/tmp") / ("polymeshnodot" + std::to_string(::getpid()));
  // The fixture's directory is not used because the system temp path may itself hold a dot.
  fs::create_directories(dir);
  const std::string file = (dir / "ply").string();
  // The content is a valid PLY cube and the file is named "ply", so only the missing dot can cause
  // the refusal. The temporary stream closes at the end of this statement.
  std::ofstream(file) << asciiPlyCube();
  ASSERT_EQ(file.find('.'), std::string::npos);
  EXPECT_THAT(fatalText([&] { PolyMesh mesh(file); }),
              HasSubstr("Extension " + file + " not supported for mesh input"));
  // TearDown removes only m_dir, so this directory has to be removed here.
  fs::remove_all(dir);
}

TEST_F(PolyMeshFiles, TruncatedStlIsFatalNamingTheFile) {
  std::string bytes = binaryStlCube();
  // Keeps 154 of 684 bytes: the 84-byte header with its count, one full record and 20 bytes of the
  // second.
  bytes.resize(84 + 50 + 20); // announces 12 triangles, holds one and a bit
  const std::string file = write("short.stl", bytes);
  EXPECT_THAT(fatalText([&] { PolyMesh mesh(file); }),
              HasSubstr("Error reading stl file: " + file + ", exception: "));
}

TEST_F(PolyMeshFiles, PlyParseErrorsAreLoggedAndPassedOn) {
  // No face element: the face indices cannot be taken.
  const std::string file = write(
      "nofaces.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                     "property float z\nend_header\n0 0 0\n");
  bool threw = false;
  const std::string err = capturedStderr([&] {
    // Caught inside the lambda so that capturedStderr can still end its capture and return the
    // logged text.
    try {
      PolyMesh mesh(file);
    } catch (const Zantic::FatalError&) {
      ADD_FAILURE() << "a parse error is the library's own exception, not a fatal error";
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  // Without the flag, a constructor that logged the error but returned normally would pass
  // unnoticed.
  EXPECT_TRUE(threw);
  EXPECT_THAT(err, HasSubstr("Parsing " + file + ", encountered the following error: "));
}

} // namespace
