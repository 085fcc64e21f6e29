// Tests of the geometry models: a 2 x 3 x 4 box written by hand as PLY, STL
// and VTU and given as vertex lists, the mesh model's queries, edits, searches
// and files; per-point tensors on mesh and voxel models; voxel, line and
// surface models from their files; copies and moves; every error path.
#include "interface/Models.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <vtkUnstructuredGrid.h>

#include "geometry/MeshShell.h"
#include "geometry/PolyLine.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using Zantic::GeometryType;
using Zantic::LineModel;
using Zantic::MeshModel;
using Zantic::SurfaceModel;
using Zantic::Tensor;
using Zantic::VoxelModel;

// Each file test gets a temporary directory of its own, writes small geometry files there by hand,
// loads them through the model constructors and compares the result with known numbers. The
// helpers describe a single box as PLY, STL, VTU and vertex lists, so every route into a mesh can
// be checked against the same surface with its numbering ignored. Voxel, line and surface models
// follow the same pattern: build or read, query, change, write and read back. Failure cases check
// the exception and, for edits, that the old state survived.
class ModelFiles : public testing::Test {
protected:
  // The process id keeps parallel runs apart, and the suite and test names keep tests within a run
  // apart. Clearing the directory first removes leftovers of a run that ended before its teardown.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("models_" + std::to_string(::getpid()) + "_" +
                                         info->test_suite_name() + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The stream is a temporary that is destroyed at the end of its statement, so the text is
  // flushed and the file closed before the path is returned. Callers can therefore pass the result
  // straight to a model constructor.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = path(name);
    std::ofstream(p) << text;
    return p;
  }
  // Nothing is created here, which lets the error tests ask for paths that do not exist.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

// A file that cannot be opened gives an empty string rather than an error, so a comparison with
// expected text still fails.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ------------------------------------------------------------ the 2x3x4 box

// Corner k is (2 (k & 1), 3 ((k >> 1) & 1), 4 ((k >> 2) & 1)); facets wind
// counter-clockwise seen from outside. Volume 24, area 52.
const std::vector<std::array<double, 3>> kBoxCorners = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0},
                                                        {0, 0, 4}, {2, 0, 4}, {0, 3, 4}, {2, 3, 4}};
