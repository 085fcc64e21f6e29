// Flexible remote loads as facet vector loads: the least-squares traction
// that reproduces the remote force and moment, solved through its 6x6
// normal equations instead of the (3n + 6)-square saddle-point system.
#include "boundary_conditions/RemoteLoadConverter.h"

#include <cmath>
#include <sstream>
#include <utility>

#include <Eigen/Dense>

#include "geometry/PolyMesh.h"
#include "interface/Logging.h"
#include "interface/Models.h"

namespace Zantic {
namespace remote_load {

// Spreads a remote force and moment over the facets of a surface as one constant vector load each.
// The converter refines a copy of the surface, moves the load to its area-weighted centroid and
// hands facet arms and areas to facetForces. That function solves for one translation vector u and
// one rotation vector w, from which each facet's force follows. The converter then wraps every
// force in a descriptor with its own one-triangle mesh and logs the resultants. Arms, moment and
// the logged check must all refer to the same centroid.
std::optional<std::vector<Eigen::Vector3d>> facetForces(const std::vector<Eigen::Vector3d>& arms,
                                                        const std::vector<double>& areas,
                                                        const Eigen::Vector3d& force,
                                                        const Eigen::Vector3d& moment) {
  ZCHECK(arms.size() == areas.size());
  if (arms.size() < 2) return std::nullopt;

  // Normal matrix G D G^T of the constraints, G_i = [I; [r_i]x], D_i = a_i I:
  // [[A I, [s]x^T], [[s]x, J]] with s = sum a_i r_i and
  // J = sum a_i (|r_i|^2 I - r_i r_i^T).
  double total_area = 0.0;
  Eigen::Vector3d first_moment = Eigen::Vector3d::Zero();
  Eigen::Matrix3d inertia = Eigen::Matrix3d::Zero();
  for (std::size_t i = 0; i < arms.size(); ++i) {
    const Eigen::Vector3d& r = arms[i];
    const double a = areas[i];
    total_area += a;
    first_moment += a * r;
    inertia += a * (r.squaredNorm() * Eigen::Matrix3d::Identity() - r * r.transpose());
  }
  // The trace of the inertia is 2 sum a_i |r_i|^2, so this is the area-weighted mean squared arm:
  // if all arms have length 2 it is 4.
  const double length_sq = inertia.trace() / (2.0 * total_area);
  // The negated comparisons also reject NaN, so a zero total area, already divided by above, ends
  // here. A zero length means that all arms vanish.
  if (!(total_area > 0.0) || !(length_sq > 0.0) || !std::isfinite(length_sq)) return std::nullopt;

  Eigen::Matrix3d cross_s;
  // Matrix of the cross product: cross_s * v = first_moment x v. It vanishes for arms taken from
  // the area-weighted centroid, but the solution does not rely on that.
  cross_s << 0.0, -first_moment.z(), first_moment.y(), first_moment.z(), 0.0, -first_moment.x(),
      -first_moment.y(), first_moment.x(), 0.0;

  Eigen::Matrix<double, 6, 6> normal;
  normal.topLeftCorner<3, 3>() = total_area * Eigen::Matrix3d::Identity();
  // The force row reads A u + w x s, and w x s = [s]x^T w, hence the transpose here and the plain
  // matrix in the moment row.
  normal.topRightCorner<3, 3>() = cross_s.transpose();
  normal.bottomLeftCorner<3, 3>() = cross_s;
  normal.bottomRightCorner<3, 3>() = inertia;

  // Scaled to unit area and unit arm length so that the rank test does not
  // depend on the units or the size of the surface.
  Eigen::Matrix<double, 6, 1> scale;
  scale.head<3>().setConstant(1.0 / std::sqrt(total_area));
  scale.tail<3>().setConstant(1.0 / std::sqrt(total_area * length_sq));
  // The force block becomes the identity and the moment block gets trace 2, whatever the size of
  // the surface.
  const Eigen::Matrix<double, 6, 6> scaled = scale.asDiagonal() * normal * scale.asDiagonal();

  Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eigen(scaled);
  if (eigen.info() != Eigen::Success) return std::nullopt;
  const Eigen::Matrix<double, 6, 1> values = eigen.eigenvalues();
  // Eigen sorts these eigenvalues in increasing order, so this compares the smallest with the
  // largest. With all arm tips on one line, a rotation about that line moves none of them and the
  // smallest eigenvalue drops to about zero.
  if (!(values(0) > 1e-12 * values(5))) return std::nullopt;

  Eigen::Matrix<double, 6, 1> rhs;
  rhs << force, moment;
  // Solves the scaled system through its eigenvectors; the test above has ensured that every
  // divisor is positive. Multiplying by scale once more below returns to the unscaled unknowns.
  const Eigen::Matrix<double, 6, 1> y =
      eigen.eigenvectors() *
      (eigen.eigenvectors().transpose() * (scale.asDiagonal() * rhs)).cwiseQuotient(values);
  const Eigen::Matrix<double, 6, 1> multipliers = scale.asDiagonal() * y;
  const Eigen::Vector3d u = multipliers.head<3>();
  const Eigen::Vector3d w = multipliers.tail<3>();

  std::vector<Eigen::Vector3d> forces;
  forces.reserve(arms.size());
  // Example: four unit areas at (+-1, 0, 0) and (0, +-1, 0) with moment (0, 0, 8) have a z inertia
  // of 4, so w = (0, 0, 2) and the facet at (1, 0, 0) gets (0, 2, 0).
  for (std::size_t i = 0; i < arms.size(); ++i) forces.push_back(areas[i] * (u + w.cross(arms[i])));
  return forces;
}

} // namespace remote_load

namespace {

Eigen::Vector3d toVector(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }

Eigen::Vector3d normalized(const std::array<double, 3>& v) {
  const Eigen::Vector3d e = toVector(v);
  // A zero vector stays zero instead of becoming NaN, so a load without a direction or axis
  // contributes nothing.
  return e.squaredNorm() > 0.0 ? Eigen::Vector3d(e / e.norm()) : e;
}

std::string triple(const Eigen::Vector3d& v) {
  std::ostringstream os;
  os << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
  return os.str();
}

} // namespace

std::vector<VectorForceDescriptor>
convertRemoteLoadToVectorLoads(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& load,
                               const std::string& name) {
  // The cast of a null pointer is null, so a missing load ends in the same error as one of another
  // type.
  const auto* remote = dynamic_cast<const FlexibleRemoteLoadDescriptor*>(load.get());
  if (!remote)
    ZABORT("Cannot convert " << name << " to vector loads: it is not a flexible remote load");
  if (!remote->boundary || remote->boundary->facetCount() == 0)
    ZABORT("Cannot convert flexible remote load " << name
                                                  << ": its boundary surface has no facets");

  // Refinement changes the mesh, so it works on a copy and leaves the descriptor's surface as it
  // was.
  MeshModel surface(*remote->boundary);
  surface.refine(0.1);
  const PolyMesh& mesh = surface.model();
  const std::size_t n = mesh.facetCount();
  const Eigen::Vector3d centroid = mesh.getAreaWeightedCentroid();

  const Eigen::Vector3d force = remote->force * normalized(remote->direction);
  // Moves the load to the centroid. A force (10, 0, 0) acting 2 above it in z adds the moment (0,
  // 20, 0).
  const Eigen::Vector3d moment = (toVector(remote->remote_point) - centroid).cross(force) +
                                 remote->moment * normalized(remote->axis);

  std::vector<Eigen::Vector3d> arms(n);
  std::vector<double> areas(n);
  double total_area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    arms[i] = mesh.facetCentroid(i) - centroid;
    areas[i] = mesh.facetArea(i);
    // The sum must be complete before the next loop can compare each facet with it.
    total_area += areas[i];
  }
  // Zero-area facets would carry an undefined share of the load.
  for (std::size_t i = 0; i < n; ++i)
    if (!(areas[i] > 1e-14 * total_area) || !std::isfinite(total_area))
      ZABORT("Cannot convert flexible remote load "
             << name << ": facet " << i << " of its refined boundary surface has zero area");

