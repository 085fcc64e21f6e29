// Native finite-element sampling of a solved displacement field.
#include "solvers/NativeFESamplerFromGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisFunction.h"
#include "bases/BasisGrid.h"
#include "fields/FieldGeometryCollection.h"
#include "geometry/Grid.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "solvers/StressPointFields.h"
#include "solvers/SurfaceStressRecovery.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

// Below this the summed basis values of a point carry no usable weight: the
// point is reported missing instead of dividing by (nearly) nothing.
constexpr double kMinWeight = 1e-12;
constexpr double kMinBasisValue = 1e-12;

using Gradient = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

// Nodal tables of one call: displacement per node, and the smoothed nodal
// gradients when those are the gradient source.
struct NodalTables {
  // Indexed by basis node id, the number a cell's connectivity() gives.
  std::vector<Eigen::Vector3d> displacement;
  // Row i holds the derivatives of displacement component i, the same layout as U * dN^T in the
  // sampler. Stays empty without smoothing.
  std::vector<Gradient> gradient;
  bool nodalGradients = false;
};

// Copies the nodal arrays out of the VTK grid and checks their shape first. The tuple count must
// equal the basis node count, because the sampler later uses connectivity ids as indices into
// these tables without a further check.
NodalTables readNodalTables(const vtkSmartPointer<vtkUnstructuredGrid>& source,
                            const BasisGrid& basisGrid, bool smoothing) {
  ZCHECK_S(source != nullptr, "Native sampling needs a solution grid.");
  vtkPointData* data = source->GetPointData();
  vtkDataArray* displacement = data->GetArray("displacement");
  ZCHECK_S(
      displacement != nullptr && displacement->GetNumberOfComponents() == 3,
      "The solution grid holds no \"displacement\" array of three components; nothing to sample.");
  const auto nodes = static_cast<std::size_t>(displacement->GetNumberOfTuples());
  ZCHECK_S(nodes == basisGrid.nodeCount(), "The solution grid holds "
                                               << nodes << " displacements for "
                                               << basisGrid.nodeCount() << " basis nodes.");
  NodalTables tables;
  tables.displacement.resize(nodes);
  for (std::size_t j = 0; j < nodes; ++j)
    displacement->GetTuple(static_cast<vtkIdType>(j), tables.displacement[j].data());
  if (smoothing) {
    vtkDataArray* derivatives = data->GetArray("displacement_derivatives");
    ZCHECK_S(derivatives != nullptr && derivatives->GetNumberOfComponents() == 9 &&
                 static_cast<std::size_t>(derivatives->GetNumberOfTuples()) == nodes,
             "Gradient smoothing is on, but the solution grid holds no "
             "\"displacement_derivatives\" array of nine "
             "components per node.");
    // The row-major type matters here: each tuple's nine numbers are written straight into the
    // matrix storage, three per displacement component.
    tables.gradient.resize(nodes);
    for (std::size_t j = 0; j < nodes; ++j)
      derivatives->GetTuple(static_cast<vtkIdType>(j), tables.gradient[j].data());
    tables.nodalGradients = true;
  }
  return tables;
}

// Keeps the order of the grid's local node table, so that column b of an evaluated basis belongs
// to connectivity()[b].
std::vector<BasisCell::LocalIndex> localTable(const BasisGrid& basisGrid) {
  std::vector<BasisCell::LocalIndex> table;
  for (const IndexTriplet& t : basisGrid.localNodeTable()) table.push_back({t[0], t[1], t[2]});
  return table;
}

} // namespace

