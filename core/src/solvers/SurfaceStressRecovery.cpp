// The displacement gradient at points of free and pressed faces from the
// displacement along the face.
#include "solvers/SurfaceStressRecovery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Geometry>
#include <Eigen/QR>

#include "bases/BasisCell.h"
#include "bases/BasisGrid.h"
#include "geometry/Grid.h"
#include "geometry/MeshSearch.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"
#include "solvers/NativeFESamplerFromGrid.h"
#include "solvers/StressPointFields.h"

namespace {

// Reach of the fit along the face, and the spacing of its points, in cells:
// the stress at a hole's root falls by more than half within one cell, and a
// cubic over two cells either way follows it (a fit over one cell each way
// read the root 0.5 % further off at four cells across the radius).
constexpr double kFitReach = 2.0;
constexpr int kFitSteps = 4; // points per side along each tangent
// Points are found on the face from half a cell off it, along the normal:
// near enough to land beside their start, far enough for the direction of
// the nearest surface point to be the face's normal there, and to stay off
// a face curving towards the lift (a hole four cells across rises a third
// of a cell over the tangent plane two cells along; lifted a quarter cell,
// the fit of such a hole lost its outer points).
constexpr double kProbeLift = 0.5;
// A point of the face whose normal turns further from x's than this lies on
// another face (past an edge) and is left out of the fit.
const double kMinNormalCosine = std::cos(25.0 * M_PI / 180.0);
// A boundary within this many cells of x holds or loads the face there.
constexpr double kHeldReach = 0.1;
// A start of the fit beyond a sliding plane is mirrored when its foot on the
// plane lies this near the boundary: a face curving away from the plane
// (a hole through it) leaves the foot off the boundary by up to half a cell.
constexpr double kMirrorReach = 1.0;

constexpr int kMaxPoints = (2 * kFitSteps + 1) * (2 * kFitSteps + 1);
using Design = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kMaxPoints, 10>;
using Samples = Eigen::Matrix<double, Eigen::Dynamic, 4, 0, kMaxPoints, 4>;

double nearestDistance(const PolyMesh& mesh, const Eigen::Vector3d& x,
                       std::size_t* nearest = nullptr) {
  std::size_t facet = 0;
  double distance = std::numeric_limits<double>::infinity();
  if (!bvh::closestFacet(mesh.getBVH(), mesh, x, nullptr, facet, distance))
    return std::numeric_limits<double>::infinity();
  if (nearest) *nearest = facet;
  return distance;
}

// The monomials of degree up to `degree` in (a, b), constant first.
void fillMonomials(double a, double b, int degree, double* row) {
  int k = 0;
  for (int total = 0; total <= degree; ++total)
    for (int j = 0; j <= total; ++j) {
      double v = 1.0;
      for (int e = 0; e < total - j; ++e) v *= a;
      for (int e = 0; e < j; ++e) v *= b;
      row[k++] = v;
    }
}

} // namespace

