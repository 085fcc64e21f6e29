// Per-point tensors on a voxel model: whole-shape tensors, lookups by id,
// and refusals that leave the earlier tensors in place.
#include "interface/Models.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;

// Three unit voxels along x from the origin; projection points are their
// centroids (i + 0.5, 0.5, 0.5).
VoxelModel row() {
  VoxelModel v({0, 0, 0}, 1.0);
  for (short i = 0; i < 3; ++i) v.addScalarVoxel({i, 0, 0}, 1.0);
  return v;
}

// A 6 x 6 tensor with entry (r, c) = seed + 6 r + c.
Tensor sixBySix(double seed) {
  std::vector<double> values;
  for (int k = 0; k < 36; ++k) values.push_back(seed + k);
  return Tensor(values, 6, 6);
}

TEST(VoxelModelTensors, WholeShapeTensorsAreKeptPerVoxel) {
  VoxelModel v = row();
  v.setTensors({sixBySix(0), sixBySix(100), sixBySix(200)});
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Tensor t = v.tensor(i);
    EXPECT_EQ(t.rows(), 6);
    EXPECT_EQ(t.cols(), 6);
    EXPECT_EQ(t.raw_data(), sixBySix(100.0 * i).raw_data());
    EXPECT_EQ(v.voxel(i).second.raw_data(), t.raw_data());
  }
  // Voxels keep their cells; only the values change.
  EXPECT_EQ(v.voxel(2).first, (VoxelModel::Index{2, 0, 0}));
  EXPECT_DOUBLE_EQ(v.volume(), 3.0);
}

TEST(VoxelModelTensors, RefusedTensorsLeaveTheOldOnes) {
  VoxelModel v = row();
  v.setDensities({0.25, 0.5, 0.75});
  const auto unchanged = [&v] {
    ASSERT_EQ(v.model().tensors().size(), 3u);
    EXPECT_EQ(v.tensor(0).raw_data(), std::vector<double>{0.25});
    EXPECT_EQ(v.tensor(2).raw_data(), std::vector<double>{0.75});
  };
  EXPECT_THROW(v.setTensors({sixBySix(0), sixBySix(0)}), FatalError);
  unchanged();
  EXPECT_THROW(v.setTensors({sixBySix(0), sixBySix(0), Tensor({1.0}, 1, 1)}),
               std::invalid_argument);
  unchanged();
  EXPECT_THROW(v.setDensities({1, 1, 1, 1}), FatalError);
  unchanged();
  EXPECT_THROW(v.projectField([](const std::array<double, 3>& p) -> Tensor {
    if (p[0] > 2) throw std::runtime_error("field failed");
    return Tensor({p[0]}, 1, 1);
  }),
               std::runtime_error);
  unchanged();
  EXPECT_THROW(v.tensor(3), FatalError);

  // A field at the centroids: x + 10 y + 100 z.
  v.projectField(
      [](const std::array<double, 3>& p) { return Tensor({p[0] + 10 * p[1] + 100 * p[2]}, 1, 1); });
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v.tensor(i).raw_data()[0], i + 0.5 + 5 + 50) << i;
}

} // namespace