// Two consecutive facets make up one side, in the order z = 0, z = 4, y = 0, y = 3, x = 0, x = 2.
// For {0, 2, 3} the edges (0, 3, 0) and (2, 3, 0) have the cross product (0, 0, -6), which points
// down and out of the box.
const std::vector<std::array<size_t, 3>> kBoxFacets = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                                       {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                                       {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
constexpr double kBoxVolume = 24.0;
// Two of each side: 2 * (2*3 + 2*4 + 3*4) = 2 * 26 = 52.
constexpr double kBoxArea = 52.0;

// The counts 8 and 12 in the header are literal text and must change together with the corner and
// facet tables.
std::string boxPly() {
  std::ostringstream s;
  s << "ply\nformat ascii 1.0\nelement vertex 8\nproperty double x\nproperty double y\n"
       "property double z\nelement face 12\nproperty list uchar int vertex_indices\nend_header\n";
  for (const auto& v : kBoxCorners) s << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
  for (const auto& f : kBoxFacets) s << "3 " << f[0] << ' ' << f[1] << ' ' << f[2] << '\n';
  return s.str();
}

// STL has no shared vertices: the 12 facets write 36 corners, and the reader has to merge them to
// arrive at 8. The normals are all zero, so only the order of the corners tells the outside from
// the inside.
std::string boxStl() {
  std::ostringstream s;
  s << "solid box\n";
  for (const auto& f : kBoxFacets) {
    s << " facet normal 0 0 0\n  outer loop\n";
    for (size_t k : f)
      s << "   vertex " << kBoxCorners[k][0] << ' ' << kBoxCorners[k][1] << ' ' << kBoxCorners[k][2]
        << '\n';
    s << "  endloop\n endfacet\n";
  }
  s << "endsolid box\n";
  return s.str();
}

// As in the PLY text, the point and cell counts are literal and must match the tables.
std::string boxVtu() {
  std::ostringstream s;
  s << "<?xml version=\"1.0\"?>\n"
       "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
       "<UnstructuredGrid><Piece NumberOfPoints=\"8\" NumberOfCells=\"12\">\n"
       "<Points><DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n";
  for (const auto& v : kBoxCorners) s << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
  s << "</DataArray></Points>\n<Cells>\n<DataArray type=\"Int64\" Name=\"connectivity\" "
       "format=\"ascii\">\n";
  for (const auto& f : kBoxFacets) s << f[0] << ' ' << f[1] << ' ' << f[2] << '\n';
  s << "</DataArray>\n<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
  // An offset is the end of a cell in the connectivity list, not its start, so the values run 3,
  // 6, ... 36 and the loop begins at 1.
  for (size_t i = 1; i <= kBoxFacets.size(); ++i) s << 3 * i << ' ';
  s << "\n</DataArray>\n<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
  // Cell type 5 is the VTK triangle, given once per facet.
  for (size_t i = 0; i < kBoxFacets.size(); ++i) s << "5 ";
  s << "\n</DataArray>\n</Cells>\n</Piece></UnstructuredGrid></VTKFile>\n";
  return s.str();
}

MeshModel boxFromLists() {
  std::vector<double> x, y, z;
  for (const auto& v : kBoxCorners) {
    x.push_back(v[0]);
    y.push_back(v[1]);
    z.push_back(v[2]);
  }
  return MeshModel(x, y, z, kBoxFacets);
}

// The modulus closes the triangle, pairing corner 2 with corner 0. The unrefined box gives 5, the
// diagonal of its 3 x 4 sides; a mesh without facets gives 0.
double longestEdge(const PolyMesh& mesh) {
  double longest = 0.0;
  for (const auto& f : mesh.facets())
    for (int e = 0; e < 3; ++e)
      longest = std::max(
          longest,
          (mesh.vertices()[f.vertices[e]] - mesh.vertices()[f.vertices[(e + 1) % 3]]).norm());
  return longest;
}

// The same surface, up to the numbering of the vertices: every facet's
// corners, in winding order from its smallest corner.
std::vector<std::array<std::array<double, 3>, 3>> facetCorners(const MeshModel& m) {
  std::vector<std::array<std::array<double, 3>, 3>> out;
  for (size_t f = 0; f < m.facetCount(); ++f) {
    std::array<std::array<double, 3>, 3> c;
    for (int k = 0; k < 3; ++k) c[k] = m.vertex(m.facet(f)[k]);
    // Rotation changes where a facet starts but not its direction, so {3, 0, 2} and {0, 2, 3}
    // compare equal while the reversed {0, 3, 2} stays different. A flipped facet is thus still
    // detected.
    std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    out.push_back(c);
  }
  // Sorting removes the order of the facets. The coordinates are later compared exactly, so this
  // form suits only routes that preserve every double.
  std::sort(out.begin(), out.end());
  return out;
}

// --------------------------------------------------------------- mesh model

struct MeshFile {
  // The extension matters, because the mesh constructor picks its reader by it.
  const char* name;
  std::string (*text)();
};

// The vertex count is the telling check for STL, where 8 is reached only if equal corners were
// merged. A positive volume also shows that the facets still face outward.
TEST_F(ModelFiles, MeshModelReadsTheBoxFromEveryFormatAndFromLists) {
  const auto expected = facetCorners(boxFromLists());
  for (const MeshFile& file :
       {MeshFile{"box.ply", &boxPly}, MeshFile{"box.stl", &boxStl}, MeshFile{"box.vtu", &boxVtu}}) {
    SCOPED_TRACE(file.name);
    const MeshModel m(write(file.name, file.text()));
    EXPECT_EQ(m.type(), GeometryType::Mesh);
    EXPECT_EQ(m.vertexCount(), 8u);
    EXPECT_EQ(m.facetCount(), 12u);
    EXPECT_NEAR(m.volume(), kBoxVolume, 1e-12);
    EXPECT_NEAR(m.model().getArea(), kBoxArea, 1e-12);
    EXPECT_EQ(facetCorners(m), expected);
    EXPECT_TRUE(m.instance_id.empty() && m.model_name.empty());
  }
}

// Here the numbering itself is the contract, so indices are compared directly instead of through
// the order-free facet list.
TEST(MeshModel, FromListsKeepsVerticesAndFacetsInOrder) {
  const MeshModel m = boxFromLists();
  ASSERT_EQ(m.vertexCount(), 8u);
  ASSERT_EQ(m.facetCount(), 12u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(m.vertex(i), kBoxCorners[i]);
  for (size_t f = 0; f < 12; ++f) EXPECT_EQ(m.facet(f), kBoxFacets[f]);
  EXPECT_NEAR(m.volume(), kBoxVolume, 1e-12);
}

// Both add methods return the index of the new element, counted from zero, and those indices are
// what a facet is built from.
TEST(MeshModel, BuiltVertexByVertex) {
  MeshModel m;
  EXPECT_EQ(m.vertexCount(), 0u);
  EXPECT_EQ(m.facetCount(), 0u);
  EXPECT_EQ(m.addVertex({0, 0, 0}), 0u);
  EXPECT_EQ(m.addVertex({1, 0, 0}), 1u);
  EXPECT_EQ(m.addVertex({0, 1, 0}), 2u);
  EXPECT_EQ(m.addFacet(0, 1, 2), 0u);
  EXPECT_EQ(m.vertexCount(), 3u);
  EXPECT_EQ(m.facetCount(), 1u);
  EXPECT_EQ(m.facet(0), (std::array<size_t, 3>{0, 1, 2}));
  EXPECT_EQ(m.vertex(1), (std::array<double, 3>{1, 0, 0}));
}

// With row-major order the new x is m[0]*x + m[1]*y + m[2]*z + m[3], and the result is divided by
// the fourth component. Corner (2, 3, 4) becomes (7, 3, 4) in the first case, (1, 1.5, 2) in the
// second and (3, 2, 3) in the third.
TEST(MeshModel, TransformAppliesTheRowMajorHomogeneousMatrix) {
  struct Case {
    const char* name;
    std::array<double, 16> matrix;
    std::function<std::array<double, 3>(const std::array<double, 3>&)> image;
    double volume;
  };
  const std::vector<Case> cases = {
      {"translate x by 5",
       {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       [](const std::array<double, 3>& p) {
         return std::array<double, 3>{p[0] + 5, p[1], p[2]};
       },
       kBoxVolume},
      // A transposed reading would put the 5 into the fourth component.
      {"fourth component 2 halves everything",
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2},
       [](const std::array<double, 3>& p) {
         return std::array<double, 3>{p[0] / 2, p[1] / 2, p[2] / 2};
       },
       kBoxVolume / 8},
      {"swap x and y, then shift z",
       {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1},
       [](const std::array<double, 3>& p) {
         return std::array<double, 3>{p[1], p[0], p[2] - 1};
       },
       // A reflection turns the facets inward.
       -kBoxVolume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshModel m = boxFromLists();
    // The hierarchy is built first so that the transform has one to drop; it would describe the
    // positions from before the move.
    m.generateBVH();
    m.transform(c.matrix);
    EXPECT_FALSE(m.hasBVH());
    ASSERT_EQ(m.vertexCount(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      const auto want = c.image(kBoxCorners[i]);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(m.vertex(i)[k], want[k]);
    }
    for (size_t f = 0; f < 12; ++f) EXPECT_EQ(m.facet(f), kBoxFacets[f]);
    // The volume is compared for the cases that keep the facets outward. The reflection is judged
    // by its corners and its unchanged facet indices.
    if (c.volume > 0) EXPECT_NEAR(m.volume(), c.volume, 1e-12);
  }
}

// For a mesh the threshold is a fraction of the bounding box diagonal, sqrt(4 + 9 + 16), about
// 5.385. A value of 0.3 therefore allows edges up to about 1.62 and 0.1 up to about 0.54.
TEST(MeshModel, RefineSplitsLongEdgesAndKeepsTheSurface) {
  const double diagonal = std::sqrt(29.0);
  for (double threshold : {0.3, 0.1}) {
    SCOPED_TRACE(threshold);
    MeshModel m = boxFromLists();
    m.refine(threshold);
    // The longest edge of the box is 5, above both limits, so some splitting has to happen.
    EXPECT_GT(m.facetCount(), 12u);
    EXPECT_LE(longestEdge(m.model()), threshold * diagonal + 1e-12);
    // New vertices must lie on the old flat sides, or the area and volume would drift.
    EXPECT_NEAR(m.model().getArea(), kBoxArea, 1e-9);
    EXPECT_NEAR(m.volume(), kBoxVolume, 1e-9);
  }
  MeshModel byDefault = boxFromLists();
  byDefault.refine();
  EXPECT_LE(longestEdge(byDefault.model()), 0.02 * diagonal + 1e-12);
  // The upper bound alone would also accept a much finer mesh. Requiring an edge longer than 0.01
  // of the diagonal, about 0.054, ties the default to 0.02.
  EXPECT_GT(longestEdge(byDefault.model()), 0.01 * diagonal);
}

// The points cover the different kinds of nearest feature: 6 above the top, 3 beyond x = 2,
// sqrt(3) from corner (2, 3, 4), and 0 on a side. The point inside gives 0.5, not -0.5, so the
// distance carries no sign.
TEST(MeshModel, DistanceThroughTheHierarchy) {
  MeshModel m = boxFromLists();
  m.generateBVH();
  ASSERT_TRUE(m.hasBVH());
  struct Case {
    std::array<double, 3> point;
    double distance;
  };
  for (const Case& c :
       {Case{{1, 1.5, 10}, 6.0}, Case{{5, 1.5, 2}, 3.0}, Case{{3, 4, 5}, std::sqrt(3.0)},
        Case{{0.5, 1.5, 2}, 0.5}, Case{{2, 1, 1}, 0.0}}) {
    SCOPED_TRACE(testing::PrintToString(c.point));
    EXPECT_NEAR(m.distance(c.point), c.distance, 1e-12);
  }
}

TEST(MeshModel, VoxelizeCoversTheSolidWithCellsThatMeetIt) {
  const MeshModel m = boxFromLists(); // no hierarchy needed
  // A size of 0.7 divides none of 2, 3 and 4, so cells have to stick out of the solid. That is why
  // the voxel volume is only required to be at least that of the box.
  const double h = 0.7;
  const VoxelModel voxels = m.voxelize(h);
  EXPECT_EQ(voxels.voxelSize(), h);
  EXPECT_TRUE(voxels.instance_id.empty());
  ASSERT_GT(voxels.voxelCount(), 0u);
  EXPECT_GE(voxels.volume(), kBoxVolume);

  const VoxelGeometry& set = voxels.model();
  const interval::Interval<3> solid(vec3(0, 0, 0), vec3(2, 3, 4));
  for (const auto& v : set.voxels()) {
    const auto box = set.voxelBounds(v);
    // The comparisons are strict on every axis, so a cell that merely touches a side of the box
    // from outside fails the test.
    EXPECT_TRUE((box.min().array() < solid.max().array()).all() &&
                (box.max().array() > solid.min().array()).all())
        << testing::PrintToString(v);
  }
  // Every point of the solid lies in some voxel.
  for (double x = 0.05; x < 2; x += 0.3)
    for (double y = 0.05; y < 3; y += 0.3)
      for (double z = 0.05; z < 4; z += 0.3) {
        // The samples start at 0.05 and step by 0.3, which gives 7 * 10 * 14 = 980 points, all
        // strictly inside the box.
        const vec3 p(x, y, z);
        // Here the bounds are inclusive: a point on the face between two cells counts as covered
        // by either.
        const bool covered =
            std::any_of(set.voxels().begin(), set.voxels().end(), [&](const auto& v) {
              const auto box = set.voxelBounds(v);
              return (p.array() >= box.min().array()).all() &&
                     (p.array() <= box.max().array()).all();
            });
        ASSERT_TRUE(covered) << p.transpose();
      }

  EXPECT_EQ(thrownText<std::invalid_argument>([&] { m.voxelize(0.0); }),
            "cell_size must be positive.");
}

// The added vertex has index 8 and no facet refers to it. Culling works on a copy, so the original
// keeps 9 vertices, while the result keeps the identifier and all the facets.
TEST(MeshModel, CullOrphanVerticesCopiesTheModel) {
  MeshModel m = boxFromLists();
  m.instance_id = "part";
  m.addVertex({9, 9, 9});
  const MeshModel culled = m.cullOrphanVertices();
  EXPECT_EQ(m.vertexCount(), 9u);
  EXPECT_EQ(culled.vertexCount(), 8u);
  EXPECT_EQ(culled.instance_id, "part");
  EXPECT_EQ(facetCorners(culled), facetCorners(boxFromLists()));
}

TEST_F(ModelFiles, MeshWritersReadBack) {
  MeshModel m = boxFromLists();
  // Refining first gives the writers more than the eight original corners to preserve.
  m.refine(0.5);
  const auto expected = facetCorners(m);

  m.writePLY(path("out.ply"));
  m.writeVTU(path("out.vtu"));
  const MeshModel fromPly(path("out.ply"));
  const MeshModel fromVtu(path("out.vtu"));
  // Exact equality means the PLY text must carry enough digits to restore each double.
  EXPECT_EQ(facetCorners(fromPly), expected);
  EXPECT_EQ(fromVtu.vertexCount(), m.vertexCount());
  EXPECT_EQ(fromVtu.facetCount(), m.facetCount());
  EXPECT_NEAR(fromVtu.volume(), kBoxVolume, 1e-5); // single-precision points

  // writeOut and printing give the text of the PLY file.
  std::ostringstream written, printed;
  m.writeOut(written);
  // The cast selects the stream operator of the base class, which must still produce the text of
  // the mesh.
  printed << static_cast<const Zantic::Model&>(m);
  EXPECT_EQ(written.str(), slurp(path("out.ply")));
  EXPECT_EQ(printed.str(), written.str());
  EXPECT_THAT(written.str(), testing::StartsWith("ply\nformat ascii 1.0\n"));
}

TEST(MeshModel, CopiesAreDeepAndMovesKeepTheNames) {
  MeshModel source = boxFromLists();
  source.instance_id = "id-1";
  source.model_name = "box";

  MeshModel copy(source);
  EXPECT_EQ(copy.instance_id, "id-1");
  EXPECT_EQ(copy.model_name, "box");
  // Refining the copy would change the source too if both held the same mesh.
  copy.refine(0.3);
  EXPECT_GT(copy.vertexCount(), 8u);
  EXPECT_EQ(source.vertexCount(), 8u);

  const std::unique_ptr<Zantic::Model> generic = source.copy_unique();
  EXPECT_EQ(generic->type(), GeometryType::Mesh);
  EXPECT_EQ(generic->instance_id, "id-1");
  EXPECT_NEAR(generic->volume(), kBoxVolume, 1e-12);
  // This is the reverse check: the source changes after the generic copy was taken, and the copy
  // must stay at 8.
  source.addVertex({7, 7, 7});
  EXPECT_EQ(dynamic_cast<const MeshModel&>(*generic).vertexCount(), 8u);

  MeshModel moved(std::move(source));
  EXPECT_EQ(moved.vertexCount(), 9u);
  EXPECT_EQ(source.instance_id, "id-1");                  // NOLINT: the texts stay with the source
  EXPECT_EQ(source.model_name, "box");                    // NOLINT
  EXPECT_THROW(source.vertexCount(), Zantic::FatalError); // NOLINT: no mesh left
}

// A hierarchy left over from the old mesh would answer distance queries for geometry that is gone,
// so assignment must replace it along with the mesh. Copy and move assignment are both covered.
TEST(MeshModel, AssignmentDropsTheOldHierarchy) {
  MeshModel target = boxFromLists();
  target.generateBVH();
  MeshModel other;
  other.addVertex({0, 0, 0});
  other.model_name = "other";

  target = other;
  EXPECT_FALSE(target.hasBVH());
  EXPECT_EQ(target.vertexCount(), 1u);
  EXPECT_EQ(target.model_name, "other");
  other.addVertex({1, 1, 1});
  EXPECT_EQ(target.vertexCount(), 1u);

  // The target has one vertex and no facets here, so building a hierarchy must also work on a mesh
  // without facets.
  target.generateBVH();
  target = MeshModel();
  EXPECT_FALSE(target.hasBVH());
  EXPECT_EQ(target.vertexCount(), 0u);

  // A hierarchy comes along with a copy of a mesh that has one.
  MeshModel searched = boxFromLists();
  searched.generateBVH();
  target = searched;
  ASSERT_TRUE(target.hasBVH());
  // The query shows that the copied hierarchy can be used, not just that it is reported as
  // present.
  EXPECT_NEAR(target.distance({1, 1.5, 10}), 6.0, 1e-12);
}

TEST_F(ModelFiles, MeshErrorsThrowAndLeaveTheModelUnchanged) {
  // Each coordinate list in turn gets a length different from the other two. The facet list stays
  // empty, so the length is the only thing that can be refused.
  const std::vector<double> three = {0, 1, 0};
  const std::vector<double> two = {0, 1};
  using Facets = std::vector<std::array<size_t, 3>>;
  EXPECT_THROW(MeshModel(three, two, three, Facets{}), std::invalid_argument);
  EXPECT_THROW(MeshModel(three, three, two, Facets{}), std::invalid_argument);
  EXPECT_THROW(MeshModel(two, three, three, Facets{}), std::invalid_argument);
  // Three vertices have indices 0 to 2, which makes 3 the first invalid one. The list constructor
  // reports it as out_of_range, while addFacet below raises a FatalError for the same kind of
  // mistake.
  EXPECT_THAT(thrownText<std::out_of_range>([&] {
                MeshModel(three, three, three, Facets{{0, 1, 3}});
              }),
              HasSubstr("vertex 3"));

  MeshModel m = boxFromLists();
  EXPECT_THROW(m.vertex(8), std::out_of_range);
  EXPECT_THROW(m.facet(12), std::out_of_range);
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { m.addFacet(0, 1, 8); }),
              HasSubstr("Vertex out of bounds: 8"));
  EXPECT_EQ(m.facetCount(), 12u);
  // Distance does not build a missing hierarchy by itself; the caller has to run generateBVH
  // first.
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] {
                m.distance({0, 0, 0});
              }),
              HasSubstr("PolyMesh did not have bvh"));
  EXPECT_THROW(m.refine(0.0), std::invalid_argument);
  EXPECT_EQ(m.facetCount(), 12u);

  // The content is valid PLY, so only the extension can be the cause of the refusal.
  write("box.obj", boxPly());
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { MeshModel(path("box.obj")); }),
              HasSubstr("Extension obj not supported for mesh input"));
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { MeshModel(path("missing.ply")); }),
              HasSubstr("Bad file: " + path("missing.ply")));

  // Only the test's own directory exists, so opening a file in this subdirectory fails. The
  // message must name the path.
  const std::string unwritable = path("no_such_dir/out");
  EXPECT_THAT(thrownText<std::exception>([&] { m.writePLY(unwritable + ".ply"); }),
              HasSubstr(unwritable));
  EXPECT_THAT(thrownText<std::exception>([&] { m.writeVTU(unwritable + ".vtu"); }),
              HasSubstr(unwritable));
}

