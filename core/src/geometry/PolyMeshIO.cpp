// PolyMesh files: the path constructor with its PLY, STL, VTU and CSV readers,
// and the mesh's PLY document and VTK grid.
#include "geometry/PolyMesh.h"

#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <vtkCellType.h>
#include <vtkFieldData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/GeometryFiles.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "stl/StlReader.h"
#include "utils/vtkIO.h"

// Turns PLY, STL, VTU and CSV files into vertices and facets, and turns a mesh back into a PLY
// document or a VTK grid. The constructor starts from an empty mesh and hands the path to one
// reader, chosen by extension; an unknown extension aborts. Where a format has facets, its reader
// adds the vertices first, because addFacet aborts on an index past the vertices present and
// computes the normal from their positions. The PLY and VTU readers also set the tensors, which
// both exports write out again.
PolyMesh::PolyMesh(const std::string& path) : PolyMesh() {
  geometry_files::checkReadable(path);
  const std::string extension = geometry_files::extension(path);
  if (extension == "ply")
    fromPLY(path);
  else if (extension == "vtu")
    fromVTU(path);
  else if (extension == "stl")
    fromSTL(path);
  else if (extension == "csv")
    fromCSV(path);
  else
    ZABORT("Extension " << extension << " not supported for mesh input");
}

void PolyMesh::fromPLY(const std::string& path) {
  std::vector<std::vector<size_t>> faces;
  std::vector<std::array<double, 3>> positions;
  std::unique_ptr<TensorBundle> bundle;
  // The document is reachable only inside this callback, so everything needed later is pulled out
  // into locals here.
  geometry_files::parsePly(path, [&](ply::PlyDocument& doc) {
    faces = doc.getFaceIndices<size_t>();
    positions = doc.getVertexPositions();
    bundle = TensorBundle::make(doc);
  });

  m_vertices.reserve(m_vertices.size() + positions.size());
  m_facets.reserve(m_facets.size() + faces.size());
  for (const auto& p : positions) addVertex(vec3(p[0], p[1], p[2]));

  // Checking every face before adding one lets the message name the face and the file, which
  // addFacet's own check cannot. It also covers faces that are skipped below for their size.
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (const size_t index : faces[f])
      if (index >= positions.size())
        ZABORT("Vertex out of bounds: " << index << " in face " << f << " of " << path
                                        << ", which has " << positions.size() << " vertices");
  size_t quads = 0, others = 0;
  for (const std::vector<size_t>& face : faces) {
    if (face.size() == 3) {
      addFacet(face[0], face[1], face[2]);
    } else if (face.size() == 4) {
      ++quads;
      // The quad is split along its 0-2 diagonal with both halves keeping its winding, so their
      // normals point to the same side: 4 5 6 7 becomes (4, 6, 7) and (6, 4, 5).
      addFacet(face[0], face[2], face[3]);
      addFacet(face[2], face[0], face[1]);
    } else {
      ++others;
    }
  }
  setTensors(std::move(bundle));

  if (others > 0) {
    ZLOG(-2) << others << " non-triangular elements found in " << path
             << ". Please retriangulate these polygonal elements.";
  }
  if (quads > 0) {
    ZLOG(-1) << quads << " quad elements found in " << path
             << ". Zantic triangulated these elements automatically.";
  }
}

void PolyMesh::fromSTL(const std::string& path) {
  std::vector<double> coords, normals;
  std::vector<unsigned int> tris, solids;
  try {
    // Only coordinates and triangles are used: addFacet derives normals from the winding, and the
    // triangles of all solids end up in one mesh.
    stl::ReadStlFile(path, coords, normals, tris, solids);
  } catch (const std::exception& e) {
    ZABORT("Error reading stl file: " << path << ", exception: " << e.what());
  }
  m_vertices.reserve(m_vertices.size() + coords.size() / 3);
  // The bound i + 2 drops an incomplete trailing triple: 7 numbers give two vertices, from i = 0
  // and i = 3.
  for (size_t i = 0; i + 2 < coords.size(); i += 3)
    addVertex(vec3(coords[i], coords[i + 1], coords[i + 2]));
  m_facets.reserve(m_facets.size() + tris.size() / 3);
  for (size_t i = 0; i + 2 < tris.size(); i += 3) addFacet(tris[i], tris[i + 1], tris[i + 2]);
}

