// The restraint records, the restraint matrix, the plane normals and the two
// penalty modifications of element systems.
#include "boundary_conditions/mpc/ModifySystem.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "bases/BasisGrid.h"
#include "bases/BasisValuesCoef.h"
#include "bases/CreateBasisValuesCoef.h"
#include "geometry/QuadratureRule.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

namespace Zantic::mpc {

// Turns restraint descriptors into penalty terms added to element matrices and load vectors. The
// modifier keeps one surface mesh and one record of values, masks and sliding flag per restraint;
// for a given cell it trims each mesh to the cell box, integrates the basis products over the
// piece, and adds the scaled result on the masked components or along the piece's normal. A second
// matrix can collect the held part of the same penalty. The free functions also offer a route
// through a column-normalised restraint matrix R, which uses R times its transpose as the penalty
// and ends in the same assembly loops.
RestraintPropD3::RestraintPropD3(const FixedBoundaryDescriptor& fixed)
    : sliding(false), values(Eigen::Vector3d::Constant(fixed.value.value_or(0.0))),
      masks(Eigen::Vector3d::Ones()) {}

RestraintPropD3::RestraintPropD3(const FixedVectorDescriptor& fixed) : sliding(false) {
  const std::optional<double>* components[3] = {&fixed.x_value, &fixed.y_value, &fixed.z_value};
  // An absent component gets value 0 and mask 0 and stays free, while one given as zero gets mask
  // 1 and is held. For x = 2, y absent, z = 0 this yields values (2, 0, 0) and masks (1, 0, 1).
  for (int c = 0; c < 3; ++c) {
    values[c] = components[c]->value_or(0.0);
    masks[c] = components[c]->has_value() ? 1.0 : 0.0;
  }
}

RestraintPropD1::RestraintPropD1(const FixedBoundaryDescriptor& fixed)
    : value(fixed.value.value_or(0.0)) {}

// Meshes and records are appended as a pair, after all the skips, so that index r means the same
// restraint in both lists. The meshes are held by reference and must outlive the modifier.
ModifierD3::ModifierD3(
    const std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>& conditions) {
  for (const auto& condition : conditions) {
    if (!condition) continue;
    RestraintPropD3 record;
    switch (condition->type()) {
    case BoundaryConditionType::Fixed:
      record = RestraintPropD3(static_cast<const FixedBoundaryDescriptor&>(*condition));
      break;
    case BoundaryConditionType::FixedVector:
      record = RestraintPropD3(static_cast<const FixedVectorDescriptor&>(*condition));
      break;
    // Values and masks are left unset here because the sliding branch of the assembly reads
    // neither.
    case BoundaryConditionType::Sliding: record.sliding = true; break;
    default: continue;
    }
    if (!condition->boundary) continue;
    PolyMesh& mesh = condition->boundary->mutModel();
    // The BVH is built now because the later trimming works on a const mesh.
    if (!mesh.hasBVH()) mesh.generateBVH();
    m_meshes.emplace_back(mesh);
    m_restraints.push_back(record);
  }
}

// Rejects a restraint far from the cell by comparing bounding boxes before paying for the trim.
// The comparisons are strict, so boxes that merely touch still go through the trim.
PolyMesh ModifierD3::pieceInBox(std::size_t r, const interval::Interval<3>& box) const {
  const PolyMesh& mesh = m_meshes.at(r).get();
  const auto bounds = mesh.bounds();
  if ((bounds.min().array() > box.max().array()).any() ||
      (box.min().array() > bounds.max().array()).any())
    return PolyMesh();
  return mesh.trimToBoxBVH(box);
}

// Adds to Ke and Fe without clearing them, so several restraints crossing one cell sum up. Ke
// needs 3n rows and columns for n bases, with the three components of a basis stored next to each
// other.
void ModifierD3::modifyElementSystem(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe,
                                     const BasisGrid& grid, double scale, std::size_t cell,
                                     Eigen::MatrixXd* held) const {
  const BasisCell& basis = grid.cell(cell);
  if (m_restraints.empty()) return;
  const std::size_t n = basis.size();
  for (std::size_t r = 0; r < m_restraints.size(); ++r) {
    const PolyMesh piece = pieceInBox(r, basis.bounds());
    if (piece.facetCount() == 0) continue;
    const SurfaceQuadratureRule rule = restraintRule(piece, n);
    if (rule.size() == 0) continue;
    const auto values = createBasisValuesCoef(grid, cell, rule);
    const Eigen::MatrixXd P = createPenaltyMatrix(rule, n, *values, cellEdge(basis.bounds()));
    const RestraintPropD3& record = m_restraints[r];
    if (record.sliding) {
      const Eigen::Vector3d normal = pieceNormal(piece);
      // Without a usable normal there is no direction to restrain, so the piece adds nothing.
      if (normal.squaredNorm() == 0.0) continue;
      addSlidingPenalty(Ke, P, scale, n, normal);
      // Sliding holds the normal motion at zero, which is why Fe gets no term in this branch.
      if (held) addSlidingPenalty(*held, heldPenalty(P, piece, basis.bounds()), scale, n, normal);
    } else {
      addPartialRestraintPenalty<3>(Ke, Fe, P, scale, record.values, record.masks, n);
      // Without values: the held part's load is the penalty's own.
      if (held)
        addPartialRestraintPenalty<3>(*held, Fe, heldPenalty(P, piece, basis.bounds()), scale,
                                      Eigen::Vector3d::Zero(), record.masks, n);
    }
  }
}

// Takes n as the cube of the bases per axis: n = 27 gives side 3, order 2 and a requested degree
// of 12. Two tensor-product bases of degree p multiply to a total degree of up to 6p on an oblique
// facet. Rounding guards against a cube root that lands just below the integer, and a single basis
// is treated as order 1.
SurfaceQuadratureRule restraintRule(const PolyMesh& piece, std::size_t n) {
  const long side = std::lround(std::cbrt(double(n)));
  const unsigned order = side > 1 ? unsigned(side - 1) : 1u;
  return piece.quadrature(PolyMesh::exactQuadratureOrder(6u * order), false);
}

// With order 2, cell size 1 and length 100 the result is 1.4 * 2 * 10 = 28 times the stiffest
// modulus. A length below the cell size is raised to it, so the root never drops under the cell
// size.
double penaltyScale(double stiffest, double cellSize, double length, unsigned order) {
  // A penalised restraint gives way by its reaction over its stiffness. A
  // scale proportional to the element stiffness (stiffest * h) lets that
  // leak shrink only like h, slower than the bases converge; the geometric
  // mean of the element's and the part's stiffness makes it shrink like
  // h^1.5 while the penalty stays within a factor sqrt(length / h) of the
  // element stiffness, which the multigrid solvers still handle.
  return 1.4 * double(std::max(order, 1u)) * stiffest *
         std::sqrt(cellSize * std::max(length, cellSize));
}

namespace {

// M(i, j) = sum_q N_i(q) w_q N_j(q), the surface mass matrix of the rule.
Eigen::MatrixXd surfaceMassMatrix(const QuadratureRule& rule, std::size_t n,
                                  const BasisValuesCoef& values) {
  const Eigen::Index m = static_cast<Eigen::Index>(n);
  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(m, m);
  const auto& points = rule.points();
  // Only the upper triangle is integrated and then mirrored, which halves the work and makes the
  // matrix exactly symmetric.
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = i; j < m; ++j) {
      double s = 0.0;
      for (std::size_t q = 0; q < points.size(); ++q)
        s += values.value(q, std::size_t(i), 0).value() * points[q].weight *
             values.value(q, std::size_t(j), 0).value();
      M(i, j) += s;
      if (i != j) M(j, i) += s;
    }
  return M;
}

// Ke(D i + c, D j + c) += scale m_c P(i, j), Fe(D i + c) += scale g_c load(i).
template <int D>
void addPenalty(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe, const Eigen::MatrixXd& P,
                const Eigen::VectorXd& load, double scale,
                const Eigen::Matrix<double, D, 1>& values, const Eigen::Matrix<double, D, 1>& masks,
                std::size_t n) {
  const Eigen::Index m = static_cast<Eigen::Index>(n);
  for (int c = 0; c < D; ++c) {
    // Basis i and component c map to row D * i + c; with D = 3, basis 2 and component 1 use row 7.
    if (masks[c] != 0.0)
      for (Eigen::Index i = 0; i < m; ++i)
        for (Eigen::Index j = 0; j < m; ++j) Ke(D * i + c, D * j + c) += scale * masks[c] * P(i, j);
    // The load is not multiplied by the mask, so a free component must come with value 0, as the
    // record constructors ensure; otherwise it would be loaded without any stiffness to hold it.
    if (values[c] != 0.0)
      for (Eigen::Index i = 0; i < m; ++i) Fe[D * i + c] += scale * values[c] * load[i];
  }
}

} // namespace

