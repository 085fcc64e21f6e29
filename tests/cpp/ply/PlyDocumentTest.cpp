// Tests of PlyDocument: write -> read is exact in every format (17 digits in
// ASCII), the header lines written, typed getters converting between stored
// and requested types with their refusals, the vertex and face helpers, and
// the errors of building and writing documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "FatalText.h"
#include "ply/PlyDocument.h"

using ply::Conversion;
using ply::Format;
using ply::PlyDocument;
using ply::Type;
using ::testing::HasSubstr;

namespace {

// Serialises into memory, with the same default format that most of the header tests rely on.
std::string written(const PlyDocument& doc, Format format = Format::Ascii) {
  std::ostringstream out;
  doc.write(out, format);
  return out.str();
}

// The format is not handed to the reader, which has to take it from the header line that the
// writer produced.
PlyDocument reread(const PlyDocument& doc, Format format) {
  std::istringstream in(written(doc, format));
  return PlyDocument::fromStream(in);
}

// Reading stops at end_header because a binary body has no meaningful lines. That last line is
// included, so callers that want only properties must drop it.
std::vector<std::string> headerLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (line == "end_header") break;
  }
  return lines;
}

// Returns the message of the std::runtime_error thrown by the callable, so the tests can compare
// wording as well as the failure itself.
template <class F>
std::string errorOf(F&& f) {
  return thrownText<std::runtime_error>(std::forward<F>(f));
}

// Doubles whose shortest decimal forms need all 17 digits, extremes and a
// subnormal; NaN and infinities are checked separately.
const std::vector<double> kDoubles = {0.1,
                                      1.0 / 3.0,
                                      -2.0 / 7.0,
                                      3.141592653589793,
                                      1e-300,
                                      -1.7976931348623157e308,
                                      4.9406564584124654e-324,
                                      0.0,
                                      123456789.12345679};

// The parameter is the file format; the tests below run once for each format in the instantiation.
class RoundTripTest : public ::testing::TestWithParam<Format> {};

