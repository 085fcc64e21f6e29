// CHOLMOD and UMFPACK through Eigen's support modules.
#include "linear_solver/PardisoSolvers.h"

#include <Eigen/CholmodSupport>
#include <Eigen/UmfPackSupport>
#include <omp.h>

#include <string>

#include "interface/Logging.h"
#include "utils/Interruption.h"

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

using ColMatrix = Eigen::SparseMatrix<double>;
// UMFPACK with 64-bit indices: its 32-bit variant runs out of address space
// on three-dimensional elasticity of a few hundred thousand unknowns.
using LongColMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, SuiteSparse_long>;

// UMFPACK's status in words.
std::string umfpackFailure(int status) {
  std::string const reason = status == UMFPACK_WARNING_singular_matrix ? "the matrix is singular"
                             : status == UMFPACK_ERROR_out_of_memory
                                 ? "out of memory"
                                 : "UMFPACK status " + std::to_string(status);
  return "LU factorisation: " + reason;
}

// The lower triangle, column-major: what CHOLMOD reads of a symmetric matrix.
ColMatrix lowerTriangle(const Eigen::SparseMatrix<double, Eigen::RowMajor, int>& a) {
  ColMatrix l = a.triangularView<Eigen::Lower>();
  l.makeCompressed();
  return l;
}

// Large three-dimensional systems get METIS's nested dissection alone: by
// default CHOLMOD orders with AMD first and, when the fill it finds is high (as
// it always is in 3-D elasticity), orders again with METIS and keeps the
// better, paying for two analyses; nested dissection wins on such meshes.
void chooseOrdering(cholmod_common& c, Eigen::Index rows) {
  if (rows < 50000) return;
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_METIS;
  c.postorder = 1;
}

template <class F>
void backSolveWith(F const& f, Eigen::Index n, const double* b, double* x) {
  Eigen::Map<Eigen::VectorXd>(x, n) = f.solve(Eigen::Map<Eigen::VectorXd const>(b, n));
}

} // namespace

// r = b - S x for the symmetric matrix S of a lower triangle.
static void symmetricResidual(const ColMatrix& lower, const double* b, const double* x, double* r) {
  Eigen::Index const n = lower.rows();
  Eigen::Map<Eigen::VectorXd>(r, n) =
      Eigen::Map<Eigen::VectorXd const>(b, n) -
      lower.selfadjointView<Eigen::Lower>() * Eigen::Map<Eigen::VectorXd const>(x, n);
}

struct PardisoLLTSolver::Factorization {
  ColMatrix lower;
  Eigen::CholmodSupernodalLLT<ColMatrix, Eigen::Lower> llt;
};

PardisoLLTSolver::PardisoLLTSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>()) {
  capBlasThreads(setup.matrix->rows());
  factorization->llt.cholmod().print = 0; // failures are reported by us
  chooseOrdering(factorization->llt.cholmod(), setup.matrix->rows());
  factorization->lower = lowerTriangle(*setup.matrix);
  SerialOpenMP serial;
  Zantic::interruptionPoint(); // CHOLMOD and UMFPACK cannot be stopped once started
  factorization->llt.compute(factorization->lower);
  if (factorization->llt.info() != Eigen::Success)
    fail("Cholesky factorisation: the matrix is not positive definite");
}
PardisoLLTSolver::~PardisoLLTSolver() = default;
void PardisoLLTSolver::backSolve(const double* b, double* x) {
  backSolveWith(factorization->llt, matrix->rows(), b, x);
}
void PardisoLLTSolver::factorisedResidual(const double* b, const double* x, double* r) {
  symmetricResidual(factorization->lower, b, x, r);
}

bool choleskySucceeds(const Eigen::SparseMatrix<double, Eigen::RowMajor, int>& K) {
  capBlasThreads(K.rows());
  const ColMatrix lower = lowerTriangle(K);
  Eigen::CholmodSupernodalLLT<ColMatrix, Eigen::Lower> llt;
  llt.cholmod().print = 0;
  chooseOrdering(llt.cholmod(), K.rows());
  SerialOpenMP serial;
  Zantic::interruptionPoint();
  llt.compute(lower);
  return llt.info() == Eigen::Success;
}

