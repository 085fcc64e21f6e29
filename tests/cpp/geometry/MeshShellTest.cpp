// Tests of shells: the through-thickness layers and their normals, volume and
// volume rule against closed forms, PLY and VTU files of the thickness and the
// readers' errors, clipping over a partition of boxes, sub-shells, refinement
// and projected fields.
#include "geometry/MeshShell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <vtkFieldData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

#include "FatalText.h"
#include "geometry/TestMeshes.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// The unit square in z = 0 as two triangles facing +z.
PolyMesh unitSquare() {
  PolyMesh mesh({vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0)});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  return mesh;
}

// Two unit squares meeting at a right angle along the y axis: one in z = 0
// facing +z (facets 0, 1), one in x = 0 facing +x (facets 2, 3).
PolyMesh fold() {
  PolyMesh mesh(
      {vec3(0, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 0, 1), vec3(0, 1, 1)});
  mesh.addFacet(0, 2, 3);
  mesh.addFacet(0, 3, 1);
  mesh.addFacet(0, 1, 5);
  mesh.addFacet(0, 5, 4);
  return mesh;
}

class MeshShellFiles : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("meshshell_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // The unit square as an ASCII PLY file with the given comment lines.
  std::string squarePLY(const std::string& name, const std::vector<std::string>& comments) const {
    std::string text = "ply\nformat ascii 1.0\n";
    for (const std::string& c : comments) text += "comment " + c + "\n";
    text += "element vertex 4\nproperty double x\nproperty double y\nproperty double z\n"
            "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";
    return write(name, text);
  }

  fs::path m_dir;
};

// ------------------------------------------------------------------ layers

TEST(MeshShell, LayersSitAtTheLobattoPointsAcrossTheWall) {
  const MeshShell shell(unitSquare(), 2.0);
  const auto& layers = shell.offsetSurfaces();
  ASSERT_EQ(layers.size(), 10u);
  // Each layer of the flat square is the square lifted to one height z_k; the
  // heights and weights must form a rule on [-1, 1] with both ends as nodes
  // that is exact up to degree 17.
  std::vector<double> z, w;
  for (const auto& [surface, weight] : layers) {
    ASSERT_EQ(surface.vertexCount(), 4u);
    ASSERT_EQ(surface.facetCount(), 2u);
    for (size_t f = 0; f < 2; ++f) EXPECT_EQ(surface.facet(f).vertices, shell.facet(f).vertices);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(surface.vertices()[i].x(), shell.vertices()[i].x());
      EXPECT_DOUBLE_EQ(surface.vertices()[i].y(), shell.vertices()[i].y());
      EXPECT_DOUBLE_EQ(surface.vertices()[i].z(), surface.vertices()[0].z());
    }
    z.push_back(surface.vertices()[0].z());
    w.push_back(weight);
  }
  EXPECT_NEAR(z.front(), -1.0, 1e-14); // against the normals
  EXPECT_NEAR(z.back(), 1.0, 1e-14);   // along them
  for (int degree : {0, 2, 8, 16}) {
    double sum = 0.0;
    for (size_t k = 0; k < z.size(); ++k) sum += w[k] * std::pow(z[k], degree);
    EXPECT_NEAR(sum, 2.0 / (degree + 1), 1e-13) << "degree " << degree;
  }
}

TEST(MeshShell, LayersMoveByTheFullDistanceAtFolds) {
  const MeshShell shell(fold(), 0.4);
  const vec3 bisector = vec3(1, 0, 1).normalized();
  for (const auto& [surface, weight] : shell.offsetSurfaces()) {
    const double x = surface.vertices()[2].z(); // a vertex of the flat z = 0 square only
    for (size_t i = 0; i < shell.vertexCount(); ++i)
      EXPECT_NEAR((surface.vertices()[i] - shell.vertices()[i]).norm(), std::abs(x), 1e-14) << i;
    // The vertices on the fold move along the bisector of the two normals.
    for (size_t i : {0, 1}) {
      const vec3 moved = surface.vertices()[i] - shell.vertices()[i];
      EXPECT_NEAR((moved - x * bisector).norm(), 0.0, 1e-14) << i;
    }
  }
}

