// The level-set design: conversions, CSG, measures, filtering, tracking and
// advection, all done by OpenVDB's tools on the design's grid.
#include "generative/FunctionalRepresentation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include <openvdb/openvdb.h>
#include <openvdb/tools/Composite.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetAdvect.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/LevelSetMeasure.h>
#include <openvdb/tools/LevelSetTracker.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VelocityFields.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "interface/VDBModel.h"
#include "materials/MaterialDomain.h"
#include "ply/PlyDocument.h"

// Evolves a part held as a narrow-band level set whose values are negative inside: the grid is
// built from a mesh or copied, then combined, filtered, advected and measured in place. Boundary
// extraction turns the grid into points, quads and areas, which the mesh and PLY output, the
// smoothing and the advection then read. Grid changes do not refresh that boundary, so
// extractBoundary has to run first and again after each change whose shape is to be seen. The
// advection also needs the caller to fill m_velocities for the current points. Fixed surfaces are
// carved from the design into a separate grid.
static_assert(std::is_same_v<FRep::VectorGrid, openvdb::Vec3DGrid>,
              "FRep::VectorGrid must name OpenVDB's Vec3DGrid");

namespace {

using openvdb::Vec3d;
using openvdb::Vec3I;
using openvdb::Vec3s;

// Declared noreturn so that the switches in fromModel and toModel can end in a default case
// without a return value.
[[noreturn]] void unsupportedGeometry(Zantic::GeometryType type) {
  ZLOG(Zantic::logging::Error) << "Geometry type not supported. Type: " << Zantic::toString(type);
  throw std::invalid_argument("Geometry type not supported.");
}

/// Distances to a triangle soup on a linear transform, signed (a level set)
/// or unsigned. World points are mapped to index space first; the transform
/// has no translation, so that is a division by the voxel size.
FRep::DoubleGridPtr distanceGrid(const std::vector<FRep::Point>& points,
                                 const std::vector<FRep::Triangle>& triangles,
                                 const openvdb::math::Transform::Ptr& transform, float band_width,
                                 bool unsigned_distance) {
  // With no points there is nothing to convert, so the result is a grid without active voxels
  // whose background is positive, which reads as outside everywhere. The transform and class are
  // set by hand here because meshToVolume is not reached.
  if (points.empty()) {
    auto grid = openvdb::DoubleGrid::create(static_cast<double>(band_width));
    grid->setTransform(transform);
    grid->setGridClass(unsigned_distance ? openvdb::GRID_UNKNOWN : openvdb::GRID_LEVEL_SET);
    return grid;
  }
  const double inverse_h = 1.0 / transform->voxelSize()[0];
  std::vector<Vec3s> index_points(points.size());
  const auto n = static_cast<std::int64_t>(points.size());
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    const auto& p = points[static_cast<std::size_t>(i)];
    // With a voxel size of 0.5, a world coordinate of 3.0 becomes index coordinate 6.0. The
    // division is done in double and only the result is narrowed to float.
    index_points[static_cast<std::size_t>(i)] =
        Vec3s(static_cast<float>(p[0] * inverse_h), static_cast<float>(p[1] * inverse_h),
              static_cast<float>(p[2] * inverse_h));
  }
  std::vector<Vec3I> polygons;
  polygons.reserve(triangles.size());
  for (const auto& t : triangles) polygons.emplace_back(t[0], t[1], t[2]);
  openvdb::tools::QuadAndTriangleDataAdapter<Vec3s, Vec3I> mesh(index_points, polygons);
  // The band widths count voxels, while the distances stored in the grid are in world units. The
  // same width is passed for the outside and the inside; with the unsigned flag there is no
  // inside, and all distances come out positive.
  return openvdb::tools::meshToVolume<openvdb::DoubleGrid>(
      mesh, *transform, band_width, band_width,
      unsigned_distance ? openvdb::tools::UNSIGNED_DISTANCE_FIELD : 0);
}

