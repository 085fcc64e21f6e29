// PLY parsing. The input is pulled through one buffer; every count read from
// the file (entries of an element, lengths of lists) is checked against the
// bytes the stream still holds before anything is allocated for it, so a
// corrupt count ends in an error rather than in a huge allocation or an
// endless read. Binary elements without lists are read in blocks of rows and
// split into columns, one typed loop per column.
#include "ply/PlyReader.h"

#include "ply/NumericConversion.h"
#include "ply/PlyDocument.h"
#include "utils/CNumericLocale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace ply {

namespace {

// Turns a PLY stream into a PlyDocument in two passes over one shared ByteSource. readHeader
// consumes the lines up to end_header and yields specs of elements and properties. PlyReader::read
// then runs one BodyReader per element, which appends the values to typed Property columns that
// are finally moved into the document. The body carries no element names, so elements must be read
// in header order, and each reader must leave the source exactly at the next element's first byte.
// Problems at every level end in fail, which throws, so no partly filled document is returned.
constexpr std::size_t kChunkBytes = std::size_t(1) << 16;
constexpr std::size_t kMaxHeaderLine = std::size_t(1) << 16;
// Much shorter than the header limit, so a file of another kind is refused after a few bytes
// instead of having up to 65536 gathered as its first line.
constexpr std::size_t kMaxMagicLine = 64;
constexpr std::size_t kMaxToken = 1024;
// Entries reserved up front when the stream's size is unknown and the declared count cannot be
// checked. Storage beyond that is claimed only as values arrive.
constexpr std::size_t kSmallReserve = std::size_t(1) << 16;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("PLY parser: " + what); }

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A header line as it may appear in a message: binary garbage is cut short.
std::string quoted(std::string_view line) {
  constexpr std::size_t kShown = 80;
  std::string text(line.substr(0, kShown));
  if (line.size() > kShown) text += "...";
  return "'" + text + "'";
}

bool hostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
  // The value 1 is stored as bytes 01 00 on a little-endian host and 00 01 on a big-endian one, so
  // the first byte decides.
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
#endif
}

