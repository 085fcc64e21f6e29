// Tests of the STL reader: both encodings, corner merging, degenerate
// triangles, solid ranges and the rejection of broken files.
#include "stl/StlReader.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using P = std::array<float, 3>;
// Writes known triangles as text or binary STL, reads them back through the reader and compares
// the result with the source. The encoders turn Tri lists into bytes, the fixture stores those
// bytes in temporary files, and its helpers check triangles and vertex counts. Most tests start
// from the same cube, whose 36 corners must merge into 8 vertices. The rejection tests damage
// valid bytes or write faulty text, and look for the path and the fault in the exception.
struct Tri {
  P normal;
  std::array<P, 3> corners;
};
using Solid = std::vector<Tri>;

// The unit cube as 12 outward-facing triangles.
std::vector<Tri> cube() {
  // Corners 0 to 3 go round the bottom face, and 4 to 7 lie directly above them in the same order.
  const P c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  auto t = [&](P n, int a, int b, int d) { return Tri{n, {c[a], c[b], c[d]}}; };
  // The order is part of the expected results: later tests rely on the first two triangles for
  // vertex numbering and on the split after the fifth.
  return {t({0, 0, -1}, 0, 2, 1), t({0, 0, -1}, 0, 3, 2), t({0, 0, 1}, 4, 5, 6),
          t({0, 0, 1}, 4, 6, 7),  t({0, -1, 0}, 0, 1, 5), t({0, -1, 0}, 0, 5, 4),
          t({1, 0, 0}, 1, 2, 6),  t({1, 0, 0}, 1, 6, 5),  t({0, 1, 0}, 2, 3, 7),
          t({0, 1, 0}, 2, 7, 6),  t({-1, 0, 0}, 3, 0, 4), t({-1, 0, 0}, 3, 4, 7)};
}

// Float values printed so that they read back exactly.
std::string num(float v) {
  // Nine significant digits are enough for any finite float to survive the trip through text, and
  // the longest such value fits easily in 32 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

// An empty solid still gets its opening and closing lines, which lets a test ask for a range with
// no triangles.
std::string textStl(const std::vector<Solid>& solids, const std::string& eol = "\n") {
  std::string s;
  for (size_t i = 0; i < solids.size(); ++i) {
    const std::string name = "part" + std::to_string(i);
    s += "solid " + name + eol;
    for (const Tri& t : solids[i]) {
      s += "  facet normal " + num(t.normal[0]) + " " + num(t.normal[1]) + " " + num(t.normal[2]) +
           eol + "    outer loop" + eol;
      for (const P& p : t.corners)
        s += "      vertex " + num(p[0]) + " " + num(p[1]) + " " + num(p[2]) + eol;
      s += "    endloop" + eol + "  endfacet" + eol;
    }
    s += "endsolid " + name + eol;
  }
  return s;
}

void putU32(std::string& s, uint32_t v) {
  // Shifting puts the lowest byte first whatever the host's byte order: 12 becomes 0c 00 00 00.
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xffu));
}

void putF32(std::string& s, float f) {
  uint32_t bits;
  // Copying the bits keeps the sign of negative zero and the NaN pattern, both of which tests
  // below depend on.
  std::memcpy(&bits, &f, sizeof bits);
  putU32(s, bits);
}

// Little-endian binary STL; `count` overrides the announced triangle count.
std::string binaryStl(const std::vector<Tri>& tris, const std::string& header = "",
                      int64_t count = -1) {
  std::string s = header;
  // The header is padded or cut to exactly 80 bytes, so the count starts at offset 80 for any
  // header text.
  s.resize(80, ' ');
  // The parameter is 64 bits wide so that -1 can mean "use the real count" while 0xffffffff can
  // still be passed as a false one.
  putU32(s, count < 0 ? static_cast<uint32_t>(tris.size()) : static_cast<uint32_t>(count));
  for (const Tri& t : tris) {
    for (float v : t.normal) putF32(s, v);
    for (const P& p : t.corners)
      for (float v : p) putF32(s, v);
    s.push_back('\x07'); // attribute bytes are ignored
    s.push_back('\x00');
  }
  // The length is 84 + 50 * n bytes, 684 for the cube. The size-based cases below build on this.
  return s;
}

