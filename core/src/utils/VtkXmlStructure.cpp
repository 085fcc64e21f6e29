// A small scanner over the XML structure of a VTK XML file that checks what the
// file declares against what it holds, before VTK's reader trusts it.
#include "utils/VtkXmlStructure.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace vtk {

namespace {

// Together with the largest value size of 8 bytes this keeps one tuple at or below 524288 bytes,
// so the product of components and value size cannot wrap and stays far below kMaxArrayBytes.
constexpr std::uint64_t kMaxComponents = 65536;
// No array may declare more bytes than this, whatever the file says.
constexpr std::uint64_t kMaxArrayBytes = std::uint64_t(1) << 40;

// Thrown by the checks below and caught only in vtkXmlStructureFault, which returns the text. The
// first fault therefore ends the whole scan.
struct Fault {
  std::string text;
};

struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool closing = false;
  bool self_closing = false;
  size_t end = 0; // just past '>'
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-';
}

// Cuts a value taken from the file to 40 characters, so that a huge attribute does not end up
// whole in a message.
std::string shown(const std::string& value) {
  return "\"" + (value.size() > 40 ? value.substr(0, 40) + "..." : value) + "\"";
}

// A decimal count without sign, or a fault ("<what> <value><where> is not a count").
std::uint64_t parseCount(const std::string& value, const std::string& what,
                         const std::string& where = std::string()) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
  // cannot wrap. An empty value is refused too, which is how callers that pass "" for an absent
  // attribute get their fault.
  if (value.empty() || value.size() > 19)
    throw Fault{what + " " + shown(value) + where + " is not a count"};
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') throw Fault{what + " " + shown(value) + where + " is not a count"};
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Moves forward through the text and returns one tag at a time; whether the tags nest properly is
// left to scan. It keeps a reference, so the text must outlive the scanner.
class Scanner {
public:
  explicit Scanner(const std::string& text) : m_text(text) {}

  // The next start or end tag from m_pos, skipping text, comments and
  // declarations; false at the end of the text.
  bool next(Tag& tag) {
    for (;;) {
      const size_t open = m_text.find('<', m_pos);
      if (open == std::string::npos) return false;
      m_pos = open;
      // Comments and CDATA sections are tested before the general "<!", which is a prefix of both.
      // They may contain '>' themselves, and skipping only to the first one would resume the scan
      // inside them.
      if (startsWith("<!--")) {
        skipPast("-->");
        continue;
      }
      if (startsWith("<![CDATA[")) {
        skipPast("]]>");
        continue;
      }
      if (startsWith("<?") || startsWith("<!")) {
        skipPast(">");
        continue;
      }
      readTag(tag);
      return true;
    }
  }

  size_t position() const { return m_pos; }
  void seek(size_t pos) { m_pos = pos; }

private:
  bool startsWith(const char* prefix) const {
    // compare shortens the range at the end of the text, so a prefix that is cut off there does
    // not match and nothing is read past the end.
    return m_text.compare(m_pos, std::strlen(prefix), prefix) == 0;
  }

  void skipPast(const char* end) {
    const size_t at = m_text.find(end, m_pos);
    if (at == std::string::npos) throw Fault{"an XML comment or declaration is not closed"};
    m_pos = at + std::strlen(end);
  }

  void skipSpace() {
    while (m_pos < m_text.size() && isSpace(m_text[m_pos])) ++m_pos;
  }

  std::string name() {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && isNameChar(m_text[m_pos])) ++m_pos;
    // Refusing an empty name also makes the attribute loop of readTag end: each turn either
    // consumes characters, returns or throws.
    if (m_pos == start) throw Fault{"malformed XML tag at byte " + std::to_string(start)};
    return m_text.substr(start, m_pos - start);
  }

  void readTag(Tag& tag) {
    // The caller reuses one Tag for the whole scan, so the attributes and flags of the previous
    // tag must be cleared first.
    tag = Tag();
    ++m_pos; // '<'
    if (m_pos < m_text.size() && m_text[m_pos] == '/') {
      tag.closing = true;
      ++m_pos;
    }
    tag.name = name();
    for (;;) {
      skipSpace();
      if (m_pos >= m_text.size()) throw Fault{"the XML tag " + tag.name + " is not closed"};
      if (m_text[m_pos] == '>') {
        tag.end = ++m_pos;
        return;
      }
      // A '/' without '>' after it falls through to name(), which refuses it because '/' is not a
      // name character.
      if (m_text[m_pos] == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '>') {
        tag.self_closing = true;
        m_pos += 2;
        tag.end = m_pos;
        return;
      }
      const std::string key = name();
      skipSpace();
      if (m_pos >= m_text.size() || m_text[m_pos] != '=')
        throw Fault{"malformed attribute " + key + " of XML tag " + tag.name};
      ++m_pos;
      skipSpace();
      if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\''))
        throw Fault{"malformed attribute " + key + " of XML tag " + tag.name};
      // The value runs to the next quote of the same kind, so it may contain the other kind of
      // quote, or a '>', without ending the tag.
      const char quote = m_text[m_pos++];
      const size_t close = m_text.find(quote, m_pos);
      if (close == std::string::npos)
        throw Fault{"malformed attribute " + key + " of XML tag " + tag.name};
      tag.attributes[key] = m_text.substr(m_pos, close - m_pos);
      m_pos = close + 1;
    }
  }

  const std::string& m_text;
  size_t m_pos = 0;
};

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Padding counts as zero bits, so a padded group decodes like any other; -1 marks a character
  // outside the alphabet.
  if (c == '=') return 0;
  return -1;
}

