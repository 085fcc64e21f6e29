// Query points of the mesh benchmarks around the unit sphere, the same in
// every benchmark and run (fixed seeds).
#pragma once

#include <random>
#include <vector>

#include <Eigen/Core>

#include "geometry/AutoDiffTypes.h"

namespace benchpoints {

/// A point with unit derivatives along x, y, z, for the distance queries.
inline ADVec3 adPoint(const Eigen::Vector3d& p) {
  ADVec3 x;
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(p[i], Eigen::Vector3d::Unit(i));
  return x;
}

/// Uniform in the cube [-1.2, 1.2]^3 around the unit sphere.
inline std::vector<Eigen::Vector3d> boxPoints(int n) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.2, 1.2);
  std::vector<Eigen::Vector3d> points(n);
  for (Eigen::Vector3d& p : points) p = Eigen::Vector3d(u(rng), u(rng), u(rng));
  return points;
}

/// Within 0.02 of the sphere, where boundary terms ask.
inline std::vector<Eigen::Vector3d> shellPoints(int n) {
  std::mt19937_64 rng(2);
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> r(0.98, 1.02);
  std::vector<Eigen::Vector3d> points(n);
  for (Eigen::Vector3d& p : points)
    p = r(rng) * Eigen::Vector3d(g(rng), g(rng), g(rng)).normalized();
  return points;
}

} // namespace benchpoints