class StlFileTest : public ::testing::Test {
protected:
  std::string write(const std::string& bytes) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name separate the files of different tests, and the running number separates
    // several files within one test.
    std::string path = ::testing::TempDir() + "stl_" + info->test_suite_name() + "_" +
                       info->name() + "_" + std::to_string(m_files.size()) + ".stl";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a reader opens it. Binary mode keeps line ends and zero bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    m_files.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& f : m_files) std::remove(f.c_str());
  }

  // Every triangle, rebuilt from its vertex indices, has the corners it was
  // written with, in order.
  static void expectTriangles(const stl::StlMesh& mesh, const std::vector<Tri>& expected) {
    // A failed ASSERT leaves just this helper, not the calling test, but it does prevent the loops
    // from indexing past the arrays.
    ASSERT_EQ(mesh.numTriangles(), expected.size());
    ASSERT_EQ(mesh.normals.size(), 3 * expected.size());
    for (size_t t = 0; t < expected.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const unsigned int v = mesh.tris[3 * t + k];
        ASSERT_LT(v, mesh.numVertices());
        // Coordinates are stored as doubles and compared exactly with the floats written, so any
        // rounding on the way shows up.
        for (int d = 0; d < 3; ++d)
          EXPECT_EQ(mesh.coords[3 * v + d], expected[t].corners[k][d])
              << "triangle " << t << " corner " << k;
      }
      for (int d = 0; d < 3; ++d)
        EXPECT_EQ(mesh.normals[3 * t + d], expected[t].normal[d]) << "triangle " << t;
    }
  }

  // Compared with numVertices(), this reveals vertices that should have merged. The set's ordering
  // treats 0 and -0 as equal, in line with the merging rule tested below.
  static size_t distinctVertices(const stl::StlMesh& mesh) {
    std::set<std::array<double, 3>> seen;
    for (size_t v = 0; v < mesh.numVertices(); ++v)
      seen.insert({mesh.coords[3 * v], mesh.coords[3 * v + 1], mesh.coords[3 * v + 2]});
    return seen.size();
  }

private:
  std::vector<std::string> m_files;
};

struct EncodingCase {
  const char* name;
  // A plain function pointer suffices because the lambdas in the table capture nothing.
  std::string (*make)(const std::vector<Tri>&);
  stl::Encoding encoding;
};

const EncodingCase kEncodings[] = {
    {"text", [](const std::vector<Tri>& t) { return textStl({t}); }, stl::Encoding::Text},
    {"text with CRLF", [](const std::vector<Tri>& t) { return textStl({t}, "\r\n"); },
     stl::Encoding::Text},
    {"binary", [](const std::vector<Tri>& t) { return binaryStl(t, "exported cube"); },
     stl::Encoding::Binary},
    // Many exporters start the binary header with "solid"; the size decides.
    {"binary with solid header",
     [](const std::vector<Tri>& t) { return binaryStl(t, "solid cube"); }, stl::Encoding::Binary},
};

TEST_F(StlFileTest, CubeMergesToEightVerticesInEveryEncoding) {
  for (const EncodingCase& ec : kEncodings) {
    SCOPED_TRACE(ec.name);
    const std::string bytes = ec.make(cube());
    EXPECT_EQ(stl::detectEncoding(bytes), ec.encoding);
    // Encoding detection works on the bytes in memory, while the mesh comes from the file, so both
    // entry points are covered.
    const stl::StlMesh mesh = stl::readStlFile(write(bytes));
    EXPECT_EQ(mesh.numVertices(), 8u);
    EXPECT_EQ(distinctVertices(mesh), 8u);
    expectTriangles(mesh, cube());
    // Vertices are numbered in order of first use.
    EXPECT_THAT(std::vector<unsigned int>(mesh.tris.begin(), mesh.tris.begin() + 6),
                ElementsAre(0, 1, 2, 0, 3, 1));
    // The ranges hold the first triangle of each solid followed by the total, so a single solid of
    // 12 gives 0 and 12.
    EXPECT_THAT(mesh.solidRanges, ElementsAre(0, 12));
  }
}

TEST_F(StlFileTest, ArrayInterfaceReplacesContents) {
  const std::string path = write(binaryStl(cube()));
  // The arrays start with junk so that a reader that appends instead of replacing would leave it
  // in front and fail the comparison.
  std::vector<double> coords = {5.0}, normals = {5.0};
  std::vector<unsigned int> tris = {99}, solids = {99};
  stl::ReadStlFile(path, coords, normals, tris, solids);
  const stl::StlMesh mesh = stl::readStlFile(path);
  EXPECT_EQ(coords, mesh.coords);
  EXPECT_EQ(normals, mesh.normals);
  EXPECT_EQ(tris, mesh.tris);
  EXPECT_EQ(solids, mesh.solidRanges);
}