template <class T>
T loadValue(const char* p, bool swap) {
  T value;
  if constexpr (sizeof(T) == 1) {
    std::memcpy(&value, p, 1);
  } else {
    using Bits =
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    // The bytes are swapped as an unsigned integer and only then copied into T. A float in the
    // wrong byte order could be a NaN pattern that changes when handled as a float. The copy from
    // p also works at unaligned addresses, which packed rows often produce.
    Bits bits;
    std::memcpy(&bits, p, sizeof bits);
    if (swap) {
      if constexpr (sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
      else if constexpr (sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
      else
        bits = __builtin_bswap64(bits);
    }
    std::memcpy(&value, &bits, sizeof value);
  }
  return value;
}

// Calls f with a value-initialised object of the C++ type of `type`.
template <class F>
decltype(auto) withType(Type type, F&& f) {
  switch (type) {
  case Type::Int8: return f(std::int8_t{});
  case Type::UInt8: return f(std::uint8_t{});
  case Type::Int16: return f(std::int16_t{});
  case Type::UInt16: return f(std::uint16_t{});
  case Type::Int32: return f(std::int32_t{});
  case Type::UInt32: return f(std::uint32_t{});
  case Type::Float32: return f(float{});
  // Leaves the switch for the final return, so that every path through the function returns a
  // value.
  case Type::Float64: break;
  }
  return f(double{});
}

// One ASCII number of type T; false when the token is not such a number.
template <class T>
bool parseAscii(std::string_view token, T& out) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  // The plus is dropped only when no second sign follows; otherwise "+-5" would be accepted as -5.
  if (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+')
    ++begin; // from_chars does not take a leading plus
  if constexpr (std::is_floating_point_v<T>) {
    const auto result = std::from_chars(begin, end, out);
    // from_chars leaves `out` unset when the value is out of range. The check on ptr makes sure
    // the token is well formed as a whole before it is parsed a second time.
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
      // Beyond the type's range: an infinity for overflow, a zero for
      // underflow, as C's strtod gives them.
      const std::string text(begin, end);
      char* stop = nullptr;
      // strtold takes its decimal point from the current locale; under one with a decimal comma it
      // would stop at the point in "1.5e400".
      const Zantic::CNumericLocale c;
      const long double wide = std::strtold(text.c_str(), &stop);
      if (stop != text.c_str() + text.size()) return false;
      // For a float, "1e39" exceeds the maximum and becomes infinity, and "-1e39" negative
      // infinity. A tiny value such as "1e-60" takes the cast and becomes zero.
      out =
          std::fabs(wide) > std::numeric_limits<T>::max()
              ? std::copysign(std::numeric_limits<T>::infinity(), static_cast<T>(wide > 0 ? 1 : -1))
              : static_cast<T>(wide);
      return true;
    }
    return result.ec == std::errc() && result.ptr == end;
  } else {
    using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    // Parsing in the widest type and narrowing afterwards separates a number that is too large
    // from one that is not an integer: "300" for a uint8 is read in full here and then refused by
    // the range check.
    Wide wide = 0;
    const auto result = std::from_chars(begin, end, wide);
    if (result.ec == std::errc() && result.ptr == end) {
      if (!detail::fits<T>(wide)) return false;
      out = static_cast<T>(wide);
      return true;
    }
    // Some writers print integers in floating notation ("3.0", "1e2").
    double real = 0.0;
    // "3.0" stops the integer parse at the point and "1e2" at the e, so both arrive here and give
    // 3 and 100.
    const auto asReal = std::from_chars(begin, end, real);
    if (asReal.ec != std::errc() || asReal.ptr != end || !detail::fits<T>(real)) return false;
    out = static_cast<T>(real);
    return true;
  }
}

// Buffered bytes of the input stream, with the number of bytes still unread
// when the stream can tell its size.
class ByteSource {
public:
  // Unterminated means that text came but the input ended before a line feed; End means that no
  // text was left. TooLong leaves the piece that exceeded the limit unconsumed.
  enum class Line { Ok, Unterminated, End, TooLong };

  explicit ByteSource(std::istream& in) : m_in(in), m_buffer(kChunkBytes) {
    // Pipes cannot tell their size; then counts are bounded only by the
    // data actually arriving.
    const std::streampos start = in.tellg();
    if (start != std::streampos(-1)) {
      in.seekg(0, std::ios::end);
      const std::streampos stop = in.tellg();
      in.clear();
      in.seekg(start);
      // The size counts as known only if seeking back also worked; otherwise the bounds checks
      // would rest on a wrong number.
      if (in && stop != std::streampos(-1) && stop >= start) {
        m_sizeKnown = true;
        m_unread = static_cast<std::uint64_t>(stop - start);
      }
    }
    // A failed tellg or seekg sets the fail bit, and every later read would then return nothing.
    in.clear();
  }

  bool sizeKnown() const { return m_sizeKnown; }
  // Bytes not consumed yet (meaningful when sizeKnown()).
  std::uint64_t remaining() const { return m_unread + available(); }

  std::size_t available() const { return m_end - m_pos; }
  const char* data() const { return m_buffer.data() + m_pos; }
  void consume(std::size_t n) { m_pos += n; }

  // Makes at least n bytes available; false when the input ends first.
  bool ensure(std::size_t n) {
    while (available() < n)
      if (!fill(n)) return false;
    return true;
  }

  // One line without its line end (LF or CR LF).
  Line readLine(std::string& line, std::size_t maxLength) {
    line.clear();
    for (;;) {
      // A line can span several buffer fills; each round appends what is there and asks for more
      // only when the buffer is used up.
      if (available() == 0 && !fill(0)) {
        if (line.empty()) return Line::End;
        stripCarriageReturn(line);
        return Line::Unterminated;
      }
      const char* begin = data();
      const void* newline = std::memchr(begin, '\n', available());
      const std::size_t take =
          newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin)
                  : available();
      // Checked before appending, so the line never grows past the limit. A trailing carriage
      // return still counts here.
      if (line.size() + take > maxLength) return Line::TooLong;
      line.append(begin, take);
      consume(take);
      if (newline) {
        // Only the line feed is skipped. After end_header the source therefore stands at the first
        // body byte, which in a binary file may itself look like a blank.
        consume(1);
        stripCarriageReturn(line);
        return Line::Ok;
      }
    }
  }

  // The next blank-separated token; empty at the end of the input. The view
  // stays valid until the next call.
  std::string_view nextToken() {
    for (;;) {
      if (available() == 0 && !fill(0)) return {};
      if (!isBlank(m_buffer[m_pos])) break;
      ++m_pos;
    }
    std::size_t length = 0;
    for (;;) {
      // The token's end is kept as an offset from m_pos because fill moves the started token to
      // the front of the buffer. At the end of the input the loop stops and the last token needs
      // no separator behind it.
      if (m_pos + length == m_end && !fill(0)) break;
      if (isBlank(m_buffer[m_pos + length])) break;
      if (++length > kMaxToken)
        fail("a value of the ASCII data is longer than " + std::to_string(kMaxToken) +
             " characters");
    }
    // Made only after the last fill of this call, since a view taken earlier could point at moved
    // bytes.
    const std::string_view token(m_buffer.data() + m_pos, length);
    m_pos += length;
    return token;
  }

private:
  static void stripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  // Moves the unconsumed bytes to the front and reads more, growing the
  // buffer to hold at least `want` bytes; false when nothing more came.
  bool fill(std::size_t want) {
    if (m_pos > 0) {
      std::memmove(m_buffer.data(), m_buffer.data() + m_pos, available());
      m_end -= m_pos;
      m_pos = 0;
    }
    if (want > m_buffer.size()) m_buffer.resize(want);
    // With the buffer full of unconsumed bytes there would be no room to read into, and a read of
    // zero bytes would look like the end of the input.
    if (m_end == m_buffer.size()) m_buffer.resize(2 * m_buffer.size());
    m_in.read(m_buffer.data() + m_end, static_cast<std::streamsize>(m_buffer.size() - m_end));
    // A short read at the end of the input sets the fail bit but still delivers bytes, so the
    // count decides and only the bad bit is an error.
    const std::size_t got = static_cast<std::size_t>(m_in.gcount());
    if (m_in.bad()) fail("read error");
    m_end += got;
    // The subtraction is capped so that a stream delivering more than was measured leaves 0
    // instead of wrapping round to a huge number.
    m_unread -= std::min<std::uint64_t>(m_unread, got);
    return got > 0;
  }

  std::istream& m_in;
  std::vector<char> m_buffer;
  // The unread bytes of the buffer are those from m_pos up to, but not including, m_end; m_pos
  // never passes m_end.
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  bool m_sizeKnown = false;
  std::uint64_t m_unread = 0;
};

