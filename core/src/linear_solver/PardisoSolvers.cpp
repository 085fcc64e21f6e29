// CHOLMOD and UMFPACK through their C interfaces. The numeric factorisations
// run as background work (they cannot be stopped once started): a Ctrl-C is
// answered at once and the abandoned factorisation frees its factor when it
// ends. Before each, the factor's size from the symbolic analysis is checked
// against the memory there is.
#include "linear_solver/PardisoSolvers.h"

#include <cholmod.h>
#include <umfpack.h>

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interface/Logging.h"
#include "linear_solver/BlasThreads.h"
#include "utils/BackgroundWork.h"
#include "utils/Interruption.h"
#include "utils/MemoryBudget.h"

namespace {

// CHOLMOD's own small OpenMP loops (a fixed team per supernode) compete with
// the BLAS threads that carry the supernodal work; while a factorisation
// lasts the runtime may shrink their teams (dynamic adjustment).
class SerialOpenMP {
public:
  SerialOpenMP() : m_saved(omp_get_max_threads()), m_dynamic(omp_get_dynamic()) {
    omp_set_num_threads(1);
    omp_set_dynamic(1);
  }
  ~SerialOpenMP() {
    omp_set_num_threads(m_saved);
    omp_set_dynamic(m_dynamic);
  }
  SerialOpenMP(const SerialOpenMP&) = delete;
  SerialOpenMP& operator=(const SerialOpenMP&) = delete;

private:
  int m_saved, m_dynamic;
};

using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
using ColMatrix = Eigen::SparseMatrix<double>;
// UMFPACK with 64-bit indices: its 32-bit variant runs out of address space
// on three-dimensional elasticity of a few hundred thousand unknowns.
using LongColMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, SuiteSparse_long>;
using SharedLower = std::shared_ptr<ColMatrix>;

// Below this many rows CHOLMOD's own choice of ordering serves (AMD, and
// METIS too when AMD's fill is high, keeping the better); above it METIS's
// nested dissection alone, which always wins on three-dimensional meshes
// and saves the second analysis.
constexpr Eigen::Index kNestedDissectionRows = 50000;

// UMFPACK's status in words.
std::string umfpackFailure(int status) {
  std::string const reason = status == UMFPACK_WARNING_singular_matrix ? "the matrix is singular"
                             : status == UMFPACK_ERROR_out_of_memory
                                 ? "out of memory"
                                 : "UMFPACK status " + std::to_string(status);
  return "LU factorisation: " + reason;
}

// The lower triangle, column-major: what CHOLMOD reads of a symmetric matrix.
ColMatrix lowerTriangle(const RowMatrix& a) {
  ColMatrix l = a.triangularView<Eigen::Lower>();
  l.makeCompressed();
  return l;
}
// The same, shared with the factorisation that reads it.
SharedLower sharedLowerTriangle(const RowMatrix& a) {
  auto shared = std::make_shared<ColMatrix>();
  ColMatrix l = lowerTriangle(a);
  shared->swap(l);
  return shared;
}

// "1.2e+12 flops, 3.4e+08 factor entries (2.5 GiB) for 177000 unknowns".
std::string workEstimate(double flops, double entries, double bytes, std::size_t rows) {
  std::ostringstream os;
  os.precision(3);
  os << flops << " flops, " << entries << " factor entries (" << bytes / double(1 << 30)
     << " GiB) for " << rows << " unknowns";
  return os.str();
}

// Whether the rows come in triples with one pattern of whole column triples:
// the three displacement unknowns of each node of the elastic systems.
bool nodeBlocked(const RowMatrix& a) {
  if (a.rows() % 3 != 0 || a.rows() != a.cols() || !a.isCompressed()) return false;
  const int* outer = a.outerIndexPtr();
  const int* inner = a.innerIndexPtr();
  const Eigen::Index nodes = a.rows() / 3;
  bool blocked = true;
#pragma omp parallel for schedule(static) reduction(&& : blocked)
  for (Eigen::Index b = 0; b < nodes; ++b) {
    const int first = outer[3 * b], length = outer[3 * b + 1] - first;
    bool ok = length % 3 == 0;
    for (int d = 1; d < 3 && ok; ++d)
      ok = outer[3 * b + d + 1] - outer[3 * b + d] == length &&
           std::equal(inner + first, inner + first + length, inner + outer[3 * b + d]);
    for (int k = first; k < first + length && ok; k += 3)
      ok = inner[k] % 3 == 0 && inner[k + 1] == inner[k] + 1 && inner[k + 2] == inner[k] + 2;
    blocked = blocked && ok;
  }
  return blocked;
}

// Whether a equals its transpose exactly, entry by entry.
bool exactlySymmetric(const RowMatrix& a) {
  if (a.rows() != a.cols() || !a.isCompressed()) return false;
  const int* outer = a.outerIndexPtr();
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
  bool symmetric = true;
#pragma omp parallel for schedule(static) reduction(&& : symmetric)
  for (Eigen::Index i = 0; i < a.rows(); ++i) {
    bool ok = true;
    for (int k = outer[i]; k < outer[i + 1] && ok; ++k) {
      const int j = inner[k];
      if (j <= i) continue;
      const int* row = inner + outer[j];
      const int* end = inner + outer[j + 1];
      const int* at = std::lower_bound(row, end, int(i));
      ok = at != end && *at == i && v[at - inner] == v[k];
    }
    symmetric = symmetric && ok;
  }
  return symmetric;
}

// CHOLMOD's view of a symmetric matrix stored as the columns of its lower
// triangle (no values: its pattern alone).
cholmod_sparse lowerView(std::size_t n, const int* p, const int* i, const double* x) {
  cholmod_sparse a{};
  a.nrow = a.ncol = n;
  a.nzmax = std::size_t(p[n]);
  a.p = const_cast<int*>(p); // CHOLMOD reads its input only
  a.i = const_cast<int*>(i);
  a.x = const_cast<double*>(x);
  a.stype = -1;
  a.itype = CHOLMOD_INT;
  a.xtype = x ? CHOLMOD_REAL : CHOLMOD_PATTERN;
  a.dtype = CHOLMOD_DOUBLE;
  a.sorted = 1;
  a.packed = 1;
  return a;
}
cholmod_sparse lowerView(const ColMatrix& lower, bool values) {
  return lowerView(std::size_t(lower.rows()), lower.outerIndexPtr(), lower.innerIndexPtr(),
                   values ? lower.valuePtr() : nullptr);
}

// Whether a is symmetric, and so the matrix factorised from its lower
// triangle: its own residual then serves the refinement, and the triangle
// (half the matrix) is released.
bool releaseIfSymmetric(const RowMatrix& a, SharedLower& lower) {
  const bool symmetric = exactlySymmetric(a);
  if (symmetric) lower.reset();
  return symmetric;
}

// One CHOLMOD factorisation of the symmetric matrix of a lower triangle.
// Shared: an interrupted numeric factorisation keeps it until it ends.
class Cholmod : public std::enable_shared_from_this<Cholmod> {
public:
  Cholmod() {
    cholmod_start(&m_common);
    m_common.print = 0; // failures are reported by the solvers
  }
  ~Cholmod() {
    cholmod_free_dense(&m_x, &m_common);
    cholmod_free_dense(&m_y, &m_common);
    cholmod_free_dense(&m_e, &m_common);
    cholmod_free_factor(&m_factor, &m_common);
    cholmod_finish(&m_common);
  }
  Cholmod(const Cholmod&) = delete;
  Cholmod& operator=(const Cholmod&) = delete;