TEST(MeshShell, SingleLayerIsTheMidSurfaceWeightedByTheThickness) {
  MeshShell shell(fold(), 0.3);
  shell.generateOffsetSurfaces(1);
  ASSERT_EQ(shell.offsetSurfaces().size(), 1u);
  const auto& [surface, weight] = shell.offsetSurfaces().front();
  EXPECT_EQ(weight, 0.3);
  EXPECT_EQ(surface.vertices(), shell.vertices());
  EXPECT_DOUBLE_EQ(shell.getVolume(), 0.3 * 2.0);
}

TEST(MeshShell, ThicknessMustBePositive) {
  for (double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THAT(fatalText([&] { MeshShell shell(unitSquare(), t); }), HasSubstr("thickness > 0"))
        << t;
}

// ------------------------------------------------------- volume and rules

TEST(MeshShell, FlatSquareVolumeBoundsAndRule) {
  const MeshShell shell(unitSquare(), 0.1);
  EXPECT_NEAR(shell.getVolume(), 0.1, 1e-15);

  const vec3 lo = shell.bounds().min(), hi = shell.bounds().max();
  EXPECT_NEAR(lo.z(), -0.05, 1e-16);
  EXPECT_NEAR(hi.z(), 0.05, 1e-16);
  EXPECT_EQ(vec3(lo.x(), lo.y(), 0), vec3(0, 0, 0));
  EXPECT_EQ(vec3(hi.x(), hi.y(), 0), vec3(1, 1, 0));

  // 10 layers x 2 facets x 2^2 points.
  const QuadratureRule rule = shell.quadrature(2, false);
  EXPECT_EQ(rule.size(), 80u);
  EXPECT_NEAR(rule.getVolume(), 0.1, 1e-15);
  // Closed forms over [0,1]^2 x [-t/2, t/2]: the order-2 rule is exact for
  // these in the plane, the layers across the wall.
  EXPECT_NEAR(rule.integrate([](const vec3& p) { return p.z() * p.z(); }), 0.1 * 0.1 * 0.1 / 12.0,
              1e-17);
  EXPECT_NEAR(rule.integrate([](const vec3& p) { return p.x() * p.y(); }), 0.25 * 0.1, 1e-15);
  EXPECT_NEAR(rule.integrate([](const vec3& p) { return p.x() * p.x() * p.z() * p.z(); }),
              (1.0 / 3.0) * 0.1 * 0.1 * 0.1 / 12.0, 1e-17);
}

TEST(MeshShell, RuleCountsFollowOrderAndFacets) {
  const MeshShell shell(testmeshes::unitCube(), 0.05);
  for (unsigned order : {0u, 1u, 3u})
    EXPECT_EQ(shell.quadrature(order, false).size(), 10u * 12u * order * order) << order;
  // Asking for tensors of a shell without any gives none, not an error.
  const QuadratureRule rule = shell.quadrature(1, true);
  EXPECT_EQ(rule.size(), 120u);
  EXPECT_FALSE(rule.hasTensors());
}

TEST(MeshShell, ProjectedFieldReachesEveryLayerAndTheRule) {
  MeshShell shell(unitSquare(), 0.2);
  shell.projectField([](const vec3& p) {
    Eigen::MatrixXd m(1, 1);
    m(0, 0) = 2.0 * p.x() + p.y();
    return m;
  });
  for (const auto& [surface, weight] : shell.offsetSurfaces()) {
    ASSERT_EQ(surface.tensors().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(surface.tensors().getTensor(i)(0, 0), shell.tensors().getTensor(i)(0, 0));
  }
  // A linear field is interpolated exactly at every point of the rule.
  const QuadratureRule rule = shell.quadrature(2, true);
  ASSERT_EQ(rule.tensors().size(), rule.size());
  ASSERT_EQ(rule.tensors().rows(), 1);
  for (size_t i = 0; i < rule.size(); ++i) {
    const vec3& p = rule.point(i).position;
    EXPECT_NEAR(rule.tensors().getTensor(i)(0, 0), 2.0 * p.x() + p.y(), 1e-14) << i;
  }
}

// ------------------------------------------------- clipping and selection

TEST(MeshShell, ClippedShellsOverAPartitionAddUpToTheShell) {
  const MeshShell shell(testmeshes::icosphere(3, 1.0), 0.2);
  const auto whole = shell.quadrature(2, false);
  const auto f = [](const vec3& p) { return 1.0 + p.x() * p.x() - 0.5 * p.y() + p.z(); };

  // Uneven cuts, one through the centre where many facets meet the planes.
  const auto box = shell.bounds();
  const std::vector<double> cuts = {0.0, 0.3, 0.5, 0.77, 1.0};
  double volume = 0.0, integral = 0.0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i)
    for (size_t j = 0; j + 1 < cuts.size(); ++j)
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const vec3 lo = box.min() + box.diagonal().cwiseProduct(vec3(cuts[i], cuts[j], cuts[k]));
        const vec3 hi =
            box.min() + box.diagonal().cwiseProduct(vec3(cuts[i + 1], cuts[j + 1], cuts[k + 1]));
        const MeshShell piece = shell.trimToBox(interval::Interval<3>(lo, hi));
        EXPECT_EQ(piece.thickness(), -1.0);
        EXPECT_EQ(piece.offsetSurfaces().size(), 10u);
        EXPECT_EQ(piece.vertexCount(), 0u);
        volume += piece.getVolume();
        integral += piece.quadrature(2, false).integrate(f);
      }
  EXPECT_NEAR(volume, shell.getVolume(), 1e-12);
  EXPECT_NEAR(integral, whole.integrate(f), 1e-12);
  // The wall of a sphere shell: 4 pi (R^2 t + t^3 / 12), less the facets'
  // shortfall from the sphere.
  const double sphere_wall = 4.0 * M_PI * (0.2 + 0.008 / 12.0);
  EXPECT_NEAR(shell.getVolume() / sphere_wall, 1.0, 0.01);
}