TEST_P(RoundTripTest, GivesBackEveryValueExactly) {
  PlyDocument doc;
  doc.addComment("first");
  // Leading blanks and an empty comment are content: a reader that trims or skips them fails the
  // comparison further down.
  doc.addComment("  thickness: 0.25");
  doc.addComment("");
  doc.addObjInfo("made in a test");

  std::vector<std::array<double, 3>> positions;
  // The z values are the same list shifted by one and wrapped round, so the three columns differ
  // and a swapped column would show.
  for (std::size_t i = 0; i < kDoubles.size(); ++i)
    positions.push_back({kDoubles[i], -kDoubles[i], kDoubles[(i + 1) % kDoubles.size()]});
  doc.addVertexPositions(positions);
  // This reference is used again after the face element has been added, so it depends on elements
  // staying in place while the document grows.
  ply::Element& v = doc.element("vertex");
  const std::size_t n = kDoubles.size();
  std::vector<std::int8_t> i8(n);
  std::vector<std::uint8_t> u8(n);
  std::vector<std::int16_t> i16(n);
  std::vector<std::uint16_t> u16(n);
  std::vector<std::int32_t> i32(n);
  std::vector<std::uint32_t> u32(n);
  std::vector<float> f32(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The signed columns alternate between both limits of their type and the unsigned ones count
    // down from the maximum. Wrong signedness, width or byte order therefore changes the values.
    i8[i] = static_cast<std::int8_t>(i % 2 ? -128 : 127);
    u8[i] = static_cast<std::uint8_t>(255 - i);
    i16[i] = static_cast<std::int16_t>(i % 2 ? -32768 : 32767);
    u16[i] = static_cast<std::uint16_t>(65535 - i);
    i32[i] =
        i % 2 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    // Values next to 2^32 have no exact float form, so a detour through single precision would be
    // noticed.
    u32[i] = 4294967295u - static_cast<std::uint32_t>(i);
    f32[i] = static_cast<float>(kDoubles[i] * 1e-10) + 0.1f;
  }
  v.addProperty("i8", i8);
  v.addProperty("u8", u8);
  v.addProperty("i16", i16);
  v.addProperty("u16", u16);
  v.addProperty("i32", i32);
  v.addProperty("u32", u32);
  v.addProperty("f32", f32);
  std::vector<std::vector<double>> tensors;
  for (std::size_t i = 0; i < n; ++i)
    tensors.push_back(std::vector<double>(i % 4, kDoubles[i])); // lengths 0..3
  v.addListProperty("tensors-(3x1)", tensors);

  // A triangle, a quad and an empty face share one list property. The reader has to use the stored
  // length of each row, since a fixed stride would misread the rows after it.
  const std::vector<std::vector<std::size_t>> faces = {{0, 1, 2}, {3, 4, 5, 6}, {}};
  doc.addFaceIndices(faces);
  doc.element("face").addListProperty(
      "shorts", std::vector<std::vector<std::int16_t>>{{-1, 2}, {}, {-32768}});

  const PlyDocument back = reread(doc, GetParam());
  EXPECT_EQ(back.format(), GetParam());
  EXPECT_EQ(back.comments(),
            (std::vector<std::string>{ply::kWriterComment, "first", "  thickness: 0.25", ""}));
  EXPECT_EQ(back.objInfo(), doc.objInfo());
  EXPECT_EQ(back.elementNames(), (std::vector<std::string>{"vertex", "face"}));
  EXPECT_EQ(back.getVertexPositions(), positions);

  const ply::Element& bv = back.element("vertex");
  EXPECT_EQ(bv.propertyNames(), v.propertyNames());
  // Types are compared separately because the getters convert: a float column stored as double
  // would still give back equal floats.
  for (std::size_t k = 0; k < v.properties().size(); ++k)
    EXPECT_EQ(bv.properties()[k].type(), v.properties()[k].type()) << v.properties()[k].name();
  EXPECT_EQ(bv.getProperty<std::int8_t>("i8"), i8);
  EXPECT_EQ(bv.getProperty<std::uint8_t>("u8"), u8);
  EXPECT_EQ(bv.getProperty<std::int16_t>("i16"), i16);
  EXPECT_EQ(bv.getProperty<std::uint16_t>("u16"), u16);
  EXPECT_EQ(bv.getProperty<std::int32_t>("i32"), i32);
  EXPECT_EQ(bv.getProperty<std::uint32_t>("u32"), u32);
  EXPECT_EQ(bv.getProperty<float>("f32"), f32);
  EXPECT_EQ(bv.getListProperty<double>("tensors-(3x1)"), tensors);
  // The indices were passed as std::size_t and are returned as such, although the file stores them
  // as 32-bit unsigned integers.
  EXPECT_EQ(back.getFaceIndices(), faces);
  EXPECT_EQ(back.element("face").property("vertex_indices").type(), Type::UInt32);
  // The 16-bit values are requested as int, so this also checks that the sign survives the
  // conversion: -32768 must not become 32768.
  EXPECT_EQ(back.element("face").getListProperty<int>("shorts"),
            (std::vector<std::vector<int>>{{-1, 2}, {}, {-32768}}));

  // Writing what was read does not repeat the writer's comment line.
  EXPECT_EQ(reread(back, GetParam()).comments(), back.comments());
}

