// Writer of PlyDocuments as ASCII (doubles with 17 significant digits, so a
// read-back is exact) or as binary of either byte order.
#pragma once

#include <iosfwd>

namespace ply {

class PlyDocument;
enum class Format;

class PlyWriter {
public:
  /// Throws std::runtime_error when the stream fails.
  static void write(const PlyDocument& document, std::ostream& out, Format format);
};

} // namespace ply