TEST(MeshShell, ClipThatMissesIsEmpty) {
  const MeshShell shell(unitSquare(), 0.1);
  const MeshShell piece = shell.trimToBox(interval::Interval<3>(vec3(5, 5, 5), vec3(6, 6, 6)));
  ASSERT_EQ(piece.offsetSurfaces().size(), 10u);
  for (const auto& layer : piece.offsetSurfaces()) EXPECT_EQ(layer.first.facetCount(), 0u);
  EXPECT_TRUE(piece.quadrature(3, false).empty());
  EXPECT_TRUE(piece.bounds().isEmpty());
  EXPECT_EQ(piece.getVolume(), 0.0);
}

TEST(MeshShell, ClippedShellCannotRegenerateItsLayers) {
  MeshShell piece = MeshShell(unitSquare(), 0.1)
                        .trimToBox(interval::Interval<3>(vec3(-1, -1, -1), vec3(2, 2, 2)));
  EXPECT_THAT(fatalText([&] { piece.generateOffsetSurfaces(10); }), HasSubstr("clipped shell"));
  EXPECT_THAT(fatalText([&] { piece.refineWithTolerance(0.1); }), HasSubstr("clipped shell"));
  EXPECT_NEAR(piece.getVolume(), 0.1, 1e-15); // the layers survived
}

TEST(MeshShell, SubShellTakesItsNormalsFromTheSelection) {
  const MeshShell shell(fold(), 0.4);
  // The flat half alone: its fold vertices now move straight up.
  const MeshShell half = shell.subMesh({0, 1});
  EXPECT_EQ(half.thickness(), 0.4);
  EXPECT_EQ(half.vertexCount(), 4u);
  EXPECT_NEAR(half.getVolume(), 0.4, 1e-15);
  for (const auto& [surface, weight] : half.offsetSurfaces())
    for (size_t i = 0; i < half.vertexCount(); ++i) {
      const vec3 moved = surface.vertices()[i] - half.vertices()[i];
      EXPECT_EQ(moved.head<2>(), Eigen::Vector2d::Zero());
    }
  EXPECT_THROW(shell.subMesh({4}), std::out_of_range);
}

TEST(MeshShell, RefinementRegeneratesTheLayers) {
  MeshShell shell(unitSquare(), 0.1);
  const size_t added = shell.refineWithTolerance(0.0);
  EXPECT_EQ(added, 6u); // every edge split: each triangle into four
  EXPECT_EQ(shell.facetCount(), 8u);
  for (const auto& layer : shell.offsetSurfaces()) {
    EXPECT_EQ(layer.first.vertexCount(), shell.vertexCount());
    EXPECT_EQ(layer.first.facetCount(), 8u);
  }
  EXPECT_NEAR(shell.getVolume(), 0.1, 1e-15);
  EXPECT_EQ(shell.quadrature(1, false).size(), 80u);
}

// ------------------------------------------------------------------- files

