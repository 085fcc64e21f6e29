// The one cell loop of the analyses: `integrateOverCells` runs a kernel on
// every cell of a basis grid in parallel and owns what every assembly, load,
// reaction, sensitivity and mass loop needs around its physics (the scheme of
// deal.II's WorkStream and mlhp's integrateOnDomain):
//
//  1. one parallel region and one schedule: the chunks of one colour of a
//     CellColouring are dealt out dynamically, colour after colour;
//  2. per-thread scratch: each thread copies `prototype` once and hands the
//     copy to the kernel for every cell it runs, so element matrices and
//     vectors keep their storage from cell to cell;
//  3. exceptions: the first one thrown by a kernel ends the loop and is
//     rethrown on the calling thread (OmpExceptionCatcher);
//  4. interruption: every cell is an interruption point, so a host's stop
//     request ends the loop with Zantic::Interrupted;
//  5. a deterministic scatter: no two cells of one colour share a node, so a
//     kernel adds into the global rows of its cell's nodes directly
//     (scatterMatrix, scatterVector; no atomics, no locks), and each global
//     entry sums its cells in colour order; sums of other quantities go to a
//     partial per chunk, merged in chunk order. The results are the same to
//     the last bit on any number of threads.
//
//   const domain_integral::CellColouring colouring(basisGrid);
//   struct Scratch { Eigen::MatrixXd Ke; };
//   domain_integral::integrateOverCells(colouring, Scratch{}, [&](std::size_t cell, Scratch& s) {
//     ... s.Ke = element matrix of cell ...
//     domain_integral::scatterMatrix(K, basisGrid.cell(cell).connectivity(), s.Ke);
//   });
//   const double total = domain_integral::integrateOverCells(colouring, Scratch{}, 0.0,
//       [&](std::size_t cell, Scratch& s, double& sum) { sum += ...; });
//
// `forEachIndependent` is the same loop for work items that write only their
// own outputs (one value per design parameter, say): no colours, no partials.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "domain_integral/CellColouring.h"
#include "interface/Logging.h"
#include "utils/Interruption.h"
#include "utils/OmpExceptionCatcher.h"

namespace Zantic::domain_integral {

/// The scratch of a kernel that keeps nothing from cell to cell.
struct NoScratch {};

/// Runs kernel(cell, scratch, partial) on every cell of `colouring`, where
/// `partial` is the partial of the cell's chunk (starting as `zero`); returns
/// `zero` merged with every chunk's partial in chunk order (merge(total,
/// partial)).
template <typename Partial, typename Scratch, typename Kernel, typename Merge>
Partial integrateOverCells(const CellColouring& colouring, const Scratch& prototype,
                           const Partial& zero, Kernel&& kernel, Merge&& merge) {
  std::vector<Partial> partials(colouring.chunks(), zero);
  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    Scratch scratch(prototype);
    for (std::size_t colour = 0; colour < colouring.colours(); ++colour) {
      const long first = long(colouring.firstChunk(colour));
      const long last = long(colouring.firstChunk(colour + 1));
      // The loop's own barrier ends the colour before the next one starts.
#pragma omp for schedule(dynamic, 1)
      for (long k = first; k < last; ++k)
        catcher.run([&] {
          Partial& partial = partials[std::size_t(k)];
          for (const std::uint32_t cell : colouring.chunk(std::size_t(k))) {
            interruptionPoint();
            kernel(std::size_t(cell), scratch, partial);
          }
        });
    }
  }
  catcher.rethrow();
  Partial total = zero;
  for (const Partial& partial : partials) merge(total, partial);
  return total;
}

/// The same with `total += partial` as the merge.
template <typename Partial, typename Scratch, typename Kernel>
Partial integrateOverCells(const CellColouring& colouring, const Scratch& prototype,
                           const Partial& zero, Kernel&& kernel) {
  return integrateOverCells(colouring, prototype, zero, std::forward<Kernel>(kernel),
                            [](Partial& total, const Partial& partial) { total += partial; });
}

/// Runs kernel(cell, scratch) on every cell of `colouring`.
template <typename Scratch, typename Kernel>
void integrateOverCells(const CellColouring& colouring, const Scratch& prototype, Kernel&& kernel) {
  struct None {};
  integrateOverCells(
      colouring, prototype, None{},
      [&kernel](std::size_t cell, Scratch& scratch, None&) { kernel(cell, scratch); },
      [](None&, const None&) {});
}