  /// Supernodal LL^T or simplicial LDL^T of `lower`, with the given
  /// fill-reducing permutation or, when it is empty, CHOLMOD's own choice.
  /// False when the matrix is not positive definite (LL^T), singular (LDL^T)
  /// or CHOLMOD fails otherwise.
  bool factorise(const SharedLower& lower, std::vector<int>& permutation, bool ldlt) {
    m_common.supernodal = ldlt ? CHOLMOD_SIMPLICIAL : CHOLMOD_SUPERNODAL;
    m_common.final_asis = 1;
    if (!permutation.empty()) {
      m_common.nmethods = 1;
      m_common.method[0].ordering = CHOLMOD_GIVEN;
      m_common.postorder = 1;
    }
    // The analysis (and with it CHOLMOD's own ordering of small matrices)
    // cannot be stopped either.
    Zantic::BackgroundWork::run(
        "Symbolic analysis", [self = shared_from_this(), lower, given = permutation] {
          cholmod_sparse view = lowerView(*lower, true);
          self->m_factor =
              cholmod_analyze_p(&view, given.empty() ? nullptr : const_cast<int*>(given.data()),
                                nullptr, 0, &self->m_common);
        });
    if (m_factor == nullptr) return false;
    // What the numeric factorisation adds: the factor (supernodal: its
    // values; simplicial: values and row indices), the supernodal update
    // workspace and the permuted copy of the matrix and its transpose.
    const double entries = m_factor->is_super ? double(m_factor->xsize) : m_common.lnz;
    const double bytes = (m_factor->is_super ? 8.0 : 12.0) * entries +
                         8.0 * double(m_factor->maxcsize) + 2.0 * 12.0 * m_common.anz;
    const char* name = ldlt ? "LDL^T factorisation" : "Cholesky factorisation";
    Zantic::MemoryBudget::checkFactorisation(bytes, name, m_factor->n);
    m_blasThreads = BlasThreads::forFactorisation(lower->rows(), m_common.fl);
    BlasThreads blas(m_blasThreads);
    Zantic::BackgroundWork::run(
        name,
        [self = shared_from_this(), lower] {
          SerialOpenMP serial; // this thread's OpenMP settings only
          cholmod_sparse view = lowerView(*lower, true);
          self->m_numeric = cholmod_factorize(&view, self->m_factor, &self->m_common) &&
                            self->m_factor->minor == self->m_factor->n;
        },
        workEstimate(m_common.fl, entries, bytes, m_factor->n));
    return m_numeric;
  }

