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
  explicit Convection(ConvectionDescriptor const& descriptor);
  std::unique_ptr<integrators::Coef<integrators::ConvectionValues>>
  surfaceCoef(SurfaceQuadratureRule const& rule) const override;
  integrators::ConvectionValues const& values() const { return m_values; }

private:
  integrators::ConvectionValues m_values;
};

/// Positive flux flows into the body.
class ThermalFlux : public BCQuery<double> {
public:
  explicit ThermalFlux(ConstantFluxDescriptor const& descriptor);
  std::unique_ptr<integrators::Coef<double>> surfaceCoef(SurfaceQuadratureRule const& rule) const override;
  double flux() const { return m_flux; }

private:
  double m_flux;
};

} // namespace Zantic::bcquery
