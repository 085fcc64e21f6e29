// PolyLine: the edge record, file readers and writers, exploding with
// orientation tensors, volume, boxes, sub-sets and refinement. The per-cell
// operations (clipping, stepping, quadrature, integration lines) are in
// PolyLineClipping.cpp.
#include "geometry/PolyLine.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <Eigen/Geometry>

#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/GeometryFiles.h"
#include "geometry/PolyMesh.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/vtkIO.h"

namespace Zantic {

// Holds a network of straight edges, each a pair of vertex indices with a cross-section area, on
// top of the vertices and per-vertex tensors of the point set. An edge also caches the square root
// of its area, the side of a square section, which the expanded box uses as thickness. Readers
// check the whole file before changing anything. Operations that create or pick vertices gather
// the matching tensors in the same order, since the two are paired by index alone.
Edge::Edge(const std::array<unsigned int, 2>& vertices, const double& area)
    : vertices(vertices), area(area), m_side_length(std::sqrt(area)) {}

} // namespace Zantic

namespace {

// Zero, negative, infinite and NaN lengths are all refused, because h is a divisor in both
// refinement methods.
void checkRefinementLength(double h) {
  if (!(std::isfinite(h) && h > 0.0))
    throw std::invalid_argument("Refinement length must be positive and finite.");
}

// The rotation taking the global x axis onto the unit direction d, as
// (axis x, axis y, axis z, angle); a zero d gives the identity (1, 0, 0, 0).
Eigen::Vector4d orientationOf(const vec3& d) {
  // For d = (0, 1, 0) the result is (0, 0, 1, pi/2), a quarter turn about z. For d = (-1, 0, 0) it
  // is a half turn about an axis perpendicular to x.
  const Eigen::Quaterniond q = Eigen::Quaterniond::FromTwoVectors(vec3::UnitX(), d);
  const Eigen::AngleAxisd aa(q);
  return Eigen::Vector4d(aa.axis().x(), aa.axis().y(), aa.axis().z(), aa.angle());
}

} // namespace

PolyLine::PolyLine(const std::string& path, bool explode) {
  geometry_files::readPlyOrVtu(
      path, "line", [this](const std::string& p) { fromPLY(p); },
      [this](const std::string& p) { fromVTU(p); });

  // Exploding must come first: a vertex shared by two edges can hold only one orientation, whereas
  // afterwards each vertex belongs to a single edge. The orientations then take the place of
  // tensors read from the file.
  if (explode) {
    *this = this->explode();
    setOrientationTensors();
  }
}

PolyLine::~PolyLine() = default;

