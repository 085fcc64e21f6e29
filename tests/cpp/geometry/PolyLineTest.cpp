// Tests of PolyLine: reading PLY and VTU files (with exploding and the
// orientation tensors), writers, volume, boxes, sub-sets, refinement, and the
// per-cell operations: box tests, the cell walk, clipping, line quadrature
// and integration lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <Eigen/Geometry>

#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "geometry/Grid.h"
#include "geometry/PolyLine.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace fs = std::filesystem;
using Box = interval::Interval<3>;

namespace {

constexpr double kPi = 3.14159265358979323846;
const Box kUnitBox(vec3(0, 0, 0), vec3(1, 1, 1));

struct EdgeSpec {
  unsigned a;
  unsigned b;
  double area;
};

// All vertices are added before the edges, so edge indices refer to positions in the given list.
// An index with no vertex behind it is not refused here, and the test of dangling edges depends on
// that.
PolyLine makeLine(const std::vector<vec3>& vertices, const std::vector<EdgeSpec>& edges) {
  PolyLine line;
  for (const vec3& v : vertices) line.addVertex(v);
  for (const EdgeSpec& e : edges) line.addEdge(e.a, e.b, e.area);
  return line;
}

// One straight edge a -> b.
PolyLine segment(const vec3& a, const vec3& b, double area) {
  return makeLine({a, b}, {{0, 1, area}});
}

// A linear scalar field: interpolating it along an edge must give its value
// at the interpolated point.
double linearField(const vec3& p) { return 1.0 + 2.0 * p.x() - 0.5 * p.y() + 3.0 * p.z(); }

// Takes one 1 x 1 tensor from each vertex present at the time of the call, in vertex order. Call
// it after the line is complete.
void setLinearTensors(PolyLine& line) {
  std::vector<double> values;
  for (const vec3& v : line.vertices()) values.push_back(linearField(v));
  line.setTensors(TensorBundle::make(values));
}

// The size is checked first because the loop reads one tensor per vertex. An operation that
// creates vertices passes only if it interpolates the tensors with the same fraction as the
// positions.
void expectLinearTensors(const PolyLine& line) {
  ASSERT_EQ(line.tensors().size(), line.vertexCount());
  for (size_t i = 0; i < line.vertexCount(); ++i)
    EXPECT_NEAR(line.tensors().getTensor(i)(0, 0), linearField(line.vertices()[i]), 1e-12) << i;
}

// The tolerance limits the length of the difference, not each coordinate separately.
void expectVec(const vec3& actual, const vec3& expected, double tol = 1e-12) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, tol)
      << actual.transpose() << " vs " << expected.transpose();
}

// A hand-written PLY file: vertex 3 is used by no edge, face 0 lists three
// indices (only the first two count), face 1 runs along -x, face 2 has zero
// length; areas stored as floats.
const char* const kHandWrittenPly = R"(ply
format ascii 1.0
element vertex 4
property double x
property double y
property double z
property list uchar double tensors-(1x1)
element face 3
property list uchar int vertex_indices
property float area
end_header
0 0 0 1 10
0 2 0 1 20
-3 2 0 1 30
5 5 5 1 40
3 0 1 2 0.5
2 1 2 0.25
2 2 2 2
)";

class PolyLineFiles : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name give every test its own directory, also when several run at
    // once.
    dir_ = fs::temp_directory_path() /
           ("PolyLineTest_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The case "lineply" expects the whole path to be taken as the extension, which holds only
    // while the directory has no '.' in it.
    ASSERT_EQ(dir_.string().find('.'), std::string::npos) << dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
  }

  // Three points, two line cells, areas 0.5 and 2 and a 3 x 1 tensor per point;
  // the area array is left out on request.
  void writeHandBuiltVtu(const std::string& name, bool with_area) const {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // VTK points are single precision by default. Doubles let the coordinates be read back without
    // rounding.
    points->SetDataTypeToDouble();
    points->InsertNextPoint(0, 0, 0);
    points->InsertNextPoint(1, 0, 0);
    points->InsertNextPoint(1, 1, 0);
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    grid->SetPoints(points);
    const vtkIdType c0[2] = {0, 1};
    const vtkIdType c1[2] = {1, 2};
    grid->InsertNextCell(VTK_LINE, 2, c0);
    grid->InsertNextCell(VTK_LINE, 2, c1);
    if (with_area) {
      auto area = vtkSmartPointer<vtkDoubleArray>::New();
      // The reader finds the cross-section areas under this name. Without the array it raises the
      // error expected for noarea.vtu.
      area->SetName("area");
      area->InsertNextValue(0.5);
      area->InsertNextValue(2.0);
      grid->GetCellData()->AddArray(area);
    }
    auto tensors = vtkSmartPointer<vtkDoubleArray>::New();
    // The label carries the shape of the tensors, so the component count set next must equal 3 *
    // 1.
    tensors->SetName("tensors-(3x1)");
    tensors->SetNumberOfComponents(3);
    for (int i = 0; i < 3; ++i) {
      // Point i gets (i, 10 + i, 20 + i), so the last point holds (2, 12, 22), the value the
      // reading test looks for.
      const double t[3] = {double(i), 10.0 + i, 20.0 + i};
      tensors->InsertNextTuple(t);
    }
    grid->GetPointData()->AddArray(tensors);
    vtk::writeGrid(grid, path(name));
  }

  fs::path dir_;
};

} // namespace

// ---------------------------------------------------------------------------
// Edge record and construction

TEST(PolyLineEdge, SideLengthIsSquareRootOfArea) {
  EXPECT_DOUBLE_EQ(Zantic::Edge({3, 7}, 2.25).crossSectionLength(), 1.5);
  const Zantic::Edge e({3, 7}, 2.25);
  EXPECT_EQ(e.vertices[0], 3u);
  EXPECT_EQ(e.vertices[1], 7u);
  // A negative area is not refused: its square root is NaN, and that becomes the side length.
  EXPECT_TRUE(std::isnan(Zantic::Edge({0, 1}, -1.0).m_side_length));
}

TEST_F(PolyLineFiles, ReadsPlyWithAreasAndTensors) {
  writeText("line.ply", kHandWrittenPly);
  // With false the vertices stay shared between edges and the tensors come from the file. The
  // vertex that no edge uses is kept as well.
  const PolyLine line(path("line.ply"), false);
  ASSERT_EQ(line.vertexCount(), 4u);
  ASSERT_EQ(line.edgeCount(), 3u);
  // The first face lists 0, 1, 2 but becomes the edge 0-1. The last one joins vertex 2 to itself
  // and is still an edge.
  const std::vector<std::array<unsigned, 2>> ends{{0, 1}, {1, 2}, {2, 2}};
  const std::vector<double> areas{0.5, 0.25, 2.0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(line.edge(i).vertices, ends[i]);
    EXPECT_EQ(line.edge(i).area, areas[i]);
  }
  ASSERT_EQ(line.tensors().size(), 4u);
  EXPECT_EQ(line.tensors().getTensor(2)(0, 0), 30.0);
  // The corner (5, 5, 5) is the vertex without an edge, so the box covers vertices and not only
  // edges.
  expectVec(line.bounds().max(), vec3(5, 5, 5));
  // Lengths 2, 3 and 0.
  EXPECT_DOUBLE_EQ(line.getVolume(), 2 * 0.5 + 3 * 0.25);
}