// ------------------------------------------------------------------ tensors

TEST(ModelTensors, DensitiesTensorsAndFieldsOnAMesh) {
  MeshModel m = boxFromLists();

  // One density per vertex is stored as a 1 x 1 tensor, so vertex 5 holds the value 5.
  m.setDensities({0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(m.model().tensors().rows(), 1);
  EXPECT_EQ(m.model().tensors().cols(), 1);
  EXPECT_EQ(m.tensor(5).raw_data(), std::vector<double>{5.0});

  // A 2 x 3 shape keeps its values in their order and its shape.
  std::vector<Tensor> tensors;
  for (int i = 0; i < 8; ++i)
    tensors.emplace_back(
        std::vector<double>{1.0 * i, 10.0 + i, 20.0 + i, 30.0 + i, 40.0 + i, 50.0 + i}, 2, 3);
  m.setTensors(tensors);
  const Tensor t = m.tensor(3);
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(t.cols(), 3);
  EXPECT_EQ(t.raw_data(), (std::vector<double>{3, 13, 23, 33, 43, 53}));

  // The field is evaluated at each vertex, and its 3 x 1 results replace the 2 x 3 tensors: a
  // complete new set may have another shape than the old one.
  m.projectField([](const std::array<double, 3>& p) { return Tensor({p[0], p[1], p[2]}, 3, 1); });
  for (size_t i = 0; i < 8; ++i) {
    const auto& v = kBoxCorners[i];
    EXPECT_EQ(m.tensor(i).raw_data(), (std::vector<double>{v[0], v[1], v[2]}));
  }
}

TEST(ModelTensors, RefusedTensorsLeaveTheOldOnes) {
  MeshModel m = boxFromLists();
  m.setDensities(std::vector<double>(8, 0.5));
  // This runs after every refusal. It looks at the count and at the last vertex, which a partial
  // write that went through to the end would have changed.
  const auto unchanged = [&m] {
    EXPECT_EQ(m.model().tensors().size(), 8u);
    EXPECT_EQ(m.tensor(7).raw_data(), std::vector<double>{0.5});
  };

  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { m.setDensities(std::vector<double>(9, 1.0)); }),
              HasSubstr("densities.size() == model().tensorCapacity()"));
  unchanged();
  EXPECT_THAT(thrownText<Zantic::FatalError>(
                  [&] { m.setTensors(std::vector<Tensor>(7, Tensor({1}, 1, 1))); }),
              HasSubstr("tensors.size() == model().tensorCapacity()"));
  unchanged();
  // The count of 8 is right and only the last shape differs, so the mismatch appears after seven
  // acceptable tensors. None of those may have been stored.
  std::vector<Tensor> mixed(7, Tensor({1}, 1, 1));
  mixed.emplace_back(std::vector<double>{1, 2}, 2, 1);
  EXPECT_THROW(m.setTensors(mixed), std::invalid_argument);
  unchanged();
  // The four corners at z = 0 give 1 x 1 and the four at z = 4 give 2 x 1, so the shapes disagree
  // halfway through.
  EXPECT_THROW(m.projectField([](const std::array<double, 3>& p) {
    return p[2] > 0 ? Tensor({1, 2}, 2, 1) : Tensor({1}, 1, 1);
  }),
               std::invalid_argument);
  unchanged();
  // Corner 0 returns a value and corner 1, at x = 2, throws. The exception must reach the caller
  // with its type intact and the old tensors in place.
  EXPECT_THROW(m.projectField([](const std::array<double, 3>& p) -> Tensor {
    if (p[0] > 0) throw std::runtime_error("field failed");
    return Tensor({1}, 1, 1);
  }),
               std::runtime_error);
  unchanged();
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { m.tensor(8); }),
              HasSubstr("id < model().tensors().size()"));
}

