// Zantic::material_domain::Line: the domain query of a poly-line with a
// cross-section area per edge (beams, wires, fibres). The model's edges are
// replaced by their integration lines (a bundle of parallel lines over each
// thick edge's cross-section); the cells these pass through become active
// (LineCellWalk), and each keeps the pieces of the integration lines inside
// it, whose own line quadrature gives the cell's compact box, moments and
// tensor rule.
//
// Cells that an integration line only touches (an end on a cell face, a pass
// through a cell edge or corner) are neither activated nor given an entry;
// a line lying in a grid plane belongs to the cells above it.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "geometry/PolyLine.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

class Line : public Query {
public:
  /// The domain's model must be a line model (a failed check otherwise).
  Line(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
       CellComplex& cell_complex);
  ~Line() override;

  /// Walks every integration line in parallel and activates the visited
  /// cells in ascending triplet order (the same for every thread count).
  /// Keeps the pieces of an earlier finalisation.
  void setActiveCells() override;
  /// Nothing: finalizeCells alone builds the pieces.
  void useActiveCells() override;
  /// Rebuilds the per-cell pieces: serial walk, parallel clipping.
  void finalizeCells() override;
  /// Box of the integration lines' vertices.
  interval::Interval<3> bounds() const override;
  /// The pieces' boxes grown by half their cross-section side, kept inside
  /// the cell; empty without pieces.
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const override;
  /// Moments of the pieces' Gauss-Legendre line rule of the order.
  std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                           const unsigned int& order) const override;
  /// The pieces' own order-3 rule with tensors (the domain's tensor field
  /// at the pieces' vertices where it has one), in the reference coordinates
  /// of the compact box; `rule` is not used.
  QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const override;

  const PolyLine& integrationLines() const { return m_integration_lines; }
  /// The cell's pieces after finalizeCells; null without any.
  const PolyLine* pieces(const IndexTriplet& triplet) const;

private:
  PolyLine m_integration_lines;
  std::unordered_map<IndexTriplet, PolyLine, IndexTripletHash> m_line_cells;
  /// The model's edge of every integration line, for error messages.
  std::vector<std::size_t> m_source_edges;
};

} // namespace Zantic::material_domain
