// Flow coefficient providers: per-point permeability, density and model
// instance id for the quadrature rules of one material domain's cells.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "coef/Coef.h"
#include "geometry/Grid.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::domain_integral {

/// Per-cell record of references into the provider that made it.
struct FlowCoefs {
  Zantic::integrators::Coef<double> const* permeability = nullptr;
  Zantic::integrators::Coef<double> const* density = nullptr;
  /// The model's instance id.
  Zantic::integrators::Coef<std::string> const* name = nullptr;
};

} // namespace Zantic::domain_integral

namespace Zantic::material_domain {

class Query;

class Flow {
public:
  Flow(Flow const&) = delete;
  Flow& operator=(Flow const&) = delete;
  virtual ~Flow();

  /// Always a FlowConstant. The query outlives the provider.
  static std::unique_ptr<Flow> fromQuery(Query const& query);

  virtual Zantic::domain_integral::FlowCoefs flowCoefs(IndexTriplet const& triplet, QuadratureRule const& rule) = 0;

  Query const& query() const { return *m_query; }

protected:
  explicit Flow(Query const& query);

  Query const* m_query;
  Zantic::integrators::ConstantCoef<std::string> m_instance_id;
};

/// The fluid material's permeability and density at every point.
class FlowConstant : public Flow {
public:
  /// Fatal unless the query's material is a fluid.
  explicit FlowConstant(Query const& query);

  Zantic::domain_integral::FlowCoefs flowCoefs(IndexTriplet const& triplet, QuadratureRule const& rule) override;

private:
  std::optional<Zantic::integrators::ConstantCoef<double>> m_density;
  std::optional<Zantic::integrators::ConstantCoef<double>> m_permeability;
};

} // namespace Zantic::material_domain