// Overwrites both lists with the mesh in single precision and 32-bit indices, the form
// distanceGrid takes. Facet order and winding are kept, as the winding orients the surface.
void meshSurface(const Zantic::MeshModel& mesh, std::vector<FRep::Point>& points,
                 std::vector<FRep::Triangle>& triangles) {
  points.resize(mesh.vertexCount());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto v = mesh.vertex(i);
    points[i] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  }
  triangles.resize(mesh.facetCount());
  for (std::size_t f = 0; f < triangles.size(); ++f) {
    const auto t = mesh.facet(f);
    triangles[f] = {static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                    static_cast<std::uint32_t>(t[2])};
  }
}

/// Triangles (q0, q3, q2) and (q2, q1, q0) of every quad, degenerate ones
/// dropped: the quads reversed, facing outward.
std::vector<std::array<std::size_t, 3>> quadTriangles(const FRep& design) {
  // The two halves share the diagonal q0-q2, the same split that calculateQuadArea measures. Each
  // half is tested alone, so a quad with two coincident corners can still give one triangle: if q3
  // equals q0, only (q2, q1, q0) is left.
  std::vector<std::array<std::size_t, 3>> triangles;
  triangles.reserve(2 * design.m_quads.size());
  for (const auto& q : design.m_quads) {
    if (!design.isDegenTriangle(q[0], q[3], q[2])) triangles.push_back({q[0], q[3], q[2]});
    if (!design.isDegenTriangle(q[2], q[1], q[0])) triangles.push_back({q[2], q[1], q[0]});
  }
  return triangles;
}

} // namespace

FRep::FRep(const Zantic::MeshModel& mesh, double voxel_size, float half_width)
    : m_geometry_type(Zantic::GeometryType::Mesh) {
  // OpenVDB must be initialised before its grids are used; further calls have no effect, so each
  // constructor makes its own.
  openvdb::initialize();
  std::vector<Point> points;
  std::vector<Triangle> triangles;
  meshSurface(mesh, points, triangles);
  const auto transform = openvdb::math::Transform::createLinearTransform(voxel_size);
  m_grid = distanceGrid(points, triangles, transform, half_width, false);
  m_grid->setGridClass(openvdb::GRID_LEVEL_SET);
}

FRep::FRep(const DoubleGridPtr& grid) : m_geometry_type(Zantic::GeometryType::VDB) {
  // Checked before the copy below dereferences the pointer.
  ZCHECK_S(grid != nullptr, "A level-set design needs a grid");
  openvdb::initialize();
  m_grid = grid->deepCopy();
}

FRep::~FRep() = default;

// The voxel size and half width matter only for a mesh; a level-set model keeps the resolution and
// band of its own grid. The casts are to references, so a model whose type() disagrees with its
// class ends in std::bad_cast instead of a null pointer.
std::unique_ptr<FRep> FRep::fromModel(const Zantic::Model& model, double voxel_size,
                                      float half_width) {
  switch (model.type()) {
  case Zantic::GeometryType::Mesh:
    return std::make_unique<FRep>(dynamic_cast<const Zantic::MeshModel&>(model), voxel_size,
                                  half_width);
  case Zantic::GeometryType::VDB:
    return std::make_unique<FRep>(dynamic_cast<const Zantic::VDBModel&>(model).model().grid());
  default: unsupportedGeometry(model.type());
  }
}

FRep::DoubleGridPtr FRep::deepCopy() const { return m_grid->deepCopy(); }

// The union takes the smaller of the two distances voxel by voxel in index space, without
// resampling. Both grids must therefore have the same transform, or the shapes are combined in the
// wrong place; this holds for the intersection and difference too.
void FRep::csgUnion(const DoubleGridPtr& other) {
  auto copy = other->deepCopy(); // OpenVDB's CSG empties its second operand
  openvdb::tools::csgUnion(*m_grid, *copy, true, false);
}

void FRep::csgIntersection(const DoubleGridPtr& other) {
  auto copy = other->deepCopy();
  openvdb::tools::csgIntersection(*m_grid, *copy, true, false);
}

void FRep::csgDifference(const DoubleGridPtr& other) {
  auto copy = other->deepCopy();
  openvdb::tools::csgDifference(*m_grid, *copy, true, false);
}

