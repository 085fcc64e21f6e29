// STL parsing: encoding detection, the binary record decoder, the text
// tokenizer, and the merging of equal corners.
#include "stl/StlReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "interface/Logging.h"

namespace stl {
namespace {

// Turns the bytes of an STL file into one indexed mesh. The encoding is detected first, then
// either the binary decoder or the text parser reads the triangles and passes them to a
// MeshBuilder, which merges equal corners, drops collapsed triangles and appends to the mesh
// arrays. The solid ranges are taken from the builder's count, so they number the triangles kept,
// not those in the file. Faults are thrown as exceptions carrying the file name, and the mesh
// under construction is then discarded.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "binary STL decoding needs IEEE single-precision floats");

constexpr size_t kHeaderBytes = 80;
constexpr size_t kBinaryPreamble = kHeaderBytes + 4; // header + triangle count
constexpr size_t kRecordBytes = 50;                  // 12 floats + 2 attribute bytes

[[noreturn]] void fail(const std::string& name, const std::string& fault) {
  throw std::runtime_error("STL file '" + name + "': " + fault);
}

// --- merging of corners -----------------------------------------------------

using Corner = std::array<double, 3>;

// Hashes the bit patterns of the coordinates, while the map compares by value. The two agree only
// if zeros have one sign and NaN is absent: addTriangle normalises the zeros, and both decoders
// reject non-finite corners.
struct CornerHash {
  size_t operator()(const Corner& c) const {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (double v : c) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return static_cast<size_t>(h);
  }
};

// Appends triangles to a mesh, sharing vertices between exactly equal corners.
class MeshBuilder {
public:
  // Both arguments are kept by reference and must outlive the builder.
  MeshBuilder(StlMesh& mesh, const std::string& name) : m_mesh(mesh), m_name(name) {}

  // A capacity hint that does not limit the mesh. For 12 triangles it makes room for 36 corner
  // indices, 36 normal components and 7 vertices (21 coordinates).
  void reserve(size_t triangles) {
    m_mesh.tris.reserve(3 * triangles);
    m_mesh.normals.reserve(3 * triangles);
    // A closed mesh has about half as many vertices as triangles.
    m_index.reserve(triangles / 2 + 1);
    m_mesh.coords.reserve(3 * (triangles / 2 + 1));
  }

  void addTriangle(const std::array<Corner, 3>& corners, const Corner& normal) {
    std::array<Corner, 3> keys;
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d)
        keys[k][d] = corners[k][d] + 0.0; // -0.0 becomes +0.0, so equal values hash alike
    // Equal corners would merge into one vertex: such a triangle has no area
    // and is dropped before it can add a vertex of its own.
    if (keys[0] == keys[1] || keys[1] == keys[2] || keys[0] == keys[2]) return;
    // The normalised keys are stored, so a corner given as -0.0 appears as +0.0 in the mesh.
    for (const Corner& key : keys) m_mesh.tris.push_back(vertexOf(key));
    // The normal is kept as the file gives it, neither normalised nor recomputed from the corners.
    // It is added only for a kept triangle, which keeps normals and tris in step.
    m_mesh.normals.insert(m_mesh.normals.end(), normal.begin(), normal.end());
  }

  unsigned int triangleCount() const { return static_cast<unsigned int>(m_mesh.numTriangles()); }

private:
  // The map's size equals the number of vertices in coords, so it serves as the next free index.
  // Each new key must therefore go into both the map and coords.
  unsigned int vertexOf(const Corner& key) {
    auto it = m_index.find(key);
    if (it != m_index.end()) return it->second;
    if (m_index.size() >= std::numeric_limits<unsigned int>::max())
      fail(m_name, "too many vertices for 32-bit indices");
    const auto index = static_cast<unsigned int>(m_index.size());
    m_index.emplace(key, index);
    m_mesh.coords.insert(m_mesh.coords.end(), key.begin(), key.end());
    return index;
  }

