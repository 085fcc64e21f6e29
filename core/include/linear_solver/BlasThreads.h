// BlasThreads: the thread count of the BLAS under the sparse direct solvers,
// set for the lifetime of a scope and given back as it was found. The BLAS is
// the process's own (the host's numpy computes on the same OpenBLAS), so the
// library changes its count only around its own factorisations and solves.
//
//   BlasThreads blas(BlasThreads::forFactorisation(rows, flops));
//   cholmod_factorize(...);   // the host's count is back when `blas` ends
#pragma once

#include <cstddef>

class BlasThreads {
public:
  /// Sets the count to `n` (when the BLAS in use is OpenBLAS) until the end
  /// of the scope, however it ends.
  explicit BlasThreads(int n);
  ~BlasThreads();
  BlasThreads(const BlasThreads&) = delete;
  BlasThreads& operator=(const BlasThreads&) = delete;

  /// The count OpenBLAS runs with now; 0 when the BLAS is not OpenBLAS.
  static int current();

  /// The count for a sparse direct factorisation of `rows` rows and `flops`
  /// floating-point operations (negative: not known): the OpenMP thread
  /// count, at most the physical cores this process may run on and at most
  /// OPENBLAS_NUM_THREADS when that is set; 1 for small factorisations
  /// (below 1e10 flops).
  static int forFactorisation(std::ptrdiff_t rows, double flops = -1.0);

private:
  int m_previous;
};
