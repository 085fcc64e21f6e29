// Clipping a shell to the cells its offset surfaces cross: the pieces add up
// to the whole shell, and cells the shell only touches get no piece.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/MeshShell.h"
#include "geometry/SurfaceCellClassifier.h"
#include "queries/material_domain/ShellPiece.h"

using namespace Zantic::material_domain;

namespace {

Grid unitGrid() { return Grid(IndexTriplet{11, 11, 11}, Eigen::Vector3d::Zero(), 1.0); }

// A flat square mid-surface [x0, x1] x [y0, y1] at height z, split into n x n
// quads of two triangles each.
PolyMesh flatSquare(double x0, double x1, double y0, double y1, double z, int n,
                    double slope = 0.0) {
  std::vector<vec3> vertices;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = x0 + (x1 - x0) * i / n;
      vertices.emplace_back(x, y0 + (y1 - y0) * j / n, z + slope * (x - x0));
    }
  PolyMesh mesh(vertices);
  auto id = [n](int i, int j) { return std::size_t(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      mesh.addFacet(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      mesh.addFacet(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  return mesh;
}

// The facets of every offset surface per crossed cell, as the shell query
// collects them.
ShellCellFacets crossedCells(const MeshShell& shell, const Grid& grid) {
  ShellCellFacets facets;
  for (const auto& layer : shell.offsetSurfaces()) {
    SurfaceCellClassifier classifier(grid, layer.first);
    classifier.reset();
    for (const CellInfo& info : classifier.cellInfo())
      for (std::size_t f : classifier.facetLists()[info.facet_list]) facets[info.triplet].insert(f);
  }
  return facets;
}

struct ShellCase {
  std::string name;
  double z; // height of the mid-surface at x = 2
  double thickness;
  double slope;      // dz / dx
  std::size_t cells; // with a piece; 0: not checked
};

} // namespace

TEST(ShellPiece, PiecesAddUpToAreaTimesThicknessAndTouchedCellsGetNone) {
  // The square's sides lie in grid planes (x = 2, x = 5, y = 1, y = 4):
  // the cells beyond them are touched, not crossed.
  const std::vector<ShellCase> cases = {
      {"inside one cell layer", 2.5, 0.2, 0.0, 9},
      {"mid-surface in a grid plane", 3.0, 0.2, 0.0, 18},
      {"lowest layer in a grid plane", 3.1, 0.2, 0.0, 9},
      {"tilted", 2.3, 0.2, 0.1, 15},
      {"tilted across a cell layer", 2.5, 0.1, 0.25, 0},
  };
  const Grid grid = unitGrid();
  for (const ShellCase& c : cases) {
    const MeshShell shell(flatSquare(2.0, 5.0, 1.0, 4.0, c.z, 3, c.slope), c.thickness);
    const ShellCellFacets facets = crossedCells(shell, grid);
    const std::map<IndexTriplet, ShellPiece> pieces = clipShellToCells(shell, facets, grid);

    double volume = 0.0;
    for (const auto& [triplet, piece] : pieces) {
      EXPECT_TRUE(facets.count(triplet)) << c.name;
      EXPECT_GE(triplet[1], 1) << c.name;
      EXPECT_LE(triplet[1], 3) << c.name;
      EXPECT_GT(piece.volume(), 0.0) << c.name;
      // Every piece has a volume box, padded where the piece is flat.
      const interval::Interval<3> box = piece.compactBounds(grid.m_cell_size);
      EXPECT_TRUE((box.diagonal().array() > 1e-3).all()) << c.name;
      volume += piece.quadrature(2, false).getVolume();
    }
    if (c.cells > 0) EXPECT_EQ(pieces.size(), c.cells) << c.name;
    // area of the tilted square: 9 sqrt(1 + slope^2)
    EXPECT_NEAR(volume, 9.0 * std::sqrt(1.0 + c.slope * c.slope) * c.thickness, 1e-12) << c.name;
  }
}

TEST(ShellPiece, AFlatPieceGrowsByAFiftiethOfTheCellOnEverySide) {
  // Thickness 0.2 about z = 3.095: only the lowest layer (z = 2.995) lies
  // in the cell layer below z = 3, so that cell's piece is flat.
  const Grid grid = unitGrid();
  const MeshShell shell(flatSquare(2.2, 2.8, 1.2, 1.8, 3.095, 1), 0.2);
  const std::map<IndexTriplet, ShellPiece> pieces =
      clipShellToCells(shell, crossedCells(shell, grid), grid);
  ASSERT_EQ(pieces.size(), 2u);
  const ShellPiece& flat = pieces.at(IndexTriplet{2, 1, 2});
  const interval::Interval<3> plain = flat.bounds();
  EXPECT_NEAR(plain.min().z(), 2.995, 1e-12);
  EXPECT_EQ(plain.min().z(), plain.max().z());
  const interval::Interval<3> box = flat.compactBounds(grid.m_cell_size);
  EXPECT_NEAR((box.min() - plain.min()).norm(), 0.02 * std::sqrt(3.0), 1e-12);
  EXPECT_NEAR((box.max() - plain.max()).norm(), 0.02 * std::sqrt(3.0), 1e-12);
  EXPECT_TRUE((box.min().array() < plain.min().array()).all());
  // The other piece has thickness, so its box is its own bounds.
  const ShellPiece& thick = pieces.at(IndexTriplet{2, 1, 3});
  EXPECT_EQ((thick.compactBounds(grid.m_cell_size).min() - thick.bounds().min()).norm(), 0.0);
}