// The encoded payload of one array: raw bytes or base64 text.
struct Payload {
  bool base64 = false;
  const char* data = nullptr;
  size_t size = 0; // bytes, or characters of base64 text
};

// The first `bytes` bytes of the payload's first encoded block.
bool prefix(const Payload& p, size_t bytes, std::string& out) {
  if (!p.base64) {
    if (p.size < bytes) return false;
    out.assign(p.data, bytes);
    return true;
  }
  // Base64 comes in groups of four characters for three bytes, so the count is rounded up to whole
  // groups. A 4-byte header takes (4 + 2) / 3 * 4 = 8 characters, which decode to 6 bytes; the
  // resize at the end drops the surplus 2.
  const size_t chars = (bytes + 2) / 3 * 4;
  if (chars > p.size) return false;
  out.clear();
  for (size_t i = 0; i < chars; i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k)
      if ((v[k] = base64Value(p.data[i + k])) < 0) return false;
    // Four values of 6 bits form one 24-bit number, which is then split into three bytes, highest
    // first.
    const std::uint32_t word = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                               (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    out += static_cast<char>((word >> 16) & 0xFF);
    out += static_cast<char>((word >> 8) & 0xFF);
    out += static_cast<char>(word & 0xFF);
  }
  out.resize(bytes);
  return true;
}

// Bytes the payload can hold after a header of `header` bytes (an upper
// bound for base64 text).
std::uint64_t bytesAfter(const Payload& p, size_t header) {
  if (!p.base64) return p.size >= header ? p.size - header : 0;
  const size_t used = (header + 2) / 3 * 4;
  // Counts the whole groups after the header's, plus 3 bytes because data may share the header's
  // last group. With 16 characters and a 4-byte header, 8 are used and the bound is 8 / 4 * 3 + 3
  // = 9.
  return p.size >= used ? (p.size - used) / 4 * 3 + 3 : 0;
}

struct FileSettings {
  size_t header_bytes = 4;
  bool big_endian = false;
  // Largest expansion of one compressed block; 0 without compression.
  std::uint64_t expansion = 0;
};

// Reads the index-th header word; `bytes` must hold at least (index + 1) * header_bytes bytes,
// which the callers ensure through prefix.
std::uint64_t word(const std::string& bytes, size_t index, const FileSettings& s) {
  std::uint64_t value = 0;
  for (size_t k = 0; k < s.header_bytes; ++k) {
    // Visits the bytes from the most significant down in either byte order. The little-endian
    // bytes 01 02 00 00 are read from the last to the first and give 2 * 256 + 1 = 513.
    const size_t at = index * s.header_bytes + (s.big_endian ? k : s.header_bytes - 1 - k);
    value = (value << 8) | static_cast<unsigned char>(bytes[at]);
  }
  return value;
}

size_t typeSize(const std::string& type) {
  static const std::map<std::string, size_t> sizes = {
      {"Int8", 1},   {"UInt8", 1}, {"Int16", 2},  {"UInt16", 2},  {"Int32", 4},
      {"UInt32", 4}, {"Int64", 8}, {"UInt64", 8}, {"Float32", 4}, {"Float64", 8}};
  const auto it = sizes.find(type);
  // Zero stands for an unknown type; arrayRecord turns it into a fault, so later divisions by the
  // tuple size never see it.
  return it == sizes.end() ? 0 : it->second;
}

