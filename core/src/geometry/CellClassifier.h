// CellClassifier: what the classifiers of background-grid cells against a
// triangle surface share: the mesh and grid they read, the per-cell record
// (status and facet list), and the binning of facets into the cells they cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/Grid.h"

class PolyMesh;

class CellClassifier {
public:
  enum class CellStatus : std::int32_t { Unknown = 0, Inside = 1, Cut = 2, Outside = 3 };

  struct Cell {
    CellStatus status = CellStatus::Unknown;
    /// Index into facetLists(); meaningful for cut cells only.
    std::size_t facet_list = 0;
  };

  /// Both are held by reference and must outlive the classifier.
  CellClassifier(const PolyMesh& mesh, const Grid& grid);
  CellClassifier(const CellClassifier&) = delete;
  CellClassifier& operator=(const CellClassifier&) = delete;
  virtual ~CellClassifier();

  /// The record of a cell. Throws std::out_of_range for a triplet outside the
  /// grid ("Cell indexing requires non-negative triplets" when negative).
  virtual Cell& getCell(const IndexTriplet& t) = 0;

  /// Bins one facet: every cell whose box it meets becomes cut and lists it; a
  /// facet whose box lies in one cell also goes to that cell untested. Only
  /// the cells of the facet's box range (and a rounding guard around it) are
  /// visited, x outermost, z innermost. Throws std::out_of_range when the
  /// facet's box leaves the grid.
  void addTriangle(std::size_t facet);

  /// One list per cut cell, in the order the cells became cut; facets in the
  /// order they were binned.
  const std::vector<std::vector<std::size_t>>& facetLists() const { return m_facet_lists; }
  const PolyMesh& mesh() const { return *m_mesh; }
  const Grid& grid() const { return *m_grid; }

protected:
  /// addTriangle, also collecting (when `contacts` is given) the cells of the
  /// grid that the facet does not cut but comes within `margin` of; those are
  /// the cells whose local crossing tests must see the facet too.
  void binFacet(std::size_t facet, std::vector<IndexTriplet>* contacts, double margin);
  /// What binFacet does, without doing it: the cells the facet cuts and (when
  /// `contacts` is given) the cells it comes within `margin` of, in binning
  /// order (within the grid); false when the facet's box leaves the grid.
  /// Reads only the mesh and the grid, so facets can be binned in parallel.
  bool facetCells(std::size_t facet, double margin, std::vector<IndexTriplet>& cut,
                  std::vector<IndexTriplet>* contacts) const;
  /// The corner triplets of the facet's box, as binFacet checks them.
  std::pair<IndexTriplet, IndexTriplet> facetRange(std::size_t facet) const;
  /// For a facet whose box leaves the grid: getCell of the corner triplets
  /// outside it, which throws (or takes the cells, where getCell does).
  void checkRange(std::size_t facet);
  /// Marks the cell cut and appends the facet to its list, starting the list
  /// the first time.
  void markCut(const IndexTriplet& t, std::size_t facet);

  const PolyMesh* m_mesh;
  const Grid* m_grid;
  std::vector<std::vector<std::size_t>> m_facet_lists;
};
