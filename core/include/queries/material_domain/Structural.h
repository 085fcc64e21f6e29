// Structural coefficient providers: per-point elastic stiffness, density and
// model instance id for the quadrature rules of one material domain's
// cells, and StructuralConstant, the provider of a material that is the
// same everywhere. StructuralVariable and StructuralOrientable are the
// kinds whose stiffness varies over the domain.
//
//   auto provider = Zantic::material_domain::Structural::fromQuery(query);
//   if (auto entry = query.domainEntry(order, cell, rule)) {
//     StructuralCoefs coefs = provider->structuralCoefs(triplet, rule);
//     coefs.stiffness->value(q);  // 6 x 6 at point q of rule
//   }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "coef/Coef.h"
#include "geometry/Grid.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::domain_integral {

/// Per-cell record of references into the provider that made it.
struct StructuralCoefs {
  const Zantic::integrators::Coef<const Eigen::Matrix<double, 6, 6>&>* stiffness = nullptr;
  const Zantic::integrators::Coef<double>* density = nullptr;
  /// The model's instance id.
  const Zantic::integrators::Coef<std::string>* name = nullptr;
};

} // namespace Zantic::domain_integral

namespace Zantic::material_domain {

class Query;

class Structural {
public:
  using Stiffness = Eigen::Matrix<double, 6, 6>;
  using StiffnessCoef = Zantic::integrators::Coef<const Stiffness&>;

  Structural(const Structural&) = delete;
  Structural& operator=(const Structural&) = delete;
  virtual ~Structural();

  /// StructuralOrientable for an orthotropic material on a domain with
  /// orientations; StructuralConstant for a domain that is not spatially
  /// variable; StructuralVariable otherwise. The query outlives the provider.
  static std::unique_ptr<Structural> fromQuery(const Query& query);

  /// The record of one cell for its rule of this domain (cell reference
  /// coordinates, (p+1)^3 normalised points of order p). Called from the
  /// element caches' parallel loops.
  virtual Zantic::domain_integral::StructuralCoefs structuralCoefs(const IndexTriplet& triplet,
                                                                   const QuadratureRule& rule) = 0;

  const Query& query() const { return *m_query; }

protected:
  explicit Structural(const Query& query);

  /// The share of the cell's volume that the domain's compact bounds in it
  /// take: fitted tensors divided by a point's weight are scaled by it.
  double boundsShare(const IndexTriplet& triplet) const;

  /// The tensors of `tensor_rule` moment-fitted to the points of `rule` (the
  /// (p+1)^3 normalised points of order p), one per point of `rule`.
  std::vector<Eigen::MatrixXd> fitToRule(const QuadratureRule& tensor_rule,
                                         const QuadratureRule& rule) const;

  const Query* m_query;
  Zantic::integrators::ConstantCoef<std::string> m_instance_id;
};

/// One stiffness and one density for every point of every cell.
class StructuralConstant : public Structural {
public:
  /// Fatal unless the query's material is a structural one.
  explicit StructuralConstant(const Query& query);

  Zantic::domain_integral::StructuralCoefs structuralCoefs(const IndexTriplet& triplet,
                                                           const QuadratureRule& rule) override;

private:
  std::optional<Zantic::integrators::RefConstantCoef<const Stiffness&>> m_stiffness;
  std::optional<Zantic::integrators::ConstantCoef<double>> m_density;
};

} // namespace Zantic::material_domain