  StlMesh& m_mesh;
  const std::string& m_name;
  std::unordered_map<Corner, unsigned int, CornerHash> m_index;
};

// --- binary encoding ----------------------------------------------------------

uint32_t readU32(const unsigned char* p) {
  // Assembled byte by byte as little-endian, whatever the host's byte order and the pointer's
  // alignment: bytes 44, 1, 0, 0 give 44 + 256 = 300.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float readF32(const unsigned char* p) {
  const uint32_t bits = readU32(p);
  float f;
  // Copies the bits, because reading the integer through a float pointer would be undefined
  // behaviour.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void parseBinary(const std::string& bytes, const std::string& name, StlMesh& mesh) {
  if (bytes.size() < kBinaryPreamble)
    fail(name, "too short for a binary STL (" + std::to_string(bytes.size()) +
                   " bytes, the header and triangle count need " + std::to_string(kBinaryPreamble) +
                   ")");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Widened to 64 bits so that the size computed next cannot overflow, even for the largest 32-bit
  // count. Two triangles need 84 + 2 * 50 = 184 bytes.
  const uint64_t count = readU32(data + kHeaderBytes);
  const uint64_t needed = kBinaryPreamble + kRecordBytes * count;
  if (bytes.size() < needed)
    fail(name, "truncated binary data: " + std::to_string(count) + " triangles need " +
                   std::to_string(needed) + " bytes, the file has " + std::to_string(bytes.size()));

  // Some writers pad the file to a block size; anything that could hold a
  // whole record more means the count is wrong (an all-zero file is not an
  // empty mesh).
  const uint64_t extra = bytes.size() - needed;
  // For two triangles, 185 to 233 bytes count as padded, and 234 is refused.
  if (extra >= kRecordBytes)
    fail(name, "the triangle count " + std::to_string(count) +
                   " disagrees with the file size: " + std::to_string(needed) +
                   " bytes expected, the file has " + std::to_string(bytes.size()));
  if (extra > 0) {
    ZLOG(Zantic::logging::Warning) << "Binary STL file " << name << " has " << extra
                                   << " bytes of padding after its last triangle; ignored";
  }

  MeshBuilder builder(mesh, name);
  // The size check has already shown that the file holds this many records, so a corrupt count
  // cannot trigger a huge allocation.
  builder.reserve(count);
  for (uint64_t t = 0; t < count; ++t) {
    const unsigned char* record = data + kBinaryPreamble + kRecordBytes * t;
    std::array<double, 12> v;
    // Values 0 to 2 are the normal and 3 to 11 the three corners; the record's two attribute bytes
    // are not read.
    for (int k = 0; k < 12; ++k) v[k] = readF32(record + 4 * k);
    // Starts at 3 because a non-finite normal is tolerated; a non-finite corner would break the
    // vertex lookup.
    for (int k = 3; k < 12; ++k)
      if (!std::isfinite(v[k]))
        fail(name, "triangle " + std::to_string(t) + " has a non-finite coordinate");
    builder.addTriangle(
        {Corner{v[3], v[4], v[5]}, Corner{v[6], v[7], v[8]}, Corner{v[9], v[10], v[11]}},
        Corner{v[0], v[1], v[2]});
  }
  // A binary file yields a single solid, whose end is counted after collapsed triangles were
  // dropped.
  mesh.solidRanges = {0, builder.triangleCount()};
}

// --- text encoding ------------------------------------------------------------

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Ignores ASCII case in the token only, so the keyword must be passed in lower case. The
// comparison does not depend on the locale.
bool equalsKeyword(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

// Leading whitespace and case are ignored, but the word must end there: "SOLID part" matches,
// "solidpart" does not.
bool startsWithSolid(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size() && isSpace(bytes[i])) ++i;
  constexpr std::string_view solid = "solid";
  if (bytes.size() - i < solid.size()) return false;
  if (!equalsKeyword(std::string_view(bytes).substr(i, solid.size()), solid)) return false;
  const size_t after = i + solid.size();
  return after == bytes.size() || isSpace(bytes[after]);
}

// Whitespace-separated tokens with line numbers for messages.
class TextParser {
public:
  // Keeps references to both strings, and the tokens are views into the text, so the text must
  // outlive the parser.
  TextParser(const std::string& bytes, const std::string& name) : m_text(bytes), m_name(name) {}

  void parse(StlMesh& mesh) {
    MeshBuilder builder(mesh, m_name);
    // A text facet takes some 250 bytes.
    builder.reserve(m_text.size() / 256);
    // The leading 0 is the start of the first solid, and each "endsolid" appends an end. Solids of
    // 2 and 3 kept triangles give 0, 2, 5.
    mesh.solidRanges.assign(1, 0);

    std::string_view token = next();
    if (!equalsKeyword(token, "solid")) fault("expected 'solid', found " + describe(token));
    // On entry to each pass the token is "solid"; an empty token means the text ended between
    // solids, the only place where it may.
    while (!token.empty()) {
      // "solid" is followed by an optional name that runs to the end of the line.
      skipRestOfLine();
      // Text that ends inside a solid yields an empty token, which matches neither keyword and is
      // reported as a fault.
      for (;;) {
        token = next();
        if (equalsKeyword(token, "endsolid")) break;
        if (!equalsKeyword(token, "facet"))
          fault("expected 'facet' or 'endsolid', found " + describe(token));
        parseFacet(builder);
      }
      // Discards a name repeated after "endsolid", which would otherwise be read as the next
      // keyword.
      skipRestOfLine();
      mesh.solidRanges.push_back(builder.triangleCount());
      token = next();
      if (!token.empty() && !equalsKeyword(token, "solid"))
        fault("expected 'solid' or the end of the file, found " + describe(token));
    }
  }

private:
  void parseFacet(MeshBuilder& builder) {
    expect("normal");
    Corner normal;
    // The normal may be NaN or infinite, as in the binary decoder, but must still parse as a
    // number.
    for (double& v : normal) v = number(false);
    expect("outer");
    expect("loop");
    std::array<Corner, 3> corners;
    for (Corner& corner : corners) {
      expect("vertex");
      for (double& v : corner) v = number(true);
    }
    expect("endloop");
    expect("endfacet");
    builder.addTriangle(corners, normal);
  }

