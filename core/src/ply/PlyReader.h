// Parser of PLY files (ASCII, binary little-endian and big-endian) into a PlyDocument.
#pragma once

#include <iosfwd>

namespace ply {

class PlyDocument;

class PlyReader {
public:
  /// Reads one document from the current position of `in`. Throws
  /// std::runtime_error naming what is wrong for malformed or truncated input;
  /// every count in the file is bounded by the bytes the stream still holds.
  /// The stream is read ahead in blocks, so it may end up past the document.
  static PlyDocument read(std::istream& in);
};

} // namespace ply