// Called after steps that leave the values no longer true distances, or the surface off the middle
// of its band. Three normalisation sweeps bring the gradient length back towards one, and trimming
// drops voxels that ended up beyond the band on either side.
void FRep::track() {
  openvdb::tools::LevelSetTracker<openvdb::DoubleGrid> tracker(*m_grid);
  tracker.setSpatialScheme(openvdb::math::HJWENO5_BIAS);
  tracker.setTemporalScheme(openvdb::math::TVD_RK1);
  tracker.setNormCount(3);
  tracker.setGrainSize(1);
  tracker.setTrimming(openvdb::tools::lstrack::TrimMode::kAll);
  tracker.track();
}

void FRep::smooth() {
  // Written as a negated comparison so that a NaN area is refused as well as zero; the area is the
  // divisor of the shift below.
  if (!(m_area > 0.0))
    throw std::runtime_error("Cannot smooth the design: the boundary area is zero (extract the "
                             "boundary of a non-empty design first)");
  const double volume_before = calculateVolume();
  {
    openvdb::tools::LevelSetFilter<openvdb::DoubleGrid> filter(*m_grid);
    filter.gaussian(1);
    filter.track();
  }
  // Negative when the filter shrank the part, which is the usual effect on convex shapes. With a
  // volume of 100 before and 98 after, and an area of 50, the gain is -2 and the shift -0.04:
  // lower distances move the surface outward by 0.04, giving back 0.04 * 50 = 2. The correction is
  // first order, so it suits shifts that are small against the part's curvature radii.
  const double gain = calculateVolume() - volume_before;
  // Raising the distances shrinks the part: the gain is taken back over the
  // boundary of the last extraction.
  const double shift = gain / m_area;
  // Only active voxels are shifted, and the background stays as it was; the track that follows
  // makes the band consistent again.
  for (auto it = m_grid->beginValueOn(); it; ++it) it.setValue(*it + shift);
  track();
}

