// Tests of PLY reading: one document given as ASCII, binary little-endian and
// binary big-endian (bodies encoded by hand) reads to the same known values;
// large binary bodies across buffer boundaries; and malformed or truncated
// input, seekable or not, ends in an error naming the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FatalText.h"
#include "ply/PlyDocument.h"
#include "ply/PlyTestEncoding.h"

using ply::Format;
using ply::PlyDocument;
using ply::Type;
using plytest::Bytes;
using plytest::PipeBuffer;
using ::testing::HasSubstr;

namespace {

// A string stream can report its size, so this is the path on which declared counts are compared
// with the bytes that remain.
PlyDocument readText(const std::string& text) {
  std::istringstream in(text);
  return PlyDocument::fromStream(in);
}

// The buffer is declared before the stream that points to it, so it outlives the stream. The
// document is returned by value and the input ends here.
PlyDocument readPipe(const std::string& text) {
  PipeBuffer buffer(text);
  std::istream in(&buffer);
  return PlyDocument::fromStream(in);
}

// Runs one of the two readers just for its exception and discards the document. The pipe flag
// picks the kind of stream, so one text can be checked for a different message on each.
std::string errorOf(const std::string& text, bool pipe = false) {
  return thrownText<std::runtime_error>([&] { pipe ? readPipe(text) : readText(text); });
}

// Both spellings of the type names, comments before and between elements, an
// element without entries and an empty list.
std::string sampleHeader(const std::string& format) {
  // The format word is the sole part that varies, so all three encodings share one set of
  // declarations. The second comment line has two spaces after the keyword: one separates, the
  // other belongs to the text, which is why " indented: 1" is expected later.
  return "ply\n"
         "format " +
         format +
         " 1.0\n"
         "comment made by hand\n"
         "comment  indented: 1\n"
         "obj_info scanner 7\n"
         "element vertex 3\n"
         "property float32 x\n"
         "property float y\n"
         "property float64 z\n"
         "property int8 flags\n"
         "property uchar red\n"
         "property int16 t\n"
         "property ushort u\n"
         "property int32 id\n"
         "property uint big\n"
         "element face 2\n"
         "property list uchar int vertex_indices\n"
         "property list uint16 float64 weights\n"
         "property float area\n"
         "comment late comment\n"
         "element edge 0\n"
         "property int a\n"
         "element info 1\n"
         "property list int8 uint8 tags\n"
         "end_header\n";
}

// Three vertex rows, two face rows and the info row; edge has no entries and so no line. The first
// face row splits as length 3 with indices 0 1 2, length 3 with weights 0.25 0.5 0.25, then area
// 0.5. The 17-digit decimals parse to exactly the doubles 0.1 and 1.0 / 3.0, which lets the test
// compare without a tolerance.
const char* kSampleAsciiBody =
    "0.5 -1.25 0.10000000000000001 -128 255 -32768 65535 -2147483648 4294967295\n"
    "1 2 -3.5e-300 127 0 32767 0 2147483647 0\n"
    "3.75 0.001 0.33333333333333331 0 7 1 2 3 4\n"
    "3 0 1 2 3 0.25 0.5 0.25 0.5\n"
    "4 2 1 0 1 0 1.5\n"
    "0\n";

// Holds the same values as the ASCII body, in the same order. Nothing separates binary values, so
// the type of each put must match the header: a vertex row is 4+4+8+1+1+2+2+4+4 = 30 bytes, and
// one wrong width would shift everything after it.
std::string sampleBinaryBody(bool bigEndian) {
  Bytes b(bigEndian);
  // The literal decides the type here: 0.5f goes out as a float for x, while 0.1 without a suffix
  // is a double for z. Dropping or adding an f changes the layout.
  b.put(0.5f).put(-1.25f).put(0.1).put<std::int8_t>(-128).put<std::uint8_t>(255);
  b.put<std::int16_t>(-32768).put<std::uint16_t>(65535);
  b.put<std::int32_t>(std::numeric_limits<std::int32_t>::min()).put<std::uint32_t>(4294967295u);
  b.put(1.0f).put(2.0f).put(-3.5e-300).put<std::int8_t>(127).put<std::uint8_t>(0);
  b.put<std::int16_t>(32767).put<std::uint16_t>(0).put<std::int32_t>(2147483647);
  b.put<std::uint32_t>(0);
  b.put(3.75f).put(0.001f).put(1.0 / 3.0).put<std::int8_t>(0).put<std::uint8_t>(7);
  b.put<std::int16_t>(1).put<std::uint16_t>(2).put<std::int32_t>(3).put<std::uint32_t>(4);
  // faces
  b.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1).put<std::int32_t>(2);
  // The weights are doubles after a 16-bit length; the closing 0.5f is the float area, not a
  // fourth weight.
  b.put<std::uint16_t>(3).put(0.25).put(0.5).put(0.25).put(0.5f);
  b.put<std::uint8_t>(4).put<std::int32_t>(2).put<std::int32_t>(1).put<std::int32_t>(0);
  // The last index of the quad is followed by a weights length of 0, so the area comes directly
  // after that length.
  b.put<std::int32_t>(1).put<std::uint16_t>(0).put(1.5f);
  // info: one empty list
  b.put<std::int8_t>(0);
  return b.str();
}

