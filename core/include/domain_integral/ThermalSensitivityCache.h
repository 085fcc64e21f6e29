// ThermalSensitivityCache: the design parameters of one material domain of a
// heat-conduction analysis (the facets of a mesh, the voxels of a voxel set)
// and, for each, where it lies on the background grid: one entry per
// (active cell it reaches, domain present in that cell) with the rule over
// the parameter's part of the cell and that domain's thermal coefficients.
//
// Built for one sensitivity evaluation and dropped after it; the entries
// point into the providers the cache owns:
//
//   ThermalSensitivityCache cache(qi.quadratureOrder(), domain, qi.cellComplex(),
//                                 qi.domainQueries());
//   for (std::size_t i = 0; i < cache.numberOfDesignParameters(); ++i)   // any threads
//     for (const auto& [cell, rule, coefs] : cache.sensitivity(i)) { ... }
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <vector>

#include "geometry/QuadratureRule.h"
#include "queries/material_domain/Thermal.h"

class CellComplex;
class PolyMesh;

namespace Zantic {
class MaterialDomain;
namespace material_domain {
class Query;
}
} // namespace Zantic

namespace Zantic::domain_integral {

/// (active cell index, rule over the parameter's part of the cell in world
/// coordinates, coefficients of one domain in that cell).
using ThermalSensitivityEntry = std::tuple<unsigned long, QuadratureRule, ThermalCoefs>;

class ThermalSensitivityCache {
public:
  using DomainQueries = std::vector<std::unique_ptr<Zantic::material_domain::Query>>;

  /// One thermal provider per domain query, in query order. The domain, the
  /// cells and the queries must outlive the cache.
  ThermalSensitivityCache(unsigned int order, const Zantic::MaterialDomain& domain,
                          const CellComplex& cells, const DomainQueries& queries);
  ThermalSensitivityCache(const ThermalSensitivityCache&) = delete;
  ThermalSensitivityCache& operator=(const ThermalSensitivityCache&) = delete;
  ~ThermalSensitivityCache();

  /// Facets of a mesh domain, voxels of a voxel domain; fatal for every
  /// other geometry type.
  std::size_t numberOfDesignParameters() const;
  /// The entries of design parameter i, cells in x-major order, then domain
  /// order within a cell. Safe to call concurrently for different i.
  std::vector<ThermalSensitivityEntry> sensitivity(std::size_t i) const;
  /// Facet i of the design domain's own mesh.
  std::vector<ThermalSensitivityEntry> mesh_sensitivity(std::size_t i) const;
  /// Voxel i of the design domain, its rule weights scaled once by the
  /// derivative p rho^(p-1) of the penalised density interpolation.
  std::vector<ThermalSensitivityEntry> voxel_sensitivity(std::size_t i) const;

private:
  template <typename RuleOf>
  void walk(const interval::Interval<3>& box, const RuleOf& ruleOf,
            std::vector<ThermalSensitivityEntry>& entries) const;

  unsigned int m_order;
  const Zantic::MaterialDomain& m_domain;
  const CellComplex& m_cells;
  const DomainQueries& m_queries;
  std::vector<std::unique_ptr<Zantic::material_domain::Thermal>> m_providers;
};

} // namespace Zantic::domain_integral
