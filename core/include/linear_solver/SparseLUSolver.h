// SparseLUSolver: Eigen's supernodal sparse LU with COLAMD ordering.
#pragma once

#include <memory>

#include "linear_solver/DirectSolver.h"

class SparseLUSolver : public DirectSolver {
public:
  explicit SparseLUSolver(const SolverSetup& setup);
  ~SparseLUSolver() override;

protected:
  void backSolve(const double* b, double* x) override;

private:
  struct Factorization;
  std::shared_ptr<Factorization> factorization; // shared with its factorisation
};