struct PropertySpec {
  std::string name;
  // For a list this is the type of its items, while countType is the type of the length stored in
  // front of them.
  Type type = Type::Float64;
  bool isList = false;
  Type countType = Type::UInt8;
};

struct ElementSpec {
  std::string name;
  std::uint64_t count = 0;
  std::vector<PropertySpec> properties;
};

struct Header {
  Format format = Format::Ascii;
  // Needed because `format` starts as Ascii, which would otherwise hide a missing format line.
  bool hasFormat = false;
  std::vector<std::string> comments;
  std::vector<std::string> objInfo;
  std::vector<ElementSpec> elements;
};

// Runs of blanks produce no empty tokens: "  property  float x " gives three. The views point into
// the line, so names kept beyond the next readLine must be copied.
std::vector<std::string_view> splitBlanks(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

Type parseType(std::string_view name) {
  Type type;
  if (!typeFromName(name, type)) fail("unknown type name: " + std::string(name));
  return type;
}

Header readHeader(ByteSource& source) {
  std::string line;
  const ByteSource::Line first = source.readLine(line, kMaxMagicLine);
  // An unterminated "ply" passes here, so that a file cut after its first line is reported as
  // ending inside the header and not as a file of another kind.
  if ((first != ByteSource::Line::Ok && first != ByteSource::Line::Unterminated) ||
      splitBlanks(line).size() != 1 || splitBlanks(line)[0] != "ply")
    fail("not a PLY file: the first line must be \"ply\"");

  Header header;
  // Names seen so far, so that a header of many properties reads in linear time.
  std::unordered_set<std::string> elementNames;
  std::vector<std::unordered_set<std::string>> propertyNames;
  for (;;) {
    const ByteSource::Line status = source.readLine(line, kMaxHeaderLine);
    if (status == ByteSource::Line::End) fail("the file ends inside the header, before end_header");
    if (status == ByteSource::Line::TooLong)
      fail("header line longer than " + std::to_string(kMaxHeaderLine) +
           " characters (is end_header missing?)");
    const std::vector<std::string_view> tokens = splitBlanks(line);
    // A last line without its line end is a cut header, unless it closes the header.
    const bool closes = tokens.size() == 1 && tokens[0] == "end_header";
    if (status == ByteSource::Line::Unterminated && !closes)
      fail("the file ends inside the header, before end_header");
    if (tokens.empty()) continue;
    const std::string_view keyword = tokens[0];

    if (keyword == "end_header") break;

    if (keyword == "comment" || keyword == "obj_info") {
      // The text keeps everything after the keyword and the one blank
      // that follows it, leading blanks of the text included.
      const std::size_t keywordEnd =
          static_cast<std::size_t>(keyword.data() - line.data()) + keyword.size();
      std::string text = keywordEnd + 1 <= line.size() ? line.substr(keywordEnd + 1) : "";
      (keyword == "comment" ? header.comments : header.objInfo).push_back(std::move(text));
      continue;
    }

    if (keyword == "format") {
      if (header.hasFormat) fail("more than one format line");
      if (tokens.size() != 3) fail("malformed format line: " + quoted(line));
      if (tokens[1] == "ascii")
        header.format = Format::Ascii;
      else if (tokens[1] == "binary_little_endian")
        header.format = Format::BinaryLittleEndian;
      else if (tokens[1] == "binary_big_endian")
        header.format = Format::BinaryBigEndian;
      else
        fail("unknown format: " + std::string(tokens[1]));
      if (tokens[2] != "1.0") fail("unsupported format version: " + std::string(tokens[2]));
      header.hasFormat = true;
      continue;
    }

    if (keyword == "element") {
      if (tokens.size() != 3) fail("malformed element line: " + quoted(line));
      ElementSpec element;
      element.name = std::string(tokens[1]);
      if (!elementNames.insert(element.name).second) fail("duplicate element " + element.name);
      const std::string_view count = tokens[2];
      const auto result = std::from_chars(count.data(), count.data() + count.size(), element.count);
      // Refuses a sign, trailing characters such as in "8x", and a number beyond 64 bits. Whether
      // the count is plausible is checked later against the bytes left.
      if (result.ec != std::errc() || result.ptr != count.data() + count.size())
        fail("bad count '" + std::string(count) + "' of element " + element.name);
      header.elements.push_back(std::move(element));
      continue;
    }

    if (keyword == "property") {
      if (header.elements.empty()) fail("property line before any element: " + quoted(line));
      // Property lines belong to the element line most recently read, so the order of header lines
      // matters.
      ElementSpec& element = header.elements.back();
      PropertySpec property;
      if (tokens.size() >= 2 && tokens[1] == "list") {
        if (tokens.size() != 5) fail("malformed list property line: " + quoted(line));
        property.isList = true;
        property.countType = parseType(tokens[2]);
        property.type = parseType(tokens[3]);
        property.name = std::string(tokens[4]);
        if (!isIntegerType(property.countType))
          fail("the list length type of property " + property.name +
               " must be an integer type, not " + std::string(tokens[2]));
      } else {
        if (tokens.size() != 3) fail("malformed property line: " + quoted(line));
        property.type = parseType(tokens[1]);
        property.name = std::string(tokens[2]);
      }
      // Grown only when a property appears, so an element without any gets an empty set on the
      // way. If the first element has none and the second has some, the size goes from 0 to 2 and
      // back() is the second element's set.
      if (propertyNames.size() < header.elements.size())
        propertyNames.resize(header.elements.size());
      if (!propertyNames.back().insert(property.name).second)
        fail("duplicate property " + property.name + " in element " + element.name);
      element.properties.push_back(std::move(property));
      continue;
    }

    fail("unknown header line: " + quoted(line));
  }
  // Checked only at the end, so the format line may stand anywhere before end_header.
  if (!header.hasFormat) fail("the header has no format line");
  return header;
}

// Reads one element's entries into `properties` (built from its specs).
class BodyReader {
public:
  BodyReader(ByteSource& source, const ElementSpec& spec, std::vector<Property>& properties,
             bool swap)
      : m_source(source), m_spec(spec), m_properties(properties), m_swap(swap) {}

  void readAscii() {
    // Entries without properties have no values to read, so the declared count is kept and nothing
    // is consumed.
    if (m_spec.properties.empty()) return;
    const std::uint64_t perEntry = 2 * m_spec.properties.size();
    // Each value takes at least one character and one separator.
    checkEntryBound(perEntry, m_source.sizeKnown() ? m_source.remaining() + 1 : 0);
    reserve();
    for (std::uint64_t entry = 0; entry < m_spec.count; ++entry) {
      for (std::size_t k = 0; k < m_spec.properties.size(); ++k) {
        const PropertySpec& spec = m_spec.properties[k];
        Property& property = m_properties[k];
        if (!spec.isList) {
          readAsciiValue(property, entry);
          continue;
        }
        const std::uint64_t length = readAsciiLength(spec, entry);
        // The same reasoning for one list: after the length 3, the rest " 1 2 3" has 6 bytes, and
        // (6 + 1) / 2 allows 3 values.
        if (m_source.sizeKnown() && length > (m_source.remaining() + 1) / 2)
          listPastEnd(spec, length, entry);
        for (std::uint64_t j = 0; j < length; ++j) readAsciiValue(property, entry);
        // Each offset is where the next list starts, so lengths 3 and 4 after an offset of 0 give
        // 3 and 7. The call to back() needs an offset to be present before the first entry.
        property.listOffsets().push_back(property.listOffsets().back() +
                                         static_cast<std::size_t>(length));
      }
    }
  }

  void readBinary() {
    // With a list, the size of a row is known only after reading its length, so fixed-size blocks
    // work for scalars alone.
    const bool hasList = std::any_of(m_spec.properties.begin(), m_spec.properties.end(),
                                     [](const PropertySpec& p) { return p.isList; });
    if (hasList)
      readBinaryRows();
    else
      readBinaryBlocks();
  }

private:
  std::string where(std::uint64_t entry) const {
    return "element " + m_spec.name + " at entry " + std::to_string(entry) + " of " +
           std::to_string(m_spec.count);
  }

  [[noreturn]] void truncated(std::uint64_t entry) const {
    fail("unexpected end of file in " + where(entry));
  }

  [[noreturn]] void listPastEnd(const PropertySpec& spec, std::uint64_t length,
                                std::uint64_t entry) const {
    fail("list length " + std::to_string(length) + " of property " + spec.name + " in " +
         where(entry) + " runs past the end of the file");
  }

  // An element whose entries take at least `minBytes` bytes each cannot
  // have more entries than `available` bytes can hold.
  void checkEntryBound(std::uint64_t minBytes, std::uint64_t available) {
    // Must run before reserve, which takes m_bounded as leave to reserve the full declared count.
    m_bounded = m_source.sizeKnown() && minBytes > 0;
    // Dividing instead of multiplying count by minBytes avoids an overflow that could let a huge
    // count through.
    if (m_bounded && m_spec.count > available / minBytes)
      fail("element " + m_spec.name + " declares " + std::to_string(m_spec.count) +
           " entries but the file holds only " + std::to_string(m_source.remaining()) +
           " more bytes");
  }

  void reserve() {
    const std::size_t n = static_cast<std::size_t>(
        m_bounded ? m_spec.count : std::min<std::uint64_t>(m_spec.count, kSmallReserve));
    for (std::size_t k = 0; k < m_properties.size(); ++k) {
      if (m_spec.properties[k].isList)
        m_properties[k].listOffsets().reserve(n + 1);
      else
        std::visit([n](auto& values) { values.reserve(n); }, m_properties[k].storage());
    }
  }

  void readAsciiValue(Property& property, std::uint64_t entry) {
    const std::string_view token = m_source.nextToken();
    if (token.empty()) truncated(entry);
    // The type stored in the property selects the parser, so a value outside its range is an error
    // and is not wrapped.
    std::visit(
        [&](auto& values) {
          using T = typename std::decay_t<decltype(values)>::value_type;
          T value{};
          if (!parseAscii(token, value))
            fail("bad value '" + std::string(token) + "' for property " + property.name() + " (" +
                 std::string(typeName(storageTypeOf<T>())) + ") in " + where(entry));
          values.push_back(value);
        },
        property.storage());
  }

  std::uint64_t readAsciiLength(const PropertySpec& spec, std::uint64_t entry) {
    const std::string_view token = m_source.nextToken();
    if (token.empty()) truncated(entry);
    return withType(spec.countType, [&](auto tag) -> std::uint64_t {
      using T = decltype(tag);
      // Parsed in the declared length type, so a length of 300 declared as uint8 is bad even
      // though the list might fit in the file.
      T length{};
      if (!parseAscii(token, length))
        fail("bad list length '" + std::string(token) + "' for property " + spec.name + " (" +
             std::string(typeName(spec.countType)) + ") in " + where(entry));
      if constexpr (std::is_signed_v<T>)
        if (length < 0)
          fail("negative list length " + std::string(token) + " of property " + spec.name + " in " +
               where(entry));
      return static_cast<std::uint64_t>(length);
    });
  }

  // Elements of scalars only: blocks of whole rows, split column by column.
  void readBinaryBlocks() {
    std::vector<std::size_t> offsets;
    std::size_t rowBytes = 0;
    for (const auto& spec : m_spec.properties) {
      // Each column's distance from the start of its row. Three Float32 properties get 0, 4 and 8,
      // with rows of 12 bytes.
      offsets.push_back(rowBytes);
      rowBytes += typeSize(spec.type);
    }
    if (rowBytes == 0) return;
    checkEntryBound(rowBytes, m_source.remaining());
    reserve();
    // Rows of 12 bytes give 5461 per block, or 65532 bytes. The minimum of 1 covers a row larger
    // than a chunk, for which the source grows its buffer.
    const std::uint64_t rowsPerBlock = std::max<std::size_t>(1, kChunkBytes / rowBytes);
    for (std::uint64_t done = 0; done < m_spec.count;) {
      const std::size_t rows =
          static_cast<std::size_t>(std::min(rowsPerBlock, m_spec.count - done));
      // The whole rows that did arrive are added to `done`, so the message names the first entry
      // that is incomplete.
      if (!m_source.ensure(rows * rowBytes)) truncated(done + m_source.available() / rowBytes);
      const char* block = m_source.data();
      for (std::size_t k = 0; k < m_properties.size(); ++k) {
        std::visit(
            [&](auto& values) {
              using T = typename std::decay_t<decltype(values)>::value_type;
              const std::size_t first = values.size();
              values.resize(first + rows);
              // Starts at the column's field in the first row and then steps by whole rows, so the
              // other columns are skipped.
              const char* p = block + offsets[k];
              T* out = values.data() + first;
              for (std::size_t r = 0; r < rows; ++r, p += rowBytes)
                out[r] = loadValue<T>(p, m_swap);
            },
            m_properties[k].storage());
      }
      // Only after all columns are filled, as each of them reads from the same block.
      m_source.consume(rows * rowBytes);
      done += rows;
    }
  }

  // Elements with lists: entry by entry.
  void readBinaryRows() {
    std::uint64_t minRowBytes = 0;
    for (const auto& spec : m_spec.properties)
      minRowBytes += typeSize(spec.isList ? spec.countType : spec.type);
    checkEntryBound(minRowBytes, m_source.remaining());
    reserve();
    for (std::uint64_t entry = 0; entry < m_spec.count; ++entry) {
      for (std::size_t k = 0; k < m_spec.properties.size(); ++k) {
        const PropertySpec& spec = m_spec.properties[k];
        Property& property = m_properties[k];
        // A scalar is treated as a single value, so both kinds share the reading below; only lists
        // record an offset.
        const std::uint64_t length = spec.isList ? readBinaryLength(spec, entry) : 1;
        const std::size_t valueBytes = typeSize(spec.type);
        // With 10 bytes left and 4-byte items at most 2 fit, so a length of 3 is refused before
        // anything is appended.
        if (spec.isList && m_source.sizeKnown() && length > m_source.remaining() / valueBytes)
          listPastEnd(spec, length, entry);
        readBinaryValues(property, length, valueBytes, entry);
        if (spec.isList)
          property.listOffsets().push_back(property.listOffsets().back() +
                                           static_cast<std::size_t>(length));
      }
    }
  }

  std::uint64_t readBinaryLength(const PropertySpec& spec, std::uint64_t entry) {
    const std::size_t bytes = typeSize(spec.countType);
    if (!m_source.ensure(bytes)) truncated(entry);
    const char* p = m_source.data();
    const std::uint64_t length = withType(spec.countType, [&](auto tag) -> std::uint64_t {
      using T = decltype(tag);
      const T value = loadValue<T>(p, m_swap);
      if constexpr (std::is_signed_v<T>)
        if (value < 0)
          fail("negative list length " + std::to_string(value) + " of property " + spec.name +
               " in " + where(entry));
      return static_cast<std::uint64_t>(value);
    });
    // Consumed before returning, so the caller's check of remaining() counts only bytes behind the
    // length field.
    m_source.consume(bytes);
    return length;
  }

  // Appends `count` values, in pieces no larger than one buffer.
  void readBinaryValues(Property& property, std::uint64_t count, std::size_t valueBytes,
                        std::uint64_t entry) {
    // 4-byte values come in pieces of 16384. When the stream's size is unknown, a false length
    // then costs no more memory than the data that really arrives, plus one piece.
    const std::uint64_t perPiece = std::max<std::size_t>(1, kChunkBytes / valueBytes);
    std::visit(
        [&](auto& values) {
          using T = typename std::decay_t<decltype(values)>::value_type;
          for (std::uint64_t left = count; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min(left, perPiece));
            if (!m_source.ensure(n * valueBytes)) truncated(entry);
            const char* p = m_source.data();
            for (std::size_t i = 0; i < n; ++i, p += valueBytes)
              values.push_back(loadValue<T>(p, m_swap));
            m_source.consume(n * valueBytes);
            left -= n;
          }
        },
        property.storage());
  }

  ByteSource& m_source;
  const ElementSpec& m_spec;
  std::vector<Property>& m_properties;
  bool m_swap;
  bool m_bounded = false;
};

} // namespace