SurfaceStressRecovery::SurfaceStressRecovery(const QueryInterface& qi, const BasisGrid& basisGrid,
                                             const std::vector<std::array<short, 3>>& table,
                                             const std::vector<Eigen::Vector3d>& displacement)
    : m_qi(qi), m_basis_grid(basisGrid), m_displacement(displacement), m_local_table(table),
      m_h(qi.cellSize()) {
  if (basisGrid.order() < 2 || !qi.surfaceQueriesReady() || qi.domainQueries().size() != 1 ||
      !qi.domainQueries().front())
    return;
  const Zantic::material_domain::Query& query = *qi.domainQueries().front();
  const interval::Interval<3> box = qi.volumeBounds();
  const Eigen::Vector3d centre = 0.5 * (box.min() + box.max());
  if (!query.surfaceOffset(centre, m_h) || !query.contains(centre).has_value()) return;

  const double eps = 1e-3 * m_h;
  for (const auto& condition : qi.boundaryConditions()) {
    if (!condition || !condition->boundary) continue;
    PolyMesh& mesh = condition->boundary->mutModel();
    if (mesh.facetCount() == 0) continue;
    if (!mesh.hasBVH()) mesh.generateBVH();
    Held held{&mesh, std::nullopt};
    if (condition->type() == Zantic::BoundaryConditionType::PressureForce)
      held.pressure = static_cast<const Zantic::PressureForceDescriptor&>(*condition).magnitude;
    m_held.push_back(held);
    if (condition->type() != Zantic::BoundaryConditionType::Sliding) continue;
    // A sliding boundary mirrors the field when it is one plane and the part
    // lies on one side of it.
    Eigen::Vector3d normal = Eigen::Vector3d::Zero(), point = Eigen::Vector3d::Zero();
    double area = 0.0;
    for (std::size_t f = 0; f < mesh.facetCount(); ++f) {
      const double a = mesh.facetArea(f);
      Eigen::Vector3d n = mesh.facets()[f].normal;
      if (normal.dot(n) < 0.0) n = -n;
      normal += a * n;
      point += a * mesh.facetCentroid(f);
      area += a;
    }
    if (!(area > 0.0) || !(normal.norm() > 0.0)) continue;
    normal.normalize();
    point /= area;
    // Single-precision files (STL) round a plane's corners by about 1e-7 of it.
    const double flatness = 1e-6 * (mesh.bounds().diagonalSize() + m_h);
    const bool flat =
        std::all_of(mesh.facets().begin(), mesh.facets().end(), [&](const auto& facet) {
          return std::all_of(facet.vertices.begin(), facet.vertices.end(), [&](std::size_t v) {
            return std::abs((mesh.vertices()[v] - point).dot(normal)) <= flatness;
          });
        });
    if (!flat) continue;
    // The side of the part: at points of the facets, just off the plane.
    int side = 0;
    for (std::size_t f = 0; f < mesh.facetCount() && side == 0; ++f) {
      const auto& corners = mesh.facets()[f].vertices;
      const Eigen::Vector3d c = mesh.facetCentroid(f);
      for (int k = -1; k < 3 && side == 0; ++k) {
        const Eigen::Vector3d at =
            k < 0 ? c : Eigen::Vector3d(0.8 * c + 0.2 * mesh.vertices()[corners[k]]);
        const bool below = query.contains(at - eps * normal).value_or(false);
        const bool above = query.contains(at + eps * normal).value_or(false);
        if (below != above) side = below ? 1 : -1;
      }
    }
    if (side == 0) continue;
    m_held.pop_back();
    m_mirrors.push_back({point, side * normal, &mesh});
  }
  // Kinds that search their surface only so far (voxels, a level set's
  // band) answer a point beyond it with some length: their points are taken
  // only once found on the face. A mesh's search is exact at any distance.
  m_verify = query.surfaceUncertainty() > 0.0 || !query.exactMoments();
  m_domain = &query;
}

SurfaceStressRecovery::~SurfaceStressRecovery() = default;

bool SurfaceStressRecovery::onSurface(const Eigen::Vector3d& x) const {
  const double reach = kSurfaceReach * m_h;
  const std::optional<Eigen::Vector3d> offset = m_domain->surfaceOffset(x, reach);
  return offset && offset->norm() <= reach;
}

std::optional<Eigen::Vector3d> SurfaceStressRecovery::surfaceNormal(const Eigen::Vector3d& x,
                                                                    const Nearby& mirrors) const {
  // Beside a mirror the part's own face on the plane is nearer than the face
  // through x: the normal is taken a little inside, where the face is clear
  // of the plane, and its lean towards the plane scaled down to x's depth,
  // since the mirrored face meets the plane square.
  const double keep = 0.3 * m_h;
  Eigen::Vector3d base = x;
  Nearby beside;
  std::array<double, 6> depths{};
  for (const Mirror* mirror : mirrors) {
    const double depth = (x - mirror->point).dot(mirror->normal);
    if (depth <= -keep) continue;
    base -= (keep + depth) * mirror->normal;
    depths[std::size_t(beside.count)] = std::max(-depth, 0.0);
    beside.add(mirror);
  }
  // A point a little off the face along an axis has its nearest point
  // beside x, so its offset runs along the normal there; the differences
  // across x take both sides' facets (at a facet's corner, the corner's
  // normal), and one test of which side a point lies on gives the sense.
  const double step = 0.05 * m_h;
  Eigen::Vector3d across[3];
  int widest = 0;
  for (int a = 0; a < 3; ++a) {
    const Eigen::Vector3d e = step * Eigen::Vector3d::Unit(a);
    const std::optional<Eigen::Vector3d> plus = m_domain->surfaceOffset(base + e, m_h);
    const std::optional<Eigen::Vector3d> minus = m_domain->surfaceOffset(base - e, m_h);
    if (!plus || !minus) return std::nullopt;
    across[a] = *plus - *minus;
    if (across[a].squaredNorm() > across[widest].squaredNorm()) widest = a;
  }
  Eigen::Vector3d g = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& d : across) g += d.dot(across[widest]) < 0.0 ? -d : d;
  // Along no axis across the face: x is not on it.
  if (!(g.norm() > 0.3 * step)) return std::nullopt;
  g.normalize();
  if (m_domain->contains(base + step * g).value_or(true)) g = -g;
  // The direction to the nearest surface point from a point lifted off the
  // face along the estimate is the face's own normal there (a faceted
  // cylinder's normal from the differences of the signed distance leaned
  // 0.003 along its axis, mixing two facets' distances).
  Eigen::Vector3d n = g;
  for (int pass = 0; pass < 2; ++pass) {
    const Eigen::Vector3d lifted = base + kProbeLift * m_h * n;
    const std::optional<Eigen::Vector3d> offset = m_domain->surfaceOffset(lifted, m_h);
    if (!offset) return std::nullopt;
    const double length = offset->norm();
    if (!(length > 0.6 * kProbeLift * m_h && length < 1.4 * kProbeLift * m_h) ||
        offset->dot(n) < kMinNormalCosine * length || (m_verify && !onSurface(lifted - *offset)))
      return std::nullopt;
    n = *offset / length;
  }
  for (int k = 0; k < beside.count; ++k) {
    const Eigen::Vector3d& m = beside.at[std::size_t(k)]->normal;
    n -= (1.0 - depths[std::size_t(k)] / keep) * n.dot(m) * m;
  }
  if (!(n.norm() > 0.9)) return std::nullopt;
  return Eigen::Vector3d(n.normalized());
}