void PolyLine::fromPLY(const std::string& path) {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::vector<unsigned int>> faces;
  std::vector<double> areas;
  std::unique_ptr<TensorBundle> bundle;
  geometry_files::parsePly(path, [&](ply::PlyDocument& doc) {
    faces = doc.getFaceIndices<unsigned int>();
    positions = doc.getVertexPositions();
    areas = doc.element("face").getProperty<double>("area");
    // Checked inside the parse, before members change, because the loop below reads the first two
    // indices of each face. Further indices of a face are ignored.
    for (size_t i = 0; i < faces.size(); ++i)
      if (faces[i].size() < 2)
        throw std::runtime_error("face " + std::to_string(i) + " has " +
                                 std::to_string(faces[i].size()) +
                                 " vertex indices, a line needs two");
    bundle = TensorBundle::make(doc);
  });

  m_vertices.reserve(m_vertices.size() + positions.size());
  for (const auto& p : positions) addVertex(vec3(p[0], p[1], p[2]));
  m_edges.reserve(m_edges.size() + faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    m_edges.emplace_back(std::array<unsigned int, 2>{faces[i][0], faces[i][1]}, areas[i]);
  setTensors(std::move(bundle));
}

void PolyLine::fromVTU(const std::string& path) {
  vtkSmartPointer<vtkUnstructuredGrid> grid = vtk::readGrid(path);
  vtkCellData* cell_data = grid->GetCellData();
  ZCHECK_S(cell_data->HasArray("area") == 1, "Polyline must have area cell data");
  vtkDataArray* area_array = cell_data->GetArray("area");
  const vtkIdType n_cells = grid->GetNumberOfCells();
  // HasArray also reports arrays that are not numeric, for which GetArray returns null.
  if (area_array == nullptr) ZABORT("Polyline cell data \"area\" of " << path << " is not numeric");
  // GetComponent does not check its index, so a short array would be read past its end below.
  if (area_array->GetNumberOfTuples() < n_cells)
    ZABORT("Polyline cell data \"area\" of " << path << " holds " << area_array->GetNumberOfTuples()
                                             << " values for " << n_cells << " cells");

  // Everything is read and checked before the poly-line changes.
  std::vector<Zantic::Edge> edges;
  edges.reserve(static_cast<size_t>(n_cells));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < n_cells; ++c) {
    // A cell with more than two points contributes only its first two.
    grid->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 2)
      ZABORT("Polyline cell " << c << " of " << path << " has " << ids->GetNumberOfIds()
                              << " points, a line needs two");
    edges.emplace_back(std::array<unsigned int, 2>{static_cast<unsigned int>(ids->GetId(0)),
                                                   static_cast<unsigned int>(ids->GetId(1))},
                       area_array->GetComponent(c, 0));
  }
  std::unique_ptr<TensorBundle> bundle =
      TensorBundle::make(vtkSmartPointer<vtkFieldData>(grid->GetPointData()));

  appendVertices(grid->GetPoints());
  m_edges.insert(m_edges.end(), edges.begin(), edges.end());
  setTensors(std::move(bundle));
}

ply::PlyDocument PolyLine::toPLY() const {
  std::vector<std::vector<std::uint32_t>> faces;
  std::vector<double> areas;
  faces.reserve(m_edges.size());
  areas.reserve(m_edges.size());
  for (const Zantic::Edge& e : m_edges) {
    faces.push_back({e.vertices[0], e.vertices[1]});
    areas.push_back(e.area);
  }
  std::vector<std::array<double, 3>> positions;
  positions.reserve(m_vertices.size());
  for (const vec3& v : m_vertices) positions.push_back({v.x(), v.y(), v.z()});

  ply::PlyDocument doc;
  doc.addFaceIndices(faces);
  doc.addVertexPositions(positions);
  // The face element exists only once addFaceIndices has run, and the areas follow the same edge
  // order, so areas[i] belongs to face i.
  doc.element("face").addProperty("area", areas);
  tensors().toPLY(doc);
  return doc;
}

vtkSmartPointer<vtkUnstructuredGrid> PolyLine::toVTK() const {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(verticesToVTK());
  grid->Allocate(static_cast<vtkIdType>(m_edges.size()));
  auto areas = vtkSmartPointer<vtkDoubleArray>::New();
  areas->SetName("area");
  areas->SetNumberOfComponents(1);
  // Sized up front because SetValue writes without growing the array. Value i belongs to cell i,
  // as cells are inserted in edge order.
  areas->SetNumberOfTuples(static_cast<vtkIdType>(m_edges.size()));
  for (size_t i = 0; i < m_edges.size(); ++i) {
    const vtkIdType ids[2] = {static_cast<vtkIdType>(m_edges[i].vertices[0]),
                              static_cast<vtkIdType>(m_edges[i].vertices[1])};
    grid->InsertNextCell(VTK_LINE, 2, ids);
    areas->SetValue(static_cast<vtkIdType>(i), m_edges[i].area);
  }
  grid->GetCellData()->AddArray(areas);
  tensors().toVTK(grid->GetPointData());
  return grid;
}

double PolyLine::getVolume() const {
  double volume = 0.0;
  // Each edge counts its full length times its area: length 2 with area 0.25 gives 0.5. Overlap
  // where edges meet is not subtracted.
  for (const Zantic::Edge& e : m_edges) volume += (vertexOf(e, 1) - vertexOf(e, 0)).norm() * e.area;
  return volume;
}