void PolyMesh::fromVTU(const std::string& path) {
  // Fatal, naming the file, when it cannot be parsed: an empty mesh would
  // pass for a valid one.
  vtkSmartPointer<vtkUnstructuredGrid> grid = vtk::readGrid(path);

  // The mesh is still empty here, so the grid's point ids can serve directly as vertex indices
  // below.
  appendVertices(grid->GetPoints());

  const vtkIdType cells = grid->GetNumberOfCells();
  m_facets.reserve(m_facets.size() + static_cast<size_t>(cells));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  size_t skipped = 0;
  for (vtkIdType c = 0; c < cells; ++c) {
    grid->GetCellPoints(c, ids);
    // A vertex or line cell spans no triangle, and reading its third id would run past the list.
    if (ids->GetNumberOfIds() < 3) {
      ++skipped;
      continue;
    }
    addFacet(static_cast<size_t>(ids->GetId(0)), static_cast<size_t>(ids->GetId(1)),
             static_cast<size_t>(ids->GetId(2)));
  }
  if (skipped > 0) {
    ZLOG(-1) << skipped << " cells with fewer than three points skipped in " << path;
  }

  // Tensors come from the point data, so they belong to vertices rather than cells.
  setTensors(TensorBundle::make(vtkSmartPointer<vtkFieldData>(grid->GetPointData())));
}

// Yields vertices only; without facets, getVolume returns 0 and PMC is false everywhere.
void PolyMesh::fromCSV(const std::string& path) {
  std::ifstream file(path);
  ZCHECK_F(file.good(), "Cannot open CSV file: %s", path.c_str());
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    // Stream extraction stops at a comma, so commas become blanks: "1,2,3,0" gives the vertex (1,
    // 2, 3), while a textual header fails to parse and is skipped.
    for (char& ch : line)
      if (ch == ',') ch = ' ';
    std::istringstream numbers(line);
    double x, y, z, unused;
    // The fourth number must be there but carries nothing for the mesh.
    if (numbers >> x >> y >> z >> unused) addVertex(vec3(x, y, z));
  }
}

// Indices narrow to 32 bits, so the vertex count must fit that range. Normals are left out, since
// addFacet recomputes them on reading.
ply::PlyDocument PolyMesh::toPLY() const {
  std::vector<std::array<double, 3>> positions;
  positions.reserve(m_vertices.size());
  for (const vec3& v : m_vertices) positions.push_back({v.x(), v.y(), v.z()});
  std::vector<std::vector<std::uint32_t>> faces;
  faces.reserve(m_facets.size());
  for (const facet_struct& f : m_facets)
    faces.push_back({static_cast<std::uint32_t>(f.vertices[0]),
                     static_cast<std::uint32_t>(f.vertices[1]),
                     static_cast<std::uint32_t>(f.vertices[2])});

  ply::PlyDocument doc;
  doc.addVertexPositions(positions);
  doc.addFaceIndices(faces);
  tensors().toPLY(doc);
  return doc;
}

vtkSmartPointer<vtkUnstructuredGrid> PolyMesh::toVTK() const {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  // Cell storage must be allocated before InsertNextCell; the facet count is just a size hint.
  grid->Allocate(static_cast<vtkIdType>(m_facets.size()));
  for (const facet_struct& f : m_facets) {
    const vtkIdType ids[3] = {static_cast<vtkIdType>(f.vertices[0]),
                              static_cast<vtkIdType>(f.vertices[1]),
                              static_cast<vtkIdType>(f.vertices[2])};
    grid->InsertNextCell(VTK_TRIANGLE, 3, ids);
  }
  // Double precision: a mesh written and read back keeps its coordinates.
  grid->SetPoints(verticesToVTK());
  // Written to the point data, where fromVTU looks for them.
  tensors().toVTK(grid->GetPointData());
  return grid;
}
