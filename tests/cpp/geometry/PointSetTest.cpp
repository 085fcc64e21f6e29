// Tests of PointSet: vertices and box, the file readers and their extension
// rules, PLY / VTU / text output, trimming with its tensors, and the plane tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "geometry/PointSet.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace fs = std::filesystem;

namespace {

// A PLY file written by hand: two vertices, each with a 3 x 3 tensor whose
// values are listed column after column.
const char* const kHandWrittenPly = R"(ply
format ascii 1.0
comment written by hand
element vertex 2
property double x
property double y
property double z
property list uchar double tensors-(3x3)
element face 0
property list uchar uint vertex_indices
end_header
0 0 0 9 1 4 7 2 5 8 3 6 9
1 2 3 9 -1 -4 -7 -2 -5 -8 -3 -6 -9
)";

// It has neither a tensor property nor a face element, so both are optional for point input. The
// coordinates are exact as floats, which lets the tests compare them with ==.
const char* const kPlyWithoutTensors = R"(ply
format ascii 1.0
element vertex 3
property float x
property float y
property float z
end_header
0 0 0
1 0.5 0
-2 0 4
)";

// A file that cannot be opened gives an empty string, so the caller's comparison fails instead of
// this helper.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a reader opens it.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A fresh directory per test; its path holds no '.', so the only dots in the
// test paths are those of their extensions.
class PointSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() /
           ("PointSetTest_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The temporary directory comes from the environment, so the absence of dots has to be
    // checked. The case without an extension depends on it.
    ASSERT_EQ(dir_.string().find('.'), std::string::npos) << dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Vertices and 3 x 3 tensors whose values need all 17 digits.
PointSet sampleWithMatrices() {
  PointSet points({vec3(0.1, -1.0 / 3.0, 2.5e-7), vec3(std::acos(-1.0), 1e100, -0.0),
                   vec3(-7.25, 4.0, std::sqrt(2.0))});
  auto bundle = TensorBundle::make(3, 3);
  for (size_t i = 0; i < points.vertexCount(); ++i) {
    Eigen::Matrix3d m;
    // k / 3 is the row and k % 3 the column: k = 5 is row 1, column 2. The matrix is not
    // symmetric, so a reader that swaps rows and columns would be noticed.
    for (int k = 0; k < 9; ++k) m(k / 3, k % 3) = (1.0 + k) / (3.0 + i) + 1e-12 * k * k;
    bundle->addTensor(Eigen::MatrixXd(m));
  }
  points.setTensors(std::move(bundle));
  return points;
}

// Values are compared exactly, without a tolerance. The size checks come first because the loops
// index both sets by the expected count.
void expectSamePoints(const PointSet& actual, const PointSet& expected) {
  ASSERT_EQ(actual.vertexCount(), expected.vertexCount());
  for (size_t i = 0; i < expected.vertexCount(); ++i)
    EXPECT_EQ(actual.vertices()[i], expected.vertices()[i]) << i;
  const TensorBundle& a = actual.tensors();
  const TensorBundle& e = expected.tensors();
  ASSERT_EQ(a.rows(), e.rows());
  ASSERT_EQ(a.cols(), e.cols());
  ASSERT_EQ(a.size(), e.size());
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(a.getTensor(i), e.getTensor(i)) << "tensor " << i;
}

TEST_F(PointSetTest, EmptySetHasTheEmptyBoxAndNoPoints) {
  const PointSet points;
  const double big = std::numeric_limits<double>::max();
  // The empty box is inside out, with the largest double as its minimum and the lowest as its
  // maximum, so the first vertex replaces both ends.
  EXPECT_EQ(points.bounds().min(), vec3(big, big, big));
  EXPECT_EQ(points.bounds().max(), vec3(-big, -big, -big));
  EXPECT_EQ(points.tensorCapacity(), 0u);
  EXPECT_TRUE(points.projectionPoints().empty());
  EXPECT_EQ(points.getVolume(), 0.0);

  const ply::PlyDocument doc = points.toPLY();
  // Both elements are present even when they hold nothing, so code that looks them up by name
  // needs no special case for an empty set.
  EXPECT_EQ(doc.element("vertex").count(), 0u);
  EXPECT_EQ(doc.element("face").count(), 0u);
  EXPECT_EQ(points.toVTK()->GetNumberOfPoints(), 0);
  EXPECT_EQ(points.toVTK()->GetNumberOfCells(), 0);
}

TEST_F(PointSetTest, AddVertexReturnsItsIndexAndGrowsTheBox) {
  PointSet points;
  EXPECT_EQ(points.addVertex(vec3(1, 2, 3)), 0u);
  // After one vertex the box has no extent: minimum and maximum are both that point. Later
  // vertices only widen it.
  EXPECT_EQ(points.bounds().min(), vec3(1, 2, 3));
  EXPECT_EQ(points.bounds().max(), vec3(1, 2, 3));
  EXPECT_EQ(points.addVertex(vec3(-1, 5, 0)), 1u);
  EXPECT_EQ(points.addVertex(vec3(0, 0, 1)), 2u);
  EXPECT_EQ(points.bounds().min(), vec3(-1, 0, 0));
  EXPECT_EQ(points.bounds().max(), vec3(1, 5, 3));

  EXPECT_EQ(points.tensorCapacity(), 3u);
  EXPECT_EQ(points.projectionPoint(1), vec3(-1, 5, 0));
  EXPECT_EQ(points.projectionPoints(), points.vertices());
  EXPECT_THROW(points.projectionPoint(3), std::out_of_range);

  // Building from a list must give the same vertices and the same box as adding the points one at
  // a time.
  const PointSet same({vec3(1, 2, 3), vec3(-1, 5, 0), vec3(0, 0, 1)});
  EXPECT_EQ(same.vertices(), points.vertices());
  EXPECT_EQ(same.bounds().bounds(), points.bounds().bounds());
}

TEST_F(PointSetTest, ReaderChoosesByTheExactExtension) {
  // Every file gets the same readable content, so only its name decides whether it is accepted.
  for (const char* name : {"points.ply", "points.PLY", "pointsply", "points.txt", "points.ply.bak"})
    writeText(path(name), kPlyWithoutTensors);

  struct Case {
    std::string name;
    std::string error; // empty: read
  };
  // The extension is what follows the last '.', compared with case. A missing file with a good
  // extension passes that check and fails when it is opened.
  const std::vector<Case> cases = {
      {"points.ply", ""},
      {"points.PLY", "ABORT: Extension PLY not supported for point input"},
      {"points.txt", "ABORT: Extension txt not supported for point input"},
      {"points.ply.bak", "ABORT: Extension bak not supported for point input"},
      // Without a '.', the whole path is the extension.
      {"pointsply", "ABORT: Extension " + path("pointsply") + " not supported for point input"},
      {"missing.ply", "CHECK FAILED:  probe.good()  Bad file: " + path("missing.ply")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty())
      EXPECT_EQ(PointSet(path(c.name)).vertexCount(), 3u);
    else
      EXPECT_EQ(fatalText([&] { PointSet points(path(c.name)); }), c.error);
  }
}

TEST_F(PointSetTest, MatrixTensorsRoundTripThroughPly) {
  const PointSet points = sampleWithMatrices();
  // The comparison after reading is exact, so the writer must print enough digits to recover each
  // double.
  points.writePLY(path("points.ply"));
  expectSamePoints(PointSet(path("points.ply")), points);

  // Values travel column after column.
  PointSet one({vec3(0.5, -2, 3)});
  auto bundle = TensorBundle::make(3, 3);
  Eigen::Matrix3d m;
  // Eigen's comma initialiser fills row by row, so the first column is 1, 4, 7.
  m << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  bundle->addTensor(Eigen::MatrixXd(m));
  one.setTensors(std::move(bundle));
  one.writePLY(path("one.ply"));
  const std::string text = readText(path("one.ply"));
  // The row holds x, y, z, then the list length 9, then the nine values column after column.
  EXPECT_NE(text.find("\n0.5 -2 3 9 1 4 7 2 5 8 3 6 9\n"), std::string::npos) << text;
}

TEST_F(PointSetTest, MatrixTensorsRoundTripThroughVtu) {
  const PointSet points = sampleWithMatrices();
  points.toVTU(path("points.vtu"));
  expectSamePoints(PointSet(path("points.vtu")), points);

  const auto grid = vtk::readGrid(path("points.vtu"));
  vtkDataArray* array = grid->GetPointData()->GetArray("tensors-(3x3)");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->GetNumberOfComponents(), 9);
  // The Map views the memory of the bundle and copies nothing, so points must stay alive and
  // unchanged while it is used.
  const Eigen::Map<const Eigen::MatrixXd> first = points.tensors().getTensor(0);
  // Component k belongs to row k % 3 and column k / 3: k = 1 is row 1, column 0. This is the same
  // column order as in the PLY file.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(array->GetComponent(0, k), first(k % 3, k / 3)) << k;
}