TEST_F(MeshShellFiles, ThicknessSurvivesPlyAndVtuExactly) {
  for (double t : {2.5, 0.1, 1e-7, 1.0 / 3.0, 123456.789}) {
    const MeshShell shell(fold(), t);
    const ply::PlyDocument doc = shell.toPLY();
    EXPECT_THAT(doc.comments(), testing::Contains(testing::StartsWith("thickness:"))) << t;

    shell.writePLY(path("shell.ply"));
    const MeshShell from_ply(path("shell.ply"));
    EXPECT_EQ(from_ply.thickness(), t);
    EXPECT_EQ(from_ply.vertices(), shell.vertices());
    EXPECT_EQ(from_ply.facetCount(), shell.facetCount());
    EXPECT_EQ(from_ply.offsetSurfaces().size(), 10u);

    shell.toVTU(path("shell.vtu"));
    const MeshShell from_vtu(path("shell.vtu"));
    EXPECT_EQ(from_vtu.thickness(), t);
    EXPECT_EQ(from_vtu.facetCount(), shell.facetCount());
  }
}

TEST_F(MeshShellFiles, PlyThicknessComments) {
  struct Case {
    const char* name;
    std::vector<std::string> comments;
    double thickness; // NaN: the positive-thickness check fails
  };
  const double fails = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"blanks around the key", {" thickness: 0.25"}, 0.25},
      {"no colon", {"thickness 0.25"}, fails},
      {"last one wins", {"thickness:0.1", "made by hand", "thickness:0.3"}, 0.3},
      {"trailing text ignored", {"thickness:0.2 mm"}, 0.2},
      {"key is case-sensitive", {"Thickness:0.2"}, fails},
      {"blank before the colon", {"thickness :0.2"}, fails},
      {"negative", {"thickness:-1"}, fails},
      {"fixed six decimals of a thin wall", {"thickness:0.000000"}, fails},
      {"blank comment skipped", {"   ", "thickness:4"}, 4.0},
  };
  for (const Case& c : cases) {
    const std::string file = squarePLY("square.ply", c.comments);
    if (std::isnan(c.thickness)) {
      EXPECT_THAT(fatalText([&] { MeshShell shell(file); }), HasSubstr("thickness > 0")) << c.name;
    } else {
      EXPECT_EQ(MeshShell(file).thickness(), c.thickness) << c.name;
    }
  }
}

TEST_F(MeshShellFiles, PlyThicknessThatIsNotANumber) {
  EXPECT_THROW(MeshShell(squarePLY("a.ply", {"thickness:abc"})), std::invalid_argument);
  EXPECT_THROW(MeshShell(squarePLY("b.ply", {"thickness:1e999"})), std::out_of_range);
}

TEST_F(MeshShellFiles, ReaderErrors) {
  const std::string missing = path("missing.ply");
  EXPECT_THAT(fatalText([&] { MeshShell shell(missing); }), HasSubstr("Bad file: " + missing));

  const std::string no_comments = squarePLY("plain.ply", {});
  EXPECT_THAT(fatalText([&] { MeshShell shell(no_comments); }),
              HasSubstr("PLY comments must feature thickness"));

  // Meshes the mesh reader takes but that carry no thickness.
  const std::string stl =
      write("tri.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                       "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n");
  EXPECT_THAT(fatalText([&] { MeshShell shell(stl); }),
              HasSubstr("Extension stl not supported for mesh input"));

  unitSquare().toVTU(path("plain.vtu"));
  EXPECT_THAT(fatalText([&] { MeshShell shell(path("plain.vtu")); }),
              HasSubstr("vtu file must include thickness data"));

  // A "thickness" array that holds no number.
  auto grid = unitSquare().toVTK();
  auto text = vtkSmartPointer<vtkStringArray>::New();
  text->SetName("thickness");
  text->InsertNextValue("thin");
  grid->GetFieldData()->AddArray(text);
  vtk::writeGrid(grid, path("text.vtu"));
  EXPECT_THAT(fatalText([&] { MeshShell shell(path("text.vtu")); }), HasSubstr("holds no number"));
}

TEST_F(MeshShellFiles, PlyParseErrorsAreLoggedAndRaised) {
  MeshShell shell(unitSquare(), 0.1);
  const std::string broken = write(
      "broken.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nend_header\n1\n");
  testing::internal::CaptureStderr();
  EXPECT_THROW(shell.fromPLY(broken), std::runtime_error);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Parsing " + broken + ", encountered the following error: "));
  EXPECT_EQ(shell.thickness(), 0.1);
}

} // namespace
