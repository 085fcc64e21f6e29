// Thermal coefficient providers: per-point conductivity and model instance
// id for the quadrature rules of one material domain's cells.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "coef/Coef.h"
#include "geometry/Grid.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::domain_integral {

/// Per-cell record of references into the provider that made it.
struct ThermalCoefs {
  const Zantic::integrators::Coef<double>* conductivity = nullptr;
  /// The model's instance id.
  const Zantic::integrators::Coef<std::string>* name = nullptr;
};

} // namespace Zantic::domain_integral

namespace Zantic::material_domain {

class Query;

class Thermal {
public:
  Thermal(const Thermal&) = delete;
  Thermal& operator=(const Thermal&) = delete;
  virtual ~Thermal();

  /// Always a ThermalConstant. The query outlives the provider.
  static std::unique_ptr<Thermal> fromQuery(const Query& query);

  virtual Zantic::domain_integral::ThermalCoefs thermalCoefs(const IndexTriplet& triplet,
                                                             const QuadratureRule& rule) = 0;

  const Query& query() const { return *m_query; }

protected:
  explicit Thermal(const Query& query);

  const Query* m_query;
  Zantic::integrators::ConstantCoef<std::string> m_instance_id;
};

/// The material's conductivity at every point.
class ThermalConstant : public Thermal {
public:
  /// Fatal unless the query's material is a thermal one.
  explicit ThermalConstant(const Query& query);

  Zantic::domain_integral::ThermalCoefs thermalCoefs(const IndexTriplet& triplet,
                                                     const QuadratureRule& rule) override;

private:
  std::optional<Zantic::integrators::ConstantCoef<double>> m_conductivity;
};

} // namespace Zantic::material_domain