struct PardisoLDLTSolver::Factorization {
  std::unique_ptr<Eigen::CholmodSupernodalLLT<ColMatrix, Eigen::Lower>> llt;
  std::unique_ptr<Eigen::CholmodDecomposition<ColMatrix, Eigen::Lower>> ldlt;
  std::unique_ptr<Eigen::UmfPackLU<LongColMatrix>> lu;
  LongColMatrix full; // UMFPACK's solves read the matrix they factorised
  ColMatrix lower;
};

PardisoLDLTSolver::PardisoLDLTSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>()) {
  capBlasThreads(setup.matrix->rows());
  Factorization& f = *factorization;
  {
    f.lower = lowerTriangle(*setup.matrix);
    const ColMatrix& lower = f.lower;
    f.llt = std::make_unique<Eigen::CholmodSupernodalLLT<ColMatrix, Eigen::Lower>>();
    f.llt->cholmod().print = 0; // a failed attempt is no error yet
    chooseOrdering(f.llt->cholmod(), setup.matrix->rows());
    SerialOpenMP serial;
    Zantic::interruptionPoint();
    f.llt->compute(lower);
    if (f.llt->info() == Eigen::Success) return;
    f.llt.reset();
    ZLOG(Zantic::logging::Detail) << "Cholesky factorisation failed, trying LDL^T";
    f.ldlt = std::make_unique<Eigen::CholmodDecomposition<ColMatrix, Eigen::Lower>>();
    f.ldlt->cholmod().print = 0;
    chooseOrdering(f.ldlt->cholmod(), setup.matrix->rows());
    f.ldlt->setMode(Eigen::CholmodLDLt);
    Zantic::interruptionPoint();
    f.ldlt->compute(lower);
    if (f.ldlt->info() == Eigen::Success) return;
    f.ldlt.reset();
    f.lower = ColMatrix();
  }
  ZLOG(Zantic::logging::Detail) << "LDL^T factorisation failed, trying LU";
  f.full = *setup.matrix;
  f.full.makeCompressed();
  f.lu = std::make_unique<Eigen::UmfPackLU<LongColMatrix>>();
  Zantic::interruptionPoint();
  f.lu->compute(f.full);
  if (f.lu->info() != Eigen::Success) {
    std::string const reason = umfpackFailure(f.lu->umfpackFactorizeReturncode());
    f.lu.reset();
    fail("LL^T and LDL^T factorisations failed; " + reason);
  }
}
PardisoLDLTSolver::~PardisoLDLTSolver() = default;

void PardisoLDLTSolver::factorisedResidual(const double* b, const double* x, double* r) {
  if (factorization->lu)
    DirectSolver::factorisedResidual(b, x, r);
  else
    symmetricResidual(factorization->lower, b, x, r);
}

bool PardisoLDLTSolver::holdsCholesky() const { return factorization->llt != nullptr; }

const char* PardisoLDLTSolver::method() const {
  return factorization->llt    ? "LLT"
         : factorization->ldlt ? "LDLT"
         : factorization->lu   ? "LU"
                               : "none";
}

void PardisoLDLTSolver::backSolve(const double* b, double* x) {
  const Factorization& f = *factorization;
  Eigen::Index const n = matrix->rows();
  if (f.llt)
    backSolveWith(*f.llt, n, b, x);
  else if (f.ldlt)
    backSolveWith(*f.ldlt, n, b, x);
  else
    backSolveWith(*f.lu, n, b, x);
}

struct PardisoLUSolver::Factorization {
  LongColMatrix full; // UMFPACK's solves read the matrix they factorised
  Eigen::UmfPackLU<LongColMatrix> lu;
};

PardisoLUSolver::PardisoLUSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>()) {
  capBlasThreads(setup.matrix->rows());
  factorization->full = *setup.matrix;
  factorization->full.makeCompressed();
  Zantic::interruptionPoint();
  factorization->lu.compute(factorization->full);
  if (factorization->lu.info() != Eigen::Success)
    fail(umfpackFailure(factorization->lu.umfpackFactorizeReturncode()));
}
PardisoLUSolver::~PardisoLUSolver() = default;
void PardisoLUSolver::backSolve(const double* b, double* x) {
  backSolveWith(factorization->lu, matrix->rows(), b, x);
}