// Edge i gets vertices 2i and 2i + 1 of its own, so a chain of three edges on four vertices
// becomes three edges on six. Areas are copied; tensors are not carried over.
PolyLine PolyLine::explode() const {
  PolyLine result;
  result.m_vertices.reserve(2 * m_edges.size());
  result.m_edges.reserve(m_edges.size());
  for (const Zantic::Edge& e : m_edges) {
    const auto a = static_cast<unsigned int>(result.addVertex(vertexOf(e, 0)));
    const auto b = static_cast<unsigned int>(result.addVertex(vertexOf(e, 1)));
    result.m_edges.emplace_back(std::array<unsigned int, 2>{a, b}, e.area);
  }
  return result;
}

// Stores one 4 x 1 tensor, axis and angle, at both ends of each edge. Where edges share a vertex,
// the later edge overwrites the earlier one.
void PolyLine::setOrientationTensors() {
  std::unique_ptr<TensorBundle> bundle = TensorBundle::make(vertexCount(), 4, 1);
  bundle->fill(Eigen::MatrixXd::Zero(4, 1));
  for (const Zantic::Edge& e : m_edges) {
    vec3 d = vertexOf(e, 1) - vertexOf(e, 0);
    // An edge of zero length would give NaN here; its zero direction goes on to yield the identity
    // rotation.
    if (d.squaredNorm() > 0.0) d /= d.norm();
    const Eigen::MatrixXd orientation = orientationOf(d);
    bundle->setTensor(e.vertices[0], orientation);
    bundle->setTensor(e.vertices[1], orientation);
  }
  setTensors(std::move(bundle));
}

void PolyLine::addEdge(unsigned int a, unsigned int b, double area) {
  m_edges.emplace_back(std::array<unsigned int, 2>{a, b}, area);
}

// Bits of the corner number choose the side: 4 for x, 2 for y, 1 for z, so corner 5 is (hi.x,
// lo.y, hi.z). Each entry of kBoxEdges joins corners that differ in one bit: four edges at low x,
// four at high x, four along x. Both tables must change together.
void PolyLine::addBox(const interval::Interval<3>& box, double area) {
  // Taken before the corners are added, so that the edges point at the new vertices and not at
  // earlier ones.
  const auto n = static_cast<unsigned int>(m_vertices.size());
  const vec3 lo = box.min();
  const vec3 hi = box.max();
  for (int c = 0; c < 8; ++c)
    addVertex(
        vec3((c & 4) ? hi.x() : lo.x(), (c & 2) ? hi.y() : lo.y(), (c & 1) ? hi.z() : lo.z()));
  static constexpr unsigned int kBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                                    {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : kBoxEdges) addEdge(n + e[0], n + e[1], area);
}

// This box surrounds the centre line only; expandedBounds adds the thickness.
interval::Interval<3> PolyLine::edgeBounds(size_t i) const {
  const Zantic::Edge& e = edge(i);
  interval::Interval<3> box;
  box.enclose(vertexOf(e, 0));
  box.enclose(vertexOf(e, 1));
  return box;
}

// Each edge's box grows by half the side length on all axes, whatever the edge's direction: area
// 0.04 gives side 0.2 and a margin of 0.1. Vertices on no edge do not count.
interval::Interval<3> PolyLine::expandedBounds() const {
  interval::Interval<3> result;
  for (size_t i = 0; i < m_edges.size(); ++i) {
    const interval::Interval<3> box = edgeBounds(i);
    const vec3 h = vec3::Constant(0.5 * m_edges[i].m_side_length);
    result.enclose(interval::Interval<3>(vec3(box.min() - h), vec3(box.max() + h)));
  }
  return result;
}

