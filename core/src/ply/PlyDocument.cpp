// PLY documents: element book-keeping, the vertex and face helpers, and the
// file ends of reading and writing.
#include "ply/PlyDocument.h"

#include "utils/FatalError.h"
#include "utils/FileAccess.h"

#include "ply/PlyReader.h"
#include "ply/PlyWriter.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace ply {

namespace {

// Holds the operations of an in-memory PLY document and hands the parsing to PlyReader and the
// formatting to PlyWriter. Reading by path first checks the file and then passes an open stream
// on; writing by path wraps the stream writer in a file replacement. Elements are found by a
// linear search on their names, which addElement keeps unique. The vertex and face helpers
// translate between per-entry arrays and the property columns of the elements "vertex" and "face",
// and the adding ones first settle the element's entry count. Header texts are refused when they
// hold a line break, since the header is read back line by line.
void checkHeaderText(const std::string& text, const char* what) {
  if (text.find_first_of("\n\r") != std::string::npos)
    throw std::runtime_error(std::string("PLY: ") + what + " must not hold a line break");
}

} // namespace

PlyDocument PlyDocument::read(const std::string& path) {
  const int code = Zantic::files::readError(path);
  // This case alone adds a reason to the message; the other codes travel only in the FileError.
  if (code == Zantic::files::kNotRegular)
    throw Zantic::FileError("PLY parser: Could not open file " + path + ": " +
                                Zantic::files::readErrorText(code),
                            code, path);
  if (code != 0) throw Zantic::FileError("PLY parser: Could not open file " + path, code, path);
  std::ifstream in(path, std::ios::binary);
  // The earlier check and this opening are separate steps, so the opening can still fail. EIO
  // stands in when errno holds no reason, so the error never carries code 0.
  if (!in)
    throw Zantic::FileError("PLY parser: Could not open file " + path, errno != 0 ? errno : EIO,
                            path);
  return fromStream(in);
}

PlyDocument PlyDocument::fromStream(std::istream& in) { return PlyReader::read(in); }

void PlyDocument::write(const std::string& path, Format format) const {
  // Through a temporary beside the file: a failed write leaves the old file.
  Zantic::files::replaceFile(
      path, [&](std::ostream& out) { write(out, format); },
      [&path](Zantic::files::WriteStage stage, const std::string& reason) {
        return stage == Zantic::files::WriteStage::Open
                   ? "Ply writer: Could not open output file " + path
                   : "Ply writer: failed writing file " + path + ": " + reason;
      });
}

void PlyDocument::write(std::ostream& out, Format format) const {
  // The format passed on is the argument, not the m_format left by reading: a document read from a
  // binary file is written as ASCII unless the caller asks otherwise.
  PlyWriter::write(*this, out, format);
}

bool PlyDocument::hasElement(const std::string& name) const {
  return std::any_of(m_elements.begin(), m_elements.end(),
                     [&](const Element& e) { return e.name() == name; });
}

Element& PlyDocument::element(const std::string& name) {
  // Casting const away is allowed because this overload runs only on a non-const document, whose
  // elements are not const either.
  return const_cast<Element&>(static_cast<const PlyDocument&>(*this).element(name));
}

const Element& PlyDocument::element(const std::string& name) const {
  for (const auto& e : m_elements)
    if (e.name() == name) return e;
  throw std::runtime_error("PLY parser: no element with name: " + name);
}

std::vector<std::string> PlyDocument::elementNames() const {
  std::vector<std::string> names;
  for (const auto& e : m_elements) names.push_back(e.name());
  return names;
}

Element& PlyDocument::addElement(const std::string& name, std::size_t count) {
  if (hasElement(name)) throw std::runtime_error("PLY: element " + name + " already exists");
  return m_elements.emplace_back(name, count);
}

bool PlyDocument::removeElement(const std::string& name) {
  const auto it = std::find_if(m_elements.begin(), m_elements.end(),
                               [&](const Element& e) { return e.name() == name; });
  if (it == m_elements.end()) return false;
  // Erasing from the middle of a deque invalidates references to the other elements too, so
  // callers must fetch them again.
  m_elements.erase(it);
  return true;
}

void PlyDocument::addComment(const std::string& comment) {
  checkHeaderText(comment, "a comment");
  m_comments.push_back(comment);
}

void PlyDocument::addObjInfo(const std::string& info) {
  checkHeaderText(info, "an obj_info line");
  m_objInfo.push_back(info);
}

std::vector<std::array<double, 3>> PlyDocument::getVertexPositions() const {
  const Element& vertices = element("vertex");
  const std::vector<double> x = vertices.getProperty<double>("x");
  const std::vector<double> y = vertices.getProperty<double>("y");
  const std::vector<double> z = vertices.getProperty<double>("z");
  std::vector<std::array<double, 3>> positions(x.size());
  // The loop runs to the length of x alone, so y and z must be at least as long; all three are
  // columns of one element.
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = {x[i], y[i], z[i]};
  return positions;
}

void PlyDocument::addVertexPositions(const std::vector<std::array<double, 3>>& positions) {
  // Done before any column is touched, so a count mismatch throws with the element unchanged.
  Element& vertices = elementForEntries("vertex", positions.size());
  std::vector<double> coordinate(positions.size());
  const char* names[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // Turns rows into one column per axis: {1,2,3} and {4,5,6} give x = 1,4, then y = 2,5, then z
    // = 3,6.
    for (std::size_t i = 0; i < positions.size(); ++i) coordinate[i] = positions[i][axis];
    vertices.addProperty(names[axis], coordinate);
  }
}

const Property& PlyDocument::faceIndexProperty() const {
  const Element& faces = element("face");
  for (const char* name : {"vertex_indices", "vertex_index"}) {
    // A scalar property under the first name is passed over as if it were missing, and the second
    // name is tried.
    if (faces.hasProperty(name) && faces.property(name).isList()) return faces.property(name);
  }
  throw std::runtime_error(
      "PLY parser: element face has no list property vertex_indices or vertex_index");
}

Element& PlyDocument::elementForEntries(const std::string& name, std::size_t count) {
  if (!hasElement(name)) return addElement(name, count);
  Element& e = element(name);
  // Columns of one element must agree in length: 6 positions for a "vertex" element of 8 entries
  // are refused.
  if (e.count() != count)
    throw std::runtime_error("PLY: element " + name + " has " + std::to_string(e.count()) +
                             " entries, cannot add " + std::to_string(count));
  return e;
}

} // namespace ply
