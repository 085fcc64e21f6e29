// MeshCellClassifier: sorts every cell of a background grid into inside,
// outside or cut by a closed triangle mesh, with the facets that cut each cut
// cell and the inside/outside state of every grid node; CellInfo, the record
// per inside or cut cell that the cut-cell geometry is built from.
//
// Facets are binned into the cells they cut; node membership is then carried
// from outside the grid's lower boundary across it, resolving the cells near
// the surface with local crossing tests against their own facets only. Both
// steps run in parallel and give the same result on any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "geometry/CellClassifier.h"
#include "geometry/Grid.h"

class CellComplex;
class PolyMesh;
class VoxelGeometry;

enum class CellInfoType : std::int32_t { Inside = 0, Cut = 1 };

struct CellInfo {
  CellInfoType type = CellInfoType::Inside;
  IndexTriplet triplet{{0, 0, 0}};
  /// Index of the cell's facet list; all bits set for an inside cell.
  std::size_t facet_list = ~std::size_t(0);
  /// Corner c at offset (c & 1, (c >> 2) & 1, (c >> 1) & 1) from the cell
  /// triplet (corner = x + 2z + 4y); true where the node is inside.
  std::array<bool, 8> corner_inside{};
};

class MeshCellClassifier : public CellClassifier {
public:
  enum class PMC : std::int32_t { Inside = 0, Outside = 1, Unknown = 2 };

  /// Empty until reset(); the mesh and the grid must outlive the classifier.
  MeshCellClassifier(const PolyMesh& mesh, const Grid& grid);
  ~MeshCellClassifier() override;

  Cell& getCell(const IndexTriplet& t) override;
  const Cell& cell(const IndexTriplet& t) const;
  /// Membership of a grid node. Throws std::out_of_range outside the grid
  /// ("Node indexing requires non-negative triplets" when negative).
  PMC nodePMC(const IndexTriplet& node) const;

  /// Classifies the whole grid from its current node counts. The mesh is
  /// assumed closed: an open one draws a warning with the number of its
  /// boundary edges, and the classification goes on.
  void reset();
  /// reset(), then activates the inside and cut cells in cell index order.
  void reset(CellComplex& complex);

  /// The sweep over all binned cells, with the result of a serial sweep
  /// cell after cell (nodes off the surface take their side, nodes on it count as inside, cut
  /// cells stay cut, others take the side of their interior), in parallel
  /// passes: surface nodes, sides by crossings along the grid lines in x,
  /// cell statuses. Fatal when a node is left unknown.
  void classifyForVolumeMesh();

  /// One record per inside or cut cell, in cell index order.
  std::vector<CellInfo> cellInfo() const;
  /// The inside and cut cells as voxels on the grid's lattice, in cell index
  /// order.
  VoxelGeometry toVoxels() const;
  /// Drops the classification and gives back its storage.
  void clearAndDeallocate();

  /// Inspection outputs: path + "_cells" and path + "_nodes" (.vtu).
  void writeVTK(const std::string& path) const;
  void debugWriteSolutionGrid(const std::string& path) const;

  const std::vector<Cell>& cells() const { return m_cells; }
  /// Node (i, j, k) at i + j nx + k nx ny.
  const std::vector<PMC>& nodalPMC() const { return m_nodal_pmc; }

  /// Position of grid node t: the lower corner of the cell box of t.
  Eigen::Vector3d nodePosition(const IndexTriplet& t) const;

private:
  /// Facets that cut the cell or come close to it: everything a path inside
  /// the cell (or a hair outside it) can cross.
  void nearFacets(std::size_t cell_index, std::vector<std::size_t>& out) const;
  bool hasNearFacets(std::size_t cell_index) const;
  /// Whether grid node `node` lies on one of the given facets, within
  /// rounding; remembered per node.
  bool onSurface(const IndexTriplet& node, const std::vector<std::size_t>& facets);
  void warnIfOpen() const;
  /// Linear numbers from the strides of the grid at the last reset.
  std::size_t cellNumber(const IndexTriplet& t) const {
    return std::size_t(t[0]) + m_cell_stride[1] * std::size_t(t[1]) +
           m_cell_stride[2] * std::size_t(t[2]);
  }
  std::size_t nodeNumber(const IndexTriplet& t) const {
    return std::size_t(t[0]) + m_node_stride[1] * std::size_t(t[1]) +
           m_node_stride[2] * std::size_t(t[2]);
  }
  void setStrides();

  std::size_t m_cell_stride[3] = {1, 0, 0};
  std::size_t m_node_stride[3] = {1, 0, 0};
  /// Node number of corner c minus that of the cell's lowest corner.
  std::size_t m_corner_offset[8] = {};

  std::vector<PMC> m_nodal_pmc;
  std::vector<Cell> m_cells;
  /// Facets that come within a small margin of a cell without cutting it,
  /// for the cells that have some (in general position: a few near facet
  /// edges and corners; many where faces lie on grid planes).
  /// (cell, facet) pairs, sorted.
  std::vector<std::pair<std::size_t, std::size_t>> m_contacts;
  std::vector<char> m_has_contacts;
  /// Per node: 0 untested, 1 off the surface, 2 on it.
  std::vector<std::uint8_t> m_node_surface;
};