// Picks the cell whose polynomial supplies the gradient at x: the one holding the most volume
// among the point's own cell and the active neighbours whose shared face, edge or corner lies
// within reach. With at most two offsets per axis there are no more than eight candidates. The own
// cell is returned when no neighbour is clearly fuller.
std::size_t gradientCell(std::size_t cell, const Eigen::Vector3d& x, const CellComplex& cells,
                         const std::vector<double>& cellVolumes) {
  // A cell without a known volume cannot be compared and keeps its own gradient; an empty volume
  // table ends here for every cell.
  if (cell >= cellVolumes.size()) return cell;
  const Grid& grid = cells.grid();
  const double reach = kSurfaceReach * grid.cellSize();
  const IndexTriplet t = cells.getIndexTriplet(cell);
  const interval::Interval<3> own = grid.tripletToBounds(t);
  int near[3][2]; // per axis, the neighbour offsets within reach of x
  int count[3];
  for (int a = 0; a < 3; ++a) {
    count[a] = 0;
    // Offset 0 comes first on each axis, so the own cell is always among the combinations.
    near[a][count[a]++] = 0;
    if (x[a] - own.min()[a] <= reach)
      near[a][count[a]++] = -1;
    else if (own.max()[a] - x[a] <= reach)
      near[a][count[a]++] = 1;
  }
  if (count[0] + count[1] + count[2] == 3) return cell; // deep inside its cell
  std::size_t best = cell;
  // A margin keeps equally filled cells (two full ones) from trading places
  // on rounding.
  double bestVolume = cellVolumes[cell] * (1.0 + 1e-9);
  for (int i = 0; i < count[0]; ++i)
    for (int j = 0; j < count[1]; ++j)
      for (int k = 0; k < count[2]; ++k) {
        // Near one x face and one y face, the counts 2, 2 and 1 give four combinations: the own
        // cell, two face neighbours and the one across the edge.
        const int shifted[3] = {t[0] + near[0][i], t[1] + near[1][j], t[2] + near[2][k]};
        // The sum is formed in int, so -32768 - 1 arrives as -32769 and is dropped here; the cast
        // to short below would turn it into some other cell's index.
        if (std::any_of(std::begin(shifted), std::end(shifted), [](int v) {
              return v < std::numeric_limits<short>::min() || v > std::numeric_limits<short>::max();
            }))
          continue;
        const std::optional<std::size_t> other =
            cells.getIndex(IndexTriplet{short(shifted[0]), short(shifted[1]), short(shifted[2])});
        if (!other || *other == cell || *other >= cellVolumes.size()) continue;
        // The comparison is strict, so the first of equally full neighbours wins. With 0.3 in the
        // own cell and 1.0 in two neighbours, the first raises bestVolume to 1.0 and the second no
        // longer exceeds it.
        if (cellVolumes[*other] > bestVolume) {
          best = *other;
          bestVolume = cellVolumes[*other];
        }
      }
  return best;
}

// Collects the nodes of active cells within radius of x, each node once, by scanning the 3 x 3 x 3
// cells around the one that holds x. That block reaches at least one cell size from x in every
// direction, so a radius up to the cell size misses no node; a larger one could. The result
// follows the scan order, not the distance.
std::vector<NearbyBasisInfo> findNearbyActiveBases(const Eigen::Vector3d& x, const Grid& grid,
                                                   const CellComplex& cells,
                                                   const BasisGrid& basisGrid, double radius) {
  std::vector<NearbyBasisInfo> nearby;
  const IndexTriplet t = grid.positionToTriplet(x);
  const auto& table = basisGrid.localNodeTable();
  // Kept as a double so that o[a] / p is a true fraction: at order 2 the local index 1 in cell 4
  // lies at grid coordinate 4.5. The lower bound of 1 rules out a division by zero.
  const double p = std::max(basisGrid.order(), 1);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        const int shifted[3] = {t[0] + dx, t[1] + dy, t[2] + dz};
        bool inRange = true;
        for (int v : shifted)
          inRange = inRange && v >= std::numeric_limits<short>::min() &&
                    v <= std::numeric_limits<short>::max();
        if (!inRange) continue;
        const IndexTriplet cellTriplet{short(shifted[0]), short(shifted[1]), short(shifted[2])};
        const std::optional<std::size_t> active = cells.getIndex(cellTriplet);
        if (!active) continue;
        const BasisCell& cell = basisGrid.cell(*active);
        for (std::size_t b = 0; b < cell.size(); ++b) {
          const IndexTriplet& o = table[b];
          Eigen::Vector3d position;
          for (int a = 0; a < 3; ++a) position[a] = grid.nodeCoordinate(a, shifted[a] + o[a] / p);
          const double distance = (position - x).norm();
          const auto id = static_cast<std::uint32_t>(cell.connectivity()[b]);
          if (distance > radius) continue;
          // Adjacent cells list their shared nodes again. The entry made first stays, so
          // cell_index names the first active cell in scan order that holds the node.
          const bool known =
              std::any_of(nearby.begin(), nearby.end(),
                          [id](const NearbyBasisInfo& info) { return info.node_id == id; });
          if (known) continue;
          nearby.push_back({id, position, distance, *active, {o[0], o[1], o[2]}});
        }
      }
  return nearby;
}