TEST_F(PolyLineFiles, ExplodedPlyCarriesOrientations) {
  writeText("line.ply", kHandWrittenPly);
  // With true each edge gets two vertices of its own: three edges make six, and edge k uses 2k and
  // 2k + 1. The unused vertex disappears, and the 1 x 1 tensors of the file give way to 4 x 1
  // orientations.
  const PolyLine line(path("line.ply"), true);
  ASSERT_EQ(line.edgeCount(), 3u);
  ASSERT_EQ(line.vertexCount(), 6u);
  for (unsigned k = 0; k < 3; ++k)
    EXPECT_EQ(line.edge(k).vertices, (std::array<unsigned, 2>{2 * k, 2 * k + 1}));
  // Vertex 3 is the end of edge 1, which was vertex 2 in the file.
  expectVec(line.vertices()[3], vec3(-3, 2, 0));
  ASSERT_EQ(line.tensors().rows(), 4);
  ASSERT_EQ(line.tensors().cols(), 1);
  ASSERT_EQ(line.tensors().size(), 6u);

  // +y: a quarter turn about z. Zero length: the identity.
  for (size_t v : {0, 1})
    EXPECT_TRUE(line.tensors().getTensor(v).isApprox(Eigen::Vector4d(0, 0, 1, kPi / 2), 1e-14))
        << v;
  for (size_t v : {4, 5})
    EXPECT_EQ(Eigen::Vector4d(line.tensors().getTensor(v)), Eigen::Vector4d(1, 0, 0, 0)) << v;
  // -x: half a turn about some axis perpendicular to x.
  for (size_t v : {2, 3}) {
    const Eigen::Vector4d o = line.tensors().getTensor(v);
    EXPECT_NEAR(o(3), kPi, 1e-14);
    EXPECT_NEAR(o.head<3>().norm(), 1.0, 1e-14);
    EXPECT_NEAR(o(0), 0.0, 1e-14);
  }
}

TEST_F(PolyLineFiles, OrientationsTurnXOntoTheirEdges) {
  // The fixed seed gives the same edges on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  PolyLine line;
  // The directions along the axes come first: one needs no turn at all, the other two a quarter
  // turn each.
  std::vector<vec3> directions{vec3(1, 0, 0), vec3(0, 0, -1), vec3(0, -1, 0)};
  for (int k = 0; k < 20; ++k) directions.push_back(vec3(u(rng), u(rng), u(rng)));
  for (const vec3& d : directions) {
    const vec3 a(u(rng), u(rng), u(rng));
    // addVertex returns the new index and indices are consecutive, so the end vertex added next is
    // i + 1.
    const auto i = static_cast<unsigned>(line.addVertex(a));
    // The edges are three times as long as d, so the orientation must come from the direction
    // alone.
    line.addVertex(a + 3.0 * d);
    line.addEdge(i, i + 1, 1.0);
  }
  // Orientations are made while a file is read with exploding on, so the line has to go through a
  // file to get them.
  line.writePLY(path("random.ply"));
  const PolyLine exploded(path("random.ply"), true);
  ASSERT_EQ(exploded.tensors().size(), 2 * directions.size());
  for (size_t v = 0; v < exploded.tensors().size(); ++v) {
    const Eigen::Vector4d o = exploded.tensors().getTensor(v);
    // Eigen needs a unit axis here, so a stored axis of another length would fail the comparison
    // too. Vertices 2k and 2k + 1 both belong to direction k, hence v / 2.
    const Eigen::AngleAxisd rotation(o(3), o.head<3>());
    expectVec(rotation * vec3::UnitX(), directions[v / 2].normalized(), 1e-12);
  }
}

TEST_F(PolyLineFiles, ReadsVtuWithAreasAndTensors) {
  writeHandBuiltVtu("line.vtu", true);
  const PolyLine line(path("line.vtu"), false);
  ASSERT_EQ(line.vertexCount(), 3u);
  ASSERT_EQ(line.edgeCount(), 2u);
  EXPECT_EQ(line.edge(0).vertices, (std::array<unsigned, 2>{0, 1}));
  EXPECT_EQ(line.edge(1).vertices, (std::array<unsigned, 2>{1, 2}));
  EXPECT_EQ(line.edge(0).area, 0.5);
  EXPECT_EQ(line.edge(1).area, 2.0);
  ASSERT_EQ(line.tensors().size(), 3u);
  EXPECT_EQ(Eigen::Vector3d(line.tensors().getTensor(2)), Eigen::Vector3d(2, 12, 22));
  // Both edges have length 1, so the volume is 0.5 + 2.
  EXPECT_DOUBLE_EQ(line.getVolume(), 2.5);

  // Two edges make four vertices where the file had three. The first edge runs along +x and needs
  // no turn. Tensor 3 belongs to the second edge, along +y, a quarter turn about z.
  const PolyLine exploded(path("line.vtu"), true);
  ASSERT_EQ(exploded.vertexCount(), 4u);
  EXPECT_EQ(exploded.tensors().rows(), 4);
  EXPECT_EQ(Eigen::Vector4d(exploded.tensors().getTensor(0)), Eigen::Vector4d(1, 0, 0, 0));
  EXPECT_TRUE(exploded.tensors().getTensor(3).isApprox(Eigen::Vector4d(0, 0, 1, kPi / 2), 1e-14));
}