TEST_F(StlFileTest, DegenerateTrianglesAreDroppedWithoutAddingVertices) {
  std::vector<Tri> withDegenerate = cube();
  // The point fresh occurs in no cube triangle. A reader that registers corners before testing for
  // degeneracy would end with 9 vertices instead of 8.
  const P a = {0, 0, 0}, b = {1, 0, 0}, fresh = {7, 8, 9};
  // Inserting at 5 before 2 keeps both positions relative to the original cube. The three
  // additions repeat the first two corners, the first and last, and all three.
  withDegenerate.insert(withDegenerate.begin() + 5, Tri{{0, 0, 1}, {a, a, fresh}});
  withDegenerate.insert(withDegenerate.begin() + 2, Tri{{0, 1, 0}, {fresh, b, fresh}});
  withDegenerate.push_back(Tri{{1, 0, 0}, {fresh, fresh, fresh}});
  for (const EncodingCase& ec : kEncodings) {
    SCOPED_TRACE(ec.name);
    const stl::StlMesh mesh = stl::readStlFile(write(ec.make(withDegenerate)));
    EXPECT_EQ(mesh.numVertices(), 8u);
    // The expected list is the plain cube, so the normals of dropped triangles must go too, or the
    // later ones would be shifted.
    expectTriangles(mesh, cube());
    EXPECT_THAT(mesh.solidRanges, ElementsAre(0, 12));
  }
}

TEST_F(StlFileTest, OnlyExactlyEqualCornersMerge) {
  // Two triangles sharing the edge (0,0,0)-(1,1,0); the second writes the
  // shared corners as given below.
  struct Case {
    const char* name;
    P shared0, shared1;
    size_t vertices;
  };
  // The next float above 1 differs by about 1.2e-7, which the nine digits of the text form still
  // preserve.
  const float oneUp = std::nextafter(1.0f, 2.0f);
  // The first triangle brings three vertices and the second always adds (0,1,0), making 4. A
  // shared corner that is one ulp off counts as new and makes 5.
  const Case cases[] = {
      {"identical", {0, 0, 0}, {1, 1, 0}, 4},
      {"negative zero equals zero", {-0.0f, 0, -0.0f}, {1, 1, -0.0f}, 4},
      {"one ulp apart", {0, 0, 0}, {1, oneUp, 0}, 5},
  };
  for (const Case& c : cases) {
    const std::vector<Tri> tris = {Tri{{0, 0, 1}, {P{0, 0, 0}, P{1, 0, 0}, P{1, 1, 0}}},
                                   Tri{{0, 0, 1}, {c.shared0, c.shared1, P{0, 1, 0}}}};
    for (const std::string& bytes : {textStl({tris}), binaryStl(tris)}) {
      SCOPED_TRACE(c.name);
      const stl::StlMesh mesh = stl::readStlFile(write(bytes));
      EXPECT_EQ(mesh.numVertices(), c.vertices);
      EXPECT_EQ(mesh.numTriangles(), 2u);
      EXPECT_EQ(distinctVertices(mesh), c.vertices);
    }
  }
}

TEST_F(StlFileTest, EachTextSolidGetsItsTriangleRange) {
  const std::vector<Tri> all = cube();
  // The cube is split into 5 and 7 triangles without reordering, so the merged mesh can still be
  // compared with the whole cube.
  Solid first(all.begin(), all.begin() + 5), second(all.begin() + 5, all.end());
  const P a = {0, 0, 0};
  first.push_back(Tri{{0, 0, 1}, {a, a, P{1, 1, 1}}}); // dropped, not counted
  const stl::StlMesh mesh = stl::readStlFile(write(textStl({first, second, Solid{}})));
  // Solid i covers the triangles from entry i up to entry i + 1. The empty third solid therefore
  // repeats 12.
  EXPECT_THAT(mesh.solidRanges, ElementsAre(0, 5, 12, 12));
  // Solids share vertices with each other.
  EXPECT_EQ(mesh.numVertices(), 8u);
  expectTriangles(mesh, cube());
}

TEST_F(StlFileTest, TextAcceptsVariantSpelling) {
  // Covers upper case, plus signs, exponents, a tab between two vertices on one line, two closing
  // keywords on one line, a solid without a name and a last line without a line end.
  const std::string text = "SOLID\n"
                           "FACET NORMAL +0 +0 +1E+0\n"
                           "OUTER LOOP\n"
                           "VERTEX 0 0 0\tVERTEX +1.0 0 0\n"
                           "VERTEX 0 1.5e0 -0\n"
                           "ENDLOOP ENDFACET\n"
                           "ENDSOLID";
  const stl::StlMesh mesh = stl::readStlFile(write(text));
  // The last coordinate was written as -0, which compares equal to 0.
  EXPECT_THAT(mesh.coords, ElementsAre(0, 0, 0, 1, 0, 0, 0, 1.5, 0));
  EXPECT_THAT(mesh.normals, ElementsAre(0, 0, 1));
  EXPECT_THAT(mesh.solidRanges, ElementsAre(0, 1));
}

