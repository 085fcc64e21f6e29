// The thermal surface conditions as boundary-condition queries: convection
// to a surrounding medium and a prescribed heat flux per unit area. Both are
// uniform over their boundary, so the rule's points are never read.
#pragma once

#include <memory>

#include "boundary_conditions/query/BCQuery.h"
#include "integrators/ConvectionValues.h"

namespace Zantic {
class ConvectionDescriptor;
class ConstantFluxDescriptor;
} // namespace Zantic

namespace Zantic::bcquery {

class Convection : public BCQuery<integrators::ConvectionValues> {
public:
  explicit Convection(const ConvectionDescriptor& descriptor);
  std::unique_ptr<integrators::Coef<integrators::ConvectionValues>>
  surfaceCoef(const SurfaceQuadratureRule& rule) const override;
  const integrators::ConvectionValues& values() const { return m_values; }

private:
  integrators::ConvectionValues m_values;
};

/// Positive flux flows into the body.
class ThermalFlux : public BCQuery<double> {
public:
  explicit ThermalFlux(const ConstantFluxDescriptor& descriptor);
  std::unique_ptr<integrators::Coef<double>>
  surfaceCoef(const SurfaceQuadratureRule& rule) const override;
  double flux() const { return m_flux; }

private:
  double m_flux;
};

} // namespace Zantic::bcquery