// -------------------------------------------------------------- voxel model

VoxelModel twoVoxels() {
  // The origin is off zero and the second index has a negative part, so mistakes in offset or sign
  // show up. The two densities differ, which lets the filter and file tests tell the voxels apart.
  VoxelModel v({0.5, -1, 2}, 0.25);
  v.addScalarVoxel({0, 0, 0}, 1.0);
  v.addScalarVoxel({1, -2, 3}, 0.5);
  return v;
}

TEST(VoxelModel, VoxelsTensorsAndVolume) {
  VoxelModel v = twoVoxels();
  EXPECT_EQ(v.type(), GeometryType::Voxel);
  EXPECT_EQ(v.voxelCount(), 2u);
  EXPECT_EQ(v.globalMin(), (std::array<double, 3>{0.5, -1, 2}));
  EXPECT_EQ(v.voxelSize(), 0.25);
  // The volume counts whole voxels and ignores the densities: 2 * 0.015625 = 0.03125, although the
  // second density is 0.5.
  EXPECT_DOUBLE_EQ(v.volume(), 2 * 0.25 * 0.25 * 0.25);

  const auto [index, value] = v.voxel(1);
  EXPECT_EQ(index, (VoxelModel::Index{1, -2, 3}));
  EXPECT_EQ(value.rows(), 1);
  EXPECT_EQ(value.raw_data(), std::vector<double>{0.5});
  EXPECT_THROW(v.voxel(2), std::out_of_range);
  // A 3 x 1 tensor does not fit the 1 x 1 tensors already stored. The refusal must add neither
  // voxel nor tensor, or the two lists would get out of step.
  EXPECT_THROW(v.addVoxel({2, 2, 2}, Tensor({1, 2, 3}, 3, 1)), Zantic::FatalError);
  EXPECT_EQ(v.voxelCount(), 2u);
  EXPECT_EQ(v.model().tensors().size(), 2u);

  // Projection points are the centroids.
  v.projectField([](const std::array<double, 3>& p) { return Tensor({p[0], p[1], p[2]}, 3, 1); });
  // A centroid is origin + (index + 0.5) * size. For index (1, -2, 3) that gives (0.875, -1.375,
  // 2.875).
  EXPECT_EQ(v.tensor(1).raw_data(),
            (std::vector<double>{0.5 + 1.5 * 0.25, -1 - 1.5 * 0.25, 2 + 3.5 * 0.25}));
  v.setDensities({0.25, 0.75});
  EXPECT_EQ(v.voxel(0).second.raw_data(), std::vector<double>{0.25});
  // One density for two voxels is refused, and the values set just before remain.
  EXPECT_THROW(v.setDensities({1.0}), Zantic::FatalError);
  EXPECT_EQ(v.tensor(1).raw_data(), std::vector<double>{0.75});

  VoxelModel bare({0, 0, 0}, 1.0);
  // Going through the underlying geometry adds a voxel without a tensor, a state the model's own
  // add methods do not produce here.
  bare.mutModel().addVoxel({0, 0, 0});
  EXPECT_THROW(bare.voxel(0), std::out_of_range); // no tensor to go with it
}

