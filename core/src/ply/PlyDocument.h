// An in-memory PLY document: header comments and obj_info lines, elements in
// header order with their properties; read from ASCII and binary files of
// either byte order, written as ASCII (doubles with 17 significant digits)
// or binary.
#pragma once

#include "ply/Element.h"

#include <array>
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace ply {

enum class Format { Ascii, BinaryLittleEndian, BinaryBigEndian };

/// The comment line every written header carries (unless the document already holds it).
inline constexpr const char* kWriterComment = "Written by pyzantic";

class PlyDocument {
public:
  PlyDocument() = default;

  /// Reading. Every failure (file not found, malformed or truncated header
  /// or data) throws std::runtime_error with a text saying what is wrong.
  static PlyDocument read(const std::string& path);
  static PlyDocument fromStream(std::istream& in);

  /// Writing. A file that cannot be opened throws std::runtime_error
  /// "Ply writer: Could not open output file " + path; a failed write throws too.
  void write(const std::string& path, Format format = Format::Ascii) const;
  void write(std::ostream& out, Format format = Format::Ascii) const;

  /// The data format of the file this document was read from (Ascii for a new one).
  Format format() const { return m_format; }

  bool hasElement(const std::string& name) const;
  /// Throws std::runtime_error "PLY parser: no element with name: " + name.
  Element& element(const std::string& name);
  const Element& element(const std::string& name) const;
  /// Elements in header order. References stay valid while elements are added.
  const std::deque<Element>& elements() const { return m_elements; }
  std::vector<std::string> elementNames() const;
  /// Appends a new element; throws when one of that name exists.
  Element& addElement(const std::string& name, std::size_t count);
  bool removeElement(const std::string& name);

  /// Header comments in order, each without the keyword "comment" and the one
  /// blank after it. A comment must not hold a line break.
  const std::vector<std::string>& comments() const { return m_comments; }
  void addComment(const std::string& comment);
  const std::vector<std::string>& objInfo() const { return m_objInfo; }
  void addObjInfo(const std::string& info);

  /// Properties "x", "y", "z" of element "vertex", as doubles.
  std::vector<std::array<double, 3>> getVertexPositions() const;
  /// Adds (or replaces) "x", "y", "z" as doubles on element "vertex", which is
  /// created with one entry per position when missing.
  void addVertexPositions(const std::vector<std::array<double, 3>>& positions);

  /// List property "vertex_indices" of element "face", or "vertex_index"
  /// when the first is missing, converted to T.
  template <class T = std::size_t>
  std::vector<std::vector<T>> getFaceIndices() const {
    return faceIndexProperty().getLists<T>();
  }
  /// Adds (or replaces) "vertex_indices" on element "face" as unsigned 32-bit
  /// lists; the element is created with one entry per list when missing.
  template <class T>
  void addFaceIndices(const std::vector<std::vector<T>>& faces) {
    elementForEntries("face", faces.size())
        .addProperty(Property::fromLists("vertex_indices", faces, Type::UInt32));
  }

private:
  friend class PlyReader;

  const Property& faceIndexProperty() const;
  /// The element of that name, created with `count` entries when missing;
  /// throws when it exists with another count.
  Element& elementForEntries(const std::string& name, std::size_t count);

  Format m_format = Format::Ascii;
  std::vector<std::string> m_comments;
  std::vector<std::string> m_objInfo;
  std::deque<Element> m_elements;
};

} // namespace ply