void FRep::advectLevelSetParallel(const VectorGridPtr& velocity_grid, double time_step) {
  if (!m_velocities.empty() && m_velocities.size() != m_points.size())
    throw std::invalid_argument("Boundary velocities (" + std::to_string(m_velocities.size()) +
                                ") do not match the boundary points (" +
                                std::to_string(m_points.size()) + ")");
  const openvdb::math::Transform& xform = m_grid->transform();
  const double h = voxelSize();
  {
    // Inverse-square-distance spreading of each point's velocity into its
    // 27 nearest voxels: x sums the weighted velocities, y the weights.
    auto velocity = velocity_grid->getAccessor();
    // Runs serially because neighbouring points add into the same voxels through one accessor.
    // With no velocities the loop does nothing, the grid stays without active voxels, and the
    // advection sees a zero field.
    for (std::size_t i = 0; i < m_velocities.size(); ++i) {
      const auto& p = m_points[i];
      const Vec3d q = xform.worldToIndex(Vec3d(p[0], p[1], p[2]));
      const openvdb::Coord c0(static_cast<int>(std::round(q.x())),
                              static_cast<int>(std::round(q.y())),
                              static_cast<int>(std::round(q.z())));
      const double v = m_velocities[i];
      for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
          for (int e = -1; e <= 1; ++e) {
            const openvdb::Coord c = c0.offsetBy(a, b, e);
            const Vec3s d(static_cast<float>(c.x() - q.x()), static_cast<float>(c.y() - q.y()),
                          static_cast<float>(c.z() - q.z()));
            // Distances are in voxels. The small constant bounds the weight at about 1e7 when a
            // point lies on a voxel centre, where its velocity then dominates; a point half a
            // voxel away along one axis weighs about 4.
            const double w = 1.0 / (static_cast<double>(d.lengthSqr()) + 1e-7);
            const Vec3d old = velocity.getValue(c);
            // Accumulates onto the value already there, which is why the grid has to start empty
            // with a zero background. Switching the voxel on is what makes the next loop visit it.
            velocity.setValueOn(c, Vec3d(old.x() + v * w, old.y() + w, 0.0));
          }
    }
  }
  {
    // Averaged speed along the level set's unit normal.
    auto phi = m_grid->getConstAccessor();
    const double half_over_h = 0.5 / h;
    for (auto it = velocity_grid->beginValueOn(); it; ++it) {
      const openvdb::Coord c = it.getCoord();
      const Vec3d value = *it;
      // Active voxels received at least one positive weight, so the divisor is not zero.
      // Velocities 1 and 3 with weights 4 and 1 give (4 + 3) / 5 = 1.4.
      const double speed = value.x() / value.y();
      // Central differences of the level set, scaled below by 0.5 / h. The values grow from inside
      // to outside, so the gradient points outward and a positive speed expands the part.
      Vec3d g((phi.getValue(c.offsetBy(1, 0, 0)) - phi.getValue(c.offsetBy(-1, 0, 0))),
              (phi.getValue(c.offsetBy(0, 1, 0)) - phi.getValue(c.offsetBy(0, -1, 0))),
              (phi.getValue(c.offsetBy(0, 0, 1)) - phi.getValue(c.offsetBy(0, 0, -1))));
      g *= half_over_h;
      const double length = g.length();
      // A nearly flat spot has no usable normal; its gradient is left unscaled, so the velocity
      // there is practically zero instead of a division by zero.
      if (length > 1e-7) g /= length;
      // Replaces the (sum, weight, 0) triple by the real velocity vector. This must be finished
      // for the whole grid before the advection interpolates between voxels.
      it.setValue(speed * g);
    }
  }
  {
    using Field = openvdb::tools::DiscreteField<openvdb::Vec3DGrid, openvdb::tools::BoxSampler>;
    Field field(*velocity_grid);
    openvdb::tools::LevelSetAdvection<openvdb::DoubleGrid, Field> advection(*m_grid, field);
    advection.setSpatialScheme(openvdb::math::HJWENO5_BIAS);
    advection.setTemporalScheme(openvdb::math::TVD_RK2);
    advection.setTrackerSpatialScheme(openvdb::math::HJWENO5_BIAS);
    advection.setTrackerTemporalScheme(openvdb::math::TVD_RK2);
    // Covers the whole time step, divided internally into as many substeps as the stability limit
    // requires.
    advection.advect(0.0, time_step);
  }
  track();
}

void FRep::attachFixedSurfaces(
    const DoubleGridPtr& fixed_region, const std::vector<Zantic::MaterialDomain>& domains,
    const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>& conditions,
    double thickness, bool fix_interfaces) const {
  // One entry per surface in both lists, filled together by add, so that the overload called at
  // the end can pair them by index.
  std::vector<std::vector<Point>> points;
  std::vector<std::vector<Triangle>> triangles;
  const auto add = [&](const Zantic::MeshModel& mesh) {
    points.emplace_back();
    triangles.emplace_back();
    meshSurface(mesh, points.back(), triangles.back());
  };
  if (fix_interfaces) {
    for (const auto& domain : domains) {
      const Zantic::Model& model = domain.model();
      if (model.type() == Zantic::GeometryType::Mesh)
        add(dynamic_cast<const Zantic::MeshModel&>(model));
      else if (model.type() == Zantic::GeometryType::VDB)
        add(dynamic_cast<const Zantic::VDBModel&>(model).tessellate());
      else
        ZLOG(Zantic::logging::Warning)
            << "Fixed interfaces: skipping a domain of geometry type "
            << Zantic::toString(model.type()) << " (instance_id '" << model.instance_id << "')";
    }
  }
  // Null conditions and those without a boundary are passed over. Condition boundaries are added
  // even when fix_interfaces is off.
  for (const auto& condition : conditions)
    if (condition && condition->boundary) add(*condition->boundary);
  attachFixedSurfaces(fixed_region, points, triangles, thickness);
}