// Logs the counts as details and adds warnings only for extrapolated or missing points, so a fully
// covered target gives none. The distance is already in cell sizes, since the sampler divides it
// before storing the maximum.
void SamplingDiagnostics::report() const {
  ZLOG(Zantic::logging::Detail) << "Sampling Statistics:";
  ZLOG(Zantic::logging::Detail) << "  Total points: " << inside + extrapolated + outside;
  ZLOG(Zantic::logging::Detail) << "  Inside active cells: " << inside;
  if (extrapolated != 0) {
    ZLOG(Zantic::logging::Warning)
        << "Number of sampling points that have extrapolated values: " << extrapolated;
    ZLOG(Zantic::logging::Warning)
        << "These points are within the distance: (" << max_extrapolation_distance
        << " \u00d7 cell size) of the solution";
  }
  if (outside != 0) {
    ZLOG(Zantic::logging::Warning)
        << "Number of sampling points that are outside the solution: " << outside;
    ZLOG(Zantic::logging::Warning) << "These points will have NaN values";
  }
}

// Computes displacement u and its gradient M at every target point and hands both to
// StressPointFields, which is stored into the result at the end. Points are first split by whether
// their cell is active. Those outside are handled serially from active nodes close by, or marked
// missing; those inside run in parallel, cell by cell, and may take M from a fuller neighbour or
// from the surface recovery. Each point is counted in exactly one of the three diagnostics.
void sampleNativeFEFromGrid(const QueryInterface& qi, const BasisGrid& basisGrid,
                            const vtkSmartPointer<vtkUnstructuredGrid>& source,
                            const vtkSmartPointer<vtkUnstructuredGrid>& target,
                            const std::optional<Zantic::ThermalData>& thermal,
                            Zantic::QueryResult& result, const std::vector<double>& cellVolumes) {
  // A null target counts as zero points, which keeps the loops below from dereferencing it; the
  // result must then be empty too.
  const std::size_t n = target ? static_cast<std::size_t>(target->GetNumberOfPoints()) : 0;
  Zantic::StressPointFields fields(result, qi.units(), thermal);
  ZCHECK_S(fields.size() == n,
           "The target grid holds " << n << " points, the result " << fields.size() << ".");
  const NodalTables tables = readNodalTables(source, basisGrid, qi.useGradientSmoothing());
  const CellComplex& cells = qi.cellComplex();
  const Grid& grid = cells.grid();
  const double h = grid.cellSize();
  const std::vector<BasisCell::LocalIndex> table = localTable(basisGrid);

  // Bucket the points by active cell once: (cell, point) pairs sorted by cell
  // keep each cell's points in target order.
  SamplingDiagnostics diagnostics;
  std::vector<std::pair<std::size_t, std::size_t>> inside;
  std::vector<std::size_t> outsidePoints;
  inside.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Eigen::Vector3d x;
    target->GetPoint(static_cast<vtkIdType>(i), x.data());
    const std::optional<std::size_t> cell = cells.getIndex(grid.positionToTriplet(x));
    if (cell)
      inside.emplace_back(*cell, i);
    else
      outsidePoints.push_back(i);
  }
  diagnostics.inside = inside.size();
  std::sort(inside.begin(), inside.end());

  // Points outside every active cell: their own (inactive) cell's basis over
  // the active nodes it shares, renormalised by the weight those carry.
  for (const std::size_t i : outsidePoints) {
    Eigen::Vector3d x;
    target->GetPoint(static_cast<vtkIdType>(i), x.data());
    // The radius is one cell size. From the centre of a cell all eight corners are within it, at
    // about 0.87 h, while from a spot close to one corner the opposite one, up to 1.73 h away, is
    // left out.
    const std::vector<NearbyBasisInfo> nearby = findNearbyActiveBases(x, grid, cells, basisGrid, h);
    if (nearby.empty()) {
      fields.setMissing(i);
      ++diagnostics.outside;
      continue;
    }
    const IndexTriplet t = grid.positionToTriplet(x);
    // Recovers the order from the node count of a cell, (order + 1)^3: 27 nodes give k = 3 and
    // order 2, 8 give k = 2 and order 1. Rounding is needed because a cube root may come out just
    // below the integer.
    const int k = static_cast<int>(
        std::lround(std::cbrt(double(basisGrid.cell(nearby.front().cell_index).size()))));
    const int order = std::max(k - 1, 1);
    Eigen::Vector3d centre;
    for (int a = 0; a < 3; ++a) centre[a] = grid.nodeCoordinate(a, t[a] + 0.5);
    // Maps an offset from the centre to the local range -1 to 1: at a face the offset is h / 2,
    // and h / 2 * 2 / h = 1.
    const double s = 2.0 / h;
    double W = 0.0;
    Eigen::Vector3d u = Eigen::Vector3d::Zero();
    Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
    // Compared with a squared distance, so nodes match within 1e-4 of a cell size. Matching goes
    // by position because the inactive cell has no connectivity to look up.
    const double matchTolerance = 1e-8 * h * h;
    for (const IndexTriplet& o : basisGrid.localNodeTable()) {
      Eigen::Vector3d node;
      for (int a = 0; a < 3; ++a) node[a] = grid.nodeCoordinate(a, t[a] + double(o[a]) / order);
      const auto match =
          std::find_if(nearby.begin(), nearby.end(), [&](const NearbyBasisInfo& info) {
            return (info.position - node).squaredNorm() <= matchTolerance;
          });
      // A node that no active cell holds, or that lies beyond the radius, has no usable
      // displacement and adds nothing; W then falls short of 1.
      if (match == nearby.end()) continue;
      double f[3], df[3];
      for (int a = 0; a < 3; ++a) {
        f[a] = lagrange::factor(order, o[a], s * (x[a] - centre[a]), df[a]);
        // The factor's derivative is with respect to the local coordinate; the chain rule brings
        // it to physical length.
        df[a] *= s;
      }
      const double N = f[0] * f[1] * f[2];
      if (std::abs(N) < kMinBasisValue) continue;
      const Eigen::Vector3d dN(df[0] * f[1] * f[2], f[0] * df[1] * f[2], f[0] * f[1] * df[2]);
      const Eigen::Vector3d& U = tables.displacement[match->node_id];
      // Over a full set of nodes the values sum to 1, so W is the share of those found. In a
      // linear cell with only one face active, a point a quarter of a cell from it gets W = 0.75,
      // and a uniform displacement U sums to 0.75 U, which the division turns back into U.
      W += N;
      u += N * U;
      if (tables.nodalGradients)
        M += N * tables.gradient[match->node_id];
      else
        M += U * dN.transpose();
    }
    // Written as a negated comparison so that NaN fails as well. Quadratic basis values can be
    // negative, so W may also come out at or below zero with nodes present.
    if (!(W > kMinWeight)) {
      // Active nodes near, but none of them carries weight at x.
      fields.setMissing(i);
      ++diagnostics.outside;
      continue;
    }
    u /= W;
    M /= W;
    ++diagnostics.extrapolated;
    // The distance to the closest active node, not to the closest cell face. The list is not empty
    // here, so the starting value is always replaced.
    double d = std::numeric_limits<double>::max();
    for (const NearbyBasisInfo& info : nearby) d = std::min(d, info.distance);
    if (h > 0) d /= h;
    diagnostics.max_extrapolation_distance = std::max(diagnostics.max_extrapolation_distance, d);
    fields.evaluate(i, u, M);
  }

  // Points inside active cells, one cell's points at a time. A cut cell's
  // polynomial is held only by the material it holds: in a part of the box
  // that the material barely reaches (a sliver 1e-3 of a cell thick beyond
  // a grid plane) its gradient is unfounded, and the stress sampled there
  // was up to 30 times the stress at the part's root, beside a neighbour
  // across the face that read it right. A point within a fiftieth of a cell
  // of a fuller neighbour takes the gradient of that neighbour's polynomial,
  // extended over the short way to it (gradientCell); the displacement stays
  // the cell's own, which the shared nodes keep continuous. Nodal gradients
  // need none of it.
  const bool extend = !tables.nodalGradients && !cellVolumes.empty();
  // Points on a free or pressed face read their gradient from the
  // displacement along the face (SurfaceStressRecovery). Only cut cells and
  // the faces of full ones hold surface points.
  const SurfaceStressRecovery recovery(qi, basisGrid, table, tables.displacement);
  // Smoothed nodal gradients take precedence: with them neither the recovery nor the neighbour's
  // polynomial is used.
  const bool recover = recovery.enabled() && !tables.nodalGradients;
  // The small margin lets a full cell whose volume was summed with rounding still count as full.
  const double fullVolume = h * h * h * (1.0 - 1e-9);
  // A cheap test ahead of recovery.onSurface, leaning towards true: unknown or cut cells pass at
  // once, and a full cell passes only when x is within reach of one of its six faces.
  const auto mayBeOnSurface = [&](std::size_t c, const Eigen::Vector3d& x) {
    if (c >= cellVolumes.size() || cellVolumes[c] < fullVolume) return true;
    const interval::Interval<3> box = grid.tripletToBounds(cells.getIndexTriplet(c));
    const double reach = kSurfaceReach * h;
    return ((x - box.min()).array() <= reach).any() || ((box.max() - x).array() <= reach).any();
  };
  // Start of each cell's run in the sorted list, closed by the end. Cells 4, 4, 7 give 0, 2, 3 and
  // so two ranges; with no inside points only the 0 is there and the loop has nothing to do.
  std::vector<std::size_t> starts;
  for (std::size_t r = 0; r < inside.size(); ++r)
    if (r == 0 || inside[r].first != inside[r - 1].first) starts.push_back(r);
  starts.push_back(inside.size());
  const long ranges = static_cast<long>(starts.size()) - 1;
  // An exception must not leave an OpenMP region, so each pass runs through the catcher, which
  // hands the error on after the region.
  Zantic::OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    // Declared inside the parallel region, so each thread has its own buffers. Row 0 holds the
    // basis values and rows 1 to 3 their derivatives; 27 columns fit order 2, and other sizes are
    // set on demand.
    Eigen::Matrix<double, 4, Eigen::Dynamic> values(4, 27), donorValues(4, 27);
    SurfaceStressRecovery::Values surfaceValues(4, 27);