// NaN is unequal to itself, so comparing whole vectors would fail even on a perfect round trip.
// The entries are tested one by one instead.
TEST_P(RoundTripTest, KeepsNanAndInfinities) {
  PlyDocument doc;
  doc.addElement("v", 3).addProperty("d",
                                     std::vector<double>{std::numeric_limits<double>::quiet_NaN(),
                                                         std::numeric_limits<double>::infinity(),
                                                         -std::numeric_limits<double>::infinity()});
  // The document is a temporary that ends with this statement; d holds its own copy of the values.
  const auto d = reread(doc, GetParam()).element("v").getProperty<double>("d");
  // The size is asserted, not just expected, because the lines below index into the vector.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_TRUE(std::isnan(d[0]));
  EXPECT_EQ(d[1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(d[2], -std::numeric_limits<double>::infinity());
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTripTest,
                         ::testing::Values(Format::Ascii, Format::BinaryLittleEndian,
                                           Format::BinaryBigEndian),
                         [](const auto& info) {
                           // The returned text becomes part of the test name, which googletest
                           // limits to letters, digits and underscores and requires to be unique
                           // within the suite.
                           switch (info.param) {
                           case Format::Ascii: return std::string("Ascii");
                           case Format::BinaryLittleEndian: return std::string("Little");
                           default: return std::string("Big");
                           }
                         });

// The form every point set and mesh is written in.
TEST(PlyDocumentTest, WritesTheExpectedAsciiText) {
  PlyDocument doc;
  doc.addComment("thickness:2.500000");
  doc.addVertexPositions({{0.1, 1.0, -2.5}, {1e-20, 0.0, 3.0}});
  doc.addFaceIndices(std::vector<std::vector<int>>{{0, 1, 0}});
  // With 17 significant digits 0.1 prints as 0.10000000000000001, while exact values such as 1 and
  // -2.5 get no padding. The writer's comment precedes the document's own, and a list row starts
  // with its length, here 3.
  EXPECT_EQ(written(doc), "ply\n"
                          "format ascii 1.0\n"
                          "comment Written by pyzantic\n"
                          "comment thickness:2.500000\n"
                          "element vertex 2\n"
                          "property double x\n"
                          "property double y\n"
                          "property double z\n"
                          "element face 1\n"
                          "property list uchar uint vertex_indices\n"
                          "end_header\n"
                          "0.10000000000000001 1 -2.5\n"
                          "9.9999999999999995e-21 0 3\n"
                          "3 0 1 0\n");
}

TEST(PlyDocumentTest, HeaderNamesEveryTypeInTheClassicSpelling) {
  PlyDocument doc;
  ply::Element& e = doc.addElement("e", 1);
  e.addProperty("a", std::vector<std::int8_t>{1});
  e.addProperty("b", std::vector<std::uint8_t>{1});
  e.addProperty("c", std::vector<std::int16_t>{1});
  e.addProperty("d", std::vector<std::uint16_t>{1});
  e.addProperty("e", std::vector<int>{1});
  e.addProperty("f", std::vector<unsigned>{1});
  e.addProperty("g", std::vector<float>{1});
  e.addProperty("h", std::vector<double>{1});
  e.addProperty("i", std::vector<long>{1}); // 64-bit integers are stored in 32 bits
  e.addProperty("j", std::vector<std::size_t>{1});
  // The explicit type overrides the one derived from the vector, so doubles are declared and
  // stored as float.
  e.addProperty("k", std::vector<double>{1}, Type::Float32);
  const std::vector<std::string> lines = headerLines(written(doc));
  // The first four lines are the magic word, the format, the writer's comment and the element.
  // Skipping them and the closing end_header leaves the property lines.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end() - 1),
            (std::vector<std::string>{"property char a", "property uchar b", "property short c",
                                      "property ushort d", "property int e", "property uint f",
                                      "property float g", "property double h", "property int i",
                                      "property uint j", "property float k"}));
}

// The length type follows the longest row: uchar can count up to 255 entries, so 256 is the first
// length that needs int.
TEST(PlyDocumentTest, ListLengthTypeGrowsPast255Entries) {
  struct Case {
    std::size_t longest;
    const char* line;
  };
  for (const Case& c :
       {Case{0, "property list uchar double v"}, Case{255, "property list uchar double v"},
        Case{256, "property list int double v"}}) {
    PlyDocument doc;
    // The long row comes second, so judging by the first row alone would pick uchar for all cases.
    // In the case of 0 the first row is the longest, with one entry.
    doc.addElement("e", 2).addListProperty(
        "v", std::vector<std::vector<double>>{{1.0}, std::vector<double>(c.longest, 0.5)});
    const std::string text = written(doc);
    // Without comments of its own the document has its first property on the fifth header line.
    EXPECT_EQ(headerLines(text)[4], c.line);
    std::istringstream in(text);
    // A length of 256 squeezed into one byte would wrap to 0, so reading the row back confirms
    // that the data match the declared type.
    EXPECT_EQ(PlyDocument::fromStream(in).element("e").getListProperty<double>("v")[1].size(),
              c.longest);
  }
}

// By default a getter accepts any target type that can hold the stored values: 1e6 is a whole
// number and may be read as long, and the bytes 200 and 255 must stay positive.
TEST(PlyDocumentTest, GettersConvertFromAnyStoredType) {
  PlyDocument doc;
  ply::Element& e = doc.addElement("e", 3);
  e.addProperty("f", std::vector<float>{1.5f, -2.0f, 0.25f});
  e.addProperty("u", std::vector<std::uint8_t>{0, 200, 255});
  e.addProperty("d", std::vector<double>{3.0, -4.0, 1e6});
  EXPECT_EQ(e.getProperty<double>("f"), (std::vector<double>{1.5, -2.0, 0.25}));
  EXPECT_EQ(e.getProperty<int>("u"), (std::vector<int>{0, 200, 255}));
  EXPECT_EQ(e.getProperty<float>("u"), (std::vector<float>{0.f, 200.f, 255.f}));
  // Double to long is a narrowing in general and passes here only because the three values are
  // integers within range.
  EXPECT_EQ(e.getProperty<long>("d"), (std::vector<long>{3, -4, 1000000}));
  EXPECT_EQ(e.getProperty<double>("f", Conversion::Widening),
            (std::vector<double>{1.5, -2.0, 0.25}));
}

// Two kinds of refusal are covered. The default conversion looks at the values and quotes the
// offending one, while Widening looks at the types alone and names both of them.
TEST(PlyDocumentTest, GettersRefuseValuesTheTargetCannotHold) {
  struct Case {
    const char* name;
    std::function<void()> get;
    const char* message;
  };
  PlyDocument doc;
  ply::Element& e = doc.addElement("e", 2);
  // The bad value is the second entry, so checking only the first would let it through.
  e.addProperty("i", std::vector<int>{5, -1});
  // One column serves two cases: 2.5 already stops the read as int, whereas float can hold 2.5 and
  // fails at 1e300.
  e.addProperty("d", std::vector<double>{2.5, 1e300});
  // The values 1, 2 and 3 would fit a double exactly, yet Widening refuses the list because int to
  // double is not a step it permits.
  e.addListProperty("l", std::vector<std::vector<int>>{{1}, {2, 3}});
  // The lambdas refer to doc and e and run only in the loop below, so both must outlive this
  // table.
  const std::vector<Case> cases = {
      {"NegativeToUnsigned", [&] { e.getProperty<unsigned>("i"); },
       "value -1 of property i cannot be represented as uint"},
      {"FractionToInteger", [&] { e.getProperty<int>("d"); },
       "value 2.5 of property d cannot be represented as int"},
      {"BeyondFloat", [&] { e.getProperty<float>("d"); }, "value 1.0000000000000001e+300"},
      {"WideningIntToDouble", [&] { e.getListProperty<double>("l", Conversion::Widening); },
       "PLY parser: list property l cannot be coerced to requested type list double. Has type "
       "list int"},
      {"WideningDoubleToFloat", [&] { e.getProperty<float>("d", Conversion::Widening); },
       "property d cannot be coerced to requested type float. Has type double"},
      {"ListAsScalar", [&] { e.getProperty<int>("l"); },
       "property l of element e is a list property"},
      {"ScalarAsList", [&] { e.getListProperty<int>("i"); },
       "property i of element e is not a list property"},
      {"MissingProperty", [&] { e.getProperty<int>("w"); },
       "PLY parser: element e has no property with name: w"},
      {"MissingElement", [&] { doc.element("vertex"); },
       "PLY parser: no element with name: vertex"},
      {"NoVertexElement", [&] { doc.getVertexPositions(); },
       "PLY parser: no element with name: vertex"},
      {"NoFaceElement", [&] { doc.getFaceIndices(); }, "PLY parser: no element with name: face"},
  };
  for (const Case& c : cases) EXPECT_THAT(errorOf(c.get), HasSubstr(c.message)) << c.name;
}

// Building errors surface while the document is being put together, before anything is written.
// Most cases fail in their last call, after the earlier calls have set up the state it objects to.
TEST(PlyDocumentTest, BuildingErrors) {
  struct Case {
    const char* name;
    std::function<void(PlyDocument&)> build;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"WrongCount",
       [](PlyDocument& d) { d.addElement("e", 2).addProperty("p", std::vector<int>{1}); },
       "PLY: property p has 1 entries but element e has 2"},
      {"DuplicateElement",
       [](PlyDocument& d) {
         // An element with no entries still occupies its name, so the second call is a duplicate.
         d.addElement("e", 0);
         d.addElement("e", 0);
       },
       "element e already exists"},
      {"BlankInName", [](PlyDocument& d) { d.addElement("a b", 0); }, "invalid element name 'a b'"},
      {"EmptyPropertyName",
       [](PlyDocument& d) { d.addElement("e", 1).addProperty("", std::vector<int>{1}); },
       "invalid property name ''"},
      {"LineBreakInComment", [](PlyDocument& d) { d.addComment("a\nb"); },
       "must not hold a line break"},
      {"NegativeFaceIndex",
       [](PlyDocument& d) {
         // The sign is checked before the index becomes unsigned; a plain cast would turn -1 into
         // 4294967295.
         d.addFaceIndices(std::vector<std::vector<int>>{{0, -1, 2}});
       },
       "value -1 of property vertex_indices cannot be represented as uint"},
      {"PositionsOfAnotherCount",
       [](PlyDocument& d) {
         // The vertex element already exists with one entry. The positions would go into that
         // element, whose count is fixed, and two of them do not fit.
         d.addElement("vertex", 1);
         d.addVertexPositions({{0, 0, 0}, {1, 1, 1}});
       },
       "element vertex has 1 entries, cannot add 2"},
      {"IndexBeyond32Bits",
       [](PlyDocument& d) {
         // The operand is widened before the shift, as shifting a 32-bit value by 32 is undefined.
         // The result 4294967296 is one more than a uint can hold.
         d.addFaceIndices(std::vector<std::vector<std::size_t>>{{std::size_t(1) << 32}});
       },
       "value 4294967296 of property vertex_indices cannot be represented as uint"},
      {"NoFaceIndexList",
       [](PlyDocument& d) {
         // The name matches but the property is a scalar, so it does not count as an index list;
         // the message names both accepted spellings.
         d.addElement("face", 1).addProperty("vertex_indices", std::vector<int>{1});
         d.getFaceIndices();
       },
       "element face has no list property vertex_indices or vertex_index"},
  };
  for (const Case& c : cases) {
    // A new document per case keeps elements left behind by one failure from causing or hiding
    // another.
    PlyDocument doc;
    EXPECT_THAT(errorOf([&] { c.build(doc); }), HasSubstr(c.message)) << c.name;
  }
}

