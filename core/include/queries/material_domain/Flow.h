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
  const Zantic::integrators::Coef<double>* permeability = nullptr;
  const Zantic::integrators::Coef<double>* density = nullptr;
  /// The model's instance id.
  const Zantic::integrators::Coef<std::string>* name = nullptr;
};

} // namespace Zantic::domain_integral

namespace Zantic::material_domain {

class Query;

class Flow {
public:
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;
  virtual ~Flow();

  /// Always a FlowConstant. The query outlives the provider.
  static std::unique_ptr<Flow> fromQuery(const Query& query);

  virtual Zantic::domain_integral::FlowCoefs flowCoefs(const IndexTriplet& triplet,
                                                       const QuadratureRule& rule) = 0;

  const Query& query() const { return *m_query; }

protected:
  explicit Flow(const Query& query);

  const Query* m_query;
  Zantic::integrators::ConstantCoef<std::string> m_instance_id;
};

/// The fluid material's permeability and density at every point.
class FlowConstant : public Flow {
public:
  /// Fatal unless the query's material is a fluid.
  explicit FlowConstant(const Query& query);

  Zantic::domain_integral::FlowCoefs flowCoefs(const IndexTriplet& triplet,
                                               const QuadratureRule& rule) override;

private:
  std::optional<Zantic::integrators::ConstantCoef<double>> m_density;
  std::optional<Zantic::integrators::ConstantCoef<double>> m_permeability;
};

} // namespace Zantic::material_domain
