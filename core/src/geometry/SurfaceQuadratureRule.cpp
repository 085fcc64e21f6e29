// SurfaceQuadratureRule: the normals beside the points, their VTK and PLY
// forms, and scaling by the change of the surface element.
#include "geometry/SurfaceQuadratureRule.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"

SurfaceQuadratureRule::SurfaceQuadratureRule(const std::vector<QuadraturePoint>& points,
                                             const std::vector<vec3>& normals)
    : QuadratureRule(points), m_normals(normals) {}

SurfaceQuadratureRule::~SurfaceQuadratureRule() = default;

vtkSmartPointer<vtkUnstructuredGrid> SurfaceQuadratureRule::toVTK() const {
  auto normals = vtkSmartPointer<vtkDoubleArray>::New();
  normals->SetName("normal");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(static_cast<vtkIdType>(m_points.size()));
  for (size_t i = 0; i < m_points.size(); ++i)
    normals->SetTuple(static_cast<vtkIdType>(i), m_normals.at(i).data());
  vtkSmartPointer<vtkUnstructuredGrid> grid = gridWithWeights();
  grid->GetPointData()->AddArray(normals);
  tensors().toVTK(grid->GetPointData());
  return grid;
}

ply::PlyDocument SurfaceQuadratureRule::toPLY() const {
  ply::PlyDocument doc = QuadratureRule::toPLY();
  std::vector<std::vector<double>> lists;
  lists.reserve(m_points.size());
  for (size_t i = 0; i < m_points.size(); ++i) {
    const vec3& n = m_normals.at(i);
    lists.push_back({n.x(), n.y(), n.z()});
  }
  doc.element("vertex").addListProperty("normal", lists);
  return doc;
}

void SurfaceQuadratureRule::scale(const vec3& s) {
  ZCHECK_S(s.x() > 0.0 && s.y() > 0.0 && s.z() > 0.0, "Scale factor must be positive");
  // Checked before anything moves, so a rule short of normals stays as it was.
  if (m_normals.size() < m_points.size())
    throw std::out_of_range("SurfaceQuadratureRule::scale: point " +
                            std::to_string(m_normals.size()) + " has no normal");
  const double det = s.x() * s.y() * s.z();
  for (size_t i = 0; i < m_points.size(); ++i) {
    vec3& n = m_normals[i];
    QuadraturePoint& p = m_points[i];
    p.position = p.position.cwiseProduct(s);
    // A surface element under S = diag(s) grows by det(S) |S^-T n|, and the
    // new normal is S^-T n made unit again.
    vec3 m = n.cwiseQuotient(s);
    const double length2 = m.squaredNorm();
    if (length2 > 0.0) {
      m /= std::sqrt(length2);
      p.weight *= det / s.cwiseProduct(m).norm();
    }
    n = m;
  }
}

void SurfaceQuadratureRule::reserve(const size_t& n) {
  QuadratureRule::reserve(n);
  m_normals.reserve(n);
}

void SurfaceQuadratureRule::append(const QuadratureRule& other) {
  const auto* surface = dynamic_cast<const SurfaceQuadratureRule*>(&other);
  ZCHECK_S(surface != nullptr || other.empty(),
           "Cannot append a rule without normals to a surface quadrature rule");
  // Counted first, so a rule appended to itself doubles once.
  const size_t n = surface ? surface->m_normals.size() : 0;
  QuadratureRule::append(other);
  for (size_t i = 0; i < n; ++i) m_normals.push_back(surface->m_normals[i]);
}

void SurfaceQuadratureRule::clear() {
  QuadratureRule::clear();
  m_normals.clear();
}

void SurfaceQuadratureRule::addPoint(const QuadraturePoint& point, const vec3& normal) {
  QuadratureRule::addPoint(point);
  m_normals.push_back(normal);
}
