// RuleQuery: the volume rule of one active cell over all domains present in
// it, in real and in cell-reference coordinates ([-1, 1]^3 standing for the
// cell), with per-point properties keyed by their class (materials, instance
// ids, distance-function samples).
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <vtkSmartPointer.h>

#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"
#include "queries/Property.h"

class QueryInterface;
class vtkUnstructuredGrid;

class RuleQuery {
public:
  using PropertyMap = std::unordered_map<std::type_index, std::vector<std::shared_ptr<Property>>>;

  /// The query interface must outlive the rule query (toVTK reads it).
  explicit RuleQuery(const QueryInterface& query_interface) : m_query_interface(&query_interface) {}

  const QuadratureRule& refRule() const { return m_ref_rule; }
  QuadratureRule& mutRefRule() { return m_ref_rule; }
  const QuadratureRule& realRule() const { return m_real_rule; }
  QuadratureRule& mutRealRule() { return m_real_rule; }
  const interval::Interval<3>& bounds() const { return m_bounds; }
  interval::Interval<3>& mutBounds() { return m_bounds; }

  const PropertyMap& properties() const { return m_properties; }
  PropertyMap& mutProperties() { return m_properties; }
  /// The list stored under class P; empty when there is none.
  template <typename P>
  const std::vector<std::shared_ptr<Property>>& property() const {
    static const std::vector<std::shared_ptr<Property>> none;
    const auto it = m_properties.find(std::type_index(typeid(P)));
    return it == m_properties.end() ? none : it->second;
  }

  /// Number of points of the reference rule.
  std::size_t size() const { return m_ref_rule.size(); }

  /// Points with a "quadrature_weight" array, one array per property class
  /// and the solution structure's arrays. Throws std::out_of_range when the
  /// real rule has fewer points than the reference rule.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const;
  /// The real rule's points alone.
  vtkSmartPointer<vtkUnstructuredGrid> pointsToVTK() const;

private:
  const QueryInterface* m_query_interface;
  QuadratureRule m_ref_rule;
  QuadratureRule m_real_rule;
  PropertyMap m_properties;
  interval::Interval<3> m_bounds;
};
