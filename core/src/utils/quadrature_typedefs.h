// One-dimensional integration rules on an interval [a, b]: Gauss-Legendre
// (computed for any number of points) and Gauss-Lobatto (tabulated up to 20
// points). Both fill an ascending list of nodes and the matching weights.
#pragma once

#include <vector>

// Largest tabulated Gauss-Lobatto rule.
constexpr unsigned int kMaxLobattoPoints = 20;

/// The n-point Gauss-Legendre rule on [a, b]; exact for polynomials of degree
/// 2n - 1. `points` and `weights` are replaced; n = 0 leaves them empty.
void GaussLegendreQuadrature(double a, double b, unsigned int n, std::vector<double>& points,
                             std::vector<double>& weights);

/// The n-point Gauss-Lobatto rule on [a, b] (both ends are nodes); exact for
/// polynomials of degree 2n - 3 when n >= 2. n = 1 is the single node a with
/// weight b - a. n = 0 warns and leaves both lists empty; n above 20 warns and
/// gives the 20-point rule.
void LobattoQuadrature(double a, double b, unsigned int n, std::vector<double>& points,
                       std::vector<double>& weights);