PlyDocument PlyReader::read(std::istream& in) {
  if (!in) fail("the input stream is not readable");
  ByteSource source(in);
  Header header = readHeader(source);

  const bool fileLittleEndian = header.format == Format::BinaryLittleEndian;
  // ASCII has no byte order. In a binary file the bytes are swapped only when file and host
  // differ, such as a big-endian file on a little-endian host.
  const bool swap = header.format != Format::Ascii && fileLittleEndian != hostIsLittleEndian();

  PlyDocument document;
  document.m_format = header.format;
  document.m_comments = std::move(header.comments);
  document.m_objInfo = std::move(header.objInfo);
  for (const ElementSpec& spec : header.elements) {
    std::vector<Property> properties;
    properties.reserve(spec.properties.size());
    // Built in the order of the specs, because BodyReader pairs the two vectors by index.
    for (const auto& p : spec.properties) properties.emplace_back(p.name, p.type, p.isList);

    BodyReader reader(source, spec, properties, swap);
    if (header.format == Format::Ascii)
      reader.readAscii();
    else
      reader.readBinary();

    Element element(spec.name, static_cast<std::size_t>(spec.count));
    // The filled columns are moved, which spares a copy of the data; `properties` is not used
    // again in this round.
    for (auto& property : properties) element.appendNewProperty(std::move(property));
    document.m_elements.push_back(std::move(element));
  }
  return document;
}

} // namespace ply
