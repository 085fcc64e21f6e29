// PolyMesh surface quadrature: a Gauss-Legendre square rule collapsed onto
// every facet, with the facet's unit normal and, on request, the vertex
// tensors interpolated to each point; and the rule of the part of a mesh
// inside one grid cell.
#include "geometry/PolyMesh.h"

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "utils/quadrature_typedefs.h"

SurfaceQuadratureRule PolyMesh::quadrature(unsigned order, bool tensors) const {
  const size_t count = static_cast<size_t>(order) * order * m_facets.size();
  SurfaceQuadratureRule rule;
  rule.reserve(count);

  const TensorBundle& own = this->tensors();
  const bool interpolate = tensors && (own.rows() != 0 || own.cols() != 0);
  std::unique_ptr<TensorBundle> bundle;
  if (tensors) {
    bundle = TensorBundle::make(own.rows(), own.cols());
    bundle->reserve(interpolate ? count : 0);
  }

  std::vector<double> xi;
  std::vector<double> omega;
  GaussLegendreQuadrature(-1.0, 1.0, order, xi, omega);

  for (const facet_struct& facet : m_facets) {
    const std::array<size_t, 3>& corners = facet.vertices;
    const vec3& p0 = m_vertices.at(corners[0]);
    const vec3& p1 = m_vertices.at(corners[1]);
    const vec3& p2 = m_vertices.at(corners[2]);
    const vec3 m = 0.5 * (p0 + p1);
    const vec3 c = 0.5 * (m + p2);
    vec3 n = (p1 - p0).cross(p2 - p0);
    const double length = n.norm();
    if (length > 0.0) n /= length;
    // The square [-1, 1]^2 is collapsed onto the facet, xi = -1 onto p2 and
    // xi = 1 onto the edge p0-p1; q is a quarter of the facet's area.
    const double q = 0.5 * (p1 - m).cross(c - m).norm();

    for (unsigned i = 0; i < order; ++i) {
      const double s = 0.5 * (xi[i] + 1.0);
      for (unsigned j = 0; j < order; ++j) {
        const vec3 P = c + xi[i] * (m - c) + s * xi[j] * (p1 - m);
        rule.addPoint({P, (xi[i] + 1.0) * q * omega[i] * omega[j]}, n);
        if (interpolate) {
          // P = (1 - s) p2 + s (1 - xi_j)/2 p0 + s (1 + xi_j)/2 p1: its
          // barycentric coordinates come straight from the collapse, exact
          // and finite even on a degenerate facet, where projecting P onto
          // the facet's plane would divide by zero.
          const vec3 w(0.5 * s * (1.0 - xi[j]), 0.5 * s * (1.0 + xi[j]), 1.0 - s);
          bundle->addTensor(own.interpolateBarycentric(corners[0], corners[1], corners[2], w));
        }
      }
    }
  }
  if (bundle) rule.setTensors(std::move(bundle));
  return rule;
}

SurfaceQuadratureRule PolyMesh::quadratureWithinCell(const interval::Interval<3>& box,
                                                     unsigned order) const {
  // The box as given: trimToBox owns a cell's lower faces and not its upper
  // ones, so a piece lying in a face shared by two cells is integrated by
  // exactly one of them. Widening the box would count it in both.
  return trimToBox(box).quadrature(order, false);
}
