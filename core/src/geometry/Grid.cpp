// The background grid: laying it over a box, and the point/cell mappings.
#include "geometry/Grid.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// Shift of the whole grid along x, y and z, in units of 0.05 h: keeps faces of
// axis-aligned parts from landing exactly on cell faces.
constexpr double kShift[3] = {0.17510334671000005, -0.39685873289, -0.36300913415};

constexpr char kAxisName[3] = {'x', 'y', 'z'};

short saturateToShort(double v) {
  if (!(v >= std::numeric_limits<short>::min()))
    return std::numeric_limits<short>::min(); // also NaN
  if (v > std::numeric_limits<short>::max()) return std::numeric_limits<short>::max();
  return static_cast<short>(static_cast<int>(v));
}

[[noreturn]] void refuseAxis(int axis, double nodes, double cell_size) {
  std::ostringstream os;
  os.precision(17);
  os << "Grid cannot be laid along " << kAxisName[axis] << ": it would need ";
  if (std::isfinite(nodes) && std::fabs(nodes) < 1e15)
    os << static_cast<long long>(nodes);
  else
    os << nodes;
  os << " nodes for cell_size " << cell_size << ", at most " << Grid::maxNodeCount
     << " are supported.";
  throw std::invalid_argument(os.str());
}

} // namespace

Grid::Grid() : m_n{2, 2, 2}, m_origin(Eigen::Vector3d::Zero()), m_cell_size(1.0) {}

Grid::Grid(const double& cell_size, const interval::Interval<3>& bounds) : Grid() {
  if (!(cell_size > 0.0)) throw std::invalid_argument("cell_size must be positive.");
  m_cell_size = cell_size;
  setBounds(bounds);
}

Grid::Grid(const IndexTriplet& node_counts, const Eigen::Vector3d& origin, const double& cell_size)
    : m_n(node_counts), m_origin(origin), m_cell_size(cell_size) {
  for (short n : node_counts)
    if (n < 2) throw std::invalid_argument("Number of supports must be 2 or larger");
}

void Grid::setBounds(const interval::Interval<3>& box) {
  const double h = m_cell_size;
  const double pad = 0.1 * h;
  Eigen::Vector3d const lo = box.min();
  Eigen::Vector3d const hi = box.max();

  IndexTriplet n;
  Eigen::Vector3d origin;
  for (int i = 0; i < 3; ++i) {
    const double m = std::ceil(((hi[i] + pad) - (lo[i] - pad)) / h) + 1.0;
    // Decide in double precision: converting NaN or a huge value to an integer
    // first would wrap it into a plausible but wrong node count.
    if (std::isnan(m) || m > maxNodeCount) refuseAxis(i, m, h);
    n[i] = m <= 2.0 ? short(3) : static_cast<short>(m);
    origin[i] = (lo[i] + hi[i]) * 0.5 - 0.5 * h * (n[i] - 1) + 0.05 * h * kShift[i];
    if (!std::isfinite(origin[i])) {
      std::ostringstream os;
      os.precision(17);
      os << "Grid cannot be laid along " << kAxisName[i] << ": the box [" << lo[i] << ", " << hi[i]
         << "] gives no finite origin for cell_size " << h << ".";
      throw std::invalid_argument(os.str());
    }
  }
  m_n = n;
  m_origin = origin;
}

double Grid::nodeCoordinate(int axis, double index) const {
  return index * m_cell_size + m_origin[axis];
}

IndexTriplet Grid::positionToTriplet(const Eigen::Vector3d& p) const {
  IndexTriplet t;
  for (int i = 0; i < 3; ++i) {
    double k = std::floor((p[i] - m_origin[i]) / m_cell_size);
    // The quotient can round across a face; the cell is the one whose
    // half-open box, with the bounds tripletToBounds gives, holds p.
    if (std::fabs(k) < 2.0 * maxNodeCount && m_cell_size > 0.0) {
      if (p[i] < nodeCoordinate(i, k))
        k -= 1.0;
      else if (p[i] >= nodeCoordinate(i, k + 1.0))
        k += 1.0;
    }
    t[i] = saturateToShort(k);
  }
  return t;
}

interval::Interval<3> Grid::tripletToBounds(const IndexTriplet& t) const {
  // Both bounds from the integer index: the upper face of a cell is then the
  // very same double as the lower face of its neighbour.
  Eigen::Vector3d lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = nodeCoordinate(i, t[i]);
    hi[i] = nodeCoordinate(i, t[i] + 1.0);
  }
  return interval::Interval<3>(lo, hi);
}

interval::Interval<3> Grid::bounds() const {
  interval::Interval<3> box;
  box.enclose(m_origin);
  Eigen::Vector3d far;
  for (int i = 0; i < 3; ++i) far[i] = nodeCoordinate(i, m_n[i] - 1.0);
  box.enclose(far);
  return box;
}

std::size_t Grid::cellCount() const {
  return std::size_t(m_n[0] - 1) * std::size_t(m_n[1] - 1) * std::size_t(m_n[2] - 1);
}

std::size_t Grid::nodeCount() const {
  return std::size_t(m_n[0]) * std::size_t(m_n[1]) * std::size_t(m_n[2]);
}

bool Grid::isValidCell(const IndexTriplet& t) const {
  for (int i = 0; i < 3; ++i)
    if (t[i] < 0 || t[i] > m_n[i] - 2) return false;
  return true;
}

std::size_t Grid::cellIndex(const IndexTriplet& t) const {
  std::size_t const cx = std::size_t(m_n[0] - 1), cy = std::size_t(m_n[1] - 1);
  return std::size_t(t[0]) + cx * (std::size_t(t[1]) + cy * std::size_t(t[2]));
}

IndexTriplet Grid::cellTriplet(std::size_t index) const {
  std::size_t const cx = std::size_t(m_n[0] - 1), cy = std::size_t(m_n[1] - 1);
  return {short(index % cx), short((index / cx) % cy), short(index / (cx * cy))};
}

std::size_t Grid::nodeIndex(const IndexTriplet& t) const {
  std::size_t const nx = std::size_t(m_n[0]), ny = std::size_t(m_n[1]);
  return std::size_t(t[0]) + nx * (std::size_t(t[1]) + ny * std::size_t(t[2]));
}