std::optional<Eigen::Vector3d> SurfaceStressRecovery::displacementAt(const Eigen::Vector3d& q,
                                                                     const Eigen::Vector3d& inward,
                                                                     Values& scratch) const {
  const CellComplex& cells = m_qi.cellComplex();
  const Grid& grid = cells.grid();
  // A point of the face on a grid plane belongs to the cell its material is in.
  std::optional<std::size_t> cell = cells.getIndex(grid.positionToTriplet(q + 1e-6 * m_h * inward));
  if (!cell) cell = cells.getIndex(grid.positionToTriplet(q));
  if (!cell) return std::nullopt;
  const BasisCell& basis = m_basis_grid.cell(*cell);
  const auto nb = static_cast<Eigen::Index>(basis.size());
  if (scratch.cols() != nb) scratch.resize(4, nb);
  basis.evaluate(q, m_local_table, scratch);
  Eigen::Vector3d u = Eigen::Vector3d::Zero();
  for (Eigen::Index b = 0; b < nb; ++b)
    u += scratch(0, b) * m_displacement[basis.connectivity()[static_cast<std::size_t>(b)]];
  return u;
}

std::optional<Eigen::Matrix<double, 4, 2>>
SurfaceStressRecovery::fitAlong(const Eigen::Vector3d& x, const Eigen::Vector3d& n,
                                const Eigen::Vector3d& t1, const Eigen::Vector3d& t2,
                                const Nearby& mirrors, double reach, Values& scratch) const {
  // Points of the face around x, each through the mirrors its start lies
  // beyond: (s1, s2, w) in cells over the tangent plane, and u there.
  Design design(0, 10);
  Samples values(kMaxPoints, 4);
  Eigen::Matrix<double, kMaxPoints, 2> along;
  int count = 0;
  int sides[4] = {0, 0, 0, 0};
  const double h = m_h;
  const double spacing = reach * h / kFitSteps;
  for (int a = -kFitSteps; a <= kFitSteps; ++a)
    for (int b = -kFitSteps; b <= kFitSteps; ++b) {
      if (a * a + b * b > kFitSteps * kFitSteps) continue;
      const Eigen::Vector3d p = x + spacing * (a * t1 + b * t2);
      Eigen::Vector3d image = p;
      Eigen::Matrix3d L = Eigen::Matrix3d::Identity();
      bool held = true;
      for (int pass = 0; pass < 3 && held; ++pass) {
        bool reflected = false;
        for (const Mirror* mirror : mirrors) {
          const double beyond = (image - mirror->point).dot(mirror->normal);
          if (beyond <= 0.0) continue;
          // Only where the sliding boundary holds the part is the plane one
          // of symmetry; beside a patch of it the start is left out.
          if (nearestDistance(*mirror->mesh, image - beyond * mirror->normal) > kMirrorReach * h) {
            held = false;
            break;
          }
          image -= 2.0 * beyond * mirror->normal;
          L = (Eigen::Matrix3d::Identity() - 2.0 * mirror->normal * mirror->normal.transpose()) * L;
          reflected = true;
        }
        if (!reflected) break;
      }
      if (!held) continue;
      const Eigen::Vector3d lifted = image + kProbeLift * h * (L * n);
      const std::optional<Eigen::Vector3d> offset = m_domain->surfaceOffset(lifted, h);
      if (!offset) continue;
      const double length = offset->norm();
      if (!(length > 0.1 * kProbeLift * h && length < 1.5 * kProbeLift * h)) continue;
      if (offset->dot(L * n) < kMinNormalCosine * length) continue;
      const Eigen::Vector3d onFace = lifted - *offset;
      if (m_verify && !onSurface(onFace)) continue;
      const std::optional<Eigen::Vector3d> u = displacementAt(onFace, -*offset / length, scratch);
      if (!u) continue;
      const Eigen::Vector3d q = p + L.transpose() * (onFace - image) - x;
      along(count, 0) = q.dot(t1) / h;
      along(count, 1) = q.dot(t2) / h;
      values.row(count) << (L.transpose() * *u).transpose(), q.dot(n) / h;
      const double reachOut = 0.4 * reach;
      sides[0] += along(count, 0) < -reachOut;
      sides[1] += along(count, 0) > reachOut;
      sides[2] += along(count, 1) < -reachOut;
      sides[3] += along(count, 1) > reachOut;
      ++count;
    }
  // Both ways along both tangents: a fit that only extrapolates (at a free
  // edge) is not trusted.
  if (*std::min_element(std::begin(sides), std::end(sides)) < 3) return std::nullopt;

  Eigen::Matrix<double, 4, 2> slopes; // d(u, w)/d(s1, s2) at x, per cell
  for (const int degree : {3, 2}) {
    const int terms = (degree + 1) * (degree + 2) / 2;
    if (count < 2 * terms) continue;
    design.resize(count, terms);
    double row[10];
    for (int r = 0; r < count; ++r) {
      fillMonomials(along(r, 0), along(r, 1), degree, row);
      for (int k = 0; k < terms; ++k) design(r, k) = row[k];
    }
    const Eigen::ColPivHouseholderQR<Design> qr(design);
    if (qr.rank() < terms) continue;
    const Eigen::Matrix<double, Eigen::Dynamic, 4, 0, 10, 4> coefficients =
        qr.solve(values.topRows(count));
    slopes.col(0) = coefficients.row(1).transpose();
    slopes.col(1) = coefficients.row(2).transpose();
    return slopes;
  }
  return std::nullopt;
}

