// Laying the background grid of a scenario: from a cell size, or from a
// target number of active cells by bisection of the cell size.
#include "queries/CellQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"
#include "utils/Interruption.h"
#include "utils/MemoryBudget.h"
#include "utils/ProgressBar.h"

namespace {

constexpr const char* kTimerName = "Generating solution grid";

void refuseEmptyAssembly() {
  throw std::invalid_argument(
      "No material domains: the background grid is laid over at least one domain.");
}

// Unknowns per node of the analysis: a scalar field or a displacement.
int unknownsPerNode(Zantic::PhysicsType physics) {
  switch (physics) {
  case Zantic::PhysicsType::StaticThermal:
  case Zantic::PhysicsType::TransientThermal:
  case Zantic::PhysicsType::Electrostatic:
  case Zantic::PhysicsType::DarcyFlow: return 1;
  default: return 3;
  }
}

} // namespace

int CellQuery::maxCellsPerAxis(int basis_order) {
  const int p = basis_order < 1 ? 1 : basis_order;
  // Basis nodes along an axis: cells * p + 1, at most the largest node key.
  return (Grid::maxNodeCount - 1) / p;
}

double CellQuery::cellsAlongLongestAxis(double cell_size) const {
  // As Grid::setBounds lays it: the box with 0.1 h padding on each side,
  // rounded up to whole cells (at least two).
  const double extent = m_complex_bounds.diagonal().maxCoeff();
  const double cells = std::ceil((extent + 0.2 * cell_size) / cell_size);
  return cells < 2.0 ? 2.0 : cells;
}

void CellQuery::checkCellSize(double cell_size, int basis_order) const {
  if (!(cell_size > 0.0) || !std::isfinite(cell_size)) {
    std::ostringstream os;
    os << "cell_size must be positive and finite, found " << cell_size << ".";
    throw std::invalid_argument(os.str());
  }
  const double cells = cellsAlongLongestAxis(cell_size);
  const int limit = maxCellsPerAxis(basis_order);
  if (!(cells <= limit)) {
    std::ostringstream os;
    os.precision(17);
    os << "Cell size " << cell_size << " would need " << cells
       << " cells along the longest axis of the domains' box"
       << " (basis order " << basis_order << "); at most " << limit << " are supported.";
    throw std::invalid_argument(os.str());
  }
}

CellQuery::DomainQueries
CellQuery::makeDomainQueries(const QueryInterface& query_interface,
                             const std::vector<Zantic::MaterialDomain>& domains) {
  m_complex_bounds.reset();
  DomainQueries queries;
  queries.reserve(domains.size());
  for (const Zantic::MaterialDomain& domain : domains) {
    m_complex_bounds.enclose(domain.model().model().bounds());
    queries.push_back(
        Zantic::material_domain::Query::fromInstance(domain, query_interface, m_cell_complex));
  }
  return queries;
}

CellQuery::DomainQueries CellQuery::initDomainQueries(const QueryInterface& query_interface) {
  return makeDomainQueries(query_interface, query_interface.assembly());
}

CellQuery::DomainQueries
CellQuery::setFromCellSize(const double& cell_size, const QueryInterface& query_interface,
                           const std::vector<Zantic::MaterialDomain>& domains) {
  Timer timer(kTimerName);
  if (domains.empty()) refuseEmptyAssembly();
  DomainQueries queries = makeDomainQueries(query_interface, domains);
  if (m_complex_bounds.isEmpty()) refuseEmptyAssembly();
  checkCellSize(cell_size, query_interface.basisOrder());

  m_cell_complex.reset(cell_size, m_complex_bounds);
  {
    // The domains' volume over h^3 is a lower bound on the active cells:
    // refused before a single cell is laid.
    double cells = 0.0;
    // (A saturated estimate comes from a volume that is not a number; the
    // node-key check above already bounds every real count far below it.)
    for (const auto& query : queries)
      if (const std::size_t e = query->Query::resolutionEstimate();
          e != std::numeric_limits<std::size_t>::max())
        cells += double(e);
    std::ostringstream what;
    what << "cell size " << cell_size;
    Zantic::MemoryBudget::checkCellCount(cells, query_interface.basisOrder(), what.str(),
                                         query_interface.solver(),
                                         unknownsPerNode(query_interface.physics()));
  }
  for (auto& query : queries) query->setActiveCells();
  for (auto& query : queries) query->finalizeCells();

  ZLOG(0) << "Actual resolution: " << cellCount();
  ZLOG(0) << "Cell size: " << cell_size;
  ZLOG(0) << timer;
  return queries;
}