  /// x = A^-1 b, with the solve's workspace kept for the next one and the
  /// BLAS threads of the factorisation, whatever ran in between.
  void solve(const double* b, double* x) {
    const std::size_t n = m_factor->n;
    BlasThreads blas(m_blasThreads);
    cholmod_dense rhs{};
    rhs.nrow = n;
    rhs.ncol = 1;
    rhs.nzmax = n;
    rhs.d = n;
    rhs.x = const_cast<double*>(b); // read only
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(CHOLMOD_A, m_factor, &rhs, nullptr, &m_x, nullptr, &m_y, &m_e, &m_common)) {
      std::fill(x, x + n, std::numeric_limits<double>::quiet_NaN());
      return;
    }
    std::memcpy(x, m_x->x, n * sizeof(double));
  }

private:
  cholmod_common m_common;
  cholmod_factor* m_factor = nullptr;
  int m_blasThreads = 1;
  bool m_numeric = false;
  cholmod_dense *m_x = nullptr, *m_y = nullptr, *m_e = nullptr;
};

// One UMFPACK LU factorisation, owning the matrix it factorised (its solves
// refine against it). Shared, as Cholmod.
class Umfpack : public std::enable_shared_from_this<Umfpack> {
public:
  explicit Umfpack(const RowMatrix& a) : m_a(a) {
    m_a.makeCompressed();
    umfpack_dl_defaults(m_control);
  }
  ~Umfpack() {
    if (m_numeric) umfpack_dl_free_numeric(&m_numeric);
    if (m_symbolic) umfpack_dl_free_symbolic(&m_symbolic);
  }
  Umfpack(const Umfpack&) = delete;
  Umfpack& operator=(const Umfpack&) = delete;

  /// UMFPACK's status: UMFPACK_OK, or why the factorisation failed.
  int factorise() {
    Zantic::interruptionPoint();
    const SuiteSparse_long n = m_a.rows();
    int status = int(umfpack_dl_symbolic(n, n, m_a.outerIndexPtr(), m_a.innerIndexPtr(),
                                         m_a.valuePtr(), &m_symbolic, m_control, m_info));
    if (status != UMFPACK_OK) return status;
    const double bytes = m_info[UMFPACK_PEAK_MEMORY_ESTIMATE] * m_info[UMFPACK_SIZE_OF_UNIT];
    const double flops = m_info[UMFPACK_FLOPS_ESTIMATE];
    Zantic::MemoryBudget::checkFactorisation(bytes, "LU factorisation", std::size_t(n));
    m_blasThreads = BlasThreads::forFactorisation(n, flops);
    BlasThreads blas(m_blasThreads);
    const double entries = m_info[UMFPACK_LNZ_ESTIMATE] + m_info[UMFPACK_UNZ_ESTIMATE];
    Zantic::BackgroundWork::run(
        "LU factorisation",
        [self = shared_from_this()] {
          self->m_status = int(umfpack_dl_numeric(
              self->m_a.outerIndexPtr(), self->m_a.innerIndexPtr(), self->m_a.valuePtr(),
              self->m_symbolic, &self->m_numeric, self->m_control, self->m_numericInfo));
        },
        workEstimate(flops, entries, bytes, std::size_t(n)));
    return m_status;
  }

