// MeshShell: construction and files, the through-thickness layers, the
// volume rule and the clipping, selection and refinement that keep the layers
// in step with the mid-surface.
#include "geometry/MeshShell.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/GeometryFiles.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/CNumericLocale.h"
#include "utils/quadrature_typedefs.h"
#include "utils/vtkIO.h"

namespace {

// Models a thick shell as a mid-surface plus a stack of layers, each a shifted copy of that
// surface paired with a weight, its share of the thickness. The constructors obtain the thickness,
// require it to be positive and then build the layers. Projection and refinement change the
// mid-surface first and rebuild the layers afterwards, because bounds, volume and quadrature read
// the layers alone. Clipping works on the layers directly and gives a shell without a mid-surface.
constexpr const char* kThicknessKey = "thickness";
constexpr const char* kBlanks = " \n\r\t\f\v";

// The thickness a comment names, or false when the comment is not a
// "thickness:" entry. A comment without a colon holds no value.
bool thicknessFromComment(const std::string& comment, double& thickness) {
  // Only blanks before the key are skipped: "  thickness:0.5" matches, while "thickness :0.5" does
  // not, as the text up to the colon must equal the key. The colon cannot lie before start,
  // because it is itself not a blank, so colon - start does not wrap.
  const size_t start = comment.find_first_not_of(kBlanks);
  if (start == std::string::npos) return false;
  const size_t colon = comment.find(':');
  if (colon == std::string::npos) return false;
  if (comment.substr(start, colon - start) != kThicknessKey) return false;
  const std::string value = comment.substr(colon + 1);
  try {
    // std::stod follows the C locale; where that expects a decimal comma, "0.5" would stop at the
    // point and read as 0. stod also skips leading blanks and ignores trailing text.
    const Zantic::CNumericLocale c;
    thickness = std::stod(value);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("PLY thickness comment does not hold a number: " + comment);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("PLY thickness comment is beyond the range of a double: " + comment);
  }
  return true;
}

} // namespace

MeshShell::MeshShell() = default;

MeshShell::MeshShell(const PolyMesh& mesh, double thickness)
    : PolyMesh(mesh), m_thickness(thickness) {
  ZCHECK(thickness > 0);
  generateOffsetSurfaces(kLayers);
}

// The base constructor receives the same path; the two readers here take nothing but the thickness
// from it. The layers come last because they need both the surface and the thickness.
MeshShell::MeshShell(const std::string& path) : PolyMesh(path) {
  geometry_files::readPlyOrVtu(
      path, "mesh", [this](const std::string& p) { fromPLY(p); },
      [this](const std::string& p) { fromVTU(p); });
  const double thickness = m_thickness;
  ZCHECK(thickness > 0);
  generateOffsetSurfaces(kLayers);
}

MeshShell::~MeshShell() = default;

void MeshShell::fromPLY(const std::string& path) {
  std::vector<std::string> comments;
  geometry_files::parsePly(path, [&](ply::PlyDocument& doc) { comments = doc.comments(); });
  ZCHECK_S(!comments.empty(), "PLY comments must feature thickness");
  // The last matching comment wins: "thickness:1" followed by "thickness:2" leaves 2. If none
  // matches, m_thickness stays as it was and the constructor's check decides.
  for (const std::string& comment : comments) {
    double value = 0.0;
    if (thicknessFromComment(comment, value)) m_thickness = value;
  }
}

void MeshShell::fromVTU(const std::string& path) {
  vtkSmartPointer<vtkUnstructuredGrid> grid = vtk::readGrid(path);
  vtkFieldData* field_data = grid->GetFieldData();
  ZCHECK_S(field_data->HasArray("thickness") == 1, "vtu file must include thickness data");
  // Any numeric array will do; a string array or an empty one holds no thickness.
  vtkDataArray* values = field_data->GetArray(kThicknessKey);
  if (values == nullptr || values->GetNumberOfTuples() < 1 || values->GetNumberOfComponents() < 1)
    ZABORT("vtu thickness data of " << path << " holds no number");
  m_thickness = values->GetComponent(0, 0);
}

// Facet normals are summed without area weights, so a small facet turns the vertex normal as much
// as a large one. Three normals along x, y and z sum to (1, 1, 1) and come out as about 0.577 on
// each axis.
std::vector<vec3> MeshShell::vertexNormals() const {
  std::vector<vec3> normals(m_vertices.size(), vec3::Zero());
  for (const facet_struct& facet : m_facets)
    for (size_t v : facet.vertices) normals.at(v) += facet.normal;
  // The mean of unit normals is shorter than one wherever the surface bends;
  // moving by it would thin the wall at folds and corners.
  for (vec3& n : normals) {
    const double length = n.norm();
    // A vertex on no facet, or one whose facet normals cancel, has no direction; the zero vector
    // leaves it in place in each layer instead of dividing by zero.
    n = length > 0.0 ? vec3(n / length) : vec3::Zero();
  }
  return normals;
}