double cellEdge(const interval::Interval<3>& box) { return (box.max() - box.min()).maxCoeff(); }

Eigen::MatrixXd createPenaltyMatrix(const QuadratureRule& rule, std::size_t n,
                                    const BasisValuesCoef& values, double cellSize) {
  // The mass matrix weighs every piece by its area and never divides by a
  // basis integral, which for quadratic bases on a cut piece can come
  // arbitrarily close to zero. The factor (p + 1)^2 / h^2 gives a piece
  // covering a cell face the strength of the p + 1 squared face bases' means
  // that the column-normalised restraint matrix gives it.
  Eigen::MatrixXd P = surfaceMassMatrix(rule, n, values);
  // The cube root of n is already p + 1, the bases per axis. For n = 27 and cell size 2 the factor
  // is 9 / 4 = 2.25.
  const double order = std::round(std::cbrt(double(n)));
  if (cellSize > 0.0) P *= order * order / (cellSize * cellSize);
  return P;
}

// Returns P itself for a piece in an axis-normal plane, and otherwise a rank-one matrix that
// resists only the weighted mean displacement over the piece. Its row sums equal those of P, so a
// uniform displacement meets the same force. For row sums b = (1, 3) the total is 4 and the rows
// are (0.25, 0.75) and (0.75, 2.25).
Eigen::MatrixXd heldPenalty(const Eigen::MatrixXd& P, const PolyMesh& piece,
                            const interval::Interval<3>& box) {
  // In a plane normal to an axis: every facet's corner at one coordinate
  // along it, to the grid's round-off.
  const double tolerance = 1e-9 * cellEdge(box);
  const auto& vertices = piece.vertices();
  for (int axis = 0; axis < 3 && piece.facetCount() > 0; ++axis) {
    const double plane = vertices[piece.facets().front().vertices[0]][axis];
    bool inPlane = true;
    for (const auto& facet : piece.facets()) {
      for (const std::size_t v : facet.vertices)
        inPlane = inPlane && std::abs(vertices[v][axis] - plane) <= tolerance;
      if (!inPlane) break;
    }
    if (inPlane) return P;
  }
  const Eigen::VectorXd b = P.rowwise().sum();
  const double area = b.sum();
  // The negated test also catches NaN, and it keeps the division below from running on a zero
  // total.
  if (!(area > 0.0)) return Eigen::MatrixXd::Zero(P.rows(), P.cols());
  return b * (b.transpose() / area);
}