  /// x = A^-1 b.
  void solve(const double* b, double* x) {
    BlasThreads blas(m_blasThreads);
    double info[UMFPACK_INFO];
    if (umfpack_dl_solve(UMFPACK_A, m_a.outerIndexPtr(), m_a.innerIndexPtr(), m_a.valuePtr(), x, b,
                         m_numeric, m_control, info) != UMFPACK_OK)
      std::fill(x, x + m_a.rows(), std::numeric_limits<double>::quiet_NaN());
  }

private:
  LongColMatrix m_a;
  double m_control[UMFPACK_CONTROL];
  double m_info[UMFPACK_INFO];
  double m_numericInfo[UMFPACK_INFO];
  void* m_symbolic = nullptr;
  void* m_numeric = nullptr;
  int m_status = UMFPACK_ERROR_internal_error;
  int m_blasThreads = 1;
};

} // namespace

// METIS's ordering of a graph given by the columns of its lower triangle
// (the node graph's `p` and `i`, or `lower`), as background work: METIS
// cannot be stopped either. The job owns its graph and the order it finds.
struct OrderingJob {
  std::vector<int> p, i;
  SharedLower lower;
  std::vector<int> order;
  bool ordered = false;
};

bool metisOrder(const std::shared_ptr<OrderingJob>& job) {
  job->order.resize(job->lower ? std::size_t(job->lower->rows()) : job->p.size() - 1);
  Zantic::BackgroundWork::run("Fill-reducing ordering", [job] {
    cholmod_common c;
    cholmod_start(&c);
    c.print = 0;
    cholmod_sparse g = job->lower
                           ? lowerView(*job->lower, false)
                           : lowerView(job->p.size() - 1, job->p.data(), job->i.data(), nullptr);
    job->ordered = cholmod_metis(&g, nullptr, 0, 1, job->order.data(), &c);
    cholmod_finish(&c);
  });
  return job->ordered;
}

// The fill-reducing permutation of a large matrix: METIS's nested dissection
// (through CHOLMOD) of the graph of its nodes when its unknowns come in node
// triples, each node's three unknowns kept together. The node graph has a
// ninth of the edges, so the ordering costs a third of the scalar one at
// the same fill. Empty (CHOLMOD's own choice) for small matrices; the scalar
// graph when the matrix has no node triples.
// `lower`: a's lower triangle when at hand, else null.
static std::vector<int> fillReducingPermutation(const RowMatrix& a, const SharedLower& lower) {
  std::vector<int> permutation;
  if (a.rows() < kNestedDissectionRows) return permutation;
  if (nodeBlocked(a)) {
    // Column b of the node graph's lower triangle: the block columns of
    // node row b from b on (the matrix is symmetric).
    const Eigen::Index nodes = a.rows() / 3;
    const int* outer = a.outerIndexPtr();
    const int* inner = a.innerIndexPtr();
    auto job = std::make_shared<OrderingJob>();
    job->p.assign(std::size_t(nodes) + 1, 0);
    job->i.reserve(std::size_t(a.nonZeros() / 18 + nodes));
    for (Eigen::Index b = 0; b < nodes; ++b) {
      for (int k = outer[3 * b]; k < outer[3 * b + 1]; k += 3)
        if (inner[k] / 3 >= b) job->i.push_back(inner[k] / 3);
      job->p[std::size_t(b) + 1] = int(job->i.size());
    }
    if (metisOrder(job)) {
      permutation.resize(std::size_t(a.rows()));
      for (std::size_t b = 0; b < job->order.size(); ++b)
        for (int d = 0; d < 3; ++d) permutation[3 * b + d] = 3 * job->order[b] + d;
      return permutation;
    }
  }
  auto job = std::make_shared<OrderingJob>();
  job->lower = lower ? lower : sharedLowerTriangle(a);
  if (metisOrder(job)) permutation.swap(job->order);
  return permutation; // empty when METIS failed: CHOLMOD then orders by itself
}

std::vector<int> fillReducingPermutation(const RowMatrix& K) {
  return fillReducingPermutation(K, nullptr);
}

// r = b - S x for the symmetric matrix S of a lower triangle.
static void symmetricResidual(const ColMatrix& lower, const double* b, const double* x, double* r) {
  Eigen::Index const n = lower.rows();
  Eigen::Map<Eigen::VectorXd>(r, n) =
      Eigen::Map<Eigen::VectorXd const>(b, n) -
      lower.selfadjointView<Eigen::Lower>() * Eigen::Map<Eigen::VectorXd const>(x, n);
}

