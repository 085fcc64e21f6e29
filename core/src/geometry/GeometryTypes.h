// The plain value types shared by the geometry classes: points, normals,
// translations and per-axis factors are all vec3.
#pragma once

#include <Eigen/Core>

using vec3 = Eigen::Matrix<double, 3, 1>;