#pragma omp for schedule(dynamic, 1)
    // One pass handles all points of one cell. A point index occurs in just one range, so no two
    // threads evaluate the same point.
    for (long r = 0; r < ranges; ++r) {
      catcher.run([&] {
        const std::size_t c = inside[starts[r]].first;
        const BasisCell& cell = basisGrid.cell(c);
        const auto nb = static_cast<Eigen::Index>(cell.size());
        if (values.cols() != nb) values.resize(4, nb);
        for (std::size_t e = starts[r]; e < starts[r + 1]; ++e) {
          const std::size_t i = inside[e].second;
          Eigen::Vector3d x;
          target->GetPoint(static_cast<vtkIdType>(i), x.data());
          cell.evaluate(x, table, values);
          const std::size_t donor = extend ? gradientCell(c, x, cells, cellVolumes) : c;
          Eigen::Vector3d u = Eigen::Vector3d::Zero();
          Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
          for (Eigen::Index b = 0; b < nb; ++b) {
            const std::size_t id = cell.connectivity()[static_cast<std::size_t>(b)];
            const Eigen::Vector3d& U = tables.displacement[id];
            u += values(0, b) * U;
            if (tables.nodalGradients)
              M += values(0, b) * tables.gradient[id];
            else if (donor == c)
              M += U * values.block<3, 1>(1, b).transpose();
          }
          // M is still zero here: the loop above adds gradient terms only when the cell is its own
          // donor, and with nodal gradients extend is false, so the donor never differs. The
          // neighbour's basis is evaluated at x, outside its own box.
          if (donor != c) {
            const BasisCell& other = basisGrid.cell(donor);
            const auto no = static_cast<Eigen::Index>(other.size());
            if (donorValues.cols() != no) donorValues.resize(4, no);
            other.evaluate(x, table, donorValues);
            for (Eigen::Index b = 0; b < no; ++b)
              M += tables.displacement[other.connectivity()[static_cast<std::size_t>(b)]] *
                   donorValues.block<3, 1>(1, b).transpose();
          }
          // The cheaper tests come first. When the recovery returns no gradient, the M computed
          // above stays in place; u is not changed either way.
          if (recover && mayBeOnSurface(c, x) && recovery.onSurface(x))
            if (const std::optional<Eigen::Matrix3d> G =
                    recovery.gradient(x, i, fields, surfaceValues))
              M = *G;
          fields.evaluate(i, u, M);
        }
      });
    }
  }
  // Has to precede the store below, so that a failed sampling ends here instead of writing partly
  // evaluated fields.
  catcher.rethrow();

  // Three uncovered points of 200 are 1.5% and warn, one is 0.5% and does not. The test on n also
  // protects the percentage from a division by zero.
  const std::uint64_t uncovered = diagnostics.extrapolated + diagnostics.outside;
  if (n > 0 && double(uncovered) > 0.01 * double(n))
    ZLOG(Zantic::logging::Warning)
        << "Tier 2 and Tier 3 points total " << uncovered << " ("
        << double(uncovered) * 100.0 / double(n) << "% of " << n
        << "). This exceeds the 1% threshold and may indicate poor coverage.";
  diagnostics.report();
  const std::uint64_t total = diagnostics.inside + diagnostics.extrapolated + diagnostics.outside;
  if (total != n)
    ZLOG(Zantic::logging::Error) << "Sampling count mismatch! Total processed: " << total
                                 << ", Expected: " << n
                                 << ", Missing: " << (std::int64_t(n) - std::int64_t(total));
  fields.store(result, thermal);
}