// One DataArray and the number of tuples its place requires (-1: any).
struct ArrayRecord {
  std::string where;
  std::string format;
  size_t value_size = 0;
  std::uint64_t components = 1;
  std::int64_t tuples = -1;
  std::string content; // inline text, white space removed for binary
  std::uint64_t offset = 0;
};

std::uint64_t expectedBytes(const ArrayRecord& a) {
  const std::uint64_t per_tuple = a.components * a.value_size;
  // The 0 here means "no expectation", not "empty": callers must look at `tuples` before comparing
  // sizes.
  if (a.tuples < 0) return 0;
  // The limit is divided rather than the counts multiplied, so the test itself cannot overflow.
  // 1000 tuples of 3 Float32 values pass and give 1000 * 12 = 12000 bytes.
  if (static_cast<std::uint64_t>(a.tuples) > kMaxArrayBytes / per_tuple)
    throw Fault{a.where + " declares more data than any file can hold"};
  return static_cast<std::uint64_t>(a.tuples) * per_tuple;
}

void checkBinary(const ArrayRecord& a, const Payload& p, const FileSettings& s) {
  const std::uint64_t expected = expectedBytes(a);
  const size_t h = s.header_bytes;
  std::string header;
  if (!prefix(p, h, header)) throw Fault{a.where + " ends before its size header"};
  // Without compression the header is a single word, the byte count of the data. It must equal
  // what the counts require, when they are known, and must fit in what is left of the payload.
  if (s.expansion == 0) {
    const std::uint64_t size = word(header, 0, s);
    if (a.tuples >= 0 && size != expected)
      throw Fault{a.where + " holds " + std::to_string(size) + " bytes where its counts need " +
                  std::to_string(expected)};
    if (size > bytesAfter(p, h))
      throw Fault{a.where + " declares " + std::to_string(size) +
                  " bytes but the file holds fewer"};
    return;
  }
  // The compressed header holds the number of blocks, the full size of a block, the size of the
  // last one, and then the compressed size of each block.
  const std::uint64_t blocks = word(header, 0, s);
  // The count is bounded by the payload before it sizes anything; otherwise a huge value could
  // wrap header_size or ask prefix for an enormous buffer.
  if (blocks > bytesAfter(p, 0) / h)
    throw Fault{a.where + " declares " + std::to_string(blocks) +
                " compressed blocks but the file holds fewer"};
  const size_t header_size = static_cast<size_t>((3 + blocks) * h);
  if (!prefix(p, header_size, header)) throw Fault{a.where + " ends inside its compression header"};
  const std::uint64_t block_size = word(header, 1, s);
  const std::uint64_t last_size = word(header, 2, s);
  std::uint64_t total = 0, compressed = 0;
  if (blocks > 0) {
    // block_size must be known to be nonzero before the next test divides by it.
    if (block_size == 0 || block_size > kMaxArrayBytes || last_size > block_size)
      throw Fault{a.where + " has a malformed compression header"};
    if (blocks - 1 > kMaxArrayBytes / block_size)
      throw Fault{a.where + " declares more data than any file can hold"};
    // A last size of 0 means that the last block is full. Three blocks of 32768 with last size 100
    // give 2 * 32768 + 100 = 65636 bytes; with last size 0 they give 98304.
    total = (blocks - 1) * block_size + (last_size != 0 ? last_size : block_size);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      const std::uint64_t size = word(header, 3 + b, s);
      const std::uint64_t plain = b + 1 == blocks && last_size != 0 ? last_size : block_size;
      // The 64 bytes of slack keep very small blocks from being refused. With an expansion of
      // 1100, a block of 10 compressed bytes may stand for up to 11064. The size limit is tested
      // first, which keeps the product within 64 bits.
      if (size == 0 || size > kMaxArrayBytes || plain > s.expansion * size + 64)
        throw Fault{a.where + " has compressed block " + std::to_string(b) + " of " +
                    std::to_string(size) + " bytes that cannot expand to " + std::to_string(plain)};
      compressed += size;
    }
  }
  if (a.tuples >= 0 && total != expected)
    throw Fault{a.where + " holds " + std::to_string(total) + " bytes where its counts need " +
                std::to_string(expected)};
  if (compressed > bytesAfter(p, header_size))
    throw Fault{a.where + " declares " + std::to_string(compressed) +
                " compressed bytes but the file holds fewer"};
}

