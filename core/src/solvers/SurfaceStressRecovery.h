// SurfaceStressRecovery: the displacement gradient at points on a free or a
// pressed face of the part, read from the displacement along the face
// instead of the gradient of the cell that holds the point.
//
// Sampled in its cell, a quadratic field's gradient at a surface point is as
// good as the cell's fit of the material it holds: the peak at a hole read
// -2.9 ... +4.1 % of the exact one over the placements of the grid at four
// cells across the radius, and Kirsch's exact field put on the nodes reads
// about the same. The displacement is a far better quantity than its
// gradient. On a face that carries no traction the stress follows from the
// strains in the face's plane, which are derivatives of the displacement
// along the face: fitted by a cubic over two cells either way, they read the
// hole's peak within 0.8 % at four cells across the radius over the grid's
// placements (0.1 % at six). A face under a pressure carries that pressure
// instead. Points of a face that a restraint holds or another load pushes,
// points near an edge or a corner, and parts of several domains keep the
// cell's gradient.
//
// A sliding plane is a plane of symmetry of the solution, u(R x) = R u(x)
// for its reflection R: the fit reaches across it through the mirror image,
// so a point where a free face meets the plane still has a fit from both
// sides.
//
//   const SurfaceStressRecovery recovery(qi, basisGrid, table, displacement);
//   if (recovery.enabled())
//     if (auto G = recovery.gradient(x, i, fields, scratch)) gradient = *G;
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <Eigen/Core>

class BasisGrid;
class PolyMesh;
class QueryInterface;

namespace Zantic {
class StressPointFields;
namespace material_domain {
class Query;
}
} // namespace Zantic

class SurfaceStressRecovery {
public:
  using Values = Eigen::Matrix<double, 4, Eigen::Dynamic>;

  /// Finds the sliding planes and the other boundaries among the scenario's
  /// conditions and builds their searches (call on one thread). Enabled only
  /// for bases of order 2 and up, on a part of one domain whose kind can
  /// measure its surface, once its surface queries are prepared
  /// (QueryInterface::prepareSurfaceQueries).
  /// `table` is the local index of each basis of a cell, as the sampler
  /// evaluates them; it and `displacement` must outlive the recovery.
  SurfaceStressRecovery(const QueryInterface& qi, const BasisGrid& basisGrid,
                        const std::vector<std::array<short, 3>>& table,
                        const std::vector<Eigen::Vector3d>& displacement);
  ~SurfaceStressRecovery();

  bool enabled() const { return m_domain != nullptr; }

  /// Whether x lies within a fiftieth of a cell of the part's surface.
  bool onSurface(const Eigen::Vector3d& x) const;

  /// The displacement gradient at x, a point on a free or pressed face
  /// (onSurface), for point i of `fields`; empty where the cell's own
  /// gradient stays: on or near a face that a boundary condition other than a
  /// sliding plane or one pressure holds,
  /// where the face's normal changes within the fit's reach (edges, corners),
  /// or where too few points of the face are found around x. `scratch` is the
  /// caller's per-thread buffer. Thread-safe.
  std::optional<Eigen::Matrix3d> gradient(const Eigen::Vector3d& x, std::size_t i,
                                          const Zantic::StressPointFields& fields,
                                          Values& scratch) const;

private:
  struct Mirror {
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::Zero(); // out of the part
    const PolyMesh* mesh = nullptr;
  };
  /// The mirrors near one point, without a heap allocation per point.
  struct Nearby {
    std::array<const Mirror*, 6> at{};
    int count = 0;
    bool add(const Mirror* mirror) {
      if (count == int(at.size())) return false;
      at[std::size_t(count++)] = mirror;
      return true;
    }
    const Mirror* const* begin() const { return at.data(); }
    const Mirror* const* end() const { return at.data() + count; }
  };

  std::optional<Eigen::Vector3d> surfaceNormal(const Eigen::Vector3d& x,
                                               const Nearby& mirrors) const;
  /// The slopes d(u, w)/d(s1, s2) at x (per cell) of cubics fitted to the
  /// displacement u and the height w over the tangent plane of points of the
  /// face within `reach` cells of x; empty without enough of them both ways.
  std::optional<Eigen::Matrix<double, 4, 2>>
  fitAlong(const Eigen::Vector3d& x, const Eigen::Vector3d& n, const Eigen::Vector3d& t1,
           const Eigen::Vector3d& t2, const Nearby& mirrors, double reach, Values& scratch) const;
  std::optional<Eigen::Vector3d>
  displacementAt(const Eigen::Vector3d& q, const Eigen::Vector3d& inward, Values& scratch) const;

  const Zantic::material_domain::Query* m_domain = nullptr;
  const QueryInterface& m_qi;
  const BasisGrid& m_basis_grid;
  const std::vector<Eigen::Vector3d>& m_displacement;
  const std::vector<std::array<short, 3>>& m_local_table;
  std::vector<Mirror> m_mirrors;
  /// Every other boundary's surface, with its pressure where it is one.
  struct Held {
    const PolyMesh* mesh = nullptr;
    std::optional<double> pressure;
  };
  std::vector<Held> m_held;
  double m_h = 0.0;
  bool m_verify = true; // whether found points are checked to lie on the face
};
