// Mutated PLY documents, ASCII and binary: every one is read or refused with
// an exception; none crashes, hangs or grows without bound. Fixed seed,
// bounded count and time.
#include "ply/PlyDocument.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzMutations.h"

namespace {

std::string seedDocument(ply::Format format) {
  ply::PlyDocument doc;
  doc.addVertexPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  doc.addFaceIndices(std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {0, 1, 3}, {1, 2, 3, 0}});
  doc.element("vertex").addProperty("t", std::vector<double>{1.5, -2, 3e10, 0});
  doc.addComment("thickness 0.25");
  std::ostringstream out;
  doc.write(out, format);
  return out.str();
}

TEST(PlyReaderFuzz, MutatedDocumentsAreReadOrRefused) {
  const std::vector<std::string> seeds = {seedDocument(ply::Format::Ascii),
                                          seedDocument(ply::Format::BinaryLittleEndian),
                                          seedDocument(ply::Format::BinaryBigEndian)};
  for (const std::string& seed : seeds) {
    std::istringstream in(seed);
    ASSERT_NO_THROW(ply::PlyDocument::fromStream(in).getVertexPositions());
  }
  int read = 0;
  fuzz::run(seeds, 30000, 10.0, 20261219u, [&](const std::string& bytes) {
    std::istringstream in(bytes);
    try {
      ply::PlyDocument doc = ply::PlyDocument::fromStream(in);
      // What the geometry readers ask of a document.
      doc.getVertexPositions();
      if (doc.hasElement("face")) doc.getFaceIndices<size_t>();
      ++read;
    } catch (const std::exception&) {
    }
  });
  EXPECT_GT(read, 0);
}

TEST(PlyReaderHeader, FiftyThousandPropertiesAreReadInOrderAndDuplicatesRefused) {
  // Names are checked against a set: a header this long reads in a blink
  // (comparing each name with all before it took seconds).
  const int n = 50000;
  std::string header = "ply\nformat ascii 1.0\nelement vertex 1\n";
  std::string values;
  for (int i = 0; i < n; ++i) {
    header += "property float p" + std::to_string(i) + "\n";
    values += i == 0 ? "0" : " 0";
  }
  std::istringstream in(header + "end_header\n" + values + "\n");
  const ply::PlyDocument doc = ply::PlyDocument::fromStream(in);
  const std::vector<std::string> names = doc.element("vertex").propertyNames();
  ASSERT_EQ(names.size(), static_cast<size_t>(n));
  EXPECT_EQ(names.front(), "p0");
  EXPECT_EQ(names.back(), "p" + std::to_string(n - 1));

  std::istringstream twice(header + "property float p7\nend_header\n" + values + " 0\n");
  try {
    ply::PlyDocument::fromStream(twice);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("duplicate property p7 in element vertex"),
              std::string::npos)
        << e.what();
  }
}

} // namespace