void FRep::attachFixedSurfaces(const DoubleGridPtr& fixed_region,
                               const std::vector<std::vector<Point>>& points,
                               const std::vector<std::vector<Triangle>>& triangles,
                               double thickness) const {
  if (points.size() != triangles.size())
    throw std::invalid_argument("Fixed surfaces: point lists and triangle lists differ in number");
  const double h = voxelSize();
  // A transform without translation, as distanceGrid expects. The design's own transform may
  // differ, so voxels are later mapped through world space; fixed_region is combined by index and
  // has to match this one.
  const auto transform = openvdb::math::Transform::createLinearTransform(h);
  const auto design = m_grid->getConstAccessor();
  const openvdb::math::Transform& design_xform = m_grid->transform();
  for (std::size_t s = 0; s < points.size(); ++s) {
    // The unsigned distances reach 8 voxels from the surface, which also limits how far the slab
    // can extend whatever the thickness.
    const DoubleGridPtr distance = distanceGrid(points[s], triangles[s], transform, 8.0f, true);
    DoubleGridPtr slab = distance->deepCopy();
    // The design within the slab of half thickness t h around the surface.
    const double offset = thickness * h;
    for (auto it = slab->beginValueOn(); it; ++it) {
      const Vec3d index = design_xform.worldToIndex(transform->indexToWorld(it.getCoord()));
      double phi = 0.0;
      openvdb::tools::BoxSampler::sample(design, index, phi);
      // The maximum of two level sets is their intersection. With thickness 2 and h = 0.5 the
      // offset is 1.0: a voxel 0.6 from the surface has slab value -0.4, so it is kept where phi
      // is -2 and left out where phi is 0.3.
      it.setValue(std::max(phi, *it - offset));
    }
    // The grid was made as an unsigned field; its values are now signed, and OpenVDB's level-set
    // filter accepts only grids of the level-set class.
    slab->setGridClass(openvdb::GRID_LEVEL_SET);
    {
      openvdb::tools::LevelSetFilter<openvdb::DoubleGrid> filter(*slab);
      filter.laplacian();
      filter.normalize();
    }
    // The union empties its second operand, which costs nothing here as the slab is local to this
    // pass.
    openvdb::tools::csgUnion(*fixed_region, *slab, true, false);
  }
}

void FRep::extractBoundary(double isovalue) {
  std::vector<Vec3s> points;
  std::vector<Vec3I> triangles;
  std::vector<openvdb::Vec4I> quads;
  // Zero adaptivity yields quads only, so the triangle list is not carried over. The point count
  // can change with each extraction while m_velocities is left alone, so the caller must refill it
  // before advecting.
  openvdb::tools::volumeToMesh(*m_grid, points, triangles, quads, isovalue, 0.0, true);
  m_points.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    m_points[i] = {points[i].x(), points[i].y(), points[i].z()};
  m_quads.resize(quads.size());
  for (std::size_t i = 0; i < quads.size(); ++i)
    m_quads[i] = {quads[i][0], quads[i][1], quads[i][2], quads[i][3]};
  calculatePointAreas();
}

void FRep::calculatePointAreas() {
  // Both totals restart from zero, so repeated calls do not accumulate. A quad of area 0.2 gives
  // 0.05 to each corner, and the point areas therefore sum to m_area up to rounding.
  m_point_areas.assign(m_points.size(), 0.0);
  m_area = 0.0;
  for (const auto& q : m_quads) {
    const double area = calculateQuadArea(q[0], q[1], q[2], q[3]);
    for (const auto corner : q) m_point_areas[corner] += 0.25 * area;
    m_area += area;
  }
}

// Half the length of the cross product of the edges leaving j. Coordinates are widened to double
// before subtracting, since the edges are short against the coordinates; an index out of range
// throws std::out_of_range.
double FRep::calculateTriArea(std::uint32_t i, std::uint32_t j, std::uint32_t k) const {
  const auto& pi = m_points.at(i);
  const auto& pj = m_points.at(j);
  const auto& pk = m_points.at(k);
  const Vec3d a(double(pi[0]) - pj[0], double(pi[1]) - pj[1], double(pi[2]) - pj[2]);
  const Vec3d b(double(pk[0]) - pj[0], double(pk[1]) - pj[1], double(pk[2]) - pj[2]);
  return 0.5 * a.cross(b).length();
}