TEST(VoxelModel, NodesInImageOrder) {
  VoxelModel one({0, 0, 0}, 1.0);
  one.addScalarVoxel({0, 0, 0}, 1.0);
  // The x coordinate runs fastest, then y, then z.
  const std::vector<std::array<double, 3>> cube = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(one.nodes(), cube);

  VoxelModel pair({1, 2, 3}, 0.5);
  // The voxels are added in descending order on purpose: the nodes must come out sorted by
  // position, not by insertion.
  pair.addScalarVoxel({1, 0, 0}, 1.0);
  pair.addScalarVoxel({0, 0, 0}, 1.0);
  pair.addScalarVoxel({0, 0, 0}, 1.0); // a repeated voxel adds no corners
  const auto nodes = pair.nodes();
  // Two neighbouring cubes have 16 corners, and the 4 on their common face are merged, leaving 3 *
  // 2 * 2 = 12.
  ASSERT_EQ(nodes.size(), 12u);
  EXPECT_EQ(nodes[0], (std::array<double, 3>{1, 2, 3}));
  // Grid step 2 along x gives 1 + 2 * 0.5 = 2. The next node starts the second row, at y = 2 +
  // 0.5.
  EXPECT_EQ(nodes[2], (std::array<double, 3>{2, 2, 3}));
  EXPECT_EQ(nodes[3], (std::array<double, 3>{1, 2.5, 3}));
  EXPECT_EQ(nodes[11], (std::array<double, 3>{2, 2.5, 3.5}));

  // Negative indices sort before positive ones.
  VoxelModel negative({0, 0, 0}, 1.0);
  negative.addScalarVoxel({-1, 0, 0}, 1.0);
  EXPECT_EQ(negative.nodes().front(), (std::array<double, 3>{-1, 0, 0}));
}

