// Mutated STL files, text and binary: every one is read or refused with an
// exception; none crashes or hangs. Fixed seed, bounded count and time.
#include "stl/StlReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzMutations.h"

namespace {

// Feeds mutations of two small valid files to the parser, one binary and one text, each a unit
// square cut into two triangles. A mutant must either give a mesh whose indices are in range or
// raise a runtime_error. The binary seed is 80 + 4 + 2 * 50 = 184 bytes.
std::string binarySeed() {
  std::string bytes(80, ' ');
  const std::uint32_t count = 2;
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  const float triangles[2][12] = {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
                                  {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0}};
  for (const auto& t : triangles) {
    bytes.append(reinterpret_cast<const char*>(t), sizeof t);
    bytes.append(2, '\0');
  }
  return bytes;
}

const char* const kTextSeed =
    "solid s\n"
    " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
    "   vertex 0 1 0\n  endloop\n endfacet\n"
    " facet normal 0 0 1\n  outer loop\n   vertex 1 0 0\n   vertex 1 1 0\n"
    "   vertex 0 1 0\n  endloop\n endfacet\n"
    "endsolid s\n";

TEST(StlReaderFuzz, MutatedFilesAreReadOrRefused) {
  const std::vector<std::string> seeds = {binarySeed(), kTextSeed};
  // Both seeds must parse unmutated, or the mutants would start from broken input.
  for (const std::string& seed : seeds) ASSERT_EQ(stl::parseStl(seed, "seed").numTriangles(), 2u);
  int read = 0;
  fuzz::run(seeds, 30000, 10.0, 20261219u, [&](const std::string& bytes) {
    try {
      const stl::StlMesh mesh = stl::parseStl(bytes, "fuzz.stl");
      for (unsigned v : mesh.tris) ASSERT_LT(v, mesh.numVertices());
      ++read;
    } catch (const std::runtime_error&) {
    }
  });
  // Guards against a run in which every mutant was refused and the index check never ran.
  EXPECT_GT(read, 0);
}

} // namespace
