// PointSet: vertex storage and box, its readers (PLY, VTU) and writers (PLY,
// VTU, plain text), trimming and the plane tests.
#include "geometry/PointSet.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <utility>

#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/GeometryFiles.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/FileAccess.h"
#include "utils/vtkIO.h"

// Keeps a list of vertices, a box that grows as vertices are added, and a tensor bundle matched to
// the vertices by index. Both constructors and both file readers add points through addVertex. The
// readers finish parsing before they touch the set, then add the vertices and hand over the bundle
// last. Trimming filters vertices and tensors with one index list so that they stay paired.
PointSet::PointSet(const std::vector<vec3>& vertices) {
  m_vertices.reserve(vertices.size());
  for (const vec3& v : vertices) addVertex(v);
}

// While this constructor runs the object is still a plain PointSet, so the readers called are the
// ones below even when a derived class is being built.
PointSet::PointSet(const std::string& path) {
  geometry_files::readPlyOrVtu(
      path, "point", [this](const std::string& p) { fromPLY(p); },
      [this](const std::string& p) { fromVTU(p); });
}

PointSet::~PointSet() = default;

// The returned index is what edges store to refer to the vertex.
size_t PointSet::addVertex(const vec3& v) {
  m_vertices.push_back(v);
  m_bounds.enclose(v);
  return m_vertices.size() - 1;
}

interval::Interval<3> PointSet::bounds() const { return m_bounds; }

vtkSmartPointer<vtkPoints> PointSet::verticesToVTK() const {
  auto points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the coordinates. Type and size must both
  // be set before the loop, as SetPoint writes into existing storage.
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(m_vertices.size()));
  for (size_t i = 0; i < m_vertices.size(); ++i)
    points->SetPoint(static_cast<vtkIdType>(i), m_vertices[i].data());
  return points;
}

void PointSet::appendVertices(vtkPoints* points) {
  // A grid without points can hand over null, which counts as nothing to add.
  if (points == nullptr) return;
  const vtkIdType n = points->GetNumberOfPoints();
  m_vertices.reserve(m_vertices.size() + static_cast<size_t>(n));
  for (vtkIdType i = 0; i < n; ++i) {
    vec3 v;
    points->GetPoint(i, v.data());
    addVertex(v);
  }
}

vtkSmartPointer<vtkUnstructuredGrid> PointSet::toVTK() const {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(verticesToVTK());
  tensors().toVTK(grid->GetPointData());
  return grid;
}

double PointSet::getVolume() const { return 0.0; }

size_t PointSet::tensorCapacity() const { return m_vertices.size(); }

vec3 PointSet::projectionPoint(const size_t& i) const { return m_vertices.at(i); }

std::vector<vec3> PointSet::projectionPoints() const { return m_vertices; }

ply::PlyDocument PointSet::toPLY() const {
  std::vector<std::array<double, 3>> positions;
  positions.reserve(m_vertices.size());
  for (const vec3& v : m_vertices) positions.push_back({v.x(), v.y(), v.z()});

  ply::PlyDocument doc;
  doc.addVertexPositions(positions);
  doc.addFaceIndices(std::vector<std::vector<std::uint32_t>>());
  tensors().toPLY(doc);
  return doc;
}

void PointSet::toVTU(const std::string& path) const { vtk::writeGrid(toVTK(), path); }

void PointSet::toFile(const std::string& path) const {
  Zantic::files::replaceFile(
      path,
      [this](std::ostream& out) {
        // Seventeen significant digits are enough to read each double back exactly.
        out << std::setprecision(17);
        for (const vec3& v : m_vertices) out << v.x() << ' ' << v.y() << ' ' << v.z() << '\n';
      },
      [&path](Zantic::files::WriteStage stage, const std::string& reason) {
        return stage == Zantic::files::WriteStage::Open
                   ? "Cannot open point file " + path + " for writing: " + reason
                   : "Failed writing point file " + path + ": " + reason;
      });
}

void PointSet::translate(const vec3& t) {
  for (vec3& v : m_vertices) v += t;
}

void PointSet::scale(const vec3& s) {
  for (vec3& v : m_vertices) v = v.cwiseProduct(s);
}

// The predicate runs once per vertex, in order, and survivors keep their order but are renumbered:
// keeping 0 and 2 of three vertices makes them 0 and 1, with tensors 0 and 2 sliced to match.
void PointSet::trim(const std::function<bool(const vec3&)>& keep) {
  std::vector<size_t> kept_indices;
  std::vector<vec3> kept;
  for (size_t i = 0; i < m_vertices.size(); ++i) {
    if (keep(m_vertices[i])) {
      kept_indices.push_back(i);
      kept.push_back(m_vertices[i]);
    }
  }

  // Tensors follow their points; nothing changes until both are ready, so a
  // throwing predicate leaves the set as it was.
  std::unique_ptr<TensorBundle> kept_tensors;
  if (m_tensors && m_tensors->size() > 0) {
    const size_t n_tensors = m_tensors->size();
    // With unequal counts the slice would pair tensors with the wrong points. An absent or empty
    // bundle skips this check and stays as it is.
    ZCHECK_S(n_tensors == m_vertices.size(), "point set holds " << n_tensors << " tensors for "
                                                                << m_vertices.size()
                                                                << " vertices");
    kept_tensors = m_tensors->slice(kept_indices);
  }
  m_vertices = std::move(kept);
  if (kept_tensors) m_tensors = std::move(kept_tensors);
}

// The test is strict, so a point exactly on the plane is not on the positive side. Only the sign
// matters, so n need not have unit length.
bool PointSet::onPositiveSideOfPlane(const vec3& p, const vec3& n, const size_t& i) const {
  return (m_vertices.at(i) - p).dot(n) > 0.0;
}

// Solves (a + t (b - a) - p) . n = 0 for t, the fraction of the way from vertex i to vertex j.
// With a = (0, 0, 0), b = (0, 0, 4), p = (0, 0, 1) and n = (0, 0, 1), d is 4, t is 0.25 and the
// result is (0, 0, 1). The edge must not run parallel to the plane, as d would then be zero; t
// outside 0 to 1 means the plane is met beyond the edge.
vec3 PointSet::findPlaneIntersection(const vec3& p, const vec3& n, const size_t& i, const size_t& j,
                                     double& t) const {
  const vec3& a = m_vertices.at(i);
  const vec3& b = m_vertices.at(j);
  const double d = (b - a).dot(n);
  t = 0.0;
  for (int k = 0; k < 3; ++k) t += ((p - a)[k] / d) * n[k];
  return a + t * (b - a);
}

void PointSet::fromPLY(const std::string& path) {
  std::vector<std::array<double, 3>> positions;
  std::unique_ptr<TensorBundle> bundle;
  // Positions and tensors are both taken out before the set changes, so an error while parsing
  // adds no vertices.
  geometry_files::parsePly(path, [&](ply::PlyDocument& doc) {
    positions = doc.getVertexPositions();
    bundle = TensorBundle::make(doc);
  });
  m_vertices.reserve(m_vertices.size() + positions.size());
  for (const auto& p : positions) addVertex(vec3(p[0], p[1], p[2]));
  setTensors(std::move(bundle));
}

void PointSet::fromVTU(const std::string& path) {
  vtkSmartPointer<vtkUnstructuredGrid> grid = vtk::readGrid(path);
  std::unique_ptr<TensorBundle> bundle =
      TensorBundle::make(vtkSmartPointer<vtkFieldData>(grid->GetPointData()));
  appendVertices(grid->GetPoints());
  setTensors(std::move(bundle));
}
