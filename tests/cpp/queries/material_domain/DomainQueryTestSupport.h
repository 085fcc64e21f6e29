// Shared pieces of the domain-query tests: volumes summed over a domain's
// entries through the query interface, the active cells no domain has an
// entry for, a mesh "frame" that fixes the box the grid is laid over (so
// that tests can put geometry exactly on cell faces), and the activation
// list of a set-up at a given thread count.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <omp.h>

#include "geometry/Grid.h"
#include "geometry/PolyMesh.h"
#include "moments/MomentFitter.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"

namespace domaintests {

struct EntrySum {
  double volume = 0.0;
  std::size_t entries = 0;
};

// Volume of domain `d`: the weights of its entries' rules, mapped to the cells.
inline EntrySum entryVolume(const QueryInterface& qi, std::size_t d) {
  EntrySum sum;
  const auto& query = *qi.domainQueries().at(d);
  QuadratureRule rule;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    if (!query.domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), c, rule)) continue;
    ++sum.entries;
    QuadratureRule real(rule);
    real.map(MomentFitter::moment_reference_bounds, qi.cellBounds(c));
    sum.volume += real.getVolume();
  }
  return sum;
}

// Active cells without an entry of any domain: these must never exist.
inline std::vector<IndexTriplet> entrylessCells(const QueryInterface& qi) {
  std::vector<IndexTriplet> cells;
  QuadratureRule rule;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    bool any = false;
    for (const auto& query : qi.domainQueries())
      if (query->domainEntry(static_cast<std::size_t>(qi.quadratureOrder()), c, rule)) any = true;
    if (!any) cells.push_back(qi.cellTriplet(c));
  }
  return cells;
}

// Two small closed cubes at the corners lo and hi: as a mesh domain it makes
// [lo, hi] the union of the domains' boxes whatever lies in between.
inline PolyMesh frame(const vec3& lo, const vec3& hi, double size = 0.05) {
  const PolyMesh a(lo, vec3(lo.array() + size));
  const PolyMesh b(vec3(hi.array() - size), hi);
  std::vector<vec3> vertices = a.vertices();
  vertices.insert(vertices.end(), b.vertices().begin(), b.vertices().end());
  PolyMesh mesh(vertices);
  std::size_t const offset = a.vertices().size();
  for (std::size_t f = 0; f < a.facetCount(); ++f) {
    const auto& v = a.facet(f).vertices;
    mesh.addFacet(v[0], v[1], v[2]);
  }
  for (std::size_t f = 0; f < b.facetCount(); ++f) {
    const auto& v = b.facet(f).vertices;
    mesh.addFacet(v[0] + offset, v[1] + offset, v[2] + offset);
  }
  return mesh;
}

// The grid the set-up lays with cell size h over the box [lo, hi].
inline Grid gridOver(double h, const vec3& lo, const vec3& hi) {
  return Grid(h, interval::Interval<3>(lo, hi));
}

// The active cells, in activation order, of the query interface that `make`
// builds with `threads` OpenMP threads.
inline std::vector<IndexTriplet>
activationAt(int threads, const std::function<std::unique_ptr<QueryInterface>()>& make) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  const std::unique_ptr<QueryInterface> qi = make();
  omp_set_num_threads(before);
  return qi->cellComplex().cells();
}

} // namespace domaintests