TEST_F(StlFileTest, BrokenFilesAreRejectedNamingFileAndFault) {
  const std::string cubeText = textStl({cube()});
  const std::string cubeBinary = binaryStl(cube());
  std::vector<Tri> nanTri = {
      Tri{{0, 0, 1}, {P{0, 0, 0}, P{1, std::numeric_limits<float>::quiet_NaN(), 0}, P{0, 1, 0}}}};
  const std::string facetStart = "solid s\nfacet normal 0 0 1\nouter loop\n";

  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  };
  // The binary cases turn on the size 84 + 50 * count. Cutting 10 bytes from 684 ends inside the
  // last record. Announcing 11 triangles leaves 50 bytes over, a whole record, and 4096 zero bytes
  // announce none but leave 4012. The garbage text does not begin with "solid" and is judged as
  // binary, where its letters form a huge count.
  const std::vector<Case> cases = {
      {"empty file", "", "too short"},
      {"binary shorter than its header", std::string(60, '\0'), "too short"},
      {"binary cut inside the last record", cubeBinary.substr(0, cubeBinary.size() - 10),
       "truncated"},
      {"binary count far beyond the file size", binaryStl(cube(), "", 0xffffffffLL), "truncated"},
      {"binary non-finite coordinate", binaryStl(nanTri), "non-finite"},
      {"all-zero 4 KB file", std::string(4096, '\0'), "disagrees with the file size"},
      {"binary with a whole record beyond its count", cubeBinary + std::string(50, '\0'),
       "disagrees with the file size"},
      {"binary count one short of its records", binaryStl(cube(), "", 11),
       "disagrees with the file size"},
      {"garbage text", std::string(200, 'x') + "\nnot a mesh at all\n", "truncated"},
      {"text word instead of number", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 zero 0\n",
       "line 4: expected a number, found 'zero'"},
      {"text number with trailing junk", facetStart + "vertex 0 1.0x 0\n",
       "expected a number, found '1.0x'"},
      {"text non-finite coordinate", facetStart + "vertex 0 nan 0\n", "non-finite"},
      {"text four corners",
       facetStart + "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                    "vertex 1 1 0\nendloop\nendfacet\nendsolid s\n",
       "line 7: expected 'endloop', found 'vertex'"},
      {"text without endsolid", cubeText.substr(0, cubeText.rfind("endsolid")),
       "found the end of the file"},
      {"text cut inside a facet", cubeText.substr(0, cubeText.size() / 2), "the end of the file"},
      {"text junk after endsolid", cubeText + "trailing words\n",
       "expected 'solid' or the end of the file, found 'trailing'"},
      {"text unknown keyword", "solid s\nfacet normal 0 0 1\ninner loop\n",
       "expected 'outer', found 'inner'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.bytes);
    // The message must name the file as well as the fault, so both are searched for in the same
    // exception text.
    const std::string what = thrownText<std::runtime_error>([&] { stl::readStlFile(path); });
    EXPECT_THAT(what, HasSubstr(path));
    EXPECT_THAT(what, HasSubstr(c.fault));
  }
}

TEST_F(StlFileTest, PaddingShorterThanARecordIsReadWithAWarning) {
  // 49 bytes is the longest tail that cannot hold a record. One more byte is refused in the test
  // above.
  const std::string padded = binaryStl(cube()) + std::string(49, '\0');
  const std::string path = write(padded);
  // Capture has to begin before the read, since the warning is written to stderr while the file is
  // being parsed.
  testing::internal::CaptureStderr();
  const stl::StlMesh mesh = stl::readStlFile(path);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mesh.numTriangles(), 12u);
  EXPECT_THAT(log, HasSubstr("49 bytes of padding"));
  // Detection must tolerate the same tail, although 733 bytes do not match the announced count
  // exactly.
  EXPECT_EQ(stl::detectEncoding(padded), stl::Encoding::Binary);
}

TEST_F(StlFileTest, MissingFileIsAnError) {
  // The directory does not exist either, so a file left behind by another run cannot make the open
  // succeed.
  const std::string path = ::testing::TempDir() + "no_such_dir/missing.stl";
  const std::string what = thrownText<std::runtime_error>([&] { stl::readStlFile(path); });
  EXPECT_THAT(what, HasSubstr(path));
  EXPECT_THAT(what, HasSubstr("cannot open"));
}

} // namespace