// The name becomes the suffix of the generated test name.
struct EncodingCase {
  const char* name;
  Format format;
};

class SampleEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

// The switch builds the text for one encoding, and a single set of expectations below serves all
// three. An encoding that decodes differently therefore fails against the same literals, not
// against another reading.
TEST_P(SampleEncodingTest, ReadsTheKnownValues) {
  const Format format = GetParam().format;
  std::string text;
  switch (format) {
  case Format::Ascii: text = sampleHeader("ascii") + kSampleAsciiBody; break;
  case Format::BinaryLittleEndian:
    text = sampleHeader("binary_little_endian") + sampleBinaryBody(false);
    break;
  case Format::BinaryBigEndian:
    text = sampleHeader("binary_big_endian") + sampleBinaryBody(true);
    break;
  }

  // Each text is read twice, first from a seekable stream and then from one that cannot tell its
  // size, with equal results expected.
  for (bool pipe : {false, true}) {
    // Adds the stream kind to any failure below, since both passes share the same assertion lines.
    SCOPED_TRACE(pipe ? "pipe" : "seekable");
    const PlyDocument doc = pipe ? readPipe(text) : readText(text);
    EXPECT_EQ(doc.format(), format);
    // Comments come back in file order wherever they stood in the header, including the one
    // between two elements; the obj_info line is kept apart from them.
    EXPECT_EQ(doc.comments(),
              (std::vector<std::string>{"made by hand", " indented: 1", "late comment"}));
    EXPECT_EQ(doc.objInfo(), (std::vector<std::string>{"scanner 7"}));
    EXPECT_EQ(doc.elementNames(), (std::vector<std::string>{"vertex", "face", "edge", "info"}));

    const ply::Element& v = doc.element("vertex");
    EXPECT_EQ(v.count(), 3u);
    EXPECT_EQ(v.propertyNames(),
              (std::vector<std::string>{"x", "y", "z", "flags", "red", "t", "u", "id", "big"}));
    // The header mixes spellings such as float32 and float, and both must map to the same Type.
    // The list follows declaration order because the loop pairs it with properties() by index.
    const std::vector<Type> types = {Type::Float32, Type::Float32, Type::Float64,
                                     Type::Int8,    Type::UInt8,   Type::Int16,
                                     Type::UInt16,  Type::Int32,   Type::UInt32};
    for (std::size_t k = 0; k < types.size(); ++k)
      EXPECT_EQ(v.properties()[k].type(), types[k]) << v.properties()[k].name();

    EXPECT_EQ(v.getProperty<float>("y"), (std::vector<float>{-1.25f, 2.0f, 0.001f}));
    // -3.5e-300 is far below the float range, so it would come back as zero if z passed through a
    // float on the way.
    EXPECT_EQ(v.getProperty<double>("z"), (std::vector<double>{0.1, -3.5e-300, 1.0 / 3.0}));
    // Narrow stored types are requested as int here and below, so the widening must keep the sign:
    // -128 stays -128 and the unsigned 255 does not turn into -1.
    EXPECT_EQ(v.getProperty<int>("flags"), (std::vector<int>{-128, 127, 0}));
    EXPECT_EQ(v.getProperty<int>("red"), (std::vector<int>{255, 0, 7}));
    EXPECT_EQ(v.getProperty<int>("t"), (std::vector<int>{-32768, 32767, 1}));
    EXPECT_EQ(v.getProperty<int>("u"), (std::vector<int>{65535, 0, 2}));
    EXPECT_EQ(v.getProperty<long long>("id"),
              (std::vector<long long>{-2147483648LL, 2147483647LL, 3}));
    // 4294967295 does not fit a 32-bit int, so this column is requested in its own type.
    EXPECT_EQ(v.getProperty<std::uint32_t>("big"), (std::vector<std::uint32_t>{4294967295u, 0, 4}));

    // x and y are stored as float and widened, so the expected value is double(0.001f), which
    // differs from 0.001. The z column is stored as double and must arrive unrounded.
    const std::vector<std::array<double, 3>> positions = {
        {0.5, -1.25, 0.1}, {1.0, 2.0, -3.5e-300}, {3.75, double(0.001f), 1.0 / 3.0}};
    EXPECT_EQ(doc.getVertexPositions(), positions);

    EXPECT_EQ(doc.getFaceIndices<int>(), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 1, 0, 1}}));
    const ply::Element& f = doc.element("face");
    EXPECT_EQ(f.getListProperty<double>("weights"),
              (std::vector<std::vector<double>>{{0.25, 0.5, 0.25}, {}}));
    EXPECT_EQ(f.getProperty<double>("area"), (std::vector<double>{0.5, 1.5}));

    // An element with count 0 is still listed and its property can still be queried, giving an
    // empty column instead of an error.
    EXPECT_EQ(doc.element("edge").count(), 0u);
    EXPECT_TRUE(doc.element("edge").getProperty<int>("a").empty());
    // The expected value is one entry holding an empty list, which is not the same as no entries.
    EXPECT_EQ(doc.element("info").getListProperty<int>("tags"),
              (std::vector<std::vector<int>>{{}}));
  }
}