// Scales every column of the surface mass matrix to sum to one, so that a column's product with
// the coefficients is a weighted mean over the surface. A column (1, 3) becomes (0.25, 0.75).
Eigen::MatrixXd createRestraintMatrix(const QuadratureRule& rule, std::size_t n,
                                      const BasisValuesCoef& values) {
  const Eigen::Index m = static_cast<Eigen::Index>(n);
  Eigen::MatrixXd R = surfaceMassMatrix(rule, n, values);
  // Eigen's maxCoeff must not be called on an empty vector, so the empty case leaves first.
  if (m == 0) return R;
  const Eigen::RowVectorXd sums = R.colwise().sum();
  const double largest = sums.cwiseAbs().maxCoeff();
  for (Eigen::Index j = 0; j < m; ++j) {
    // A column sum that is round-off next to the largest one would blow up when divided by, so its
    // column is dropped; the test is relative and thus independent of the surface's size.
    if (!(std::abs(sums[j]) > 1e-14 * largest) || !(largest > 0.0))
      R.col(j).setZero();
    else
      R.col(j) /= sums[j];
  }
  return R;
}

// Takes the normal from points 0, 1 and 3 alone, so it presumes a flat surface, and its sign
// follows the order of the points. Fewer than four points, or three in a line, give the zero
// vector.
Eigen::Vector3d getPlaneNormal(const QuadratureRule& rule) {
  if (rule.size() < 4) return Eigen::Vector3d::Zero();
  const Eigen::Vector3d p0 = rule.point(0).position, p1 = rule.point(1).position,
                        p3 = rule.point(3).position;
  Eigen::Vector3d normal = (p0 - p1).cross(p3 - p1);
  const double length2 = normal.squaredNorm();
  if (!(length2 > 0.0)) return Eigen::Vector3d::Zero();
  return normal / std::sqrt(length2);
}