TEST(VoxelModel, FilterWithAndWithoutTensors) {
  VoxelModel v = twoVoxels();
  v.instance_id = "voxels";
  // The density 1.0 passes and 0.5 does not.
  const VoxelModel dense =
      v.filter([](const VoxelModel::Index&, const Tensor& t) { return t.raw_data()[0] > 0.75; });
  ASSERT_EQ(dense.voxelCount(), 1u);
  EXPECT_EQ(dense.voxel(0).first, (VoxelModel::Index{0, 0, 0}));
  // A filtered model starts without an identifier, unlike a culled mesh, which keeps its own.
  EXPECT_TRUE(dense.instance_id.empty());

  VoxelModel bare({0, 0, 0}, 1.0);
  for (short i = 0; i < 3; ++i) bare.mutModel().addVoxel({i, 0, 0});
  // Recording the shapes also counts the calls: three entries mean one call per voxel. Without
  // stored tensors the predicate receives an empty 0 x 0 tensor, so it must not read a value from
  // it.
  std::vector<std::pair<int, int>> shapes;
  const VoxelModel kept = bare.filter([&](const VoxelModel::Index& t, const Tensor& value) {
    shapes.emplace_back(value.rows(), value.cols());
    EXPECT_TRUE(value.raw_data().empty());
    return t[0] != 1;
  });
  EXPECT_EQ(shapes, (std::vector<std::pair<int, int>>(3, {0, 0})));
  EXPECT_EQ(kept.model().voxels(), (std::vector<VoxelModel::Index>{{0, 0, 0}, {2, 0, 0}}));
}

