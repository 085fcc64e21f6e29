// Closed forms shared by the moment tests: integrals of monomials over boxes.
#pragma once

#include <cmath>

#include <Eigen/Core>

namespace moment_test {

// Integral of t^e over [lo, hi].
inline double power1D(int e, double lo, double hi) {
  return (std::pow(hi, e + 1) - std::pow(lo, e + 1)) / (e + 1);
}

// Integral of x^i y^j z^k over the box [lo, hi].
inline double boxMoment(int i, int j, int k, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
  return power1D(i, lo.x(), hi.x()) * power1D(j, lo.y(), hi.y()) * power1D(k, lo.z(), hi.z());
}

} // namespace moment_test
