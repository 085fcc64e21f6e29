// The text table of a 3 x 6 load summary (rows FX, FY, FZ; columns T1-T3
// forces, R1-R3 moments) with its totals line.
#pragma once

#include <string>

#include <Eigen/Core>

/// Five lines: header, FX, FY, FZ, TOTAL; cells a row cannot carry show "---".
std::string PrintLoadSummaryMatrix(Eigen::Matrix<double, 3, 6> matrix, Eigen::VectorXd totals);
