// BCQuery: one boundary condition's view of a surface rule lying on its
// boundary mesh, answered as a per-point coefficient (a traction for the
// structural loads, a flux or convection record for the thermal ones).
#pragma once

#include <memory>

#include "coef/Coef.h"

class SurfaceQuadratureRule;

namespace Zantic::bcquery {

template <typename T>
class BCQuery {
public:
  virtual ~BCQuery() = default;
  /// One value per point of `rule`, in point order; the rule's normals are
  /// read where the value depends on the orientation of the surface.
  virtual std::unique_ptr<integrators::Coef<T>>
  surfaceCoef(const SurfaceQuadratureRule& rule) const = 0;
};

} // namespace Zantic::bcquery
