// Reading of STL triangle files, text and binary, into flat arrays with
// equal corners merged into shared vertices.
#pragma once

#include <string>
#include <vector>

namespace stl {

/// The triangles of an STL file. Corners whose three coordinates are exactly
/// equal share one vertex, numbered in order of first use; a triangle with two
/// equal corners is dropped (and adds no vertex).
struct StlMesh {
  std::vector<double> coords;     // vertex v is (coords[3v], coords[3v+1], coords[3v+2])
  std::vector<double> normals;    // stored normal of triangle t at 3t .. 3t+2
  std::vector<unsigned int> tris; // corner vertices of triangle t at 3t .. 3t+2
  std::vector<unsigned int>
      solidRanges; // solid s holds triangles [solidRanges[s], solidRanges[s+1])

  size_t numVertices() const { return coords.size() / 3; }
  size_t numTriangles() const { return tris.size() / 3; }
};

enum class Encoding { Text, Binary };

/// The encoding of an STL file's bytes: binary when the size is that
/// announced by the triangle count after the 80-byte header, or less than one
/// record more (padding; whatever the header says), else text when the first
/// word is "solid", else binary. A binary file with a whole record or more
/// beyond its count is refused; shorter padding is warned about.
Encoding detectEncoding(const std::string& bytes);

/// Parses the bytes of an STL file; `name` appears in error messages.
/// Throws std::runtime_error naming `name` and the fault for truncated or
/// malformed data.
StlMesh parseStl(const std::string& bytes, const std::string& name);

/// Reads an STL file. Throws std::runtime_error naming the path and the fault
/// when the file cannot be read or is truncated or malformed.
StlMesh readStlFile(const std::string& path);

/// The same as readStlFile, into separate arrays (any previous contents are
/// replaced).
void ReadStlFile(const std::string& path, std::vector<double>& coords, std::vector<double>& normals,
                 std::vector<unsigned int>& tris, std::vector<unsigned int>& solidRanges);

} // namespace stl
