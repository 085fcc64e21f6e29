// PLY output. Header type names use the classic spelling (double, int, uchar,
// ...); list lengths are written as uchar when every list of the property is
// shorter than 256 values, else as int. Output is collected in a buffer and
// handed to the stream in large pieces, the stream state checked each time.
#include "ply/PlyWriter.h"

#include "ply/PlyDocument.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace ply {

namespace {

// Writes the header and then the rows, passing everything through one text buffer. The header pass
// also chooses a length type for each list property and keeps it by element and property position,
// because the body has to write its lengths in exactly the type the header announced. Values reach
// the buffer from a visit on the property's storage, as text or as raw bytes, and the buffer goes
// to the stream between rows and once more at the end. A failure throws, by which time part of the
// document may already be in the stream.
constexpr std::size_t kFlushBytes = std::size_t(1) << 16;

bool hostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
  // Without the predefined macros the order is found at run time: the first byte in memory of a
  // 16-bit 1 is 1 only on a little-endian host.
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
#endif
}

// One length type serves all rows of a property, so the longest list decides: 255 still gives
// UInt8, 256 gives Int32, and 2147483648 is the first length that needs UInt32.
Type listLengthType(std::size_t longest, const std::string& name) {
  if (longest < 256) return Type::UInt8;
  if (longest <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Type::Int32;
  if (longest <= std::numeric_limits<std::uint32_t>::max()) return Type::UInt32;
  throw std::runtime_error("Ply writer: a list of property " + name +
                           " is too long for a PLY file");
}

const char* formatName(Format format) {
  switch (format) {
  case Format::Ascii: return "ascii";
  case Format::BinaryLittleEndian: return "binary_little_endian";
  case Format::BinaryBigEndian: break;
  }
  return "binary_big_endian";
}

class OutBuffer {
public:
  // The 256 bytes of slack let a short row run past the flush threshold without a reallocation; a
  // longer row makes the string grow.
  explicit OutBuffer(std::ostream& out) : m_out(out) { m_text.reserve(kFlushBytes + 256); }

  std::string& text() { return m_text; }

  void flushIfFull() {
    if (m_text.size() >= kFlushBytes) flush();
  }

  // Clears the string in place instead of replacing it, so the reference that write() took from
  // text() stays valid across flushes.
  void flush() {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    if (!m_out) throw std::runtime_error("Ply writer: failed writing the PLY document");
    m_text.clear();
  }

private:
  std::ostream& m_out;
  std::string m_text;
};

template <class T>
void appendAscii(std::string& text, T value) {
  // Large enough for the longest text: a double with 17 digits takes at most 24 characters, as in
  // -1.2345678901234567e-308.
  char digits[48];
  std::to_chars_result result;
  if constexpr (std::is_same_v<T, double>)
    result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17);
  else if constexpr (std::is_same_v<T, float>)
    result = std::to_chars(digits, digits + sizeof digits, value); // shortest exact form
  else if constexpr (sizeof(T) == 1)
    result = std::to_chars(digits, digits + sizeof digits, static_cast<int>(value));
  else
    result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

template <class T>
void appendBinary(std::string& text, T value, bool swap) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  // Reversal turns one byte order into the other: the int 1, held as 01 00 00 00 on a
  // little-endian host, goes out as 00 00 00 01. One-byte values are unaffected.
  if (swap) std::reverse(bytes, bytes + sizeof(T));
  text.append(bytes, sizeof(T));
}

// The narrowing casts lose nothing as long as `type` came from listLengthType for a list at least
// this long. The default case serves UInt32, the one other type that function returns.
void appendLength(std::string& text, Type type, std::size_t length, bool ascii, bool swap) {
  switch (type) {
  case Type::UInt8: {
    const auto v = static_cast<std::uint8_t>(length);
    ascii ? appendAscii(text, v) : appendBinary(text, v, swap);
    return;
  }
  case Type::Int32: {
    const auto v = static_cast<std::int32_t>(length);
    ascii ? appendAscii(text, v) : appendBinary(text, v, swap);
    return;
  }
  default: {
    const auto v = static_cast<std::uint32_t>(length);
    ascii ? appendAscii(text, v) : appendBinary(text, v, swap);
    return;
  }
  }
}

} // namespace