TEST_F(PointSetTest, PlyTensorsAreReadWhenLabelledOnly) {
  writeText(path("hand.ply"), kHandWrittenPly);
  const PointSet with(path("hand.ply"));
  ASSERT_EQ(with.vertexCount(), 2u);
  EXPECT_EQ(with.vertices()[1], vec3(1, 2, 3));
  ASSERT_EQ(with.tensors().size(), 2u);
  ASSERT_EQ(with.tensors().rows(), 3);
  Eigen::Matrix3d expected;
  expected << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  EXPECT_EQ(Eigen::Matrix3d(with.tensors().getTensor(0)), expected);
  EXPECT_EQ(Eigen::Matrix3d(with.tensors().getTensor(1)), -expected);

  writeText(path("plain.ply"), kPlyWithoutTensors);
  const PointSet without(path("plain.ply"));
  EXPECT_EQ(without.vertices()[1], vec3(1, 0.5, 0));
  EXPECT_FALSE(without.hasTensors());
  // tensors() can be called even when the file had none. It then returns a bundle of size 0.
  EXPECT_EQ(without.tensors().size(), 0u);
  EXPECT_EQ(without.toPLY().element("vertex").propertyNames(),
            (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(PointSetTest, PlyErrorsAreLoggedWithThePathThenRaised) {
  // One file promises two vertices but has a single row, one has no vertex element, and one does
  // not start like a PLY file.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"truncated.ply",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nend_header\n1\n"},
      {"faces.ply", "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar uint "
                    "vertex_indices\nend_header\n"},
      {"junk.ply", "this is not a PLY file\n"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    writeText(path(name), content);
    // The capture must start before the constructor logs. It is read back after the try block,
    // which the handlers below let every expected outcome reach.
    testing::internal::CaptureStderr();
    std::string what;
    try {
      PointSet points(path(name));
      ADD_FAILURE() << "no error";
    } catch (const Zantic::FatalError&) {
      // This handler stands before the one for std::runtime_error. In the other order, a
      // FatalError derived from that class would be taken for the expected error.
      ADD_FAILURE() << "a PLY error must stay a PLY error";
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(what.empty());
    // The logged line must carry the same message as the exception, after the path of the file.
    EXPECT_NE(log.find("Parsing " + path(name) + ", encountered the following error: " + what),
              std::string::npos)
        << log;
    if (name == "faces.ply") EXPECT_EQ(what, "PLY parser: no element with name: vertex");
  }
}

TEST_F(PointSetTest, TrimKeepsTensorsWithTheirPoints) {
  PointSet points;
  auto bundle = TensorBundle::make(3, 1);
  // Point i is (i, 0, -i) and its tensor is (10i, i, 0.5), so each tensor shows which point it
  // belongs to.
  for (int i = 0; i < 5; ++i) {
    points.addVertex(vec3(i, 0, -i));
    bundle->addTensor(Eigen::MatrixXd(Eigen::Vector3d(10.0 * i, i, 0.5)));
  }
  points.setTensors(std::move(bundle));
  const auto box = points.bounds().bounds();

  // The predicate says which points to keep. Odd x leaves the points 1 and 3, with their tensors
  // in the same order.
  points.trim([](const vec3& v) { return static_cast<int>(v.x()) % 2 == 1; });
  ASSERT_EQ(points.vertexCount(), 2u);
  EXPECT_EQ(points.vertices()[0], vec3(1, 0, -1));
  EXPECT_EQ(points.vertices()[1], vec3(3, 0, -3));
  ASSERT_EQ(points.tensors().size(), 2u);
  EXPECT_EQ(points.tensors().getData(0), (std::vector<double>{10, 1, 0.5}));
  EXPECT_EQ(points.tensors().getData(1), (std::vector<double>{30, 3, 0.5}));
  // Trimming does not shrink the box: it still covers the five original points.
  EXPECT_EQ(points.bounds().bounds(), box);

  // A throwing predicate changes nothing.
  EXPECT_THROW(points.trim([](const vec3& v) -> bool {
    // One remaining point is answered false and the other throws. Both must survive, so nothing
    // may be removed until every answer is known.
    if (v.x() > 2) throw std::runtime_error("no");
    return false;
  }),
               std::runtime_error);
  EXPECT_EQ(points.vertexCount(), 2u);
  EXPECT_EQ(points.tensors().size(), 2u);

  points.trim([](const vec3&) { return false; });
  EXPECT_EQ(points.vertexCount(), 0u);
  EXPECT_EQ(points.tensors().size(), 0u);
  // The bundle keeps its 3 x 1 shape after the last tensor has gone.
  EXPECT_EQ(points.tensors().rows(), 3);
  EXPECT_EQ(points.tensors().cols(), 1);

  // Without tensors only the points go.
  PointSet plain({vec3(0, 0, 0), vec3(1, 1, 1)});
  plain.trim([](const vec3& v) { return v.x() > 0.5; });
  EXPECT_EQ(plain.vertices(), (std::vector<vec3>{vec3(1, 1, 1)}));
  EXPECT_FALSE(plain.hasTensors());

  // Tensors that do not match the points cannot be kept aligned.
  PointSet mismatched({vec3(0, 0, 0), vec3(1, 1, 1)});
  // One scalar for two points: setTensors accepts the mismatch, and trim refuses it even when the
  // predicate keeps everything.
  mismatched.setTensors(TensorBundle::make(std::vector<double>{1.0}));
  EXPECT_THROW(mismatched.trim([](const vec3&) { return true; }), Zantic::FatalError);
}

TEST_F(PointSetTest, TranslateAndScaleMoveVerticesButNotTheBox) {
  PointSet points({vec3(0, 1, 2), vec3(-1, 4, 0.5)});
  const auto box = points.bounds().bounds();
  points.translate(vec3(1, -1, 0.25));
  EXPECT_EQ(points.vertices(), (std::vector<vec3>{vec3(1, 0, 2.25), vec3(0, 3, 0.75)}));
  // Each coordinate has its own factor, taken about the origin: (0, 3, 0.75) becomes (0, -3, 0).
  points.scale(vec3(2, -1, 0));
  EXPECT_EQ(points.vertices(), (std::vector<vec3>{vec3(2, 0, 0), vec3(0, -3, 0)}));
  EXPECT_EQ(points.bounds().bounds(), box);
}

TEST_F(PointSetTest, TextFileHoldsSeventeenDigitsAndNoTensors) {
  PointSet points({vec3(0.1, 1.0 / 3.0, -2), vec3(1, 2, 3)});
  points.setTensors(TensorBundle::make(std::vector<double>{5.0, 6.0}));
  points.toFile(path("points.txt"));
  // Seventeen significant digits show 0.1 as 0.10000000000000001, while whole numbers get no
  // padding. The tensor values 5 and 6 do not appear.
  EXPECT_EQ(readText(path("points.txt")), "0.10000000000000001 0.33333333333333331 -2\n1 2 3\n");

  // The parent directory does not exist, so the file cannot be created. The message must name the
  // path.
  const std::string unwritable = path("no_such_dir/points.txt");
  const std::string what = fatalText([&] { points.toFile(unwritable); });
  EXPECT_NE(what.find(unwritable), std::string::npos) << what;
}

TEST_F(PointSetTest, PositiveSideOfPlaneIsStrict) {
  const PointSet points({vec3(1, 1, 1), vec3(1, 1, 3), vec3(0, 0, 0), vec3(5, -5, 1)});
  struct Case {
    vec3 p;
    vec3 n;
    size_t i;
    bool positive;
  };
  // The test is (v - p) . n > 0. A product of exactly 0 answers false, which covers points on the
  // plane as well as the zero normal.
  const std::vector<Case> cases = {
      {vec3(0, 0, 1), vec3(0, 0, 1), 0, false}, // on the plane z = 1
      {vec3(0, 0, 1), vec3(0, 0, 1), 1, true},  // above it
      {vec3(0, 0, 1), vec3(0, 0, 1), 2, false}, // below it
      {vec3(0, 0, 1), vec3(0, 0, -1), 2, true}, // flipped normal
      {vec3(1, 0, 0), vec3(1, 1, 0), 0, true},  // x + y = 1: 2 - 1 > 0
      {vec3(1, 0, 0), vec3(1, 1, 0), 3, false}, // x + y = 0 < 1
      {vec3(0, 0, 0), vec3(0, 0, 0), 1, false}, // no normal, nothing is positive
  };
  for (const Case& c : cases)
    EXPECT_EQ(points.onPositiveSideOfPlane(c.p, c.n, c.i), c.positive)
        << "vertex " << c.i << " normal " << c.n.transpose();
  EXPECT_THROW(points.onPositiveSideOfPlane(vec3(0, 0, 0), vec3(0, 0, 1), 4), std::out_of_range);
}

TEST_F(PointSetTest, PlaneIntersectionOfAnEdge) {
  const PointSet points(
      {vec3(0, 0, 0), vec3(2, 0, 0), vec3(1, 2, 3), vec3(1, 2, -1), vec3(2, 2, 0)});
  struct Case {
    vec3 p;
    vec3 n;
    size_t i, j;
    double t;
    vec3 point;
  };
  // t is the fraction of the way from vertex i to vertex j, n . (p - vi) / n . (vj - vi). For edge
  // 2-3 it is (-3 * 2) / (-4 * 2) = 0.75, so the length of the normal cancels. Swapping i and j
  // turns t into 1 - t.
  const std::vector<Case> cases = {
      {vec3(0.5, 0, 0), vec3(1, 0, 0), 0, 1, 0.25, vec3(0.5, 0, 0)},
      {vec3(0.5, 7, -3), vec3(1, 0, 0), 1, 0, 0.75,
       vec3(0.5, 0, 0)}, // reversed edge, p anywhere on the plane
      {vec3(5, 5, 0), vec3(0, 0, 2), 2, 3, 0.75,
       vec3(1, 2, 0)}, // a normal that is not a unit vector
      {vec3(1, 0, 0), vec3(1, 1, 0), 0, 4, 0.25, vec3(0.5, 0.5, 0)}, // the plane x + y = 1
  };
  for (const Case& c : cases) {
    // t is an output argument. It starts at -1, which no case expects, so a call that left it
    // unset would fail.
    double t = -1.0;
    const vec3 x = points.findPlaneIntersection(c.p, c.n, c.i, c.j, t);
    // Every case is exact in binary.
    EXPECT_EQ(t, c.t) << c.i << "-" << c.j;
    EXPECT_EQ(x, c.point) << x.transpose();
  }
  double t = 0.0;
  EXPECT_THROW(points.findPlaneIntersection(vec3(0, 0, 0), vec3(1, 0, 0), 0, 5, t),
               std::out_of_range);
}

} // namespace
