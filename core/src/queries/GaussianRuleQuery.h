// GaussianRuleQuery: the compact, cacheable volume rule of one material
// domain in one background cell: weights on the normalised points of one
// order, the box those points are mapped onto, the material at each point,
// the domain's volume in the cell and the instance id of its model.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Interval.h"

class Material;

class GaussianRuleQuery {
public:
  /// The lists are taken by value, so that a caller that moves them in
  /// copies no point's material (each copy a shared count every thread of
  /// the cache fill would update).
  GaussianRuleQuery(double volume, unsigned order, std::vector<double> weights,
                    std::vector<std::shared_ptr<Material>> materials,
                    const interval::Interval<3>& bounds, const std::string& name)
      : m_volume(volume), m_order(order), m_weights(std::move(weights)),
        m_materials(std::move(materials)), m_bounds(bounds), m_instance_id(name) {}

  const interval::Interval<3>& bounds() const { return m_bounds; }
  interval::Interval<3>& mutBounds() { return m_bounds; }

  /// Volume of the domain's part of the cell.
  double m_volume;
  /// Order of the normalised points the weights refer to.
  unsigned m_order;
  /// Relative to the reference box of m_bounds; empty stands for the
  /// normalised Gauss weights of m_order, written in when a rule is first
  /// rebuilt from the record (hence mutable).
  mutable std::vector<double> m_weights;
  /// One per point, shared with the domain.
  std::vector<std::shared_ptr<Material>> m_materials;
  /// The domain's compact box in the cell, in real coordinates.
  interval::Interval<3> m_bounds;
  std::string m_instance_id;
};
