// Mutated geometry files through the readers that take a path: level sets
// (.vdb, read first by the checker process), voxel images (.vti) and voxel
// text, CSV vertex lists. Every file is read or refused with an exception;
// none crashes the test process, hangs or grows without bound. Fixed seed,
// bounded count and time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <vtkImageData.h>

#include "FuzzMutations.h"
#include "ScratchDirTest.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "geometry/VDBRepresentation.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "utils/Tensor.h"
#include "utils/vtkIO.h"

namespace fs = std::filesystem;

namespace {

class GeometryFilesFuzz : public ScratchDirTest {
protected:
  GeometryFilesFuzz() : ScratchDirTest("zantic_fuzz_") {}

  void put(const std::string& file, const std::string& bytes) const {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Mutations of the seeds written to `file` and handed to `read`.
  int fuzzFile(const std::vector<std::string>& seeds, const std::string& file, int count,
               double seconds, const std::function<void(const std::string&)>& read) {
    fuzz::QuietLog quiet;
    int done = 0;
    fuzz::run(seeds, count, seconds, 20261219u, [&](const std::string& bytes) {
      put(file, bytes);
      try {
        read(file);
        ++done;
      } catch (const std::exception&) {
      }
    });
    return done;
  }
};

TEST_F(GeometryFilesFuzz, LevelSetFiles) {
  openvdb::initialize();
  auto ball =
      openvdb::tools::createLevelSetSphere<openvdb::DoubleGrid>(1.0, openvdb::Vec3f(0.0f), 0.25);
  const std::string seed_file = path("seed.vdb");
  VDBRepresentation(ball).writeVDB(seed_file);
  const std::string seed = slurp(seed_file);
  ASSERT_GT(seed.size(), 100u);
  const VDBRepresentation again(VDBRepresentation::readVDB(seed_file));
  EXPECT_NEAR(again.getVolume(), 4.0 / 3.0 * M_PI, 0.1 * 4.0 / 3.0 * M_PI); // a coarse ball

  // Each file costs a checker process: fewer of them.
  const int read = fuzzFile({seed}, path("mutated.vdb"), 120, 12.0,
                            [](const std::string& file) { VDBRepresentation::readVDB(file); });
  EXPECT_GT(read, 0);
}

TEST_F(GeometryFilesFuzz, VoxelImagesAndText) {
  VoxelGeometry set(Eigen::Vector3d(0.5, -1, 2), 0.25);
  set.setTensors(TensorBundle::make(1, 1));
  // In image order, x fastest: a dense block.
  for (short j = 0; j < 2; ++j)
    for (short i = 0; i < 3; ++i) set.addVoxel({i, j, 1}, Zantic::Tensor({double(i + j)}, 1, 1));
  vtk::writeImage(set.toUniformGrid(), path("seed.vti"));
  set.writeTxt(path("seed.txt"));
  const std::string vti = slurp(path("seed.vti")), txt = slurp(path("seed.txt"));
  ASSERT_EQ(VoxelGeometry(path("seed.vti")).voxels().size(), 6u);
  ASSERT_EQ(VoxelGeometry(path("seed.txt")).voxels().size(), 6u);

  const auto readVoxels = [](const std::string& file) { VoxelGeometry(file).voxels(); };
  EXPECT_GT(fuzzFile({vti}, path("mutated.vti"), 800, 6.0, readVoxels), 0);
  EXPECT_GT(fuzzFile({txt}, path("mutated.txt"), 1500, 3.0, readVoxels), 0);
}

TEST_F(GeometryFilesFuzz, CsvVertexLists) {
  const std::string csv = "0,0,0,1\n1.5,0,0,2\n0,-2e3,0,3\n\n0,0,1e-7,4\n";
  put(path("seed.csv"), csv);
  ASSERT_EQ(PolyMesh(path("seed.csv")).vertexCount(), 4u);
  EXPECT_GT(fuzzFile({csv}, path("mutated.csv"), 1500, 3.0,
                     [](const std::string& file) { PolyMesh(file).vertexCount(); }),
            0);
}

} // namespace