double FRep::calculateQuadArea(std::uint32_t q0, std::uint32_t q1, std::uint32_t q2,
                               std::uint32_t q3) const {
  return calculateTriArea(q0, q1, q2) + calculateTriArea(q2, q3, q0);
}

// Dividing by the squared voxel size makes the tolerance independent of the model's units.
bool FRep::isDegenTriangle(std::uint32_t i, std::uint32_t j, std::uint32_t k) const {
  const double h = voxelSize();
  return calculateTriArea(i, j, k) / (h * h) <= m_degenerate_tolerance;
}

// Tests the whole quad, so one with a single collapsed half stays. Points and areas are untouched,
// which keeps the indices of the remaining quads valid.
void FRep::removeDegenQuads() {
  const double h2 = voxelSize() * voxelSize();
  std::vector<Quad> kept;
  kept.reserve(m_quads.size());
  for (const auto& q : m_quads)
    if (calculateQuadArea(q[0], q[1], q[2], q[3]) / h2 > m_degenerate_tolerance) kept.push_back(q);
  m_quads = std::move(kept);
}

double FRep::calculateVolume() const {
  // OpenVDB's measure refuses an empty grid; an empty level set holds nothing.
  if (m_grid->empty()) return 0.0;
  openvdb::tools::LevelSetMeasure<openvdb::DoubleGrid> measure(*m_grid);
  return measure.volume(true);
}

// Beyond the narrow band the result is the constant background, positive outside and negative
// inside, and no longer a distance.
std::vector<double> FRep::sampleFieldValues(const std::vector<Point>& points) const {
  std::vector<double> values(points.size());
  const auto accessor = m_grid->getConstAccessor();
  const openvdb::math::Transform& xform = m_grid->transform();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3d index = xform.worldToIndex(Vec3d(points[i][0], points[i][1], points[i][2]));
    openvdb::tools::BoxSampler::sample(accessor, index, values[i]);
  }
  return values;
}

Zantic::MeshModel FRep::toMeshModel() const {
  std::vector<double> x(m_points.size()), y(m_points.size()), z(m_points.size());
  for (std::size_t i = 0; i < m_points.size(); ++i) {
    x[i] = m_points[i][0];
    y[i] = m_points[i][1];
    z[i] = m_points[i][2];
  }
  return Zantic::MeshModel(x, y, z, quadTriangles(*this));
}

// The mesh case reads the last extracted boundary, so without an extraction the model is empty.
// The level-set case hands over m_grid itself: later changes to the design show in the model.
std::unique_ptr<Zantic::Model> FRep::toModel() const {
  switch (m_geometry_type) {
  case Zantic::GeometryType::Mesh: return std::make_unique<Zantic::MeshModel>(toMeshModel());
  case Zantic::GeometryType::VDB: return std::make_unique<Zantic::VDBModel>(m_grid);
  default: unsupportedGeometry(m_geometry_type);
  }
}

void FRep::writePLY(const std::string& path, bool quads) {
  std::vector<std::array<double, 3>> vertices(m_points.size());
  for (std::size_t i = 0; i < m_points.size(); ++i)
    vertices[i] = {m_points[i][0], m_points[i][1], m_points[i][2]};
  std::vector<std::vector<std::uint32_t>> faces;
  if (quads) {
    // Changes m_quads, which is why this method is not const; the triangle branch filters a
    // temporary list instead.
    removeDegenQuads();
    faces.reserve(m_quads.size());
    for (const auto& q : m_quads) faces.push_back({q[0], q[3], q[2], q[1]});
  } else {
    const auto triangles = quadTriangles(*this);
    faces.reserve(triangles.size());
    for (const auto& t : triangles)
      faces.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                       static_cast<std::uint32_t>(t[2])});
  }
  ply::PlyDocument document;
  document.addVertexPositions(vertices);
  document.addFaceIndices(faces);
  document.write(path, ply::Format::Ascii);
}

// Reads the x size alone, so the voxels are taken to be cubes.
double FRep::voxelSize() const { return m_grid->transform().voxelSize()[0]; }
