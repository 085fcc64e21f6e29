// Fixtures shared by the boundary-term tests: flat rectangles, conditions on
// a boundary mesh, and trilinear basis values on a cell box.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "bases/BasisValuesCoef.h"
#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "geometry/QuadratureRule.h"
#include "interface/Models.h"

namespace boundary_fixtures {

// Rectangle [x0, x1] x [y0, y1] in the plane z, normal +z (or -z when flipped).
inline PolyMesh rectangleZ(double x0, double x1, double y0, double y1, double z,
                           bool flip = false) {
  PolyMesh m({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
  if (flip) {
    m.addFacet(0, 2, 1);
    m.addFacet(0, 3, 2);
  } else {
    m.addFacet(0, 1, 2);
    m.addFacet(0, 2, 3);
  }
  return m;
}

template <class D>
std::shared_ptr<D> withBoundary(PolyMesh mesh) {
  auto d = std::make_shared<D>();
  d->boundary = std::make_shared<Zantic::MeshModel>(std::move(mesh));
  return d;
}

// Corner k of a box at bit 0 = x, bit 1 = y, bit 2 = z.
inline Eigen::Vector3d corner(const interval::Interval<3>& box, int k) {
  Eigen::Vector3d c;
  for (int a = 0; a < 3; ++a) c[a] = (k >> a) & 1 ? box.max()[a] : box.min()[a];
  return c;
}

// Trilinear bases of the box at the rule's points, corner k as above.
inline std::unique_ptr<Zantic::BasisValuesCoef> trilinear(const interval::Interval<3>& box,
                                                          const QuadratureRule& rule) {
  using Table = Zantic::UnmodifiedBasisValuesCoef<8>;
  std::vector<Table::PointValues> values(rule.size());
  Eigen::Vector3d const lo = box.min(), h = box.max() - box.min();
  for (std::size_t q = 0; q < rule.size(); ++q) {
    Eigen::Vector3d const xi = (rule.points()[q].position - lo).cwiseQuotient(h);
    for (int k = 0; k < 8; ++k) {
      double n = 1.0;
      for (int a = 0; a < 3; ++a) n *= (k >> a) & 1 ? xi[a] : 1.0 - xi[a];
      values[q][k] = Zantic::BasisValuesCoef::Record(n, Eigen::Vector3d::Zero());
    }
  }
  return std::make_unique<Table>(std::move(values));
}

} // namespace boundary_fixtures