  const std::optional<std::vector<Eigen::Vector3d>> forces =
      remote_load::facetForces(arms, areas, force, moment);
  if (!forces)
    ZABORT("Cannot convert flexible remote load "
           << name
           << ": the facet centroids of its refined boundary surface lie on one straight line, "
              "so the surface cannot carry a moment about that line");

  std::vector<VectorForceDescriptor> loads;
  loads.reserve(n);
  Eigen::Vector3d equivalent_force = Eigen::Vector3d::Zero();
  Eigen::Vector3d equivalent_moment = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < n; ++i) {
    MeshModel local_mesh;
    const auto& corners = mesh.facets()[i].vertices;
    std::array<std::size_t, 3> local{};
    // Corners are added in their original order, which keeps the facet's orientation.
    for (int k = 0; k < 3; ++k) {
      const vec3& p = mesh.vertices()[corners[k]];
      local[k] = local_mesh.addVertex({p.x(), p.y(), p.z()});
    }
    local_mesh.addFacet(local[0], local[1], local[2]);
    ZCHECK(local_mesh.facetCount() == 1);

    const Eigen::Vector3d& f = (*forces)[i];
    const double magnitude = f.norm();
    // A facet without force gets a zero direction, as dividing by its magnitude would give NaN.
    const Eigen::Vector3d direction =
        magnitude > 0.0 ? Eigen::Vector3d(f / magnitude) : Eigen::Vector3d::Zero();
    // Rebuilt from the two quantities the descriptor stores, so the logged resultants reflect what
    // the loads carry.
    const Eigen::Vector3d applied = direction * magnitude;
    equivalent_force += applied;
    // Reads the local mesh and must therefore come before it is moved into the descriptor.
    equivalent_moment += (local_mesh.model().facetCentroid(0) - centroid).cross(applied);

    VectorForceDescriptor facet_load;
    facet_load.boundary = std::make_shared<MeshModel>(std::move(local_mesh));
    facet_load.units = remote->units;
    facet_load.load_case_id = remote->load_case_id;
    facet_load.load_case_ids = remote->load_case_ids;
    facet_load.direction = {direction.x(), direction.y(), direction.z()};
    facet_load.magnitude = magnitude;
    loads.push_back(std::move(facet_load));
  }

  ZLOG(0) << "Flexible remote load verification:";
  ZLOG(0) << "  Applied force: " << triple(force);
  ZLOG(0) << "  Equivalent force: " << triple(equivalent_force);
  ZLOG(0) << "  Applied moment: " << triple(moment);
  ZLOG(0) << "  Equivalent moment: " << triple(equivalent_moment);
  return loads;
}

} // namespace Zantic
