// Differentiable points and distances: forward-mode AutoDiff scalars carrying
// three partial derivatives. Kept apart from GeometryTypes.h so that only the
// code that differentiates pays for the AutoDiff header.
#pragma once

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>

using ADScalar = Eigen::AutoDiffScalar<Eigen::Vector3d>;
using ADVec3 = Eigen::Matrix<ADScalar, 3, 1>;
