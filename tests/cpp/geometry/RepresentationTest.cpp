// Tests of what every representation shares: ownership of its tensors
// (copies clone, moves hand over), setTensors, projectField and PLY output.
// A point set stands in for the abstract class.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "FatalText.h"
#include "geometry/PointSet.h"
#include "geometry/TensorBundle.h"
#include "utils/FatalError.h"

namespace {

PointSet twoPointsWithScalars(double a, double b) {
  PointSet points({vec3(0, 0, 0), vec3(1, 2, 3)});
  points.setTensors(TensorBundle::make(std::vector<double>{a, b}));
  return points;
}

TEST(RepresentationTest, StartsWithTheEmptyBundle) {
  PointSet points;
  EXPECT_FALSE(points.hasTensors());
  EXPECT_EQ(points.tensors().size(), 0u);
  EXPECT_EQ(points.tensors().rows(), 0);
  EXPECT_EQ(points.tensors().cols(), 0);

  // A shape is enough to count as tensors, even with none stored.
  points.setTensors(TensorBundle::make(3, 1));
  EXPECT_TRUE(points.hasTensors());
}

TEST(RepresentationTest, NullTensorsAreRefusedAndKeepTheOldOnes) {
  PointSet points = twoPointsWithScalars(1, 2);
  EXPECT_NE(fatalText([&] {
              points.setTensors(nullptr);
            }).find("Cannot setTensors to NULL in Representation"),
            std::string::npos);
  EXPECT_EQ(points.tensors().size(), 2u);
}

TEST(RepresentationTest, CopiesOwnTheirTensorsAndMovesHandThemOver) {
  const PointSet source = twoPointsWithScalars(1, 2);

  PointSet copy(source);
  copy.setTensors(TensorBundle::make(std::vector<double>{7, 8}));
  PointSet assigned;
  assigned = source;
  assigned.setTensors(TensorBundle::make(std::vector<double>{9, 10}));
  EXPECT_EQ(source.tensors().getData(1), std::vector<double>{2});
  EXPECT_EQ(copy.tensors().getData(1), std::vector<double>{8});
  EXPECT_EQ(assigned.tensors().getData(1), std::vector<double>{10});
  EXPECT_NE(&copy.tensors(), &source.tensors());

  PointSet from = twoPointsWithScalars(3, 4);
  const TensorBundle* bundle = &from.tensors();
  PointSet to(std::move(from));
  EXPECT_EQ(&to.tensors(), bundle);
  EXPECT_FALSE(from.hasTensors());
  EXPECT_THROW(from.tensors(), Zantic::FatalError);

  PointSet target;
  target = std::move(to);
  EXPECT_EQ(&target.tensors(), bundle);
  EXPECT_FALSE(to.hasTensors());
}

TEST(RepresentationTest, ProjectFieldEvaluatesAtEveryProjectionPoint) {
  PointSet points({vec3(1, 2, 3), vec3(-1, 0, 0.5), vec3(0, 0, 0)});
  points.projectField([](const vec3& p) {
    Eigen::MatrixXd m(2, 1);
    m << p.x() + p.y(), 2.0 * p.z();
    return m;
  });
  ASSERT_EQ(points.tensors().size(), 3u);
  EXPECT_EQ(points.tensors().rows(), 2);
  EXPECT_EQ(points.tensors().getData(0), (std::vector<double>{3, 6}));
  EXPECT_EQ(points.tensors().getData(1), (std::vector<double>{-1, 1}));
  EXPECT_EQ(points.tensors().getData(2), (std::vector<double>{0, 0}));

  // A field that fails part way leaves the tensors as they were.
  EXPECT_THROW(points.projectField([](const vec3& p) -> Eigen::MatrixXd {
    if (p.x() < 0) throw std::domain_error("negative x");
    return Eigen::MatrixXd::Ones(1, 1);
  }),
               std::domain_error);
  EXPECT_EQ(points.tensors().rows(), 2);
  EXPECT_EQ(points.tensors().size(), 3u);
}

TEST(RepresentationTest, WriteOutAndWritePlyGiveTheSameAsciiDocument) {
  const PointSet points = twoPointsWithScalars(0.5, -4);
  std::ostringstream out;
  EXPECT_EQ(&points.writeOut(out), &out);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("ply\nformat ascii 1.0\n", 0), 0u) << text;
  EXPECT_NE(text.find("element vertex 2\n"), std::string::npos);
  EXPECT_NE(text.find("element face 0\n"), std::string::npos);

  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("RepresentationTest_" + std::to_string(::getpid()) + ".ply");
  { std::ofstream(file) << "old content that must go"; }
  points.writePLY(file.string());
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), text);
  std::filesystem::remove(file);

  const std::string unwritable = "/nonexistent_dir_for_zantic/points.ply";
  EXPECT_EQ(thrownText<std::runtime_error>([&] { points.writePLY(unwritable); }),
            "Ply writer: Could not open output file " + unwritable);
}

} // namespace