void checkAscii(const ArrayRecord& a) {
  // Without a required tuple count there is nothing to compare the text with.
  if (a.tuples < 0) return;
  const std::uint64_t needed = static_cast<std::uint64_t>(a.tuples) * a.components;
  std::uint64_t tokens = 0;
  bool in_token = false;
  for (char c : a.content) {
    const bool space = isSpace(c);
    // Counts the starts of runs without white space, so "1 2  3" holds three values. The tokens
    // are not parsed as numbers, and more of them than needed is no fault.
    if (!space && !in_token) ++tokens;
    in_token = !space;
  }
  if (tokens < needed)
    throw Fault{a.where + " holds " + std::to_string(tokens) + " values where its counts need " +
                std::to_string(needed)};
}

std::string inlineContent(const std::string& bytes, size_t from, bool strip) {
  const size_t end = bytes.find('<', from);
  std::string text = bytes.substr(from, (end == std::string::npos ? bytes.size() : end) - from);
  // Binary content is stripped because line breaks or indentation would shift the groups of four
  // characters that prefix decodes.
  if (!strip) return text;
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!isSpace(c)) out += c;
  return out;
}

// "x0 x1 y0 y1 z0 z1" of an image piece: its point and cell counts (cells
// -1 when an axis is flat, where VTK counts cells its own way).
void imageCounts(const std::string& extent, int piece, std::int64_t& points, std::int64_t& cells) {
  std::istringstream in(extent);
  long long e[6];
  for (long long& v : e)
    if (!(in >> v))
      throw Fault{"Extent " + shown(extent) + " of piece " + std::to_string(piece) +
                  " is not six integers"};
  // A seventh token is a fault as well, so the extent must hold exactly six numbers.
  std::string rest;
  if (in >> rest)
    throw Fault{"Extent " + shown(extent) + " of piece " + std::to_string(piece) +
                " is not six integers"};
  points = 1;
  cells = 1;
  for (int a = 0; a < 3; ++a) {
    // The extent gives the first and last point index of an axis, so an axis has n cells and n + 1
    // points. "0 2 0 3 0 1" yields 3 * 4 * 2 = 24 points and 2 * 3 * 1 = 6 cells.
    const long long n = e[2 * a + 1] - e[2 * a];
    if (e[2 * a] < -(1LL << 31) || e[2 * a + 1] > (1LL << 31) || n < 0)
      throw Fault{"Extent " + shown(extent) + " of piece " + std::to_string(piece) +
                  " is not a range of indices"};
    points *= n + 1;
    // Once one axis is flat the count stays -1, whatever the later axes hold; arrays of cell data
    // then get no required tuple count from their place.
    cells = n == 0 || cells < 0 ? -1 : cells * n;
    if (points > (1LL << 40))
      throw Fault{"Extent " + shown(extent) + " of piece " + std::to_string(piece) +
                  " holds too many points"};
  }
}

// The fallback replaces only an absent attribute; one that is present but empty is returned empty.
std::string attribute(const Tag& tag, const char* key, const char* fallback) {
  const auto it = tag.attributes.find(key);
  return it == tag.attributes.end() ? std::string(fallback) : it->second;
}

// The root element: the file's type, header size, byte order and compressor.
FileSettings rootSettings(const Tag& tag, const std::string& grid_type) {
  if (tag.name != "VTKFile") throw Fault{"the root element is " + tag.name + ", not VTKFile"};
  FileSettings settings;
  if (attribute(tag, "type", "") != grid_type)
    throw Fault{"the file type " + shown(attribute(tag, "type", "")) + " is not " + grid_type};
  const std::string header_type = attribute(tag, "header_type", "UInt32");
  if (header_type == "UInt64")
    settings.header_bytes = 8;
  else if (header_type != "UInt32")
    throw Fault{"header_type " + shown(header_type) + " is neither UInt32 nor UInt64"};
  const std::string order = attribute(tag, "byte_order", "LittleEndian");
  if (order != "LittleEndian" && order != "BigEndian")
    throw Fault{"byte_order " + shown(order) + " is neither LittleEndian nor BigEndian"};
  settings.big_endian = order == "BigEndian";
  // Without a compressor the expansion stays 0, and that is what sends checkBinary down its
  // uncompressed branch. An unknown name is refused because no expansion limit could be applied to
  // it.
  const std::string compressor = attribute(tag, "compressor", "");
  if (compressor == "vtkZLibDataCompressor")
    settings.expansion = 1100; // deflate reaches at most 1032 : 1
  else if (compressor == "vtkLZ4DataCompressor")
    settings.expansion = 300; // LZ4 reaches at most 255 : 1
  else if (compressor == "vtkLZMADataCompressor")
    settings.expansion = 8000;
  else if (!compressor.empty())
    throw Fault{"unknown compressor " + shown(compressor)};
  return settings;
}