// Vertices and facets are added in the mid-surface's order, so the cloned tensors keep their
// indices. The clone gives each layer a bundle of its own.
PolyMesh MeshShell::generateOffsetSurface(double distance, const std::vector<vec3>& normals) const {
  PolyMesh surface;
  for (size_t i = 0; i < m_vertices.size(); ++i)
    surface.addVertex(m_vertices[i] + distance * normals.at(i));
  for (const facet_struct& facet : m_facets)
    surface.addFacet(facet.vertices[0], facet.vertices[1], facet.vertices[2]);
  surface.setTensors(tensors().clone());
  return surface;
}

void MeshShell::generateOffsetSurfaces(int n) {
  // A clipped shell has only its layers: regenerating would wipe them.
  const double thickness = m_thickness;
  ZCHECK_S(thickness > 0, "a clipped shell cannot regenerate its offset surfaces");
  m_offset_surfaces.clear();
  if (n == 1) {
    // One layer means the mid-surface itself, carrying the whole thickness as its weight.
    m_offset_surfaces.emplace_back(PolyMesh(*this), m_thickness);
    return;
  }
  const std::vector<vec3> normals = vertexNormals();
  std::vector<double> points, weights;
  // Lobatto points include both ends, so the outermost layers lie on the faces of the shell, and
  // the weights sum to the thickness. For thickness 2 and n = 3 the points are -1, 0, 1 with
  // weights 1/3, 4/3, 1/3. A negative n becomes 0 instead of wrapping to a huge count.
  LobattoQuadrature(-0.5 * m_thickness, 0.5 * m_thickness, n > 0 ? static_cast<unsigned>(n) : 0u,
                    points, weights);
  m_offset_surfaces.reserve(points.size());
  for (size_t k = 0; k < points.size(); ++k)
    m_offset_surfaces.emplace_back(generateOffsetSurface(points[k], normals), weights[k]);
}

interval::Interval<3> MeshShell::bounds() const {
  return interval::uniteDerivedIntervals(m_offset_surfaces,
                                         [](const OffsetSurface& s) { return s.first.bounds(); });
}

// The layers hold clones of the tensors, so a newly projected field reaches them only through a
// rebuild.
void MeshShell::projectField(const std::function<Eigen::MatrixXd(const vec3&)>& f) {
  Representation::projectField(f);
  generateOffsetSurfaces(kLayers);
}

vtkSmartPointer<vtkUnstructuredGrid> MeshShell::toVTK() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = PolyMesh::toVTK();
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  values->SetName(kThicknessKey);
  values->SetNumberOfComponents(1);
  values->InsertNextValue(m_thickness);
  grid->GetFieldData()->AddArray(values);
  return grid;
}

double MeshShell::getVolume() const { return quadrature(1, false).getVolume(); }

ply::PlyDocument MeshShell::toPLY() const {
  ply::PlyDocument doc = PolyMesh::toPLY();
  char text[64];
  const Zantic::CNumericLocale c;
  // Seventeen significant digits bring a double back exactly. The "key:value" form must stay in
  // step with thicknessFromComment, and the locale guard above keeps the decimal mark a point.
  std::snprintf(text, sizeof(text), "%s:%.17g", kThicknessKey, m_thickness);
  doc.addComment(text);
  return doc;
}

// The count returned is that of the mid-surface, not the sum over the layers.
size_t MeshShell::refineWithTolerance(double tolerance) {
  const size_t added = PolyMesh::refineWithTolerance(tolerance);
  generateOffsetSurfaces(kLayers);
  return added;
}

QuadratureRule MeshShell::quadrature(unsigned order, bool with_tensors) const {
  QuadratureRule rule;
  size_t total = 0;
  for (const OffsetSurface& s : m_offset_surfaces)
    total += static_cast<size_t>(order) * order * s.first.facetCount();
  rule.reserve(total);
  bool first = true;
  for (const auto& [surface, weight] : m_offset_surfaces) {
    QuadratureRule layer(surface.quadrature(order, with_tensors));
    // Scaling by the layer's share of the thickness turns surface weights into volume weights.
    layer.scaleWeights(weight);
    // The rule needs an empty bundle of the right shape before the first append; the first layer
    // supplies the shape.
    if (first && with_tensors)
      rule.setTensors(TensorBundle::make(layer.tensors().rows(), layer.tensors().cols()));
    first = false;
    rule.append(layer);
  }
  return rule;
}

// Each layer is cut on its own and keeps its weight, since an outer layer can cross the box where
// the mid-surface misses it.
MeshShell MeshShell::trimToBox(const interval::Interval<3>& box) const {
  MeshShell clipped;
  clipped.setTensors(TensorBundle::make(tensors().rows(), tensors().cols()));
  clipped.m_offset_surfaces.reserve(m_offset_surfaces.size());
  for (const auto& [surface, weight] : m_offset_surfaces)
    clipped.m_offset_surfaces.emplace_back(surface.trimToBox(box), weight);
  return clipped;
}

// The result is a new shell, so its vertex normals come from the chosen facets alone, and layers
// along the cut can differ from those of this shell.
MeshShell MeshShell::subMesh(const std::vector<size_t>& facets) const {
  return MeshShell(PolyMesh::subMesh(facets), m_thickness);
}