// Vertices are numbered by first use, and sources records where each came from. Edges (5, 7) and
// (7, 2) become (0, 1) and (1, 2) with sources 5, 7, 2, and slicing the tensors by that list keeps
// them paired. An id given twice yields two edges on the same vertices.
PolyLine PolyLine::subMesh(const std::vector<size_t>& ids) const {
  PolyLine result;
  std::unordered_map<unsigned int, unsigned int> renumbered;
  std::vector<size_t> sources;
  result.m_edges.reserve(ids.size());
  for (size_t id : ids) {
    const Zantic::Edge& e = edge(id);
    std::array<unsigned int, 2> ends{};
    for (int k = 0; k < 2; ++k) {
      const unsigned int source = e.vertices[k];
      auto found = renumbered.find(source);
      if (found == renumbered.end()) {
        const auto index = static_cast<unsigned int>(result.addVertex(m_vertices.at(source)));
        sources.push_back(source);
        found = renumbered.emplace(source, index).first;
      }
      ends[k] = found->second;
    }
    result.m_edges.emplace_back(ends, e.area);
  }
  result.setTensors(tensors().slice(sources));
  return result;
}

// Splits each edge longer than h into equal pieces and returns the number of edges added. Length 1
// with h = 0.3 gives ceil(3.33) = 4 pieces of 0.25, hence three new vertices and three added
// edges.
size_t PolyLine::refineWithTolerance(double h) {
  checkRefinementLength(h);
  // Fixed before the loop, which appends to m_edges; the new pieces are not visited in this pass.
  const size_t m = m_edges.size();
  TensorBundle::InterpolationList records;
  for (size_t i = 0; i < m; ++i) {
    const unsigned int ia = m_edges[i].vertices[0];
    const unsigned int ib = m_edges[i].vertices[1];
    // Copies, not references: addVertex can reallocate m_vertices while the edge is being split.
    const vec3 a = m_vertices.at(ia);
    const vec3 b = m_vertices.at(ib);
    const double area = m_edges[i].area;
    // Judged as a double first: a NaN or infinite count must not reach the cast.
    const double pieces = std::ceil((b - a).norm() / h);
    if (!std::isfinite(pieces))
      throw std::invalid_argument("Cannot refine an edge of non-finite length.");
    if (pieces <= 1.0) continue;
    const auto n = static_cast<size_t>(pieces);

    const vec3 step = (b - a) / static_cast<double>(n);
    vec3 position = a;
    unsigned int prev = ia;
    for (size_t k = 1; k < n; ++k) {
      position += step;
      const auto added = static_cast<unsigned int>(addVertex(position));
      // Exactly one record per new vertex, in the order of adding. In the example above the
      // fractions are 0.25, 0.5 and 0.75 of the way from ia to ib.
      records.emplace_back(ia, ib, static_cast<double>(k) / static_cast<double>(n));
      m_edges.emplace_back(std::array<unsigned int, 2>{prev, added}, area);
      prev = added;
    }
    // The original slot keeps the last piece, ending at ib, while the earlier pieces sit at the
    // end of the list. Index i therefore stays valid but covers only part of the old edge.
    m_edges[i] = Zantic::Edge({prev, ib}, area);
  }
  // Appending the interpolated tensors in one go gives the new vertices theirs, in matching order.
  if (!records.empty()) m_tensors->append(*tensors().interpolateSlice(records));
  return m_edges.size() - m;
}

void PolyLine::refine(double h) {
  checkRefinementLength(h);
  // An edge of length l ends in about l / h pieces (rounding can leave a few
  // more): a tiny h would otherwise split for ever or exhaust memory. The
  // budget is the meshes' facet budget.
  double estimate = 0.0;
  for (const auto& edge : m_edges)
    estimate +=
        std::ceil((m_vertices.at(edge.vertices[1]) - m_vertices.at(edge.vertices[0])).norm() / h);
  // An infinite estimate is refused here too. A NaN estimate compares false and passes, but
  // refineWithTolerance then throws on the non-finite edge length.
  if (estimate > static_cast<double>(PolyMesh::kRefineFacetBudget)) {
    std::ostringstream text;
    text << "Refinement length " << h << " would make about " << std::setprecision(3) << estimate
         << " edges, more than the budget of " << PolyMesh::kRefineFacetBudget << " edges.";
    throw std::invalid_argument(text.str());
  }
  // Rounding can leave a piece slightly longer than h, which the next pass splits again. The loop
  // ends with the first pass that adds fewer than two edges.
  while (refineWithTolerance(h) >= 2) {
  }
}