// Poly-lines add their faces before their vertices: the order is kept.
TEST(PlyDocumentTest, ElementsKeepTheirOrderAndPropertiesAreReplacedInPlace) {
  PlyDocument doc;
  doc.addFaceIndices(std::vector<std::vector<int>>{{0, 1}});
  doc.element("face").addProperty("area", std::vector<double>{0.5});
  doc.addVertexPositions({{0, 0, 0}, {1, 0, 0}});
  // The second set of positions has the same count and overwrites x, y and z instead of appending
  // to them, so the property names stay three and only the new coordinates come back.
  doc.addVertexPositions({{0, 0, 1}, {1, 0, 1}});
  // Replacing area must keep it behind vertex_indices and leave one property of that name.
  doc.element("face").addProperty("area", std::vector<double>{2.0});
  const PlyDocument back = reread(doc, Format::Ascii);
  EXPECT_EQ(back.elementNames(), (std::vector<std::string>{"face", "vertex"}));
  EXPECT_EQ(back.element("vertex").propertyNames(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(back.getVertexPositions(), (std::vector<std::array<double, 3>>{{0, 0, 1}, {1, 0, 1}}));
  EXPECT_EQ(back.element("face").propertyNames(),
            (std::vector<std::string>{"vertex_indices", "area"}));
  EXPECT_EQ(back.element("face").getProperty<double>("area"), (std::vector<double>{2.0}));
}

// An element with zero entries differs from a missing one: it is written to the header and its
// getter returns an empty list, while a missing element makes the getter throw.
TEST(PlyDocumentTest, EmptyDocumentsRoundTrip) {
  PlyDocument doc;
  doc.addVertexPositions({});
  // The vector type is spelled out because a bare pair of braces gives the template nothing to
  // deduce the index type from.
  doc.addFaceIndices(std::vector<std::vector<std::uint32_t>>{});
  for (Format format : {Format::Ascii, Format::BinaryBigEndian}) {
    const PlyDocument back = reread(doc, format);
    EXPECT_TRUE(back.getVertexPositions().empty());
    EXPECT_TRUE(back.getFaceIndices().empty());
  }
}

TEST(PlyDocumentTest, WritesAndReadsFiles) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ply_document_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "mesh.ply").string();

  PlyDocument doc;
  doc.addVertexPositions({{0.1, 0.2, 0.3}});
  doc.write(path, Format::BinaryLittleEndian);
  // The first write was binary and this one uses the ASCII default, so the format read back tells
  // which of the two the file holds.
  doc.write(path); // an existing file is overwritten
  const PlyDocument back = PlyDocument::read(path);
  EXPECT_EQ(back.format(), Format::Ascii);
  EXPECT_EQ(back.getVertexPositions(), doc.getVertexPositions());

  // The directory named missing is not created, so opening the file fails and the message must
  // give the full path.
  const std::string badPath = (dir / "missing" / "out.ply").string();
  EXPECT_EQ(errorOf([&] { doc.write(badPath); }),
            "Ply writer: Could not open output file " + badPath);
  // The checks above use EXPECT, so a failed comparison does not end the test before the directory
  // is removed.
  std::filesystem::remove_all(dir);
}

TEST(PlyDocumentTest, FailingStreamIsAnError) {
  PlyDocument doc;
  doc.addVertexPositions({{1, 2, 3}});
  std::ostringstream out;
  // A standard stream in a bad state ignores output without throwing by default, so the writer has
  // to inspect the state itself to report the loss.
  out.setstate(std::ios::badbit);
  EXPECT_THAT(errorOf([&] { doc.write(out); }), HasSubstr("Ply writer: failed writing"));
}

} // namespace