/// Runs kernel(i, scratch) for i in [0, count), items dealt out in chunks of
/// `chunk`; each item must write only its own outputs.
template <typename Scratch, typename Kernel>
void forEachIndependent(std::size_t count, const Scratch& prototype, Kernel&& kernel,
                        std::size_t chunk = 16) {
  const long chunks = long((count + chunk - 1) / chunk);
  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    Scratch scratch(prototype);
#pragma omp for schedule(dynamic, 1)
    for (long k = 0; k < chunks; ++k)
      catcher.run([&] {
        const std::size_t last = std::min(count, std::size_t(k + 1) * chunk);
        for (std::size_t i = std::size_t(k) * chunk; i < last; ++i) {
          interruptionPoint();
          kernel(i, scratch);
        }
      });
  }
  catcher.rethrow();
}

/// Adds the element matrix Ke (d n x d n, basis-major: local dof b d + c) of a
/// cell with node ids `nodes` into K, whose pattern (BasisGrid::initializeMatrix)
/// holds every coupling of the cell. Race-free within one colour of an
/// integrateOverCells loop; an entry missing from the pattern is fatal.
template <typename Nodes>
void scatterMatrix(Eigen::SparseMatrix<double, Eigen::RowMajor, int>& K, const Nodes& nodes,
                   const Eigen::MatrixXd& Ke) {
  const int n = int(nodes.size());
  ZCHECK_S(n > 0 && Ke.rows() % n == 0 && Ke.rows() == Ke.cols(),
           "An element matrix of " << Ke.rows() << " x " << Ke.cols() << " does not fit a cell of "
                                   << n << " nodes");
  const int d = int(Ke.rows()) / n;
  ZCHECK_S(K.isCompressed(), "The global matrix must be compressed before assembly");
  const int* outer = K.outerIndexPtr();
  const int* inner = K.innerIndexPtr();
  double* values = K.valuePtr();
  for (int i = 0; i < n; ++i) {
    const long row0 = long(nodes[std::size_t(i)]) * d;
    ZCHECK_S(row0 + d <= K.rows(), "Node " << nodes[std::size_t(i)]
                                           << " lies outside the global matrix of size "
                                           << K.rows());
    const int* begin = inner + outer[row0];
    const int* end = inner + outer[row0 + 1];
    for (int j = 0; j < n; ++j) {
      const int col0 = int(nodes[std::size_t(j)]) * d;
      // The d rows of a node share its neighbours, so the d columns of node j
      // follow one another at the same offset in each of them.
      const int* at = std::lower_bound(begin, end, col0);
      ZCHECK_S(at + d <= end && *at == col0 && at[d - 1] == col0 + d - 1,
               "The global matrix lacks the entries of nodes (" << nodes[std::size_t(i)] << ", "
                                                                << nodes[std::size_t(j)] << ")");
      const long offset = long(at - begin);
      for (int a = 0; a < d; ++a) {
        double* row = values + outer[row0 + a] + offset;
        ZCHECK_DBG_S(inner[outer[row0 + a] + offset] == col0,
                     "row " << row0 + a << " out of order");
        for (int b = 0; b < d; ++b) row[b] += Ke(i * d + a, j * d + b);
      }
    }
  }
}

/// Adds the element vector fe (d n entries, basis-major) into F.
template <typename Nodes>
void scatterVector(Eigen::VectorXd& F, const Nodes& nodes, const Eigen::VectorXd& fe) {
  const Eigen::Index n = Eigen::Index(nodes.size());
  ZCHECK_S(n > 0 && fe.size() % n == 0, "An element vector of size "
                                            << fe.size() << " does not fit a cell of " << n
                                            << " nodes");
  const Eigen::Index d = fe.size() / n;
  for (Eigen::Index b = 0; b < n; ++b) {
    const Eigen::Index row = Eigen::Index(nodes[std::size_t(b)]) * d;
    ZCHECK_S(row + d <= F.size(), "Node " << nodes[std::size_t(b)]
                                          << " lies outside the global vector of size "
                                          << F.size());
    for (Eigen::Index c = 0; c < d; ++c) F[row + c] += fe[b * d + c];
  }
}

} // namespace Zantic::domain_integral
