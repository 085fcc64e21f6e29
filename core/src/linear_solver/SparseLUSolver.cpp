// Eigen's sparse LU on a column-major copy of the matrix.
#include "linear_solver/SparseLUSolver.h"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseLU>

struct SparseLUSolver::Factorization {
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> lu;
};

SparseLUSolver::SparseLUSolver(const SolverSetup& setup)
    : DirectSolver(setup.matrix), factorization(std::make_unique<Factorization>()) {
  Eigen::SparseMatrix<double> a = *setup.matrix;
  a.makeCompressed();
  factorization->lu.analyzePattern(a);
  factorization->lu.factorize(a);
  if (factorization->lu.info() != Eigen::Success)
    fail("sparse LU: " + factorization->lu.lastErrorMessage());
}

SparseLUSolver::~SparseLUSolver() = default;

void SparseLUSolver::backSolve(const double* b, double* x) {
  Eigen::Index const n = matrix->rows();
  Eigen::Map<Eigen::VectorXd>(x, n) =
      factorization->lu.solve(Eigen::Map<Eigen::VectorXd const>(b, n));
}