TEST_F(ModelFiles, VoxelTextFileRoundTrip) {
  const VoxelModel v = twoVoxels();
  v.writeTxtFile(path("voxels.txt"));
  // The lines hold the voxel size, the origin, the rows and columns of the tensors, then one line
  // per voxel with its index and values. The space after the last value is part of the expected
  // text.
  EXPECT_EQ(slurp(path("voxels.txt")), "0.25\n0.5 -1 2\n1 1\n0 0 0 1 \n1 -2 3 0.5 \n");

  // The hand-written file checks the reader on its own, so a mistake shared by writer and reader
  // cannot hide.
  const VoxelModel read(write("hand.txt", "0.5\n1 2 3\n1 1\n4 5 6 0.125 \n-1 0 2 1 \n"));
  EXPECT_EQ(read.voxelCount(), 2u);
  EXPECT_EQ(read.globalMin(), (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(read.voxelSize(), 0.5);
  EXPECT_EQ(read.voxel(0).first, (VoxelModel::Index{4, 5, 6}));
  EXPECT_EQ(read.voxel(0).second.raw_data(), std::vector<double>{0.125});
  EXPECT_EQ(read.voxel(1).first, (VoxelModel::Index{-1, 0, 2}));
}

TEST_F(ModelFiles, VoxelImageAndGridFiles) {
  // A dense 2 x 1 x 2 block in image order.
  VoxelModel block({0, 0, 0}, 2.0);
  double value = 0.0;
  // With z in the outer loop and x in the inner one, the voxels are added in image order. The
  // image reader returns them in that order, so both lists can be compared directly. The values
  // are 0.25, 0.5, 0.75 and 1.
  for (short k = 0; k < 2; ++k)
    for (short i = 0; i < 2; ++i) block.addScalarVoxel({i, 0, k}, value += 0.25);

  block.writeVTIFile(path("block.vti"));
  const VoxelModel image(path("block.vti"));
  EXPECT_EQ(image.model().voxels(), block.model().voxels());
  EXPECT_EQ(image.voxelSize(), 2.0);
  for (size_t n = 0; n < 4; ++n)
    EXPECT_EQ(image.voxel(n).second.raw_data(), block.voxel(n).second.raw_data());

  block.writeVTUMeshFile(path("block_mesh.vtu"));
  block.writeVTUFile(path("block_points.vtu"));
  const auto mesh = vtk::readGrid(path("block_mesh.vtu"));
  EXPECT_EQ(mesh->GetNumberOfCells(), 4);
  // Each voxel writes its own 8 corners without sharing, hence 4 * 8 = 32 points. The point file
  // has one point per voxel instead.
  EXPECT_EQ(mesh->GetNumberOfPoints(), 32);
  EXPECT_EQ(vtk::readGrid(path("block_points.vtu"))->GetNumberOfPoints(), 4);

  // Index 1 is missing between 0 and 2, and an image has no way to leave out a cell, so writing is
  // refused.
  VoxelModel sparse({0, 0, 0}, 1.0);
  sparse.addScalarVoxel({0, 0, 0}, 1.0);
  sparse.addScalarVoxel({2, 0, 0}, 1.0);
  EXPECT_THROW(sparse.writeVTIFile(path("sparse.vti")), Zantic::FatalError);

  const std::string unwritable = path("no_such_dir/voxels");
  EXPECT_THAT(thrownText<std::exception>([&] { block.writeTxtFile(unwritable + ".txt"); }),
              HasSubstr(unwritable));
  EXPECT_THAT(thrownText<std::exception>([&] { block.writeVTIFile(unwritable + ".vti"); }),
              HasSubstr(unwritable));
  EXPECT_THAT(thrownText<std::exception>([&] { block.writeVTUFile(unwritable + ".vtu"); }),
              HasSubstr(unwritable));
  EXPECT_THAT(thrownText<std::exception>([&] { block.writeVTUMeshFile(unwritable + "_mesh.vtu"); }),
              HasSubstr(unwritable));
}

TEST(VoxelModel, CopiesAreDeep) {
  VoxelModel v = twoVoxels();
  v.model_name = "v";
  VoxelModel copy(v);
  copy.addScalarVoxel({5, 5, 5}, 1.0);
  EXPECT_EQ(v.voxelCount(), 2u);
  EXPECT_EQ(copy.model_name, "v");
  // Copy assignment has to replace the voxels already present: the count becomes 3, not 5.
  v = copy;
  EXPECT_EQ(v.voxelCount(), 3u);
  EXPECT_EQ(v.copy_unique()->type(), GeometryType::Voxel);
}

// --------------------------------------------------------------- line model

TEST_F(ModelFiles, LineModelFromPlyIsExploded) {
  // Every face entry has two indices and an area, which makes it an edge. The file has three
  // vertices, and (3, 0, 0) belongs to both edges, so it is duplicated on reading.
  const LineModel line(write("line.ply",
                             "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\n"
                             "property double y\nproperty double z\nelement face 2\n"
                             "property list uchar int vertex_indices\nproperty double area\n"
                             "end_header\n0 0 0\n3 0 0\n3 4 0\n2 0 1 2.0\n2 1 2 0.5\n"));
  EXPECT_EQ(line.type(), GeometryType::Line);
  EXPECT_EQ(line.lineCount(), 2u);
  EXPECT_EQ(line.vertexCount(), 4u); // each edge gets its own ends
  // Length times area, summed: 3 * 2 + 4 * 0.5 = 8.
  EXPECT_DOUBLE_EQ(line.volume(), 3 * 2.0 + 4 * 0.5);
  const Zantic::Edge second = line.line(1);
  EXPECT_EQ(line.vertex(second.vertices[0]), (std::array<double, 3>{3, 0, 0}));
  EXPECT_EQ(line.vertex(second.vertices[1]), (std::array<double, 3>{3, 4, 0}));
  EXPECT_EQ(second.area, 0.5);
  EXPECT_EQ(line.model().tensors().rows(), 4); // per-vertex orientations

  // Writing the already separated edges and reading them again must keep the number of lines and
  // the areas.
  line.writePLY(path("again.ply"));
  const LineModel again(path("again.ply"));
  EXPECT_EQ(again.lineCount(), 2u);
  EXPECT_DOUBLE_EQ(again.volume(), 8.0);
}

TEST(LineModel, AddLineChecksTheArea) {
  LineModel line;
  EXPECT_EQ(line.addVertex({0, 0, 0}), 0u);
  EXPECT_EQ(line.addVertex({1, 1, 0}), 1u);
  // NaN is in the list because every ordered comparison with it is false: a check for area <= 0
  // would let it through.
  for (double bad : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { line.addLine(0, 1, bad); }),
              "Area must be positive.");
    EXPECT_EQ(line.lineCount(), 0u);
  }
  line.addLine(0, 1, 2.0);
  ASSERT_EQ(line.lineCount(), 1u);
  // For this line the value is the distance between its two ends, (0, 0, 0) and (1, 1, 0).
  EXPECT_DOUBLE_EQ(line.line(0).crossSectionLength(), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(line.volume(), std::sqrt(2.0) * 2.0);
  EXPECT_THROW(line.line(1), std::out_of_range);
  EXPECT_THROW(line.vertex(2), std::out_of_range);
}

TEST(LineModel, DefaultRefinementUsesTwoPercentOfTheDiagonal) {
  // Box 3 x 4 x 0: diagonal 5, so refine() splits down to 0.1.
  const auto diagonalLine = [] {
    LineModel line;
    line.addVertex({0, 0, 0});
    line.addVertex({3, 4, 0});
    line.addLine(0, 1, 1.0);
    return line;
  };
  LineModel byDefault = diagonalLine();
  byDefault.refine();
  LineModel tenth = diagonalLine();
  // The argument is an absolute length for lines, whereas a mesh takes a fraction of the diagonal.
  // The default agrees with it because 0.02 * 5 = 0.1.
  tenth.refine(0.1);
  LineModel fifth = diagonalLine();
  fifth.refine(0.2);

  EXPECT_EQ(byDefault.lineCount(), tenth.lineCount());
  // Without this check, a refine that ignored its argument would also pass the comparison above.
  EXPECT_LT(fifth.lineCount(), tenth.lineCount());
  EXPECT_NEAR(byDefault.volume(), 5.0, 1e-12);
  for (size_t e = 0; e < byDefault.lineCount(); ++e) {
    const auto edge = byDefault.line(e);
    const auto a = byDefault.vertex(edge.vertices[0]);
    const auto b = byDefault.vertex(edge.vertices[1]);
    EXPECT_LE(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 0.1 + 1e-12);
  }

  LineModel empty;
  // A model without vertices has no extent to take a diagonal from, and refining it must simply
  // leave it empty.
  empty.refine();
  EXPECT_EQ(empty.lineCount(), 0u);
}

TEST(LineModel, CopiesAreDeep) {
  LineModel line;
  line.addVertex({0, 0, 0});
  line.addVertex({1, 0, 0});
  line.addLine(0, 1, 1.0);
  line.instance_id = "beam";
  LineModel copy(line);
  copy.refine(0.25);
  EXPECT_EQ(line.lineCount(), 1u);
  EXPECT_GT(copy.lineCount(), 1u);
  EXPECT_EQ(copy.instance_id, "beam");
  const auto generic = line.copy_unique();
  EXPECT_EQ(generic->type(), GeometryType::Line);
  EXPECT_DOUBLE_EQ(generic->volume(), 1.0);
}

// ------------------------------------------------------------ surface model

// The plate [0, 2] x [0, 3] in the plane z = 0, facing +z: area 6.
MeshModel plate() {
  // Seen from +z both triangles run counter-clockwise, and each covers half of the 2 x 3
  // rectangle.
  return MeshModel({0, 2, 0, 2}, {0, 0, 3, 3}, {0, 0, 0, 0}, {{0, 1, 3}, {0, 3, 2}});
}

// The comments go directly behind the format line, so each one must bring its own line break. The
// vertices and facets repeat those of the plate above.
std::string platePly(const std::string& comments) {
  return "ply\nformat ascii 1.0\n" + comments +
         "element vertex 4\nproperty double x\nproperty double y\nproperty double z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n2 0 0\n0 3 0\n2 3 0\n3 0 1 3\n3 0 3 2\n";
}

TEST_F(ModelFiles, SurfaceModelFromAMeshAndFromFiles) {
  // A flat wall: every layer has the plate's area, and the layer weights add
  // up to the thickness.
  const SurfaceModel fromMesh(plate(), 0.1);
  EXPECT_EQ(fromMesh.type(), GeometryType::Surface);
  EXPECT_EQ(fromMesh.vertexCount(), 4u);
  // Area 6 times thickness 0.1.
  EXPECT_NEAR(fromMesh.volume(), 0.6, 1e-12);
  // The wall is centred on the given surface, so only half the thickness, 0.05, lies above z = 0.
  EXPECT_NEAR(fromMesh.model().bounds().max()[2], 0.05, 1e-12);

  // The first comment has nothing to do with the thickness, so the reader must search the comments
  // instead of taking the first.
  const SurfaceModel fromPly(
      write("plate.ply", platePly("comment made by hand\ncomment thickness: 0.25\n")));
  EXPECT_EQ(fromPly.vertexCount(), 4u);
  EXPECT_DOUBLE_EQ(fromPly.model().thickness(), 0.25);
  EXPECT_NEAR(fromPly.volume(), 1.5, 1e-12);

  fromPly.writePLY(path("again.ply"));
  // The writer puts no space after the colon while the hand-written file has one, so the reader
  // must accept both forms.
  EXPECT_THAT(slurp(path("again.ply")), HasSubstr("comment thickness:0.25"));
  const SurfaceModel again(path("again.ply"));
  EXPECT_EQ(again.vertexCount(), 4u);
  EXPECT_NEAR(again.volume(), 1.5, 1e-12);

  std::ostringstream written;
  fromPly.writeOut(written);
  EXPECT_EQ(written.str(), slurp(path("again.ply")));
}

TEST(SurfaceModel, RefineKeepsTheVolumeAndCopiesAreDeep) {
  SurfaceModel shell(plate(), 0.1);
  shell.model_name = "wall";
  SurfaceModel copy(shell);
  copy.refine(0.1);
  EXPECT_GT(copy.vertexCount(), 4u);
  EXPECT_NEAR(copy.volume(), 0.6, 1e-12);
  // The offset layers have to be rebuilt from the refined surface. Layers left from before would
  // still have 4 vertices.
  EXPECT_EQ(copy.model().offsetSurfaces().front().first.vertexCount(), copy.vertexCount());
  EXPECT_EQ(shell.vertexCount(), 4u);
  EXPECT_EQ(copy.model_name, "wall");

  SurfaceModel byDefault(plate(), 0.1);
  byDefault.refine();
  // The plate's diagonal is sqrt(4 + 9), about 3.606, so the default allows edges up to about
  // 0.072.
  EXPECT_LE(longestEdge(byDefault.model()), 0.02 * std::sqrt(13.0) + 1e-12);
  EXPECT_EQ(shell.copy_unique()->type(), GeometryType::Surface);
}

TEST_F(ModelFiles, SurfaceErrors) {
  EXPECT_THROW(SurfaceModel(plate(), 0.0), Zantic::FatalError);
  // A mesh model accepts this extension and content, but a surface model does not.
  write("plate.stl", boxStl());
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { SurfaceModel(path("plate.stl")); }),
              HasSubstr("Extension stl not supported for mesh input"));
  const std::string bare = write("bare.ply", platePly(""));
  // The braces are needed: with parentheses the statement would declare a new variable called bare
  // instead of constructing a model from the path.
  EXPECT_THAT(thrownText<Zantic::FatalError>([&] { SurfaceModel{bare}; }),
              HasSubstr("PLY comments must feature thickness"));
}

// The numeric values are pinned, so reordering the enumeration fails here even where code that
// uses only the names would still compile.
TEST(Model, TypesAreNumberedMeshVoxelLineSurface) {
  const MeshModel mesh;
  const VoxelModel voxels({0, 0, 0}, 1.0);
  const LineModel line;
  const SurfaceModel surface(plate(), 1.0);
  const std::vector<std::pair<const Zantic::Model*, unsigned>> cases = {
      {&mesh, 0u}, {&voxels, 1u}, {&line, 2u}, {&surface, 3u}};
  for (const auto& [model, number] : cases) EXPECT_EQ(static_cast<unsigned>(model->type()), number);
}

} // namespace
