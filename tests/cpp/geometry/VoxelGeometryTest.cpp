// Tests of VoxelGeometry: lattice arithmetic and bounds, the density test,
// image / hexahedron / point output, corner nodes, filtering, densities, the
// quadrature of voxels inside cells, and the .txt and .vti readers with their
// errors.
#include "geometry/VoxelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/Tensor.h"
#include "utils/vtkIO.h"

namespace fs = std::filesystem;
using Box = interval::Interval<3>;

namespace {

// Voxels go in one by one in the order given, duplicates included, and without tensors. Tests of
// ordering, counting and density depend on the list not being sorted or cleaned up.
VoxelGeometry makeSet(const vec3& origin, double h, const std::vector<IndexTriplet>& voxels) {
  VoxelGeometry set(origin, h);
  for (const IndexTriplet& t : voxels) set.addVoxel(t);
  return set;
}

// The 2 x 2 x 2 block at the origin in image order (x fastest, then y, then z).
const std::vector<IndexTriplet> kBlock = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                          {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// Integral of x^2 y + z over a box, in closed form.
double closedForm(const Box& b) {
  // The integrand splits into products of one-dimensional integrals: x^2 y gives ix2 * iy times
  // the height, and z gives the base area times iz. For the unit cube that is 1/3 * 1/2 * 1 + 1 *
  // 1 * 1/2 = 2/3.
  const vec3 lo = b.min(), hi = b.max();
  const double ix2 = (std::pow(hi.x(), 3) - std::pow(lo.x(), 3)) / 3.0;
  const double iy = (hi.y() * hi.y() - lo.y() * lo.y()) / 2.0;
  const double iz = (hi.z() * hi.z() - lo.z() * lo.z()) / 2.0;
  return ix2 * iy * (hi.z() - lo.z()) + (hi.x() - lo.x()) * (hi.y() - lo.y()) * iz;
}

// Gives the reader and writer tests a directory that is emptied after each of them. It is named by
// process and not by test, which suffices because the tests of one process run one after the
// other.
class VoxelFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // No '.' in the directory, so the extension is the file's own.
    dir_ = fs::temp_directory_path() / ("voxel_geometry_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the full path so that the call can stand directly as a constructor argument. The
  // temporary stream is closed at the end of its statement, so the text is on disk before a reader
  // opens it.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  // Takes the file as it is, blanks and line ends included, so that comparisons also catch changes
  // in the spacing.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

} // namespace

TEST(VoxelGeometry, VoxelBoxCentroidAndCorners) {
  const VoxelGeometry set(vec3(1.0, -2.0, 0.5), 0.5);
  const IndexTriplet t{2, -1, 0};
  // Lower corner (2, -2.5, 0.5), upper (2.5, -2, 1).
  const Box box = set.voxelBounds(t);
  EXPECT_EQ(box.min(), vec3(2.0, -2.5, 0.5));
  EXPECT_EQ(box.max(), vec3(2.5, -2.0, 1.0));
  EXPECT_EQ(set.centroid(t), vec3(2.25, -2.25, 0.75));
  EXPECT_DOUBLE_EQ(set.voxelSize(), 0.5);

  const std::array<vec3, 8> expected = {
      vec3(2.0, -2.5, 0.5), vec3(2.5, -2.5, 0.5), vec3(2.0, -2.5, 1.0), vec3(2.5, -2.5, 1.0),
      vec3(2.0, -2.0, 0.5), vec3(2.5, -2.0, 0.5), vec3(2.0, -2.0, 1.0), vec3(2.5, -2.0, 1.0)};
  // The order of the corners is x fastest, then z, then y, so corner number i is x + 2 z + 4 y
  // with 0 or 1 for each. Corner 5 is x = 1, z = 0, y = 1, the point (2.5, -2, 0.5). This is
  // neither the image order used by nodes() nor the order of a VTK hexahedron.
  const std::array<vec3, 8> corners = set.getCorners(t);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
}

TEST(VoxelGeometry, BoundsVolumeAndProjectionPoints) {
  const VoxelGeometry set = makeSet(vec3(0.0, 0.0, 1.0), 2.0, {{-1, 0, 3}, {2, 1, 3}, {2, 1, 3}});
  // An index names the lower corner of its voxel, so the upper bound is one voxel past the largest
  // index: in x from -1 * 2 = -2 to (2 + 1) * 2 = 6. In z the origin is added, giving 1 + 3 * 2 =
  // 7 and 9.
  const Box b = set.bounds();
  EXPECT_EQ(b.min(), vec3(-2.0, 0.0, 7.0));
  EXPECT_EQ(b.max(), vec3(6.0, 4.0, 9.0));
  EXPECT_DOUBLE_EQ(set.getVolume(), 3 * 8.0); // the duplicate counts twice
  EXPECT_EQ(set.tensorCapacity(), 3u);
  const std::vector<vec3> points = set.projectionPoints();
  ASSERT_EQ(points.size(), 3u);
  // Projection points are voxel centres, half a voxel past the index: (-1 + 0.5) * 2 = -1 in x. An
  // index equal to the count throws instead of reading past the end.
  EXPECT_EQ(points[0], vec3(-1.0, 1.0, 8.0));
  EXPECT_EQ(set.projectionPoint(1), vec3(5.0, 3.0, 8.0));
  EXPECT_THROW(set.projectionPoint(3), std::out_of_range);

  // The extreme index of the 16-bit range also bounds correctly.
  const VoxelGeometry low = makeSet(vec3::Zero(), 1.0, {{-32768, -32768, -32768}});
  EXPECT_EQ(low.bounds().min(), vec3::Constant(-32768.0));
  EXPECT_EQ(low.bounds().max(), vec3::Constant(-32767.0));
}

TEST(VoxelGeometry, EmptySet) {
  const VoxelGeometry set(vec3(1.0, 2.0, 3.0), 0.5);
  const Box b = set.bounds();
  // Without voxels the box is inside out: its minimum lies 32767 voxels, here 16383.5, above the
  // origin and its maximum as far below. Code that uses the bounds has to expect min > max for an
  // empty set.
  EXPECT_EQ(b.min(), vec3(1.0, 2.0, 3.0) + vec3::Constant(32767 * 0.5));
  EXPECT_EQ(b.max(), vec3(1.0, 2.0, 3.0) - vec3::Constant(32767 * 0.5));
  EXPECT_FALSE(set.isDense());
  EXPECT_EQ(set.getVolume(), 0.0);
  EXPECT_TRUE(set.projectionPoints().empty());
  EXPECT_TRUE(set.densities().empty());
  EXPECT_TRUE(set.nodes().empty());
  EXPECT_FALSE(set.hasTensors());
  // Output and quadrature give empty results for an empty set instead of failing, so callers need
  // no special case.
  EXPECT_EQ(set.toVTKMesh()->GetNumberOfCells(), 0);
  EXPECT_TRUE(set.quadratureWithinCell(Box(vec3::Zero(), vec3::Constant(10.0)), 2, false).empty());
}

TEST(VoxelGeometry, IsDense) {
  struct Case {
    const char* name;
    std::vector<IndexTriplet> voxels;
    bool dense;
  };
  std::vector<IndexTriplet> swapped = kBlock;
  std::swap(swapped[1], swapped[2]); // y before x
  std::vector<IndexTriplet> shifted;
  // Arithmetic on short yields int, and brace initialisation refuses to narrow it, hence the
  // casts.
  for (const IndexTriplet& t : kBlock)
    shifted.push_back({short(t[0] - 5), short(t[1] + 7), short(t[2] - 1)});
  // Dense means that the list fills its bounding box once and in image order. The duplicate has
  // two entries for a box of one voxel and the diagonal pair two for a box of four, so the count
  // gives them away. The swapped block and the reversed row have the right count and fail by order
  // alone. The last box holds 2^48 voxels, which is 0 in 32 bits.
  const std::vector<Case> cases = {
      {"one voxel", {{3, -4, 5}}, true},
      {"block in image order", kBlock, true},
      {"block away from the origin", shifted, true},
      {"block with x and y swapped", swapped, false},
      {"row along y", {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, true},
      {"row along x in reverse", {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}, false},
      {"gap", {{0, 0, 0}, {2, 0, 0}}, false},
      {"duplicate", {{0, 0, 0}, {0, 0, 0}}, false},
      {"diagonal pair", {{0, 0, 0}, {1, 1, 0}}, false},
      // 65536^3 voxels in the box: a 32-bit count would wrap.
      {"full 16-bit range", {{-32768, -32768, -32768}, {32767, 32767, 32767}}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(makeSet(vec3::Zero(), 1.0, c.voxels).isDense(), c.dense) << c.name;
}

TEST(VoxelGeometry, UniformGrid) {
  VoxelGeometry set(vec3(0.5, 0.0, -1.0), 0.25);
  set.addVoxel({-1, 2, 3}, Zantic::Tensor({10.0}, 1, 1));
  set.addVoxel({0, 2, 3}, Zantic::Tensor({20.0}, 1, 1));
  const auto image = set.toUniformGrid();
  int e[6];
  image->GetExtent(e);
  // The extent counts points, not cells, so its upper ends are one past the last voxel. The voxels
  // -1 and 0 in x need the points -1 to 1, and the single index 2 in y needs 2 to 3.
  EXPECT_EQ(std::vector<int>(e, e + 6), (std::vector<int>{-1, 1, 2, 3, 3, 4}));
  // The image keeps the origin of the lattice, not the corner of the block. The position of the
  // block is carried by the extent, which is how the voxel indices can be recovered from an image.
  EXPECT_EQ(vec3(image->GetOrigin()), vec3(0.5, 0.0, -1.0));
  EXPECT_EQ(vec3(image->GetSpacing()), vec3::Constant(0.25));
  ASSERT_EQ(image->GetNumberOfCells(), 2);
  // The name of the array contains the shape of the tensors, rows by columns, so it differs
  // between sets of different shapes.
  vtkDataArray* values = image->GetCellData()->GetArray("tensors-(1x1)");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->GetTuple1(0), 10.0);
  EXPECT_EQ(values->GetTuple1(1), 20.0);
  // Cell 1 of the image is the voxel (0, 2, 3): centre (0.625, 0.625, -0.125).
  double pcoords[3], weights[8], centre[3];
  int sub = 0;
  // The centre is computed by VTK from its own cell and compared with centroid(), which shows that
  // cell number and voxel number agree in space and not only in the attached values.
  image->GetCell(1)->GetParametricCenter(pcoords);
  image->GetCell(1)->EvaluateLocation(sub, pcoords, centre, weights);
  EXPECT_NEAR((vec3(centre) - set.centroid({0, 2, 3})).norm(), 0.0, 1e-14);

  const auto one = makeSet(vec3::Zero(), 1.0, {{4, 4, 4}}).toUniformGrid();
  int dims[3];
  one->GetDimensions(dims);
  EXPECT_EQ(std::vector<int>(dims, dims + 3), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(one->GetNumberOfCells(), 1);

  std::vector<IndexTriplet> swapped = kBlock;
  // The swapped set still fills the same box with the same number of voxels. An image stores no
  // index per cell, so a wrong order would attach data to the wrong places; the conversion refuses
  // it.
  std::swap(swapped[0], swapped[7]);
  EXPECT_NE(fatalText([&] {
              makeSet(vec3::Zero(), 1.0, swapped).toUniformGrid();
            }).find("Converting to uniform grid only supported for dense voxel data."),
            std::string::npos);
}

TEST(VoxelGeometry, HexahedralMesh) {
  VoxelGeometry set(vec3(1.0, 0.0, 0.0), 2.0);
  set.addVoxel({0, 0, 0}, Zantic::Tensor({1.0, 2.0, 3.0}, 3, 1));
  set.addVoxel({0, 0, 0}, Zantic::Tensor({4.0, 5.0, 6.0}, 3, 1)); // corners are not shared
  set.addVoxel({-1, 1, 2}, Zantic::Tensor({7.0, 8.0, 9.0}, 3, 1));
  const auto grid = set.toVTKMesh();
  ASSERT_EQ(grid->GetNumberOfCells(), 3);
  ASSERT_EQ(grid->GetNumberOfPoints(), 24);

  // Voxel 2 spans x -1..1, y 2..4, z 4..6.
  const std::vector<vec3> expected = {vec3(-1, 2, 4), vec3(1, 2, 4), vec3(1, 4, 4), vec3(-1, 4, 4),
                                      vec3(-1, 2, 6), vec3(1, 2, 6), vec3(1, 4, 6), vec3(-1, 4, 6)};
  // Points are written voxel by voxel, eight at a time, even for the two voxels at the same place:
  // voxel c owns the points 8c to 8c + 7. The third voxel therefore starts at point 16.
  for (vtkIdType c = 0; c < 3; ++c) {
    EXPECT_EQ(grid->GetCellType(c), VTK_HEXAHEDRON);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    grid->GetCellPoints(c, ids);
    ASSERT_EQ(ids->GetNumberOfIds(), 8);
    for (vtkIdType k = 0; k < 8; ++k) EXPECT_EQ(ids->GetId(k), 8 * c + k);
  }
  // A VTK hexahedron goes round the lower face and then round the upper one, so the third corner
  // is (1, 4, 4) and not (-1, 4, 4). With the order of getCorners the cell would be twisted.
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(vec3(grid->GetPoint(16 + k)), expected[k]) << "corner " << k;

  vtkDataArray* values = grid->GetCellData()->GetArray("tensors-(3x1)");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->GetNumberOfTuples(), 3);
  EXPECT_EQ(values->GetComponent(2, 1), 8.0);
}

TEST(VoxelGeometry, PointOutputCarriesTensorCopies) {
  VoxelGeometry set(vec3::Zero(), 1.0);
  set.addVoxel({0, 0, 0}, Zantic::Tensor({0.5}, 1, 1));
  set.addVoxel({3, 0, 1}, Zantic::Tensor({0.75}, 1, 1));
  const PointSet points = set.toPoints();
  ASSERT_EQ(points.vertexCount(), 2u);
  // Each voxel becomes the point at its centre, here (3.5, 0.5, 1.5) for the index (3, 0, 1), and
  // keeps its place in the list so that the tensors still match.
  EXPECT_EQ(points.vertices()[1], vec3(3.5, 0.5, 1.5));
  EXPECT_EQ(points.tensors().getTensor(1)(0, 0), 0.75);
  // The addresses differ, so the points own their tensors and can outlive the voxel set or be
  // changed without touching it.
  EXPECT_NE(&points.tensors(), &set.tensors());

  const auto grid = set.toVTK();
  EXPECT_EQ(grid->GetNumberOfPoints(), 2);
  EXPECT_EQ(grid->GetNumberOfCells(), 0);
  ASSERT_NE(grid->GetPointData()->GetArray("tensors-(1x1)"), nullptr);
  EXPECT_EQ(set.toPLY().getVertexPositions().size(), 2u);
}

TEST(VoxelGeometry, NodesInImagePointOrder) {
  const std::vector<vec3> one = makeSet(vec3::Zero(), 1.0, {{0, 0, 0}}).nodes();
  const std::vector<vec3> unitCube = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 1, 0),
                                      vec3(0, 0, 1), vec3(1, 0, 1), vec3(0, 1, 1), vec3(1, 1, 1)};
  EXPECT_EQ(one, unitCube);

  // Two voxels sharing a face, given in reverse: 12 distinct nodes, x fastest.
  const std::vector<vec3> two = makeSet(vec3(1.0, 0.0, 0.0), 0.5, {{1, 0, 0}, {0, 0, 0}}).nodes();
  ASSERT_EQ(two.size(), 12u);
  for (size_t n = 0; n < 12; ++n) {
    // The integer divisions split the node number into lattice steps: three nodes in x, two in y,
    // two in z. Node 7 gives 7 % 3 = 1, (7 / 3) % 2 = 0 and 7 / 6 = 1, the point (1.5, 0, 0.5).
    // The order comes from the lattice and not from the order in which the voxels were added.
    const vec3 expected(1.0 + 0.5 * (n % 3), 0.5 * ((n / 3) % 2), 0.5 * (n / 6));
    EXPECT_EQ(two[n], expected) << "node " << n;
  }

  // Corners of the last voxel of the 16-bit range lie one past it, unwrapped.
  const std::vector<vec3> top = makeSet(vec3::Zero(), 1.0, {{32767, 32767, 32767}}).nodes();
  // The upper corner has index 32768, which does not fit into 16 bits, so the step to it must be
  // made in a wider type. A wrapped index would put it at -32768.
  EXPECT_EQ(top.back(), vec3::Constant(32768.0));
  EXPECT_EQ(top.front(), vec3::Constant(32767.0));
}

TEST(VoxelGeometry, FilterKeepsOrderAndTensors) {
  VoxelGeometry set(vec3(1.0, 1.0, 1.0), 0.5);
  // Row after row: (1 2 3) and (4 5 6).
  set.addVoxel({0, 0, 0}, Zantic::Tensor({1, 2, 3, 4, 5, 6}, 2, 3));
  set.addVoxel({5, 0, 0}, Zantic::Tensor({7, 8, 9, 10, 11, 12}, 2, 3));
  set.addVoxel({2, 0, 0}, Zantic::Tensor({-1, -2, -3, -4, -5, -6}, 2, 3));

  std::vector<double> seen;
  // The predicate sees the index together with the tensor of the same voxel. Recording a value for
  // each call shows that the voxels are visited once and in their stored order, the rejected one
  // included.
  const VoxelGeometry kept = set.filter([&](const IndexTriplet& t, const Zantic::Tensor& v) {
    seen.push_back(v.raw_data()[1]); // column-major: element (1, 0)
    return t[0] >= 2;
  });
  EXPECT_EQ(seen, (std::vector<double>{4, 10, -4}));
  EXPECT_EQ(kept.origin(), set.origin());
  EXPECT_EQ(kept.voxelSize(), 0.5);
  ASSERT_EQ(kept.voxels(), (std::vector<IndexTriplet>{{5, 0, 0}, {2, 0, 0}}));
  ASSERT_EQ(kept.tensors().size(), 2u);
  EXPECT_EQ(kept.tensors().rows(), 2);
  EXPECT_EQ(kept.tensors().cols(), 3);
  // Tensors have to move with their voxels: the first kept voxel was the second of the source, so
  // tensor 0 of the result equals tensor 1 of the source.
  EXPECT_EQ(Eigen::MatrixXd(kept.tensors().getTensor(0)),
            Eigen::MatrixXd(set.tensors().getTensor(1)));
  EXPECT_EQ(Eigen::MatrixXd(kept.tensors().getTensor(1)),
            Eigen::MatrixXd(set.tensors().getTensor(2)));

  const VoxelGeometry plain = makeSet(vec3::Zero(), 1.0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  const VoxelGeometry odd = plain.filter([](const IndexTriplet& t) { return t[0] % 2 == 1; });
  EXPECT_EQ(odd.voxels(), (std::vector<IndexTriplet>{{1, 0, 0}}));
  EXPECT_FALSE(odd.hasTensors());

  // The form of the predicate must suit the set: one that takes a tensor needs a set with tensors,
  // and one that takes only an index needs a set without. Both mismatches are fatal, the second so
  // that tensors are not lost unnoticed.
  EXPECT_NE(fatalText([&] {
              plain.filter([](const IndexTriplet&, const Zantic::Tensor&) { return true; });
            }).find("hasTensors()"),
            std::string::npos);
  EXPECT_NE(fatalText([&] {
              set.filter([](const IndexTriplet&) { return true; });
            }).find("!hasTensors()"),
            std::string::npos);
  // Spelling out the std::function type selects the overload and makes it empty. Calling an empty
  // one throws, and the set must hold at least one voxel for the call to happen.
  EXPECT_THROW(plain.filter(std::function<bool(const IndexTriplet&)>()), std::bad_function_call);
}

TEST(VoxelGeometry, Densities) {
  VoxelGeometry scalar(vec3::Zero(), 1.0);
  scalar.addVoxel({0, 0, 0}, Zantic::Tensor({0.25}, 1, 1));
  scalar.addVoxel({1, 0, 0}, Zantic::Tensor({1.0}, 1, 1));
  scalar.addVoxel({2, 0, 0}); // no tensor: its density stays 0
  EXPECT_EQ(scalar.densities(), (std::vector<double>{0.25, 1.0, 0.0}));

  VoxelGeometry vector(vec3::Zero(), 1.0);
  // A tensor of two values cannot be read as a density. The answer is an empty list and not an
  // error, so callers must check its length before indexing by voxel.
  vector.addVoxel({0, 0, 0}, Zantic::Tensor({1.0, 2.0}, 2, 1));
  EXPECT_TRUE(vector.densities().empty());
}

TEST(VoxelGeometry, QuadratureOverAPartitionOfCells) {
  // An L of three voxels and a lone one, on a lattice offset from the cells.
  const double h = 0.4;
  const VoxelGeometry set =
      makeSet(vec3(0.1, -0.2, 0.05), h, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 2, 1}});
  // Cells of 0.3 covering the set: they cut most voxels.
  const double s = 0.3;
  double weights = 0.0, integral = 0.0;
  size_t points = 0;
  // The cells run from -0.3 to 2.1 in x, -0.6 to 1.5 in y and -0.3 to 1.2 in z, while the voxels
  // span 0.1 to 1.7, -0.2 to 1.0 and 0.05 to 0.85. Nothing sticks out, so the sums over the cells
  // must equal the sums over whole voxels.
  for (int i = -1; i < 7; ++i)
    for (int j = -2; j < 5; ++j)
      for (int k = -1; k < 4; ++k) {
        const vec3 lo = vec3(i, j, k) * s;
        const QuadratureRule q = set.quadratureWithinCell(Box(lo, vec3(lo.array() + s)), 2, false);
        weights += q.getVolume();
        // Two Gauss points per axis are exact up to degree 3, and this integrand has at most
        // degree 2 in one variable. The rule is therefore exact on each clipped piece, and a
        // difference beyond round-off would point to wrong pieces.
        integral += q.integrate([](const vec3& p) { return p.x() * p.x() * p.y() + p.z(); });
        points += q.size();
        EXPECT_FALSE(q.hasTensors());
      }
  EXPECT_NEAR(weights, 4 * h * h * h, 1e-14);
  double exact = 0.0;
  for (const IndexTriplet& t : set.voxels()) exact += closedForm(set.voxelBounds(t));
  EXPECT_NEAR(integral, exact, 1e-13);
  // Each overlap of a voxel and a cell brings 2^3 = 8 points. More than 4 * 8 of them proves that
  // the cells really did cut voxels into several pieces.
  EXPECT_EQ(points % 8, 0u);
  EXPECT_GT(points, 4 * 8u);
}

TEST(VoxelGeometry, QuadratureInsideOneCell) {
  VoxelGeometry set(vec3::Zero(), 1.0);
  set.addVoxel({0, 0, 0}, Zantic::Tensor({1.0, 2.0}, 2, 1));
  set.addVoxel({1, 0, 0}, Zantic::Tensor({3.0, 4.0}, 2, 1));

  // A cell that touches voxel 1 only at its face x = 1 and cuts voxel 0 in half in z.
  const Box cell(vec3(-1.0, -1.0, 0.5), vec3(1.0, 2.0, 3.0));
  // The overlap with voxel 1 has no thickness and must add nothing: 3^3 = 27 points come from
  // voxel 0 alone, where 54 would include a flat piece of zero weight. Half of the unit voxel
  // remains, hence the volume 0.5.
  const QuadratureRule q = set.quadratureWithinCell(cell, 3, true);
  ASSERT_EQ(q.size(), 27u);
  EXPECT_NEAR(q.getVolume(), 0.5, 1e-13);
  // The 3-point rule integrates z^4 over z in [0.5, 1] exactly: (1 - 1/32) / 5.
  EXPECT_NEAR(q.integrate([](const vec3& p) { return std::pow(p.z(), 4); }), (1.0 - 1.0 / 32) / 5,
              1e-13);
  const Box half(vec3(0.0, 0.0, 0.5), vec3(1.0, 1.0, 1.0));
  for (const QuadraturePoint& p : q) EXPECT_TRUE(half.contains(p.position));
  // x fastest within the voxel.
  EXPECT_LT(q.point(0).position.x(), q.point(1).position.x());
  EXPECT_EQ(q.point(0).position.y(), q.point(1).position.y());
  // The tensor of the voxel is repeated for every point inside it, so points and tensors share one
  // index.
  ASSERT_EQ(q.tensors().size(), 27u);
  for (size_t i = 0; i < 27; ++i) EXPECT_EQ(q.tensors().getTensor(i), Eigen::Vector2d(1.0, 2.0));

  // Both voxels, one after the other, each carrying its own tensor.
  const QuadratureRule both =
      set.quadratureWithinCell(Box(vec3::Constant(-5.0), vec3::Constant(5.0)), 1, true);
  ASSERT_EQ(both.size(), 2u);
  // A one-point rule sits at the middle of each piece. Both voxels lie wholly inside the cell, so
  // the points are the voxel centres, in the order in which the voxels were added.
  EXPECT_EQ(both.point(0).position, vec3(0.5, 0.5, 0.5));
  EXPECT_EQ(both.point(1).position, vec3(1.5, 0.5, 0.5));
  EXPECT_EQ(both.tensors().getTensor(1), Eigen::Vector2d(3.0, 4.0));

  set.addVoxel({2, 0, 0}); // without a tensor
  const Box all(vec3::Constant(-5.0), vec3::Constant(5.0));
  // Asking for tensors looks one up for every voxel reached, and voxel 2 has none, so the lookup
  // throws. Without the flag the same set is valid and gives one point per voxel.
  EXPECT_THROW(set.quadratureWithinCell(all, 1, true), std::out_of_range);
  EXPECT_EQ(set.quadratureWithinCell(all, 1, false).size(), 3u);
}

TEST_F(VoxelFiles, TextRoundTripWithTensors) {
  // The values 0.1, -2/3, 1/3 and sqrt(2) have no short decimal form, so exact equality after
  // reading holds only if enough digits are written to restore the same double. The indices -32768
  // and 32767 are the ends of the 16-bit range.
  VoxelGeometry set(vec3(0.1, -2.0 / 3.0, 1e-7), 0.1);
  set.addVoxel({-32768, 0, 5}, Zantic::Tensor({1.0 / 3.0, 2, 3, 4, 5, 6}, 2, 3));
  set.addVoxel({32767, -1, 0}, Zantic::Tensor({-1, -2, -3, -4, -5, std::sqrt(2.0)}, 2, 3));
  set.writeTxt(path("set.txt"));

  const VoxelGeometry back(path("set.txt"));
  EXPECT_EQ(back.origin(), set.origin());
  EXPECT_EQ(back.voxelSize(), set.voxelSize());
  EXPECT_EQ(back.voxels(), set.voxels());
  ASSERT_EQ(back.tensors().size(), 2u);
  EXPECT_EQ(back.tensors().rows(), 2);
  EXPECT_EQ(back.tensors().cols(), 3);
  for (size_t n = 0; n < 2; ++n)
    EXPECT_EQ(Eigen::MatrixXd(back.tensors().getTensor(n)),
              Eigen::MatrixXd(set.tensors().getTensor(n)));
  // Element (0, 1) is the second value of the row-major text line.
  EXPECT_EQ(back.tensors().getTensor(0)(0, 1), 2.0);

  const VoxelGeometry plain = makeSet(vec3(1, 2, 3), 0.5, {{1, 2, 3}, {-4, 5, -6}});
  plain.writeTxt(path("plain.txt"));
  // The lines are the voxel size, the origin, the shape of the tensors and then one line per
  // voxel. The shape 0 0 stands for no tensors. Voxel lines end in a blank, which is part of the
  // compared text.
  EXPECT_EQ(read("plain.txt"), "0.5\n1 2 3\n0 0\n1 2 3 \n-4 5 -6 \n");
  const VoxelGeometry plainBack(path("plain.txt"));
  EXPECT_EQ(plainBack.voxels(), plain.voxels());
  EXPECT_FALSE(plainBack.hasTensors());
}

TEST_F(VoxelFiles, TextFormByHand) {
  VoxelGeometry scalar(vec3::Zero(), 0.5);
  scalar.addVoxel({0, 0, 0}, Zantic::Tensor({0.25}, 1, 1));
  scalar.writeTxt(path("scalar.txt"));
  EXPECT_EQ(read("scalar.txt"), "0.5\n0 0 0\n1 1\n0 0 0 0.25 \n");

  // Blank lines are skipped, extra tokens ignored.
  const VoxelGeometry dense(write("d.txt", "2\n0 0 0\n1 1\n0 0 0 0.5 99\n\n   \n1 0 0 1e-1\n"));
  EXPECT_EQ(dense.densities(), (std::vector<double>{0.5, 0.1}));
  EXPECT_EQ(dense.voxels().size(), 2u);
  EXPECT_TRUE(dense.isDense());

  // With the shape 0 0 the fourth number of a voxel line is an extra token and is dropped, so the
  // set has no densities although the file contains numbers in their place.
  const VoxelGeometry none(write("n.txt", "2\n0 0 0\n0 0\n0 0 0 0.5\n1 0 0 0.7\n"));
  EXPECT_EQ(none.voxels().size(), 2u);
  EXPECT_TRUE(none.densities().empty());
  EXPECT_FALSE(none.hasTensors());

  // Several dots: the last one decides.
  const VoxelGeometry dots(write("a.vti.txt", "1\n0 0 0\n0 0\n1 2 3\n"));
  EXPECT_EQ(dots.voxels(), (std::vector<IndexTriplet>{{1, 2, 3}}));
}

TEST_F(VoxelFiles, TextReaderErrors) {
  // Invalid stands for std::invalid_argument: text that is no number, or a value that is not
  // allowed. OutOfRange stands for std::out_of_range: too few values on a line, or an integer too
  // large to be parsed.
  enum class Kind { Invalid, OutOfRange };
  struct Case {
    const char* name;
    const char* text;
    Kind kind;
    const char* mentions; // in the message
  };
  // Line numbers in the messages count blank lines too: in "index not a number" the faulty line is
  // the fifth because the fourth is empty. The index 40000 parses as an integer and is refused for
  // not fitting into 16 bits, while 99999999999 already fails to parse, so the two give different
  // exceptions.
  const std::vector<Case> cases = {
      {"empty file", "", Kind::Invalid, "No voxel size on line 1 of "},
      {"voxel size not a number", "abc\n0 0 0\n0 0\n", Kind::Invalid, "\"abc\" on line 1 of "},
      {"voxel size zero", "0\n0 0 0\n0 0\n", Kind::Invalid, "Voxel size 0 on line 1 of "},
      {"voxel size negative", "-0.25\n0 0 0\n0 0\n", Kind::Invalid,
       "Voxel size -0.25 on line 1 of "},
      {"voxel size NaN", "nan\n0 0 0\n0 0\n", Kind::Invalid, "must be positive and finite"},
      {"voxel size infinite", "inf\n0 0 0\n0 0\n", Kind::Invalid, "must be positive and finite"},
      {"origin not finite", "1\n0 nan 0\n0 0\n", Kind::Invalid, "origin on line 2 of "},
      {"origin with two values", "1\n0 0\n0 0\n", Kind::OutOfRange, "on line 2 of "},
      {"shape with one value", "1\n0 0 0\n1\n", Kind::OutOfRange, "on line 3 of "},
      {"voxel with two indices", "1\n0 0 0\n0 0\n1 2\n", Kind::OutOfRange, "on line 4 of "},
      {"too few tensor values", "1\n0 0 0\n2 2\n1 2 3 1 2 3\n", Kind::OutOfRange,
       "3 tensor values, 4 needed"},
      {"tensor value not a number", "1\n0 0 0\n1 1\n1 2 3 x\n", Kind::Invalid,
       "\"x\" on line 4 of "},
      {"index not a number", "1\n0 0 0\n0 0\n\n1 y 3\n", Kind::Invalid, "\"y\" on line 5 of "},
      {"index above 16 bits", "1\n0 0 0\n0 0\n0 40000 0\n", Kind::Invalid, "40000"},
      {"index below 16 bits", "1\n0 0 0\n0 0\n0 0 0\n-32769 0 0\n", Kind::Invalid, "-32769"},
      {"index beyond 32 bits", "1\n0 0 0\n0 0\n99999999999 0 0\n", Kind::OutOfRange,
       "on line 4 of "},
  };
  for (const Case& c : cases) {
    // The same name is used for all cases; opening it for writing discards the text of the case
    // before.
    const std::string file = write("bad.txt", c.text);
    const auto read = [&] { VoxelGeometry set(file); };
    // An exception of the other kind escapes the helper and fails the test.
    const std::string what = c.kind == Kind::Invalid ? thrownText<std::invalid_argument>(read)
                                                     : thrownText<std::out_of_range>(read);
    EXPECT_NE(what.find(c.mentions), std::string::npos) << c.name << ": " << what;
    // Every message names the file.
    EXPECT_NE(what.find(file), std::string::npos) << c.name << ": " << what;
  }
}

TEST_F(VoxelFiles, PathErrors) {
  EXPECT_NE(fatalText([&] {
              VoxelGeometry(path("missing.txt"));
            }).find("Bad file: " + path("missing.txt")),
            std::string::npos);
  // This file and the next exist, so the failure is due to the name and not to a missing file. The
  // extension is compared with its case, so VTI is refused where vti is accepted.
  const std::string bare = write("voxels", "1\n0 0 0\n0 0\n");
  EXPECT_NE(fatalText([&] { VoxelGeometry{bare}; }).find("No extension: " + bare),
            std::string::npos);
  const std::string upper = write("voxels.VTI", "");
  EXPECT_NE(
      fatalText([&] { VoxelGeometry{upper}; }).find("Extension VTI not supported for voxel input"),
      std::string::npos);
}

TEST_F(VoxelFiles, ImageRoundTripWithTensors) {
  VoxelGeometry set(vec3(-1.5, 0.25, 2.0), 0.125);
  // The value grows by 4 in the step of the innermost loop and is not reset between rows, so voxel
  // n holds 4n to 4n + 3 and no two tensors are alike. With x innermost and z outermost the voxels
  // are added in image order, which toUniformGrid demands.
  double value = 0.0;
  // A dense 3 x 2 x 2 block starting at (-1, 4, 0), each voxel with its own 2 x 2 tensor.
  for (short k = 0; k < 2; ++k)
    for (short j = 4; j < 6; ++j)
      for (short i = -1; i < 2; ++i, value += 4.0)
        set.addVoxel({i, j, k}, Zantic::Tensor({value, value + 1, value + 2, value + 3}, 2, 2));
  ASSERT_TRUE(set.isDense());
  vtk::writeImage(set.toUniformGrid(), path("set.vti"));

  // The block starts away from index 0, so equal origins and equal indices together show that the
  // offset was kept as indices and not folded into the origin.
  const VoxelGeometry back(path("set.vti"));
  EXPECT_EQ(back.origin(), set.origin());
  EXPECT_EQ(back.voxelSize(), set.voxelSize());
  EXPECT_EQ(back.voxels(), set.voxels());
  EXPECT_TRUE(back.isDense());
  ASSERT_EQ(back.tensors().size(), set.tensors().size());
  for (size_t n = 0; n < set.voxels().size(); ++n)
    EXPECT_EQ(Eigen::MatrixXd(back.tensors().getTensor(n)),
              Eigen::MatrixXd(set.tensors().getTensor(n)))
        << "voxel " << n;

  // Through the text form as well, the same set comes back.
  back.writeTxt(path("again.txt"));
  EXPECT_EQ(VoxelGeometry(path("again.txt")).voxels(), set.voxels());
}

TEST_F(VoxelFiles, ImageReaderErrors) {
  // The extent counts points, so the image has x1 - x0 cells in x and one in y and z.
  const auto image = [](const vec3& spacing, int x0, int x1) {
    auto im = vtkSmartPointer<vtkImageData>::New();
    im->SetSpacing(spacing.data());
    im->SetExtent(x0, x1, 0, 1, 0, 1);
    return im;
  };
  vtk::writeImage(image(vec3(1.0, 1.0, 2.0), 0, 1), path("uneven.vti"));
  EXPECT_NE(
      fatalText([&] { VoxelGeometry(path("uneven.vti")); }).find("Only regular voxels supported"),
      std::string::npos);
  // Three equal spacings of zero pass the test for regular voxels, so this image reaches the
  // separate check that the size is positive.
  vtk::writeImage(image(vec3::Zero(), 0, 1), path("flat.vti"));
  EXPECT_NE(fatalText([&] { VoxelGeometry(path("flat.vti")); }).find("voxel_size > 0"),
            std::string::npos);

  // Cells 32766 and 32767 fit; cell 32768 does not and must not wrap.
  vtk::writeImage(image(vec3::Ones(), 32766, 32768), path("edge.vti"));
  // Points 32766 to 32768 bound the cells 32766 and 32767, the last of which is the largest 16-bit
  // index. One more point adds cell 32768, which would become -32768 if it were merely cut to 16
  // bits. The message has to contain the index that did not fit.
  EXPECT_EQ(VoxelGeometry(path("edge.vti")).voxels().back(), (IndexTriplet{32767, 0, 0}));
  vtk::writeImage(image(vec3::Ones(), 32766, 32769), path("wide.vti"));
  const std::string what =
      thrownText<std::invalid_argument>([&] { VoxelGeometry set(path("wide.vti")); });
  EXPECT_NE(what.find("32768"), std::string::npos) << what;

  // The extension is accepted, so the failure must come from reading the content, and the message
  // has to name the file.
  const std::string broken = write("broken.vti", "this is not an image\n");
  EXPECT_NE(fatalText([&] { VoxelGeometry{broken}; }).find(broken), std::string::npos);
}
