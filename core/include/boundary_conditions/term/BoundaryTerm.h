// BoundaryTerm: the surface conditions of one kind (chosen by the policy
// `Term`) gathered for an assembly pass. For a cell box it clips every
// condition's boundary mesh to the box, integrates the pieces and returns
// one surface rule with one coefficient over all of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "boundary_conditions/query/BCQuery.h"
#include "coef/CoefBuilder.h"
#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"

namespace Zantic::term {

/// Points and weights only: the pieces' normals have already been consumed
/// by the queries.
template <typename T>
struct BoundaryTermQuadrature {
  SurfaceQuadratureRule rule;
  std::unique_ptr<integrators::Coef<T>> coefficient;
};

template <typename Term, typename T>
class BoundaryTerm {
public:
  using Descriptors = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;

  /// Builds the hierarchies of the boundary meshes that lack one, in place in
  /// the descriptors, so this runs on one thread. The descriptors must
  /// outlive the term.
  explicit BoundaryTerm(const Descriptors& conditions) {
    const Term policy{};
    for (const auto& condition : conditions) {
      auto query = policy.bcQueryFromDescriptor(condition);
      if (!query) continue;
      ZCHECK_S(condition->boundary != nullptr, "Boundary condition without a boundary mesh");
      PolyMesh& mesh = condition->boundary->mutModel();
      if (!mesh.hasBVH()) mesh.generateBVH();
      m_queries.push_back(std::move(query));
      m_meshes.emplace_back(mesh);
    }
  }

  BoundaryTerm(const BoundaryTerm&) = delete;
  BoundaryTerm& operator=(const BoundaryTerm&) = delete;

  std::size_t size() const { return m_queries.size(); }

  /// Safe to call concurrently for different cells. The rule integrates the
  /// product of a basis of the given order with a value at most linear along
  /// the surface exactly on any facet, oblique ones included (total degree
  /// 3 order + 1), so that a uniform traction meets the stresses of the
  /// cells' volume rules exactly.
  std::optional<BoundaryTermQuadrature<T>> surfaceRule(const interval::Interval<3>& cell,
                                                       int order) const {
    SurfaceQuadratureRule rule;
    integrators::CoefBuilder<T> builder;
    for (std::size_t i = 0; i < m_meshes.size(); ++i) {
      const PolyMesh& mesh = m_meshes[i].get();
      if (!intersects(mesh.bounds(), cell)) continue;
      const PolyMesh piece = mesh.trimToBoxBVH(cell);
      if (piece.vertexCount() == 0) continue;
      const SurfaceQuadratureRule pieceRule =
          piece.quadrature(PolyMesh::exactQuadratureOrder(3u * unsigned(order) + 1u), false);
      if (pieceRule.empty()) continue;
      builder.add(m_queries[i]->surfaceCoef(pieceRule), rule.size());
      // The volume part of append: points and weights without the normals.
      rule.QuadratureRule::append(pieceRule);
    }
    if (rule.empty()) return std::nullopt;
    return BoundaryTermQuadrature<T>{std::move(rule), builder.get()};
  }

private:
  /// Closed test; the half-open ownership is decided by the clipping.
  static bool intersects(const interval::Interval<3>& a, const interval::Interval<3>& b) {
    return (a.min().array() <= b.max().array()).all() && (b.min().array() <= a.max().array()).all();
  }

  std::vector<std::unique_ptr<bcquery::BCQuery<T>>> m_queries;
  std::vector<std::reference_wrapper<const PolyMesh>> m_meshes;
};

} // namespace Zantic::term
