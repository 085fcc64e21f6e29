// Eigen's sparse LU on a column-major copy of the matrix, factorised as
// background work (a Ctrl-C is answered while it runs).
#include "linear_solver/SparseLUSolver.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseLU>

#include "utils/BackgroundWork.h"

struct SparseLUSolver::Factorization {
  Eigen::SparseMatrix<double> a; // released once factorised
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> lu;
};

SparseLUSolver::SparseLUSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_shared<Factorization>()) {
  factorization->a = *setup.matrix;
  factorization->a.makeCompressed();
  Zantic::BackgroundWork::run("Sparse LU factorisation", [f = factorization] {
    f->lu.analyzePattern(f->a);
    f->lu.factorize(f->a);
    f->a = Eigen::SparseMatrix<double>();
  });
  if (factorization->lu.info() != Eigen::Success)
    fail("sparse LU: " + factorization->lu.lastErrorMessage());
}

SparseLUSolver::~SparseLUSolver() = default;

void SparseLUSolver::backSolve(const double* b, double* x) {
  Eigen::Index const n = matrix->rows();
  Eigen::Map<Eigen::VectorXd>(x, n) =
      factorization->lu.solve(Eigen::Map<Eigen::VectorXd const>(b, n));
}
