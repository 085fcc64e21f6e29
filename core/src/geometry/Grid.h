// Grid: the uniform background grid of cubic cells laid over the parts, and
// the index triplet that addresses its cells and nodes.
//
// A cell's triplet is the triplet of its lowest corner node. Cells are
// numbered x fastest: i + j (nx - 1) + k (nx - 1)(ny - 1); nodes likewise
// i + j nx + k nx ny.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <Eigen/Core>

#include "geometry/Interval.h"

// Cell or node of the background grid (x, y, z). 16-bit so that sparse sets
// of millions of cells stay small; a grid never needs more than 32767 nodes
// along an axis.
using IndexTriplet = std::array<short, 3>;

/// Hash of an index triplet for the unordered containers keyed by cells.
struct IndexTripletHash {
  std::size_t operator()(const IndexTriplet& t) const noexcept {
    std::uint64_t key = std::uint64_t(std::uint16_t(t[0])) |
                        (std::uint64_t(std::uint16_t(t[1])) << 16) |
                        (std::uint64_t(std::uint16_t(t[2])) << 32);
    // splitmix64 finaliser: neighbouring cells spread over the whole table
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return static_cast<std::size_t>(key);
  }
};

/// Usage:
///
///   Grid grid(0.1, interval::Interval<3>(lower, upper));   // cells of edge 0.1 over a box
///   IndexTriplet t = grid.positionToTriplet(p);             // the cell holding p
///   interval::Interval<3> box = grid.tripletToBounds(t);    // that cell's box
///   std::size_t n = grid.cellCount();
class Grid {
public:
  /// Largest node count along one axis: node counts and triplets are 16-bit.
  static constexpr int maxNodeCount = 32767;

  /// One cell of size 1 at the origin; the placeholder of an unset complex.
  Grid();

  /// Lays a grid of cells of edge `cell_size` over `bounds` (see setBounds).
  /// Throws std::invalid_argument when cell_size is not positive, and when an
  /// axis would need more than maxNodeCount nodes or the box is not finite.
  Grid(const double& cell_size, const interval::Interval<3>& bounds);

  /// Stores the fields as given; any cell size is accepted. Throws
  /// std::invalid_argument when a node count is below 2.
  Grid(const IndexTriplet& node_counts, const Eigen::Vector3d& origin, const double& cell_size);

  /// Keeps the cell size; recomputes node counts and origin so that the box
  /// lies strictly inside the grid with a margin of more than 0.08 h on every
  /// side. On failure (std::invalid_argument) the grid is left unchanged.
  void setBounds(const interval::Interval<3>& bounds);

  /// The cell containing p: floor((p - origin) / h) per axis, corrected where
  /// the division rounds across a face, without clamping to the grid. A point
  /// on a face between cells belongs to the upper cell.
  /// Values beyond the 16-bit range saturate (NaN gives -32768), so a point
  /// outside the grid always yields a triplet outside it.
  IndexTriplet positionToTriplet(const Eigen::Vector3d& p) const;

  /// Box of a cell; any triplet is accepted, also one outside the grid. Each
  /// bound is nodeCoordinate of its integer index, so neighbouring cells share
  /// bit-identical face coordinates, and positionToTriplet agrees with these
  /// boxes under the half-open rule (lower faces belong to the cell).
  interval::Interval<3> tripletToBounds(const IndexTriplet& t) const;
  /// Coordinate of the grid plane with node index `index` along `axis`:
  /// index * h + origin, the one expression every cell bound comes from.
  double nodeCoordinate(int axis, double index) const;

  /// From the origin to the last node.
  interval::Interval<3> bounds() const;

  const IndexTriplet& nodeCounts() const { return m_n; }
  short n_x() const { return m_n[0]; }
  short n_y() const { return m_n[1]; }
  short n_z() const { return m_n[2]; }
  const Eigen::Vector3d& origin() const { return m_origin; }
  double cellSize() const { return m_cell_size; }

  /// (nx - 1)(ny - 1)(nz - 1) and nx ny nz, without 32-bit overflow.
  std::size_t cellCount() const;
  std::size_t nodeCount() const;

  /// 0 <= t[i] <= node count[i] - 2 on every axis.
  bool isValidCell(const IndexTriplet& t) const;
  /// Linear cell number of a valid cell triplet, and back.
  std::size_t cellIndex(const IndexTriplet& t) const;
  IndexTriplet cellTriplet(std::size_t index) const;
  /// Linear node number of a node triplet inside the grid.
  std::size_t nodeIndex(const IndexTriplet& t) const;

  /// The fields, public for the classifiers and level-set code that read them
  /// in their inner loops.
  IndexTriplet m_n;         // node counts along x, y, z
  Eigen::Vector3d m_origin; // position of node (0, 0, 0)
  double m_cell_size;       // edge length h of every cell
};