CellQuery::DomainQueries
CellQuery::setFromResolution(const int& target, const QueryInterface& query_interface,
                             const std::vector<Zantic::MaterialDomain>& domains) {
  Timer timer(kTimerName);
  if (domains.empty()) refuseEmptyAssembly();
  DomainQueries queries = makeDomainQueries(query_interface, domains);
  if (m_complex_bounds.isEmpty()) refuseEmptyAssembly();
  bool all_meshes = true;
  for (const Zantic::MaterialDomain& domain : domains)
    all_meshes = all_meshes && domain.model().type() == Zantic::GeometryType::Mesh;

  const int basis_order = query_interface.basisOrder();
  const int limit = maxCellsPerAxis(basis_order);
  const double diagonal = m_complex_bounds.diagonalSize();
  double lo = 1e-9 * diagonal;
  double hi = diagonal;
  double mid = hi;
  constexpr std::size_t kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
  // Sum of the queries' estimates, saturating just above the integer range.
  // With `lower_bound`, the volume over h^3 of every domain instead: no
  // kind activates fewer cells than that.
  auto estimate = [&](bool lower_bound = false) {
    std::size_t count = 0;
    for (auto const& query : queries) {
      std::size_t const e =
          lower_bound ? query->Query::resolutionEstimate() : query->resolutionEstimate();
      count = e > kIntMax - count ? kIntMax + 1 : count + e;
      if (count > kIntMax) break;
    }
    return count;
  };
  // Set when some step asked for cells finer than the node keys allow.
  bool limited = false;
  for (int step = 0; step < 20; ++step) {
    Zantic::interruptionPoint();
    mid = (lo + hi) * 0.5;
    // A size whose grid the node keys cannot hold counts as too many cells,
    // as does a count beyond the integer it is compared in: neither is ever
    // laid or wrapped.
    bool too_many = !(cellsAlongLongestAxis(mid) <= limit);
    limited = limited || too_many;
    std::size_t count = 0;
    if (!too_many) {
      m_cell_complex.reset(mid, m_complex_bounds);
      if (all_meshes) {
        count = estimate();
      } else if (std::size_t const lower = estimate(true);
                 lower > kIntMax || (target >= 0 && lower > static_cast<std::size_t>(target))) {
        // More cells than the target whatever the activation finds: the
        // step decides without activating them.
        count = lower;
      } else {
        for (auto& query : queries) query->setActiveCellsEstimate();
        count = cellCount();
      }
      too_many = count > kIntMax;
    }
    if (too_many || target < 0 || static_cast<std::size_t>(target) < count) {
      lo = mid;
    } else {
      hi = mid;
    }
  }

  // The target lies beyond the finest grid the node keys allow when the
  // search ran into that limit and still counts fewer cells.
  auto refuse = [&](std::size_t count) {
    std::ostringstream os;
    os.precision(17);
    os << "Target resolution " << target
       << " needs more cells along the longest axis of the domains' box than "
       << "the node keys hold (basis order " << basis_order << "; at most " << limit
       << " are supported): cell size " << mid << " gives " << count << " cells.";
    throw std::invalid_argument(os.str());
  };
  if (!(cellsAlongLongestAxis(mid) <= limit)) refuse(0);
  m_cell_complex.reset(mid, m_complex_bounds);
  if (all_meshes && limited && estimate() < static_cast<std::size_t>(std::max(target, 0)))
    refuse(estimate());
  // The grid found holds about `target` cells: refused before they are laid.
  if (target > 0)
    Zantic::MemoryBudget::checkCellCount(
        double(target), basis_order, "target resolution " + std::to_string(target),
        query_interface.solver(), unknownsPerNode(query_interface.physics()));
  for (auto& query : queries) query->setActiveCells();
  if (!all_meshes && limited && cellCount() < static_cast<std::size_t>(std::max(target, 0)))
    refuse(cellCount());
  for (auto& query : queries) query->finalizeCells();

  ZLOG(0) << "Target resolution: " << target;
  ZLOG(0) << "Actual resolution: " << cellCount();
  ZLOG(0) << "Cell size: " << mid;
  ZLOG(0) << timer;

  if (const std::optional<double> cutoff = query_interface.omegaCutoff()) {
    const double length = diagonal * *cutoff;
    if (cellSize() > length) {
      ZLOG(-1) << "Omega cutoff is smaller than cell length: " << length << " vs. " << cellSize();
    }
  }
  return queries;
}
