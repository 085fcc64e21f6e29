// Zantic::material_domain::Shell: the domain query of a shell (a MeshShell:
// triangle mid-surface, thickness, offset surfaces through the thickness).
// Every offset surface is classified as an open surface; the cells the
// shell really crosses become active, and each keeps the part of the
// shell's offset surfaces inside it (ShellPiece), from whose own quadrature
// come the cell's compact box, moments and tensor rule.
//
//   Shell shell(domain, query_interface, complex);  // via Query::fromInstance
//   shell.setActiveCells();  // classify, clip, activate in ascending cell order
//   shell.finalizeCells();   // the pieces become the per-cell data
//
// A cell that the classification reports but in which the clipped shell has
// no volume (the shell only touches it on a cell face, edge or corner) is
// neither activated nor given an entry.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "geometry/SurfaceCellClassifier.h"
#include "queries/material_domain/Query.h"
#include "queries/material_domain/ShellPiece.h"

class MeshShell;

namespace Zantic::material_domain {

class Shell : public Query {
public:
  /// The domain's model must be a surface model (a failed check otherwise).
  Shell(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
        CellComplex& cell_complex);
  ~Shell() override;

  /// Classifies every offset surface on the complex's grid, clips the shell
  /// to the crossed cells and activates the cells with a piece, in ascending
  /// triplet order; the per-cell data of an earlier finalisation is dropped.
  void setActiveCells() override;
  /// Activates the crossed cells without clipping: the cheap count of the
  /// cell-size search (it may include cells the shell only touches).
  void setActiveCellsEstimate() override;
  /// As setActiveCells without activating anything.
  void useActiveCells() override;
  /// The pieces of the last classification become the per-cell data.
  void finalizeCells() override;
  /// The whole shell's box (mid-surface and offset surfaces).
  interval::Interval<3> bounds() const override;
  /// The piece's box, padded by h / 50 when flat; empty without a piece.
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const override;
  /// Moments of the piece's quadrature (order^2 points per facet and layer).
  std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                           const unsigned int& order) const override;
  /// The piece's own order-3 rule with tensors (the domain's tensor field
  /// where it has one), in the reference coordinates of the compact box;
  /// `rule` is not used.
  QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const override;

  const MeshShell& shell() const { return *m_shell; }
  /// The cell's piece after finalizeCells; null without one.
  const ShellPiece* piece(const IndexTriplet& triplet) const;

private:
  /// Classifies on the current grid, then clips into m_staged.
  void classifyAndClip();

  const MeshShell* m_shell;
  std::vector<SurfaceCellClassifier> m_classifiers;
  std::unordered_map<IndexTriplet, ShellPiece, IndexTripletHash> m_shell_cells;
  /// Pieces of the last classification, waiting for finalizeCells.
  std::map<IndexTriplet, ShellPiece> m_staged;
  bool m_staged_ready = false;
};

} // namespace Zantic::material_domain