TEST_F(PolyLineFiles, FileErrors) {
  writeText("line.PLY", kHandWrittenPly);
  // The content is valid in both PLY files, so only the names can cause the errors.
  writeText("lineply", kHandWrittenPly);
  writeHandBuiltVtu("noarea.vtu", false);
  struct Case {
    std::string name;
    std::string error;
  };
  // The last two cases have supported extensions. They fail later: one when the file is opened,
  // the other when the cell data is searched for the area array.
  const std::vector<Case> cases{
      {"line.PLY", "ABORT: Extension PLY not supported for line input"},
      {"lineply", "ABORT: Extension " + path("lineply") + " not supported for line input"},
      {"missing.ply", "CHECK FAILED:  probe.good()  Bad file: " + path("missing.ply")},
      {"noarea.vtu",
       "CHECK FAILED:  cell_data->HasArray(\"area\") == 1  Polyline must have area cell data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fatalText([&] { PolyLine line(path(c.name), false); }), c.error);
  }
}

TEST_F(PolyLineFiles, MalformedPlyIsARuntimeError) {
  // No "area"; a face of one index.
  const std::string header =
      "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nproperty double y\n"
      "property double z\nelement face 1\nproperty list uchar int vertex_indices\n";
  // This face has two good indices but no area property.
  writeText("noarea.ply", header + "end_header\n0 0 0\n1 0 0\n2 0 1\n");
  // Here the row "1 0 1" is a list of length 1 holding index 0, followed by the area 1. An edge
  // needs two indices.
  writeText("short.ply", header + "property double area\nend_header\n0 0 0\n1 0 0\n1 0 1\n");
  for (const std::string name : {"noarea.ply", "short.ply"}) {
    SCOPED_TRACE(name);
    try {
      PolyLine line(path(name), false);
      ADD_FAILURE() << "no error";
    } catch (const Zantic::FatalError&) {
      // A malformed file must raise an ordinary runtime error. The FatalError handler comes first
      // so that such an error cannot be caught as the expected one.
      ADD_FAILURE() << "a parse error is not fatal";
    } catch (const std::runtime_error&) {
    }
  }
}

TEST_F(PolyLineFiles, WrittenFilesReadBack) {
  // The second edge runs from vertex 2 to vertex 1, so a reader or writer that sorts the ends
  // would be noticed.
  PolyLine line =
      makeLine({vec3(0, 0, 0), vec3(1, 2, 3), vec3(-1, 0.5, 0.25)}, {{0, 1, 0.1}, {2, 1, 0.7}});
  setLinearTensors(line);

  // The face element comes first in the header.
  const ply::PlyDocument doc = line.toPLY();
  ASSERT_EQ(doc.elementNames(), (std::vector<std::string>{"face", "vertex"}));

  line.writePLY(path("out.ply"));
  line.toVTU(path("out.vtu"));
  for (const std::string name : {"out.ply", "out.vtu"}) {
    SCOPED_TRACE(name);
    const PolyLine back(path(name), false);
    // Positions and areas are compared exactly: both formats must return the same doubles. Values
    // such as 0.1 and 0.7 have no short binary form and show any loss of digits.
    ASSERT_EQ(back.vertices(), line.vertices());
    ASSERT_EQ(back.edgeCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(back.edge(i).vertices, line.edge(i).vertices);
      EXPECT_EQ(back.edge(i).area, line.edge(i).area);
    }
    expectLinearTensors(back);
  }
  const auto grid = line.toVTK();
  ASSERT_EQ(grid->GetNumberOfCells(), 2);
  EXPECT_EQ(grid->GetCellType(1), VTK_LINE);
}

// ---------------------------------------------------------------------------
// Edges, boxes, volume

TEST(PolyLine, VolumeAndBoxes) {
  EXPECT_DOUBLE_EQ(segment(vec3(0, 0, 0), vec3(2, 0, 0), 3.0).getVolume(), 6.0);
  EXPECT_EQ(PolyLine().getVolume(), 0.0);

  const PolyLine line = segment(vec3(0, 0, 0), vec3(1, 0, 0), 4.0);
  // Area 4 is a square of side 2, and the box grows by half of that, 1, on every side: x from [0,
  // 1] to [-1, 2], y and z from 0 to [-1, 1].
  const Box grown = line.expandedBounds();
  expectVec(grown.min(), vec3(-1, -1, -1));
  expectVec(grown.max(), vec3(2, 1, 1));
  // edgeBounds takes the smaller and larger coordinate on each axis, whichever end it comes from,
  // and leaves the thickness out.
  const Box plain = segment(vec3(1, -2, 3), vec3(0, 5, 3), 1.0).edgeBounds(0);
  expectVec(plain.min(), vec3(0, -2, 3));
  expectVec(plain.max(), vec3(1, 5, 3));
  EXPECT_TRUE(PolyLine().expandedBounds().isEmpty());

  EXPECT_THROW(line.edge(1), std::out_of_range);
  EXPECT_THROW(line.edgeBounds(1), std::out_of_range);
  // An edge whose vertex does not exist.
  const PolyLine dangling = makeLine({vec3(0, 0, 0)}, {{0, 5, 1.0}});
  // addEdge accepted the missing vertex 5. The error appears only when a method looks up the ends
  // of the edge.
  EXPECT_THROW(dangling.getVolume(), std::out_of_range);
  EXPECT_THROW(dangling.expandedBounds(), std::out_of_range);
}

TEST(PolyLine, AddBoxCornersAndEdges) {
  PolyLine line;
  // A vertex that is already there moves the corners to the indices 1 to 8, so edges that ignored
  // the offset would point at the wrong vertices.
  line.addVertex(vec3(9, 9, 9));
  line.addBox(Box(vec3(0, 0, 0), vec3(1, 2, 3)), 0.5);
  ASSERT_EQ(line.vertexCount(), 9u);
  ASSERT_EQ(line.edgeCount(), 12u);
  // z changes fastest and x slowest: corner 4x + 2y + z, with 0 or 1 for the low or high side.
  // Corner 5 is (1, 0, 3).
  const std::vector<vec3> corners{vec3(0, 0, 0), vec3(0, 0, 3), vec3(0, 2, 0), vec3(0, 2, 3),
                                  vec3(1, 0, 0), vec3(1, 0, 3), vec3(1, 2, 0), vec3(1, 2, 3)};
  for (size_t c = 0; c < 8; ++c) EXPECT_EQ(line.vertices()[1 + c], corners[c]) << c;
  // Four edges go round the low x face, four round the high x face, and the last four join the
  // two. The numbers count from the first corner, so 1 is added below.
  const std::vector<std::array<unsigned, 2>> edges{{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                                   {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(line.edge(i).vertices, (std::array<unsigned, 2>{edges[i][0] + 1, edges[i][1] + 1}))
        << i;
    EXPECT_EQ(line.edge(i).area, 0.5);
  }
  // Four edges along each axis.
  EXPECT_DOUBLE_EQ(line.getVolume(), 0.5 * 4 * (1 + 2 + 3));
}

TEST(PolyLine, SubMeshRenumbersByFirstUse) {
  PolyLine line =
      makeLine({vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0), vec3(3, 0, 0), vec3(4, 1, 0)},
               {{0, 1, 1.0}, {1, 2, 2.0}, {3, 4, 3.0}});
  setLinearTensors(line);
  // Edge 2 comes first, so its vertices 3 and 4 become 0 and 1. Edge 0 brings 2 and 3. The
  // repeated edge 2 is stored again but reuses its vertices. Old vertex 2 is not used and is
  // dropped.
  const PolyLine sub = line.subMesh({2, 0, 2});
  ASSERT_EQ(sub.vertexCount(), 4u);
  const std::vector<vec3> expected{vec3(3, 0, 0), vec3(4, 1, 0), vec3(0, 0, 0), vec3(1, 0, 0)};
  EXPECT_EQ(sub.vertices(), expected);
  ASSERT_EQ(sub.edgeCount(), 3u);
  EXPECT_EQ(sub.edge(0).vertices, (std::array<unsigned, 2>{0, 1}));
  EXPECT_EQ(sub.edge(1).vertices, (std::array<unsigned, 2>{2, 3}));
  EXPECT_EQ(sub.edge(2).vertices, (std::array<unsigned, 2>{0, 1}));
  EXPECT_EQ(sub.edge(1).area, 1.0);
  expectLinearTensors(sub);

  const PolyLine empty = line.subMesh({});
  EXPECT_EQ(empty.vertexCount(), 0u);
  EXPECT_EQ(empty.edgeCount(), 0u);
  EXPECT_EQ(empty.tensors().size(), 0u);
  // The edges are numbered 0 to 2, so 3 is one past the end.
  EXPECT_THROW(line.subMesh({3}), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Refinement

TEST(PolyLine, RefinementPasses) {
  struct Case {
    double length;
    double h;
    size_t first_pass;   // edges added by one refineWithTolerance
    size_t after_refine; // edge count after refine
  };
  // An edge is cut into length / h pieces, rounded up: 1.0 / 0.3 = 3.33 gives 4. One piece takes
  // the place of the old edge, so the pass reports 3 added.
  const std::vector<Case> cases{
      {1.5, 1.0, 1, 2}, {2.5, 1.0, 2, 3}, {1.0, 0.3, 3, 4}, {0.5, 1.0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    PolyLine once = segment(vec3(0, 0, 0), vec3(c.length, 0, 0), 2.0);
    EXPECT_EQ(once.refineWithTolerance(c.h), c.first_pass);
    PolyLine repeated = segment(vec3(0, 0, 0), vec3(c.length, 0, 0), 2.0);
    repeated.refine(c.h);
    EXPECT_EQ(repeated.edgeCount(), c.after_refine);
    // The pieces keep the area and their lengths add up to the old length, so the volume does not
    // change.
    EXPECT_NEAR(repeated.getVolume(), 2.0 * c.length, 1e-12);
    for (const Zantic::Edge& e : repeated.edges()) {
      EXPECT_EQ(e.area, 2.0);
      // The signed x difference also checks the direction: a piece turned round would be negative.
      const double piece =
          (repeated.vertices()[e.vertices[1]] - repeated.vertices()[e.vertices[0]]).x();
      EXPECT_NEAR(piece, c.length / c.after_refine, 1e-12);
    }
  }
}

TEST(PolyLine, RefinementLayoutAndTensors) {
  // The edge keeps its slot for the last quarter; the first three are appended.
  PolyLine line = makeLine({vec3(0, 0, 0), vec3(1, 0, 0)}, {{0, 1, 1.0}});
  setLinearTensors(line);
  ASSERT_EQ(line.refineWithTolerance(0.3), 3u);
  ASSERT_EQ(line.vertexCount(), 5u);
  for (size_t k = 1; k <= 3; ++k) expectVec(line.vertices()[1 + k], vec3(0.25 * k, 0, 0));
  // The new vertices 2, 3 and 4 lie at 0.25, 0.5 and 0.75. Slot 0 now runs from 4 to 1, and the
  // path from the start is 0-2-3-4 in the appended edges.
  const std::vector<std::array<unsigned, 2>> edges{{4, 1}, {0, 2}, {2, 3}, {3, 4}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(line.edge(i).vertices, edges[i]) << i;
  expectLinearTensors(line);

  // Nothing longer than h: nothing changes.
  EXPECT_EQ(line.refineWithTolerance(10.0), 0u);
  EXPECT_EQ(line.vertexCount(), 5u);
}

TEST(PolyLine, RefinementRefusesBadLengths) {
  // Infinity is refused too, although no edge could be longer than it. NaN needs its own check,
  // since every ordering comparison with it is false.
  for (double h : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(h);
    PolyLine line = segment(vec3(0, 0, 0), vec3(1, 0, 0), 1.0);
    EXPECT_THROW(line.refineWithTolerance(h), std::invalid_argument);
    EXPECT_THROW(line.refine(h), std::invalid_argument);
    EXPECT_EQ(line.edgeCount(), 1u);
  }
}

// A length so small that the pieces would not fit in memory is refused before
// any splitting: 1 / 1e-9 pieces of the unit segment, 2 / 1e-9 of two.
TEST(PolyLine, RefinementRefusesLengthsBeyondTheBudget) {
  PolyLine line =
      makeLine({vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0)}, {{0, 1, 1.0}, {1, 2, 1.0}});
  // The estimate adds up all edges: two of length 1 at 1e-9 make about 2e9, far above the 20000000
  // allowed.
  EXPECT_THAT([&] { line.refine(1e-9); },
              testing::ThrowsMessage<std::invalid_argument>(testing::HasSubstr(
                  "Refinement length 1e-09 would make about 2e+09 edges, more than the budget of "
                  "20000000 edges.")));
  // The refusal comes before any edge is split, so the line can still be refined with a longer
  // length.
  EXPECT_EQ(line.edgeCount(), 2u);
  line.refine(0.3); // four pieces each, as in RefinementPasses
  EXPECT_EQ(line.edgeCount(), 8u);
}

// ---------------------------------------------------------------------------
// Box tests and the cell walk

TEST(PolyLineCells, EdgeIntersect) {
  struct Case {
    const char* name;
    vec3 a;
    vec3 b;
    bool meets;
  };
  // The box is closed, so touching a face counts as meeting it. In "misses a corner" the bounds of
  // the edge overlap the box, but at (1, 1) the sum 1 / 2.5 + 1 / 2.4 = 0.82 stays below 1: the
  // whole box lies on one side of the line. Comparing bounds alone would give the wrong answer.
  const std::vector<Case> cases{
      {"inside", vec3(0.2, 0.2, 0.2), vec3(0.8, 0.8, 0.8), true},
      {"crossing", vec3(-1, 0.5, 0.5), vec3(2, 0.5, 0.5), true},
      {"touches a face at its end", vec3(-1, 0.5, 0.5), vec3(0, 0.5, 0.5), true},
      {"touches a face at its start", vec3(1, 0.5, 0.5), vec3(3, 0.5, 0.5), true},
      {"entirely beyond", vec3(1.5, 0.5, 0.5), vec3(3, 0.5, 0.5), false},
      {"stops short", vec3(-2, 0.5, 0.5), vec3(-0.1, 0.5, 0.5), false},
      {"passes beside", vec3(-1, 1.5, 0.5), vec3(2, 1.5, 0.5), false},
      {"misses a corner", vec3(2.5, 0, 0.5), vec3(0, 2.4, 0.5), false},
      {"a point inside", vec3(0.5, 0.5, 0.5), vec3(0.5, 0.5, 0.5), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(segment(c.a, c.b, 1.0).edgeIntersect(kUnitBox, 0), c.meets) << c.name;
}

TEST(PolyLineCells, NextBoxDirection) {
  using Step = PolyLine::GridStep;
  struct Case {
    const char* name;
    vec3 a;
    vec3 b;
    Step step;
  };
  // The step names the faces through which the edge leaves, with one sign per axis. "Through -y"
  // reaches y = 0 at t = 0.2, where x = 0.32 and z = 0.74 are still inside, so only y moves.
  // Leaving through an edge or corner moves along two or three axes at once.
  const std::vector<Case> cases{
      {"through +x", vec3(0.5, 0.5, 0.5), vec3(1.5, 0.5, 0.5), {1, 0, 0}},
      {"through an edge", vec3(0.5, 0.5, 0.5), vec3(1.5, 1.5, 0.5), {1, 1, 0}},
      {"through a corner", vec3(0.5, 0.5, 0.5), vec3(-0.5, -0.5, 1.5), {-1, -1, 1}},
      {"ends inside", vec3(0.5, 0.5, 0.5), vec3(0.9, 0.5, 0.5), {0, 0, 0}},
      {"ends on a face", vec3(0.5, 0.5, 0.5), vec3(0.5, 0.5, 0), {0, 0, -1}},
      {"through -y", vec3(0.3, 0.5, 0.7), vec3(0.4, -2, 0.9), {0, -1, 0}},
      {"from its entry point", vec3(-1, 0.5, 0.5), vec3(3, 0.5, 0.5), {1, 0, 0}},
      // Lying in the face y = 1 or in the edge y = z = 0: never across them.
      {"along a face", vec3(0.5, 1, 0.5), vec3(2, 1, 0.5), {1, 0, 0}},
      {"along an edge", vec3(0.5, 0, 0), vec3(-2, 0, 0), {-1, 0, 0}},
      {"a point", vec3(0.5, 0.5, 0.5), vec3(0.5, 0.5, 0.5), {0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(segment(c.a, c.b, 1.0).nextBoxDirection(kUnitBox, 0), c.step) << c.name;
  EXPECT_THROW(segment(vec3(0, 0, 0), vec3(1, 0, 0), 1.0).nextBoxDirection(kUnitBox, 1),
               std::out_of_range);
}

namespace {

// Walks from the cell of an edge's start to the cell of its end as the line
// domains do, checking that every visited cell is met by the edge.
void walkEdge(const PolyLine& line, size_t i, const Grid& grid) {
  const vec3 a = line.vertices()[line.edge(i).vertices[0]];
  const vec3 b = line.vertices()[line.edge(i).vertices[1]];
  IndexTriplet cell = grid.positionToTriplet(a);
  const IndexTriplet target = grid.positionToTriplet(b);
  // Each step crosses at least one grid plane between a and b.
  const double h = grid.cellSize();
  // The walk can cross about |d| / h planes on each axis, and one more on each because of where
  // the cell begins. The other 3 are slack. The limit keeps a walk that goes astray from running
  // forever.
  const int bound = 3 + int((b - a).cwiseAbs().sum() / h) + 3;
  for (int n = 0; n < bound && cell != target; ++n) {
    const Box box = grid.tripletToBounds(cell);
    // A cell the edge does not meet means that the walk has left the edge, and later steps would
    // mean nothing.
    ASSERT_TRUE(line.edgeIntersect(box, i)) << "edge " << i << " left behind at step " << n;
    const PolyLine::GridStep step = line.nextBoxDirection(box, i);
    // A zero step says that the edge ends in this cell. Before the target is reached, it would
    // repeat until the limit.
    ASSERT_NE(step, (PolyLine::GridStep{0, 0, 0})) << "edge " << i << " stalled at step " << n;
    // The sum of two small integers is an int in C++, so it is cast back to the short type of the
    // cell index.
    for (int k = 0; k < 3; ++k) cell[k] = static_cast<short>(cell[k] + step[k]);
  }
  EXPECT_EQ(cell, target) << "edge " << i;
}

} // namespace

TEST(PolyLineCells, WalkReachesTheEndCellOfRandomEdges) {
  // Neither the cell size 0.7 nor the offsets are exact in binary, so the cell faces carry
  // rounding errors that the walk has to tolerate.
  const Grid grid(0.7, Box(vec3(-0.3, 0.17, 0.05), vec3(10, 10, 10)));
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0.0, 9.9);
  PolyLine line;
  for (int k = 0; k < 300; ++k) {
    // Each edge gets two new vertices, so the 300 edges share nothing and are walked
    // independently.
    const auto i = static_cast<unsigned>(line.addVertex(vec3(u(rng), u(rng), u(rng))));
    line.addVertex(vec3(u(rng), u(rng), u(rng)));
    line.addEdge(i, i + 1, 0.01);
  }
  for (size_t i = 0; i < line.edgeCount(); ++i) walkEdge(line, i, grid);
}

TEST(PolyLineCells, WalkAlongGridPlanes) {
  // Cells of size 0.5 from the origin: the planes are exact.
  const Grid grid(IndexTriplet{12, 12, 12}, Eigen::Vector3d::Zero(), 0.5);
  // The first edge lies in the plane y = 1, the second in z = 2, and the third along the grid line
  // y = z = 1. The last one runs backwards along x, away from any plane parallel to it.
  const PolyLine line =
      makeLine({vec3(0.25, 1, 0.25), vec3(3.75, 1, 0.25), vec3(0.3, 0.4, 2), vec3(4.1, 3.2, 2),
                vec3(1, 1, 1), vec3(4.5, 1, 1), vec3(5.2, 4.9, 0.6), vec3(0.1, 4.9, 0.6)},
               {{0, 1, 0.1}, {2, 3, 0.1}, {4, 5, 0.1}, {6, 7, 0.1}});
  for (size_t i = 0; i < line.edgeCount(); ++i) walkEdge(line, i, grid);
}

TEST(PolyLineCells, BadBoxesAreRefused) {
  PolyLine line = segment(vec3(0, 0, 0), vec3(1, 1, 1), 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  // In order: a box with no thickness in y, one turned inside out, the default box, one with an
  // infinite side, and one with NaN.
  const std::vector<Box> boxes{
      Box(vec3(0, 0, 0), vec3(1, 0, 1)), Box(vec3(0, 0, 0), vec3(1, -1, 1)), Box(),
      Box(vec3(0, 0, -inf), vec3(1, 1, 1)), Box(vec3(0, std::nan(""), 0), vec3(1, 1, 1))};
  for (size_t n = 0; n < boxes.size(); ++n) {
    SCOPED_TRACE(n);
    PolyLine out;
    EXPECT_THROW(line.trimToBox(boxes[n]), std::invalid_argument);
    EXPECT_THROW(line.trimSubSetToBox(boxes[n], {0}), std::invalid_argument);
    EXPECT_THROW(line.trimEdge(boxes[n], out, 0), std::invalid_argument);
    EXPECT_THROW(line.nextBoxDirection(boxes[n], 0), std::invalid_argument);
    // The box is checked before anything is appended, so the target of trimEdge stays empty.
    EXPECT_EQ(out.vertexCount(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Clipping

TEST(PolyLineClipping, PiecesOfSingleEdges) {
  struct Case {
    const char* name;
    vec3 a;
    vec3 b;
    bool kept;
    vec3 p; // expected ends of the piece
    vec3 q;
  };
  // "Across" goes from x = -1 to 3, so it enters at t = 0.25 and leaves at t = 0.5, which puts y
  // at 0.375 and 0.5. "Touching a corner" meets the box in one point and is kept as a piece of
  // zero length.
  const std::vector<Case> cases{
      {"inside", vec3(0.2, 0.3, 0.4), vec3(0.9, 0.1, 0.5), true, vec3(0.2, 0.3, 0.4),
       vec3(0.9, 0.1, 0.5)},
      {"across", vec3(-1, 0.25, 0.5), vec3(3, 0.75, 0.5), true, vec3(0, 0.375, 0.5),
       vec3(1, 0.5, 0.5)},
      {"start inside", vec3(0.5, 0.5, 0.5), vec3(0.5, 2.5, 0.5), true, vec3(0.5, 0.5, 0.5),
       vec3(0.5, 1, 0.5)},
      {"end inside", vec3(0.5, 0.5, -1.5), vec3(0.5, 0.5, 0.5), true, vec3(0.5, 0.5, 0),
       vec3(0.5, 0.5, 0.5)},
      {"touching a corner", vec3(-1, 1, 0.5), vec3(1, -1, 0.5), true, vec3(0, 0, 0.5),
       vec3(0, 0, 0.5)},
      {"outside", vec3(2, 0, 0), vec3(3, 1, 1), false, vec3(), vec3()},
      {"short of the box", vec3(-3, 0.5, 0.5), vec3(-1, 0.5, 0.5), false, vec3(), vec3()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyLine line = segment(c.a, c.b, 0.7);
    setLinearTensors(line);
    const PolyLine piece = line.trimToBox(kUnitBox);
    if (!c.kept) {
      // A piece that is not kept must leave no loose vertices behind either.
      EXPECT_EQ(piece.edgeCount(), 0u);
      EXPECT_EQ(piece.vertexCount(), 0u);
      continue;
    }
    ASSERT_EQ(piece.edgeCount(), 1u);
    ASSERT_EQ(piece.vertexCount(), 2u);
    EXPECT_EQ(piece.edge(0).area, 0.7);
    expectVec(piece.vertices()[0], c.p);
    expectVec(piece.vertices()[1], c.q);
    // Direction kept, on the original segment, inside the box.
    const vec3 d = piece.vertices()[1] - piece.vertices()[0];
    // Zero is allowed because the piece that only touches the box has no direction.
    EXPECT_GE(d.dot(c.b - c.a), 0.0);
    for (const vec3& v : piece.vertices()) {
      // The cross product vanishes only for points on the line through a and b.
      EXPECT_NEAR((v - c.a).cross(c.b - c.a).norm(), 0.0, 1e-12);
      // This check has no tolerance: rounding must not leave a cut point even slightly outside the
      // box.
      EXPECT_TRUE(kUnitBox.contains(v));
    }
    expectLinearTensors(piece);
  }
}

TEST(PolyLineClipping, CrossingThroughTwoFaces) {
  // Enters through x = 0 at (0, 0.25, 0.5) and leaves through y = 1 at (0.75, 1, 0.5).
  PolyLine line = segment(vec3(-1, -0.75, 0.5), vec3(2, 2.25, 0.5), 3.0);
  // x = -1 + 3t reaches 0 at t = 1/3, after y has reached 0 at t = 1/4, so the later value is the
  // entry. At the far end y = 1 at t = 7/12 comes before x = 1 at t = 2/3, so the earlier value is
  // the exit.
  const PolyLine piece = line.trimToBox(kUnitBox);
  ASSERT_EQ(piece.edgeCount(), 1u);
  expectVec(piece.vertices()[0], vec3(0, 0.25, 0.5));
  expectVec(piece.vertices()[1], vec3(0.75, 1, 0.5));
  EXPECT_EQ(piece.edge(0).area, 3.0);
  EXPECT_EQ(piece.tensors().size(), 0u);
}

TEST(PolyLineClipping, ResultIsExplodedAndFollowsTheIdList) {
  // A connected zig-zag through the box, sharing vertices.
  PolyLine line =
      makeLine({vec3(-0.5, 0.5, 0.5), vec3(0.5, 0.5, 0.5), vec3(0.5, 1.5, 0.5), vec3(5, 5, 5)},
               {{0, 1, 1.0}, {1, 2, 2.0}, {2, 3, 3.0}});
  setLinearTensors(line);
  // The third edge begins at y = 1.5 and only rises, so it gives no piece. The other two shared a
  // vertex at (0.5, 0.5, 0.5), which now exists twice, as vertices 1 and 2.
  const PolyLine all = line.trimToBox(kUnitBox);
  ASSERT_EQ(all.edgeCount(), 2u);
  ASSERT_EQ(all.vertexCount(), 4u);
  EXPECT_EQ(all.edge(0).vertices, (std::array<unsigned, 2>{0, 1}));
  EXPECT_EQ(all.edge(1).vertices, (std::array<unsigned, 2>{2, 3}));
  expectVec(all.vertices()[0], vec3(0, 0.5, 0.5));
  expectVec(all.vertices()[3], vec3(0.5, 1, 0.5));
  // Half of each unit edge lies in the box, and each piece keeps the area of its own edge.
  EXPECT_DOUBLE_EQ(all.getVolume(), 0.5 * 1.0 + 0.5 * 2.0);
  expectLinearTensors(all);

  // The pieces follow the order of the list. Edge 1 is named twice and gives two pieces; edge 2
  // misses the box and gives none.
  const PolyLine listed = line.trimSubSetToBox(kUnitBox, {1, 2, 1});
  ASSERT_EQ(listed.edgeCount(), 2u);
  EXPECT_EQ(listed.edge(0).area, 2.0);
  EXPECT_EQ(listed.edge(1).area, 2.0);
  EXPECT_EQ(listed.vertexCount(), 4u);
  expectLinearTensors(listed);
  EXPECT_THROW(line.trimSubSetToBox(kUnitBox, {3}), std::out_of_range);

  // trimEdge appends to what the target already holds.
  PolyLine out = line.trimToBox(kUnitBox);
  line.trimEdge(kUnitBox, out, 0);
  EXPECT_EQ(out.edgeCount(), 3u);
  // The target already holds four vertices, so the new piece must use 4 and 5. Its tensors are
  // appended along with them.
  EXPECT_EQ(out.edge(2).vertices, (std::array<unsigned, 2>{4, 5}));
  expectLinearTensors(out);
}

TEST(PolyLineClipping, OrientationTensorsInterpolateByRotation) {
  PolyLine line = segment(vec3(-1, 0.5, 0.5), vec3(1, 0.5, 0.5), 1.0);
  // Two entries of shape 4 x 1, which makes this an orientation bundle. They start as zeros and
  // are filled by setTensor.
  auto bundle = TensorBundle::make(2, 4, 1);
  bundle->setTensor(0, Eigen::Vector4d(0, 0, 1, 0.2));
  bundle->setTensor(1, Eigen::Vector4d(0, 0, 1, 1.0));
  line.setTensors(std::move(bundle));
  const PolyLine piece = line.trimToBox(kUnitBox);
  ASSERT_EQ(piece.tensors().size(), 2u);
  // The piece must carry the same kind of bundle. With an ordinary one, later interpolation would
  // no longer follow rotations.
  EXPECT_TRUE(dynamic_cast<const OrientationTensorBundle*>(&piece.tensors()) != nullptr);
  // Halfway about one axis: the mean angle.
  EXPECT_TRUE(piece.tensors().getTensor(0).isApprox(Eigen::Vector4d(0, 0, 1, 0.6), 1e-12));
  EXPECT_TRUE(piece.tensors().getTensor(1).isApprox(Eigen::Vector4d(0, 0, 1, 1.0), 1e-12));
}

// ---------------------------------------------------------------------------
// Line quadrature

TEST(PolyLineQuadrature, TwoPointRuleOnOneEdge) {
  // The two Gauss points lie 1 / sqrt(3) of the half length from the middle. Each has weight area
  // * length / 2 = 3.
  const QuadratureRule rule = segment(vec3(0, 0, 0), vec3(2, 0, 0), 3.0).quadrature(2, false);
  ASSERT_EQ(rule.size(), 2u);
  expectVec(rule.point(0).position, vec3(1 - 1 / std::sqrt(3.0), 0, 0));
  expectVec(rule.point(1).position, vec3(1 + 1 / std::sqrt(3.0), 0, 0));
  EXPECT_NEAR(rule.point(0).weight, 3.0, 1e-14);
  EXPECT_NEAR(rule.point(1).weight, 3.0, 1e-14);
  EXPECT_EQ(rule.tensors().size(), 0u);
}

TEST(PolyLineQuadrature, WeightsSumToTheVolume) {
  // Lengths 5, 2 and 0 (with areas 0.5, 3, 7): volume 8.5.
  PolyLine line = makeLine({vec3(0, 0, 0), vec3(3, 4, 0), vec3(3, 4, 2)},
                           {{0, 1, 0.5}, {1, 2, 3.0}, {2, 2, 7.0}});
  setLinearTensors(line);
  EXPECT_DOUBLE_EQ(line.getVolume(), 8.5);
  for (unsigned order : {1u, 2u, 3u, 5u, 8u}) {
    SCOPED_TRACE(order);
    const QuadratureRule rule = line.quadrature(order, true);
    // Every edge gets the full number of points, also the one without length, so the points of
    // edge e begin at e * order.
    ASSERT_EQ(rule.size(), 3u * order);
    EXPECT_NEAR(rule.getVolume(), 8.5, 1e-12);
    // The zero-length edge: every point at its vertex with no weight.
    for (size_t k = 2 * order; k < 3 * order; ++k) {
      EXPECT_EQ(rule.point(k).position, vec3(3, 4, 2));
      EXPECT_EQ(rule.point(k).weight, 0.0);
    }
    // Tensors are those of the linear field at the points.
    ASSERT_EQ(rule.tensors().size(), rule.size());
    for (size_t k = 0; k < rule.size(); ++k)
      EXPECT_NEAR(rule.tensors().getTensor(k)(0, 0), linearField(rule.point(k).position), 1e-12);
  }
  // z^2 over the second edge: area * 8/3. A 2-point rule is exact for cubics.
  const QuadratureRule rule = line.subMesh({1}).quadrature(2, false);
  EXPECT_NEAR(rule.integrate([](const vec3& p) { return p.z() * p.z(); }), 3.0 * 8.0 / 3.0, 1e-12);
  // Order 0 gives an empty rule instead of an error, even with tensors asked for.
  EXPECT_EQ(line.quadrature(0, true).size(), 0u);
}

TEST(PolyLineQuadrature, EmptyBundleGivesNoTensors) {
  PolyLine line = segment(vec3(0, 0, 0), vec3(1, 0, 0), 1.0);
  // This bundle has a shape but no entries. Each operation below must treat it as no tensors at
  // all, since an index into it would be out of range.
  line.setTensors(TensorBundle::make(1, 1));
  const QuadratureRule rule = line.quadrature(3, true);
  EXPECT_EQ(rule.size(), 3u);
  EXPECT_EQ(rule.tensors().size(), 0u);
  EXPECT_EQ(line.trimToBox(kUnitBox).tensors().size(), 0u);
  EXPECT_EQ(line.generateIntegrationLines().tensors().size(), 0u);
}

// ---------------------------------------------------------------------------
// Integration lines

namespace {

// Normalised Gauss-Lobatto weights on [-1/2, 1/2], from the closed forms.
std::vector<double> lobattoWeights(int n) {
  // Any n other than 3 returns the six-point weights, so only 3 and 6 may be passed. Both sets add
  // up to 1, for six points (4 + 56) / 60.
  if (n == 3) return {1.0 / 6, 2.0 / 3, 1.0 / 6};
  const double r7 = std::sqrt(7.0);
  return {1.0 / 30, (14 - r7) / 60, (14 + r7) / 60, (14 + r7) / 60, (14 - r7) / 60, 1.0 / 30};
}

} // namespace

TEST(PolyLineIntegrationLines, CountsAndAreas) {
  // A long, hair-thin frame edge sets the diagonal; the test edge sits well
  // inside it, so its area alone decides its thickness ratio.
  const double frame_side = 1e-4;
  // The box around the frame edge grows by half its side at both ends, so each axis measures 10
  // plus one full side. The diagonal of that cube is the D the ratio refers to.
  const double diagonal_squared = 3 * (10 + frame_side) * (10 + frame_side);
  struct Case {
    double ratio;
    size_t lines;
    int rule;
  };
  // The ratio is area / D^2. The larger it is, the finer the rule across the section: one line,
  // then 3 * 3 = 9, then 6 * 6 = 36.
  const std::vector<Case> cases{{5e-8, 1, 1}, {5e-4, 9, 3}, {2e-3, 36, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    // At the largest ratio the area is about 0.6 and the side about 0.77, so the thickened test
    // edge stays inside the frame and does not change the diagonal.
    const double area = c.ratio * diagonal_squared;
    const vec3 a(5, 5, 5);
    // The direction is oblique, so the offsets across the edge cannot simply lie along two
    // coordinate axes.
    const vec3 b(6, 5.5, 5.25);
    PolyLine line = makeLine({vec3(0, 0, 0), vec3(10, 10, 10), a, b},
                             {{0, 1, frame_side * frame_side}, {2, 3, area}});
    setLinearTensors(line);
    const PolyLine lines = line.generateIntegrationLines();
    // The frame edge is so thin that it stays one line in slot 0. The lines of the test edge
    // follow from slot 1.
    ASSERT_EQ(lines.edgeCount(), 1 + c.lines);
    ASSERT_EQ(lines.vertexCount(), 2 * (1 + c.lines));
    EXPECT_DOUBLE_EQ(lines.edge(0).area, frame_side * frame_side);

    double total = 0.0;
    std::vector<double> areas;
    const vec3 u = (b - a).normalized();
    const double s = std::sqrt(area);
    for (size_t k = 1; k < lines.edgeCount(); ++k) {
      const Zantic::Edge& e = lines.edge(k);
      total += e.area;
      areas.push_back(e.area);
      const vec3 p = lines.vertices()[e.vertices[0]];
      const vec3 q = lines.vertices()[e.vertices[1]];
      // Parallel to the edge, shifted across it within the square section.
      expectVec(q - p, b - a);
      const vec3 offset = p - a;
      EXPECT_NEAR(offset.dot(u), 0.0, 1e-12);
      // The corners of a square of side s are farthest from its centre, at s / sqrt(2).
      EXPECT_LE(offset.norm(), s / std::sqrt(2.0) + 1e-12);
      // The tensors are the edge's end tensors.
      EXPECT_EQ(lines.tensors().getTensor(e.vertices[0])(0, 0), linearField(a));
      EXPECT_EQ(lines.tensors().getTensor(e.vertices[1])(0, 0), linearField(b));
    }
    // The weights across the section add up to 1, so splitting the edge keeps its area and with it
    // the volume.
    EXPECT_NEAR(total, area, 1e-12 * area);

    // For a single line the whole area stays together. Otherwise the weights of the two directions
    // multiply: with three points a corner gets area / 36 and the centre 4 * area / 9.
    std::vector<double> expected{area};
    if (c.rule > 1) {
      expected.clear();
      for (double wj : lobattoWeights(c.rule))
        for (double wi : lobattoWeights(c.rule)) expected.push_back(area * wi * wj);
    }
    // Both lists are sorted, so the test does not depend on the order in which the lines are made.
    std::sort(areas.begin(), areas.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(areas.size(), expected.size());
    for (size_t k = 0; k < areas.size(); ++k) EXPECT_NEAR(areas[k], expected[k], 1e-12 * area);
  }
}

TEST(PolyLineIntegrationLines, NineLinesSpanTheSquareSection) {
  // A frame makes the ratio 5e-4. The 3 x 3 grid over the section: the centre,
  // four mid-sides at s/2 and four corners at s/sqrt(2) from the edge's axis.
  const double frame_area = 1e-12;
  // The area 1e-12 has side 1e-6, which is what the frame adds to its extent of 20 on each axis.
  const double diagonal_squared = 3 * (20 + 1e-6) * (20 + 1e-6);
  const double area = 5e-4 * diagonal_squared;
  const PolyLine line = makeLine({vec3(0, 0, 0), vec3(20, 20, 20), vec3(8, 9, 10), vec3(8, 9, 14)},
                                 {{0, 1, frame_area}, {2, 3, area}});
  const PolyLine lines = line.generateIntegrationLines();
  ASSERT_EQ(lines.edgeCount(), 10u);
  // The three points across the section lie at -s/2, 0 and s/2 in each direction.
  const double s = std::sqrt(area);
  std::vector<double> distances;
  for (size_t k = 1; k < 10; ++k)
    distances.push_back((lines.vertices()[lines.edge(k).vertices[0]] - vec3(8, 9, 10)).norm());
  std::sort(distances.begin(), distances.end());
  const std::vector<double> expected{0,
                                     s / 2,
                                     s / 2,
                                     s / 2,
                                     s / 2,
                                     s / std::sqrt(2.0),
                                     s / std::sqrt(2.0),
                                     s / std::sqrt(2.0),
                                     s / std::sqrt(2.0)};
  // Distances do not show how the square is turned about the edge, so that choice stays free.
  for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(distances[k], expected[k], 1e-12) << k;
}

TEST(PolyLineIntegrationLines, DegenerateLinesStayWhole) {
  // No extent at all (D^2 = 0): one line, no division by zero.
  const PolyLine point = makeLine({vec3(1, 2, 3)}, {{0, 0, 0.0}});
  // The only edge joins a vertex to itself with area 0, so both area and diagonal vanish and their
  // ratio is undefined.
  const PolyLine lines = point.generateIntegrationLines();
  ASSERT_EQ(lines.edgeCount(), 1u);
  EXPECT_EQ(lines.edge(0).area, 0.0);
  EXPECT_EQ(lines.vertices()[0], vec3(1, 2, 3));
  EXPECT_EQ(PolyLine().generateIntegrationLines().edgeCount(), 0u);

  // A thick zero-length edge still gets its full bundle of lines.
  const PolyLine blob = makeLine({vec3(0, 0, 0)}, {{0, 0, 1.0}});
  // The grown box is a unit cube, so the ratio is 1/3, well into the range of the 6 x 6 rule. The
  // edge has no direction of its own, yet the 36 lines must still be placed.
  const PolyLine blob_lines = blob.generateIntegrationLines();
  ASSERT_EQ(blob_lines.edgeCount(), 36u);
  double total = 0.0;
  for (const Zantic::Edge& e : blob_lines.edges()) total += e.area;
  EXPECT_NEAR(total, 1.0, 1e-12);
}