// Where the scan stands: the piece, its point and cell counts, the section.
struct Place {
  std::int64_t points = -1, cells = -1;
  int piece = -1;
  std::string section;
};

// A DataArray (or field Array) element: its type, components, tuples by its
// place, expected size and content (inline) or offset (appended).
ArrayRecord arrayRecord(const Tag& tag, const std::string& bytes, const Place& at) {
  ArrayRecord a;
  const std::string& section = at.section;
  const std::string array_name = attribute(tag, "Name", "");
  a.where = "array " + shown(array_name) + (section.empty() ? "" : " of " + section) +
            (at.piece >= 0 ? " in piece " + std::to_string(at.piece) : "");
  const std::string type = attribute(tag, "type", "");
  // Strings have no fixed size: only their byte counts are checked.
  const bool strings = type == "String";
  // Size 1 for strings keeps the tuple size nonzero for the division in expectedBytes.
  a.value_size = strings ? 1 : typeSize(type);
  if (a.value_size == 0) throw Fault{a.where + " has the unsupported type " + shown(type)};
  a.components =
      parseCount(attribute(tag, "NumberOfComponents", "1"), a.where + ": NumberOfComponents");
  if (a.components == 0 || a.components > kMaxComponents)
    throw Fault{a.where + ": NumberOfComponents " + std::to_string(a.components) +
                " is not between 1 and " + std::to_string(kMaxComponents)};
  if (section == "Points" && a.components != 3)
    throw Fault{a.where + " has " + std::to_string(a.components) + " components, points need 3"};
  // Point arrays need one tuple per point; cell data, types and offsets need one per cell. Other
  // arrays, such as the connectivity, have no count fixed by their place and keep -1.
  if (section == "Points" || section == "PointData")
    a.tuples = at.points;
  else if (section == "CellData" ||
           (section == "Cells" && (array_name == "types" || array_name == "offsets")))
    a.tuples = at.cells;
  // A declared count must agree with the one the place requires; where the place requires none,
  // the declared count becomes the requirement.
  const auto declared = tag.attributes.find("NumberOfTuples");
  if (declared != tag.attributes.end()) {
    const auto n =
        static_cast<std::int64_t>(parseCount(declared->second, a.where + ": NumberOfTuples"));
    if (a.tuples >= 0 && n != a.tuples)
      throw Fault{a.where + " declares " + std::to_string(n) + " tuples where its place needs " +
                  std::to_string(a.tuples)};
    a.tuples = n;
  }
  // Cleared only after the comparison above, so a string array's declared count is still held
  // against its place.
  if (strings) a.tuples = -1;
  // Called for its fault alone: a count beyond the limit is refused here for every format, which
  // also keeps the product in checkAscii from wrapping.
  expectedBytes(a);
  a.format = attribute(tag, "format", "ascii");
  if (a.format == "appended") {
    a.offset = parseCount(attribute(tag, "offset", ""), a.where + ": offset");
  } else if (a.format == "ascii" || a.format == "binary") {
    // A self-closing element has no content, and reading on from its end would pick up text that
    // belongs to its parent.
    a.content =
        tag.self_closing ? std::string() : inlineContent(bytes, tag.end, a.format == "binary");
  } else {
    throw Fault{a.where + " has the unknown format " + shown(a.format)};
  }
  return a;
}

// The appended data block: [start, end) of the bytes and its encoding.
struct Appended {
  // A start of npos tells checkArrays that no AppendedData element was met.
  size_t start = std::string::npos, end = 0;
  bool base64 = false;
};

Appended appendedData(const Tag& tag, const std::string& bytes) {
  Appended d;
  const std::string encoding = attribute(tag, "encoding", "raw");
  if (encoding != "raw" && encoding != "base64")
    throw Fault{"AppendedData has the unknown encoding " + shown(encoding)};
  d.base64 = encoding == "base64";
  // Offsets count from the byte after the '_', so the marker itself is not part of the data.
  const size_t mark = bytes.find('_', tag.end);
  if (mark == std::string::npos) throw Fault{"AppendedData has no '_' before its data"};
  d.start = mark + 1;
  // Searched from the end because raw data may happen to contain the same characters. If no
  // closing tag follows the data, the block runs to the end of the file.
  const size_t close = bytes.rfind("</AppendedData>");
  d.end = close == std::string::npos || close < d.start ? bytes.size() : close;
  return d;
}