std::optional<Eigen::Matrix3d>
SurfaceStressRecovery::gradient(const Eigen::Vector3d& x, std::size_t i,
                                const Zantic::StressPointFields& fields, Values& scratch) const {
  const double h = m_h;
  // The face's traction: none, or the one pressure on it, which the load
  // puts against the boundary's facet normal.
  double pressure = 0.0;
  const PolyMesh* pressed = nullptr;
  std::size_t pressedFacet = 0;
  for (const Held& held : m_held) {
    std::size_t facet = 0;
    if (nearestDistance(*held.mesh, x, &facet) > kHeldReach * h) continue;
    if (!held.pressure || pressed) return std::nullopt;
    pressure = *held.pressure;
    pressed = held.mesh;
    pressedFacet = facet;
  }
  Nearby mirrors;
  for (const Mirror& mirror : m_mirrors)
    if ((x - mirror.point).dot(mirror.normal) <= kHeldReach * h &&
        nearestDistance(*mirror.mesh, x) <= (kFitReach + 0.5) * h && !mirrors.add(&mirror))
      return std::nullopt; // more planes meet here than a part's corner has
  const std::optional<Eigen::Vector3d> normal = surfaceNormal(x, mirrors);
  if (!normal) return std::nullopt;
  const Eigen::Vector3d n = *normal;
  const Eigen::Vector3d t1 =
      (std::abs(n.x()) < 0.6 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY())
          .cross(n)
          .normalized();
  const Eigen::Vector3d t2 = n.cross(t1);

  // A face curving away within the reach (a bore a few cells across) is
  // fitted over one cell either way.
  std::optional<Eigen::Matrix<double, 4, 2>> fitted;
  for (const double reach : {kFitReach, 0.5 * kFitReach})
    if ((fitted = fitAlong(x, n, t1, t2, mirrors, reach, scratch))) break;
  if (!fitted) return std::nullopt;
  const Eigen::Matrix<double, 4, 2>& slopes = *fitted;

  // With q(s) = x + T s + w(s) n the fitted slopes are M (t_a + c_a n), c the
  // slopes of w's fit: M = F T^T + (M n) (n - T c)^T, exactly for any field
  // the fit holds. The face's traction acts across n, the face's own normal:
  // the fit's, off it where the face curves within a few cells (a rod two
  // cells thick), would tilt it.
  Eigen::Matrix<double, 3, 2> T;
  T << t1, t2;
  const Eigen::Vector2d c = slopes.row(3).transpose();
  const Eigen::Vector3d column = n - T * c;
  const Eigen::Matrix3d known = slopes.topRows<3>() / h * T.transpose();
  // Along the face's normal, not the facet's: at a facet's edge the two differ.
  Eigen::Vector3d traction = Eigen::Vector3d::Zero();
  if (pressed)
    traction = (pressed->facets()[pressedFacet].normal.dot(n) < 0.0 ? pressure : -pressure) * n;
  return fields.faceGradient(i, known, column, n, traction);
}
