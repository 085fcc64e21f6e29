// SensitivityCache: splits the design domain of a topology sensitivity into
// design parameters (the facets of a mesh, the voxels of a voxel set, the
// triangles of a level set's zero surface) and gives, for each parameter,
// the active cells it reaches with a quadrature rule over its part of each
// cell and the structural coefficients of every material domain present
// there. It computes no sensitivity itself.
//
//   Zantic::domain_integral::SensitivityCache cache(order, design, qi.cellComplex(),
//                                                   qi.domainQueries());
//   const std::size_t n = cache.numberOfDesignParameters();
//   #pragma omp parallel for
//   for (long i = 0; i < long(n); ++i)
//     for (auto& [cell, rule, coefs] : cache.sensitivity(std::size_t(i))) { /* term */ }
//
// Rules of facets are surface rules (weights integrate over area); rules of
// voxels are Gauss-Legendre volume rules whose weights carry the derivative
// p rho^(p - 1) of the penalised stiffness rho^p E0 by the voxel's density.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"
#include "queries/material_domain/Structural.h"

class CellComplex;
class PolyMesh;

namespace Zantic {
class MaterialDomain;
}

namespace Zantic::material_domain {
class Query;
}

namespace Zantic::domain_integral {

class SensitivityCache {
public:
  /// Cell index, the rule of the parameter's part of the cell (world
  /// coordinates), the coefficients of one domain present in the cell.
  using Entry = std::tuple<unsigned long, QuadratureRule, StructuralCoefs>;
  using Queries = std::vector<std::unique_ptr<Zantic::material_domain::Query>>;

  /// Keeps the references (they must outlive the cache) and makes one
  /// structural provider per query. A level-set design is tessellated here,
  /// once, so that the parallel calls below run no OpenVDB work.
  SensitivityCache(unsigned int order, const Zantic::MaterialDomain& domain,
                   const CellComplex& cells, const Queries& queries);
  SensitivityCache(const SensitivityCache&) = delete;
  SensitivityCache& operator=(const SensitivityCache&) = delete;
  ~SensitivityCache();

  /// Facets of a mesh or of the tessellated level set, voxels of a voxel
  /// set. Lines, surfaces and implicit geometry are fatal ("Sensitivity
  /// Queries are not supported for geometry type ..."), as is an unknown
  /// type ("Unknown GeometryType").
  std::size_t numberOfDesignParameters() const;

  /// The entries of design parameter i, cell by cell (x-major, then y, then
  /// z) and within a cell in query order. Safe to call concurrently from a
  /// team no larger than the default one; entries must not outlive the cache.
  std::vector<Entry> sensitivity(std::size_t i);
  /// The entries of facet i of `mesh` (std::out_of_range beyond its facets).
  std::vector<Entry> mesh_sensitivity(std::size_t i, const PolyMesh& mesh);
  /// The entries of voxel i of the design domain: std::out_of_range beyond
  /// the voxels or for a voxel without a tensor value; fatal ("Voxels must
  /// have penalized material models") unless the material is penalised.
  std::vector<Entry> voxel_sensitivity(std::size_t i);

private:
  /// Calls visit(cell index, cell box, triplet) for every active cell that
  /// meets `box`, x outermost, z innermost.
  template <typename Visit>
  void walkCells(const interval::Interval<3>& box, Visit&& visit) const;
  /// Appends one entry per domain present in the cell, sharing `rule`.
  void addEntries(std::size_t cell, const IndexTriplet& triplet, const QuadratureRule& rule,
                  std::vector<Entry>& out);

  unsigned int m_order;
  const Zantic::MaterialDomain& m_domain;
  const CellComplex& m_cells;
  const Queries& m_queries;
  std::vector<std::unique_ptr<Zantic::material_domain::Structural>> m_providers;
  /// Whether provider k answers every point with one record (no per-point values).
  std::vector<bool> m_constant;
  /// The zero iso-surface of a level-set design.
  std::unique_ptr<PolyMesh> m_tessellation;
  /// The penalty exponent of a voxel design's penalised material.
  std::optional<double> m_penalty;
};

} // namespace Zantic::domain_integral