  // The next token, or an empty view at the end of the text.
  std::string_view next() {
    // Newlines are counted before the token starts, so m_line is the line of the token just
    // returned.
    while (m_pos < m_text.size() && isSpace(m_text[m_pos])) {
      if (m_text[m_pos] == '\n') ++m_line;
      ++m_pos;
    }
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !isSpace(m_text[m_pos])) ++m_pos;
    return std::string_view(m_text).substr(start, m_pos - start);
  }

  // Stops on the newline without consuming it, leaving it for next() to count; skipping it here
  // would make the line numbers in messages too low.
  void skipRestOfLine() {
    while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
  }

  void expect(std::string_view keyword) {
    const std::string_view token = next();
    if (!equalsKeyword(token, keyword))
      fault("expected '" + std::string(keyword) + "', found " + describe(token));
  }

  double number(bool mustBeFinite) {
    std::string_view token = next();
    if (token.empty()) fault("expected a number, found the end of the file");
    // Trimmed separately so that messages quote the token as written, with its '+'.
    std::string_view digits = token;
    // from_chars takes no leading '+', which some writers emit.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+')
      digits.remove_prefix(1);
    double value = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // The whole token must be used and the value must fit a double: "1.5mm" and "1e999" are both
    // refused.
    if (ec != std::errc() || ptr != end) fault("expected a number, found " + describe(token));
    if (mustBeFinite && !std::isfinite(value)) fault("non-finite coordinate " + describe(token));
    return value;
  }

  std::string describe(std::string_view token) const {
    if (token.empty()) return "the end of the file";
    // Limits what a message quotes, since a file without whitespace is one huge token.
    constexpr size_t shown = 40;
    std::string text(token.substr(0, shown));
    return "'" + text + (token.size() > shown ? "...'" : "'");
  }

  [[noreturn]] void fault(const std::string& what) const {
    fail(m_name, "line " + std::to_string(m_line) + ": " + what);
  }

  const std::string& m_text;
  const std::string& m_name;
  size_t m_pos = 0;
  size_t m_line = 1;
};

} // namespace

Encoding detectEncoding(const std::string& bytes) {
  // A shorter file has no complete triangle count, so its first word alone decides.
  if (bytes.size() >= kBinaryPreamble) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t count = readU32(data + kHeaderBytes);
    // Many binary writers start the header with "solid" too; the exact size
    // settles it, since text never matches by accident in practice.
    const uint64_t needed = kBinaryPreamble + kRecordBytes * count;
    // A count of two accepts 184 to 233 bytes, the same range that parseBinary takes without an
    // error.
    if (bytes.size() >= needed && bytes.size() < needed + kRecordBytes) return Encoding::Binary;
  }
  return startsWithSolid(bytes) ? Encoding::Text : Encoding::Binary;
}

StlMesh parseStl(const std::string& bytes, const std::string& name) {
  StlMesh mesh;
  if (detectEncoding(bytes) == Encoding::Binary)
    parseBinary(bytes, name, mesh);
  else
    TextParser(bytes, name).parse(mesh);
  return mesh;
}

StlMesh readStlFile(const std::string& path) {
  // Binary mode prevents newline translation, which on some platforms would change the bytes and
  // shift the record offsets.
  std::ifstream file(path, std::ios::binary);
  if (!file) fail(path, "cannot open the file");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) fail(path, "read error");
  return parseStl(bytes, path);
}

void ReadStlFile(const std::string& path, std::vector<double>& coords, std::vector<double>& normals,
                 std::vector<unsigned int>& tris, std::vector<unsigned int>& solidRanges) {
  // Parsed completely before any output is assigned, so if reading throws, the caller's arrays
  // keep their contents.
  StlMesh mesh = readStlFile(path);
  coords = std::move(mesh.coords);
  normals = std::move(mesh.normals);
  tris = std::move(mesh.tris);
  solidRanges = std::move(mesh.solidRanges);
}

} // namespace stl