// GoogleTest requires these suffixes to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllEncodings, SampleEncodingTest,
                         ::testing::Values(EncodingCase{"Ascii", Format::Ascii},
                                           EncodingCase{"Little", Format::BinaryLittleEndian},
                                           EncodingCase{"Big", Format::BinaryBigEndian}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlyReaderTest, AcceptsCrLfLineEndsAndValuesSpreadOverLines) {
  // The carriage return must be dropped from header lines, or the comment would read back as
  // "c\r". In the body, any whitespace separates values: the first vertex takes 1 and 2 from one
  // line and 3 from the next. The second covers a leading plus sign and an exponent.
  const PlyDocument doc = readText("ply\r\nformat ascii 1.0\r\ncomment c\r\n"
                                   "element vertex 2\r\nproperty double x\r\n"
                                   "property double y\r\nproperty double z\r\nend_header\r\n"
                                   "1 2\r\n3\r\n+4 5e0 6.0\r\n");
  EXPECT_EQ(doc.comments(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(doc.getVertexPositions(), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
}

// The limits depend on the column type. 1e-50 is below the smallest float and becomes 0, and -1e50
// is beyond the largest, about 3.4e38, and becomes -infinity. The double column needs 1e-400 and
// 1e400 for the same effect. 1e38 still fits a float and stays finite.
TEST(PlyReaderTest, AsciiValuesBeyondTheTypeRangeBecomeInfinityOrZero) {
  const PlyDocument doc = readText("ply\nformat ascii 1.0\nelement v 4\nproperty float f\n"
                                   "property double d\nend_header\n"
                                   "1e-50 1e-400\n-1e50 1e400\n1e38 -1e-400\n+1.5 -2\n");
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(doc.element("v").getProperty<float>("f"),
            (std::vector<float>{0.0f, -inf, 1e38f, 1.5f}));
  const auto d = doc.element("v").getProperty<double>("d");
  EXPECT_EQ(d, (std::vector<double>{0.0, std::numeric_limits<double>::infinity(), -0.0, -2.0}));
  // -0.0 == 0.0 is true, so the vector comparison above would accept a lost sign; this check does
  // not.
  EXPECT_TRUE(std::signbit(d[2]));
}

// The end_header keyword is complete, so reaching the end of the input right after it is no
// truncation. The HeaderCut cases below, which stop before that keyword, must fail.
TEST(PlyReaderTest, HeaderMayEndWithoutLineEndWhenNoDataFollows) {
  const PlyDocument doc = readText("ply\nformat binary_big_endian 1.0\nelement a 0\nend_header");
  EXPECT_EQ(doc.element("a").count(), 0u);
}

// The list is named vertex_index and there is no vertex_indices. Called without a template
// argument, getFaceIndices yields std::size_t indices, and rows may differ in length, here 3 and
// 4.
TEST(PlyReaderTest, FaceIndicesFallBackToVertexIndex) {
  const PlyDocument doc = readText("ply\nformat ascii 1.0\nelement face 2\n"
                                   "property list uchar uint vertex_index\nend_header\n"
                                   "3 0 1 2\n4 1 2 3 4\n");
  EXPECT_EQ(doc.getFaceIndices(), (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {1, 2, 3, 4}}));
}

// Bodies larger than one read buffer, so rows and lists straddle its edges.
TEST(PlyReaderTest, LargeBinaryBodiesReadCompletely) {
  // A vertex row takes 8+8+2 = 18 bytes and a face row 1+3*4 = 13, so the bodies come to 360000
  // and 260000 bytes. The check on k below needs n to stay at or below 65536, as a ushort wraps
  // beyond that.
  const std::size_t n = 20000;
  for (bool big : {false, true}) {
    Bytes body(big);
    for (std::size_t i = 0; i < n; ++i)
      body.put(double(i)).put(-0.5 * double(i)).put<std::uint16_t>(std::uint16_t(i % 65536));
    for (std::size_t i = 0; i < n; ++i)
      body.put<std::uint8_t>(3).put<std::uint32_t>(i).put<std::uint32_t>(i + 1).put<std::uint32_t>(
          i + 2);
    const std::string header =
        std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
        " 1.0\nelement vertex " + std::to_string(n) +
        "\nproperty double x\nproperty double y\nproperty ushort k\n"
        "element face " +
        std::to_string(n) + "\nproperty list uchar uint vertex_indices\nend_header\n";
    for (bool pipe : {false, true}) {
      const PlyDocument doc = pipe ? readPipe(header + body.str()) : readText(header + body.str());
      const auto x = doc.element("vertex").getProperty<double>("x");
      const auto y = doc.element("vertex").getProperty<double>("y");
      const auto k = doc.element("vertex").getProperty<int>("k");
      const auto faces = doc.getFaceIndices<std::uint32_t>();
      // These are fatal assertions because the loop below indexes the columns up to n; a short
      // result must stop the test before that.
      ASSERT_EQ(x.size(), n);
      ASSERT_EQ(faces.size(), n);
      // Collects the result in one flag, so a decoding fault gives one failure instead of
      // thousands. Once it is false, the && chain skips the remaining comparisons.
      bool allRight = true;
      for (std::size_t i = 0; i < n; ++i) {
        allRight = allRight && x[i] == double(i) && y[i] == -0.5 * double(i) && k[i] == int(i) &&
                   faces[i] == std::vector<std::uint32_t>{std::uint32_t(i), std::uint32_t(i + 1),
                                                          std::uint32_t(i + 2)};
      }
      EXPECT_TRUE(allRight) << (big ? "big" : "little") << (pipe ? " pipe" : "");
    }
  }
}

TEST(PlyReaderTest, MissingFileIsAnError) {
  EXPECT_THAT(
      thrownText<std::runtime_error>([&] { PlyDocument::read("/nonexistent/dir/none.ply"); }),
      HasSubstr("Could not open file /nonexistent/dir/none.ply"));
}

// One malformed document with the error expected from each kind of stream. Entries that give three
// values take the default pipeMessage, which checks just the common prefix of the parser's errors.
struct BadInput {
  const char* name;
  std::string text;
  const char* message;                      // part of the error text of a seekable stream
  const char* pipeMessage = "PLY parser: "; // part of it when the stream cannot tell its size
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Printing the name keeps raw document bytes out of the test output.
void PrintTo(const BadInput& input, std::ostream* os) { *os << input.name; }

// The elements text must end with a line end, since end_header is appended directly to it.
std::string binaryHeader(const std::string& elements) {
  return "ply\nformat binary_little_endian 1.0\n" + elements + "end_header\n";
}

// Declares two rows of a float and a uchar; each case appends its own body. Entries are counted
// from 0 in the messages, so a fault in the second row is reported as entry 1 of 2.
const std::string kAsciiVertex =
    "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty uchar c\nend_header\n";

std::vector<BadInput> badInputs() {
  Bytes oneFloat(false);
  // Despite its name this holds two floats, 8 bytes. BinaryBodyCut uses them as the x and y of an
  // unfinished row; BinaryHugeCount reads the same bytes as one whole double, so its pipe error
  // comes at entry 1, not entry 0.
  oneFloat.put(1.0f).put(2.0f);
  Bytes halfRow(false);
  // A full row of three floats and a uchar, 13 bytes. With the 8 bytes of oneFloat after it the
  // body has 21 bytes where two rows need 26, which is the 21 in the expected message.
  halfRow.put(1.0f).put(2.0f).put(3.0f).put<std::uint8_t>(1);
  Bytes longList(false);
  // Claims 200 indices, 800 bytes, but supplies two.
  longList.put<std::uint8_t>(200).put<std::int32_t>(1).put<std::int32_t>(2);
  Bytes hugeList(false);
  // The claimed length would need 16 GB of floats, and four bytes follow. It has to be refused
  // before memory of that size is set aside.
  hugeList.put<std::uint32_t>(4000000000u).put(1.0f);
  Bytes negativeList(false);
  // The length type is signed, so the byte must be seen as -1 and refused; taken as unsigned it
  // would pass for a length of 255.
  negativeList.put<std::int8_t>(-1).put<std::int32_t>(7);

  const std::string faceList = "element face 1\nproperty list uchar int vertex_indices\n";
  // Where a fourth value is given, the two streams fail at different points. In AsciiHugeCount the
  // seekable stream is refused on the declared count, as so many entries cannot fit in the
  // remaining bytes. The pipe has to read on: it gets entries 0, 1 and 2 from "1 2 3" and fails at
  // entry 3.
  return {
      {"Empty", "", "first line must be \"ply\""},
      {"BadMagic", "plx\nformat ascii 1.0\nend_header\n", "first line must be \"ply\""},
      {"BinaryGarbage", std::string(5000, '\x01'), "first line must be \"ply\""},
      {"UnknownFormat", "ply\nformat binary_middle_endian 1.0\nend_header\n",
       "unknown format: binary_middle_endian"},
      {"UnknownVersion", "ply\nformat ascii 2.0\nend_header\n", "unsupported format version: 2.0"},
      {"NoFormat", "ply\nelement vertex 0\nend_header\n", "no format line"},
      {"UnknownType",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n1\n",
       "unknown type name: float128"},
      {"FloatListLength",
       "ply\nformat ascii 1.0\nelement face 1\nproperty list float int v\nend_header\n1 1\n",
       "must be an integer type"},
      {"PropertyBeforeElement",
       "ply\nformat ascii 1.0\nproperty float x\nelement vertex 0\nend_header\n",
       "property line before any element"},
      {"UnknownKeyword", "ply\nformat ascii 1.0\nelemnt vertex 1\nend_header\n",
       "unknown header line: 'elemnt vertex 1'"},
      {"DuplicateElement", "ply\nformat ascii 1.0\nelement a 0\nelement a 0\nend_header\n",
       "duplicate element a"},
      {"DuplicateProperty",
       "ply\nformat ascii 1.0\nelement a 0\nproperty int p\nproperty float p\nend_header\n",
       "duplicate property p in element a"},
      {"NegativeElementCount", "ply\nformat ascii 1.0\nelement vertex -3\nend_header\n",
       "bad count '-3' of element vertex"},
      {"OverflowingElementCount",
       "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nend_header\n",
       "bad count '99999999999999999999999'"},
      {"MalformedProperty", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float\nend_header\n",
       "malformed property line"},
      {"HeaderCut", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n",
       "ends inside the header"},
      {"HeaderCutMidLine", "ply\nformat ascii 1.0\nelement vert", "ends inside the header"},
      {"AsciiBodyCut", kAsciiVertex + "1.5 3\n2.5",
       "unexpected end of file in element vertex at entry 1 of 2"},
      {"AsciiBadValue", kAsciiVertex + "1.5 3\nabc 4\n", "bad value 'abc' for property x (float)"},
      {"AsciiOutOfRange", kAsciiVertex + "1.5 3\n2.5 256\n",
       "bad value '256' for property c (uchar)"},
      {"AsciiDoubleSign", kAsciiVertex + "+-1.5 3\n2.5 1\n", "bad value '+-1.5'"},
      {"AsciiFractionForInteger", kAsciiVertex + "1.5 3\n2.5 1.5\n", "bad value '1.5'"},
      {"AsciiListPastEnd", "ply\nformat ascii 1.0\n" + faceList + "end_header\n200 1 2 3\n",
       "list length 200 of property vertex_indices in element face at entry 0 of 1 runs past"},
      {"AsciiHugeCount",
       "ply\nformat ascii 1.0\nelement vertex 1000000000000000\nproperty float x\nend_header\n1 2 "
       "3\n",
       "element vertex declares 1000000000000000 entries",
       "unexpected end of file in element vertex at entry 3 of 1000000000000000"},
      {"BinaryBodyCut",
       binaryHeader("element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                    "property uchar c\n") +
           halfRow.str() + oneFloat.str(),
       "element vertex declares 2 entries but the file holds only 21 more bytes",
       "unexpected end of file in element vertex at entry 1 of 2"},
      {"BinaryListPastEnd", binaryHeader(faceList) + longList.str(),
       "list length 200 of property vertex_indices in element face at entry 0 of 1 runs past"},
      {"BinaryHugeList",
       binaryHeader("element face 1\nproperty list uint float v\n") + hugeList.str(),
       "list length 4000000000 of property v"},
      {"BinaryNegativeList",
       binaryHeader("element face 1\nproperty list char int v\n") + negativeList.str(),
       "negative list length -1 of property v"},
      {"BinaryHugeCount",
       binaryHeader("element vertex 1000000000000000\nproperty double x\n") + oneFloat.str(),
       "element vertex declares 1000000000000000 entries",
       "unexpected end of file in element vertex at entry 1 of 1000000000000000"},
      {"BinaryHugeCountWithLists",
       binaryHeader("element face 4000000000\nproperty list uchar int vertex_indices\n") +
           longList.str(),
       "element face declares 4000000000 entries",
       "unexpected end of file in element face at entry 0 of 4000000000"},
  };
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, IsAnErrorNamingTheFault) {
  // The seekable stream must name the specific fault, including any counts and lengths the case
  // spells out.
  EXPECT_THAT(errorOf(GetParam().text), HasSubstr(GetParam().message));
  // A stream that cannot tell its size still ends in an error, not in a
  // huge allocation or an endless read.
  EXPECT_THAT(errorOf(GetParam().text, true), HasSubstr(GetParam().pipeMessage));
}

INSTANTIATE_TEST_SUITE_P(Malformed, BadInputTest, ::testing::ValuesIn(badInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