// Every array's content against its record, inline or appended.
void checkArrays(const std::vector<ArrayRecord>& arrays, const std::string& bytes,
                 const Appended& appended, const FileSettings& settings) {
  for (const ArrayRecord& a : arrays) {
    if (a.format == "ascii") {
      checkAscii(a);
      continue;
    }
    Payload p;
    if (a.format == "binary") {
      p.base64 = true;
      p.data = a.content.data();
      p.size = a.content.size();
    } else {
      if (appended.start == std::string::npos)
        throw Fault{a.where + " is appended but the file has no AppendedData"};
      const size_t length = appended.end - appended.start;
      // Tested before the pointer is formed and the offset subtracted, so the payload starts
      // inside the block and has at least one byte.
      if (a.offset >= length)
        throw Fault{a.where + " has offset " + std::to_string(a.offset) +
                    " past the appended data (" + std::to_string(length) + " bytes)"};
      p.base64 = appended.base64;
      p.data = bytes.data() + appended.start + a.offset;
      // The record gives an offset but no length, so the payload reaches to the end of the block,
      // over the arrays that follow. The size checks on it are therefore upper bounds.
      p.size = length - static_cast<size_t>(a.offset);
    }
    checkBinary(a, p, settings);
  }
}

// The elements in order (each closed as opened), then the arrays' contents.
void scan(const std::string& bytes, const std::string& grid_type) {
  Scanner scanner(bytes);
  Tag tag;
  FileSettings settings;
  bool seen_root = false, seen_grid = false;
  std::vector<std::string> open;
  std::vector<ArrayRecord> arrays;
  Place at;
  Appended appended;

  // Arrays are only recorded in this loop. Their contents are checked after it, because an
  // appended array refers to a block that comes later in the file than its own tag.
  while (scanner.next(tag)) {
    if (tag.closing) {
      if (open.empty() || open.back() != tag.name)
        throw Fault{"the XML element " + tag.name + " is closed but not open"};
      open.pop_back();
      // Leaving a section clears it, so an array that follows is not given the point or cell count
      // of a section already closed.
      if (tag.name == "Points" || tag.name == "PointData" || tag.name == "CellData" ||
          tag.name == "Cells" || tag.name == "FieldData")
        at.section.clear();
      continue;
    }
    const std::string& name = tag.name;
    // The first start tag must be the root, since its settings decide how every binary header is
    // read.
    if (!seen_root) {
      settings = rootSettings(tag, grid_type);
      seen_root = true;
    } else if (name == grid_type) {
      seen_grid = true;
    } else if (name == "Piece" && grid_type == "ImageData") {
      // The index starts at -1, so the first piece is number 0, and a piece below 0 after the loop
      // means that none was met. Each piece replaces the counts of the one before.
      ++at.piece;
      imageCounts(attribute(tag, "Extent", ""), at.piece, at.points, at.cells);
    } else if (name == "Piece") {
      ++at.piece;
      const std::string where = " of piece " + std::to_string(at.piece);
      at.points = static_cast<std::int64_t>(
          parseCount(attribute(tag, "NumberOfPoints", ""), "NumberOfPoints", where));
      at.cells = static_cast<std::int64_t>(
          parseCount(attribute(tag, "NumberOfCells", ""), "NumberOfCells", where));
    } else if (name == "Points" || name == "PointData" || name == "CellData" || name == "Cells" ||
               name == "FieldData") {
      at.section = name;
    } else if (name == "DataArray" || name == "Array") {
      arrays.push_back(arrayRecord(tag, bytes, at));
    } else if (name == "AppendedData") {
      appended = appendedData(tag, bytes);
      // Raw bytes may contain '<' and would be misread as tags. The enclosing elements are still
      // on the stack at this exit, so `open` need not be empty after the loop.
      break; // raw data follows: no more tags to read
    }
    if (!tag.self_closing) open.push_back(name);
  }
  if (!seen_root) throw Fault{"no VTKFile element"};
  if (!seen_grid) throw Fault{"no " + grid_type + " element"};
  if (at.piece < 0) throw Fault{"no Piece element"};
  checkArrays(arrays, bytes, appended, settings);
}

} // namespace

// Returns the text of the first fault, or an empty string when no check failed. Only Fault is
// caught; other exceptions, such as std::bad_alloc, pass on to the caller.
std::string vtkXmlStructureFault(const std::string& bytes, const std::string& grid_type) {
  try {
    scan(bytes, grid_type);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::string();
}

} // namespace vtk