// Rows are read from the storage and the offsets without bounds checks, so each property must hold
// an entry for every row its element counts, and list offsets must meet the rules of
// Property::checkConsistency.
void PlyWriter::write(const PlyDocument& document, std::ostream& out, Format format) {
  const bool ascii = format == Format::Ascii;
  const bool swap = !ascii && (format == Format::BinaryLittleEndian) != hostIsLittleEndian();

  OutBuffer buffer(out);
  std::string& text = buffer.text();

  text += "ply\nformat ";
  text += formatName(format);
  text += " 1.0\n";
  const auto& comments = document.comments();
  // Added only when absent, so that writing a document that already carries this comment adds no
  // second copy.
  if (std::find(comments.begin(), comments.end(), kWriterComment) == comments.end())
    text += std::string("comment ") + kWriterComment + "\n";
  for (const auto& comment : comments) text += "comment " + comment + "\n";
  for (const auto& info : document.objInfo()) text += "obj_info " + info + "\n";

  std::vector<std::vector<Type>> lengthTypes;
  for (const Element& element : document.elements()) {
    text += "element " + element.name() + " " + std::to_string(element.count()) + "\n";
    std::vector<Type>& types = lengthTypes.emplace_back();
    for (const Property& property : element.properties()) {
      if (property.isList()) {
        types.push_back(listLengthType(property.maxListLength(), property.name()));
        text += "property list ";
        text += typeName(types.back());
        text += " ";
      } else {
        // A placeholder that is never read; it keeps the vector in step with the properties, so
        // that types[k] belongs to property k in the body.
        types.push_back(Type::UInt8);
        text += "property ";
      }
      text += typeName(property.type());
      text += " " + property.name() + "\n";
    }
  }
  text += "end_header\n";

  std::size_t elementIndex = 0;
  for (const Element& element : document.elements()) {
    // The index advances before the skip below, or the elements after an empty one would take the
    // wrong length types.
    const std::vector<Type>& types = lengthTypes[elementIndex++];
    const auto& properties = element.properties();
    if (properties.empty()) continue; // nothing to write, however many entries are declared
    for (std::size_t row = 0; row < element.count(); ++row) {
      for (std::size_t k = 0; k < properties.size(); ++k) {
        const Property& property = properties[k];
        std::visit(
            [&](const auto& values) {
              if (!property.isList()) {
                if (ascii && k > 0) text += ' ';
                ascii ? appendAscii(text, values[row]) : appendBinary(text, values[row], swap);
                return;
              }
              // With offsets 0, 3, 7, row 1 covers values 3 to 6 and is written as the length 4
              // followed by those values. An empty list is written as its length 0 alone.
              const auto& offsets = property.listOffsets();
              const std::size_t begin = offsets[row];
              const std::size_t end = offsets[row + 1];
              if (ascii && k > 0) text += ' ';
              appendLength(text, types[k], end - begin, ascii, swap);
              for (std::size_t i = begin; i < end; ++i) {
                if (ascii) {
                  text += ' ';
                  appendAscii(text, values[i]);
                } else {
                  appendBinary(text, values[i], swap);
                }
              }
            },
            property.storage());
      }
      if (ascii) text += '\n';
      // Tested between rows only, so the buffer can exceed the threshold by as much as one whole
      // row, however long its lists are.
      buffer.flushIfFull();
    }
  }
  buffer.flush();
  // The stream may hold data back in its own buffer, so some write errors show only once it is
  // flushed; hence the second check of its state.
  out.flush();
  if (!out) throw std::runtime_error("Ply writer: failed writing the PLY document");
}

} // namespace ply