// The LL^T attempt of a symmetric matrix, and what it leaves for the next
// attempt: the lower triangle and the fill-reducing permutation.
struct CholeskyAttempt {
  SharedLower lower;
  std::vector<int> permutation;
  std::shared_ptr<Cholmod> llt;

  explicit CholeskyAttempt(const RowMatrix& a)
      : lower(sharedLowerTriangle(a)), permutation(fillReducingPermutation(a, lower)) {
    llt = std::make_shared<Cholmod>();
    if (!llt->factorise(lower, permutation, false)) llt.reset();
  }
};

bool choleskySucceeds(const RowMatrix& K) { return CholeskyAttempt(K).llt != nullptr; }

struct PardisoLLTSolver::Factorization {
  explicit Factorization(const RowMatrix& a) : attempt(a) {}
  CholeskyAttempt attempt;
};

PardisoLLTSolver::PardisoLLTSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>(*setup.matrix)) {
  if (!factorization->attempt.llt)
    fail("Cholesky factorisation: the matrix is not positive definite");
  else
    setFactorisedMatrixIsCallers(releaseIfSymmetric(*setup.matrix, factorization->attempt.lower));
}
PardisoLLTSolver::~PardisoLLTSolver() = default;
void PardisoLLTSolver::backSolve(const double* b, double* x) {
  factorization->attempt.llt->solve(b, x);
}
void PardisoLLTSolver::factorisedResidual(const double* b, const double* x, double* r) {
  symmetricResidual(*factorization->attempt.lower, b, x, r);
}

struct PardisoLDLTSolver::Factorization {
  explicit Factorization(const RowMatrix& a) : attempt(a) {}
  CholeskyAttempt attempt;
  std::shared_ptr<Cholmod> ldlt;
  std::shared_ptr<Umfpack> lu;
};

PardisoLDLTSolver::PardisoLDLTSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>(*setup.matrix)) {
  Factorization& f = *factorization;
  if (f.attempt.llt) {
    setFactorisedMatrixIsCallers(releaseIfSymmetric(*setup.matrix, f.attempt.lower));
    return;
  }
  ZLOG(Zantic::logging::Detail) << "Cholesky factorisation failed, trying LDL^T";
  {
    // the ordering of the Cholesky attempt serves again
    f.ldlt = std::make_shared<Cholmod>();
    if (f.ldlt->factorise(f.attempt.lower, f.attempt.permutation, true)) {
      setFactorisedMatrixIsCallers(releaseIfSymmetric(*setup.matrix, f.attempt.lower));
      return;
    }
    f.ldlt.reset();
    f.attempt.lower.reset();
  }
  ZLOG(Zantic::logging::Detail) << "LDL^T factorisation failed, trying LU";
  f.lu = std::make_shared<Umfpack>(*setup.matrix);
  if (const int status = f.lu->factorise(); status != UMFPACK_OK) {
    f.lu.reset();
    fail("LL^T and LDL^T factorisations failed; " + umfpackFailure(status));
  }
}
PardisoLDLTSolver::~PardisoLDLTSolver() = default;

void PardisoLDLTSolver::factorisedResidual(const double* b, const double* x, double* r) {
  if (factorization->lu)
    DirectSolver::factorisedResidual(b, x, r);
  else
    symmetricResidual(*factorization->attempt.lower, b, x, r);
}

bool PardisoLDLTSolver::holdsCholesky() const { return factorization->attempt.llt != nullptr; }

const char* PardisoLDLTSolver::method() const {
  return factorization->attempt.llt ? "LLT"
         : factorization->ldlt      ? "LDLT"
         : factorization->lu        ? "LU"
                                    : "none";
}

void PardisoLDLTSolver::backSolve(const double* b, double* x) {
  Factorization& f = *factorization;
  if (f.attempt.llt)
    f.attempt.llt->solve(b, x);
  else if (f.ldlt)
    f.ldlt->solve(b, x);
  else
    f.lu->solve(b, x);
}

struct PardisoLUSolver::Factorization {
  std::shared_ptr<Umfpack> lu;
};

PardisoLUSolver::PardisoLUSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>()) {
  factorization->lu = std::make_shared<Umfpack>(*setup.matrix);
  if (const int status = factorization->lu->factorise(); status != UMFPACK_OK)
    fail(umfpackFailure(status));
}
PardisoLUSolver::~PardisoLUSolver() = default;
void PardisoLUSolver::backSolve(const double* b, double* x) { factorization->lu->solve(b, x); }