// Averages the facet normals weighted by area, since each cross product is twice its facet's area
// long. Vectors pointing against the largest one are flipped first, so facets wound in opposite
// ways reinforce each other instead of cancelling. The overall sign stays arbitrary, which the
// sliding penalty does not notice.
Eigen::Vector3d pieceNormal(const PolyMesh& piece) {
  const auto& vertices = piece.vertices();
  Eigen::Vector3d largest = Eigen::Vector3d::Zero();
  std::vector<Eigen::Vector3d> areas;
  areas.reserve(piece.facetCount());
  for (const auto& facet : piece.facets()) {
    const Eigen::Vector3d a = vertices[facet.vertices[0]], b = vertices[facet.vertices[1]],
                          c = vertices[facet.vertices[2]];
    areas.push_back((b - a).cross(c - a));
    if (areas.back().squaredNorm() > largest.squaredNorm()) largest = areas.back();
  }
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& area : areas)
    sum += area.dot(largest) < 0.0 ? Eigen::Vector3d(-area) : area;
  const double length = sum.norm();
  if (!(length > 0.0)) return Eigen::Vector3d::Zero();
  return sum / length;
}

// Penalises the misfit of R^T u = g in the least-squares sense, which gives the matrix R R^T and
// the load g times the row sums of R.
template <int D>
void modifyElementSystemWithPartialRestraint(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe,
                                             const Eigen::MatrixXd& R, double scale,
                                             Eigen::Matrix<double, D, 1> values,
                                             Eigen::Matrix<double, D, 1> masks, std::size_t n) {
  addPenalty<D>(Ke, Fe, R * R.transpose(), R.rowwise().sum(), scale, values, masks, n);
}

// With the row sums of P as load, coefficients all equal to the prescribed value balance the
// penalty exactly.
template <int D>
void addPartialRestraintPenalty(Eigen::MatrixXd& Ke, Eigen::VectorXd& Fe, const Eigen::MatrixXd& P,
                                double scale, Eigen::Matrix<double, D, 1> values,
                                Eigen::Matrix<double, D, 1> masks, std::size_t n) {
  addPenalty<D>(Ke, Fe, P, P.rowwise().sum(), scale, values, masks, n);
}

// The outer product keeps only motion along the normal, so tangential motion stays free and the
// normal's sign drops out. It must have unit length, or the penalty grows with its square. For
// (0.6, 0.8, 0) the factors are 0.36 for xx, 0.48 for xy and 0.64 for yy.
void addSlidingPenalty(Eigen::MatrixXd& Ke, const Eigen::MatrixXd& P, double scale, std::size_t n,
                       Eigen::Vector3d normal) {
  const Eigen::Index m = static_cast<Eigen::Index>(n);
  const Eigen::Matrix3d nn = normal * normal.transpose();
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = 0; j < m; ++j) Ke.block<3, 3>(3 * i, 3 * j) += (scale * P(i, j)) * nn;
}

void modifyElementSystemWithSliding(Eigen::MatrixXd& Ke, const Eigen::MatrixXd& R, double scale,
                                    std::size_t n, Eigen::Vector3d normal) {
  addSlidingPenalty(Ke, R * R.transpose(), scale, n, normal);
}

// The template bodies live in this source file, so other sources can link only against the sizes
// instantiated here, 1 and 3.
template void modifyElementSystemWithPartialRestraint<1>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                         const Eigen::MatrixXd&, double,
                                                         Eigen::Matrix<double, 1, 1>,
                                                         Eigen::Matrix<double, 1, 1>, std::size_t);
template void modifyElementSystemWithPartialRestraint<3>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                                         const Eigen::MatrixXd&, double,
                                                         Eigen::Vector3d, Eigen::Vector3d,
                                                         std::size_t);
template void addPartialRestraintPenalty<1>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                            const Eigen::MatrixXd&, double,
                                            Eigen::Matrix<double, 1, 1>,
                                            Eigen::Matrix<double, 1, 1>, std::size_t);
template void addPartialRestraintPenalty<3>(Eigen::MatrixXd&, Eigen::VectorXd&,
                                            const Eigen::MatrixXd&, double, Eigen::Vector3d,
                                            Eigen::Vector3d, std::size_t);

} // namespace Zantic::mpc
