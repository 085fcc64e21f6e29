// VDBRepresentation: level-set queries, the occupied-cell search, measures,
// meshing and .vdb file transport on top of OpenVDB's tools.
#include "geometry/VDBRepresentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/LevelSetMeasure.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "geometry/GeometryFiles.h"
#include "geometry/PolyMesh.h"
#include "geometry/VDBFileCheck.h"
#include "geometry/VDBGridFile.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/FileAccess.h"
#include "utils/OmpExceptionCatcher.h"

#include <vtkUnstructuredGrid.h>

// Answers geometry queries from an OpenVDB double grid of signed distances, negative inside. The
// grid comes from a mesh or from readVDB, which has a separate process check the file and then
// loads the copy that process wrote. The constructors that receive a grid or a mesh finish by
// building a sampler that points into the grid and a cached bounding box, so both must be renewed
// if the grid changes. Point tests go through the sampler, volume, meshing and writing use the
// grid itself, and nonEmptyCells uses both. VTK and PLY output are made from the tessellated mesh.
static_assert(std::is_same_v<VDBRepresentation::DoubleGrid, openvdb::DoubleGrid>,
              "the forward-declared grid must be OpenVDB's double grid");

namespace {

// Narrow-band half width of a level set made from a mesh, in voxels.
constexpr float kMeshBandVoxels = 3.0f;
// Voxels per box diagonal of a level set made from a mesh.
constexpr double kMeshVoxelsPerDiagonal = 50.0;

inline openvdb::Vec3d toVdb(const vec3& p) { return openvdb::Vec3d(p.x(), p.y(), p.z()); }
inline vec3 fromVdb(const openvdb::Vec3d& p) { return vec3(p.x(), p.y(), p.z()); }

// Cells of `grid` between two triplets (inclusive), clipped to the grid.
void insertCellRange(const Grid& grid, const IndexTriplet& lo, const IndexTriplet& hi,
                     IndexTripletSet& cells) {
  int first[3], last[3];
  for (int a = 0; a < 3; ++a) {
    // The last cell on an axis is m_n - 2, because n grid points bound n - 1 cells. With m_n = 11,
    // a range of 8 to 14 becomes 8 to 9, while 12 to 14 becomes 12 to 9, which is empty and ends
    // the call with nothing inserted.
    first[a] = std::max<int>(lo[a], 0);
    last[a] = std::min<int>(hi[a], grid.m_n[a] - 2);
    if (first[a] > last[a]) return;
  }
  for (int i = first[0]; i <= last[0]; ++i)
    for (int j = first[1]; j <= last[1]; ++j)
      for (int k = first[2]; k <= last[2]; ++k)
        cells.insert(IndexTriplet{short(i), short(j), short(k)});
}

} // namespace

VDBRepresentation::VDBRepresentation(DoubleGridPtr grid) : m_grid(std::move(grid)) {
  // Must come first: both calls below dereference m_grid.
  ZCHECK_S(m_grid != nullptr, "a level set needs a grid");
  buildSampler();
  computeBounds();
}

// Voxels are a fiftieth of the box diagonal wide: a diagonal of 100 gives h = 2, and the band of 3
// voxels then reaches 6 units to either side of the surface. A mesh without facets, or with a zero
// or non-finite diagonal, becomes an empty level set with voxels of size 1.
VDBRepresentation::VDBRepresentation(const PolyMesh& mesh) {
  const double h = mesh.bounds().diagonalSize() / kMeshVoxelsPerDiagonal;
  const bool usable = mesh.facetCount() > 0 && std::isfinite(h) && h > 0.0;
  openvdb::math::Transform::Ptr transform =
      openvdb::math::Transform::createLinearTransform(usable ? h : 1.0);

  if (!usable) {
    // Nothing to enclose: an empty level set on the same kind of band.
    m_grid = openvdb::DoubleGrid::create(kMeshBandVoxels * transform->voxelSize()[0]);
    m_grid->setTransform(transform);
    m_grid->setGridClass(openvdb::GRID_LEVEL_SET);
  } else {
    std::vector<openvdb::Vec3s> points;
    points.reserve(mesh.vertexCount());
    for (const vec3& v : mesh.vertices())
      points.emplace_back(float(v.x()), float(v.y()), float(v.z()));
    std::vector<openvdb::Vec3I> triangles;
    triangles.reserve(mesh.facetCount());
    for (const auto& f : mesh.facets())
      triangles.emplace_back(openvdb::Index32(f.vertices[0]), openvdb::Index32(f.vertices[1]),
                             openvdb::Index32(f.vertices[2]));
    // OpenVDB measures band widths in voxels.
    m_grid = openvdb::tools::meshToLevelSet<openvdb::DoubleGrid>(*transform, points, triangles,
                                                                 kMeshBandVoxels);
  }
  buildSampler();
  computeBounds();
}

// Copies share one grid and one sampler through their shared pointers, so a copied sampler still
// points into a live grid, and a change to the grid made through one copy shows in the others. A
// moved-from object has no grid to query.
VDBRepresentation::VDBRepresentation(const VDBRepresentation& other) = default;
VDBRepresentation::VDBRepresentation(VDBRepresentation&& other) noexcept = default;
VDBRepresentation& VDBRepresentation::operator=(const VDBRepresentation& other) = default;
VDBRepresentation& VDBRepresentation::operator=(VDBRepresentation&& other) noexcept = default;

VDBRepresentation::~VDBRepresentation() {
  // The sampler points into the grid: release it first.
  m_sampler.reset();
  m_grid.reset();
}

// Must run again whenever m_grid is pointed at another grid, or queries would go on sampling the
// old one.
void VDBRepresentation::buildSampler() { m_sampler = std::make_shared<const Sampler>(*m_grid); }

VDBRepresentation::DoubleGridPtr VDBRepresentation::readVDB(const std::string& path) {
  const std::string extension = geometry_files::extension(path);
  if (extension != "vdb") ZABORT("Extension " << extension << " not supported for VDB input");
  const int code = Zantic::files::readError(path);
  if (code != 0)
    Zantic::files::fail("Cannot read VDB file " + path + ": " + Zantic::files::readErrorText(code),
                        code, path);

  // OpenVDB trusts the sizes inside a file; the checker reads it first in a
  // process of its own and hands over a copy that OpenVDB wrote itself.
  const vdb_file::CheckedFile checked = vdb_file::checkFile(path);
  if (!checked.fault.empty()) ZABORT("Cannot read VDB file " << path << ": " << checked.fault);
  if (!checked.refusal.empty()) ZABORT(checked.refusal);
  if (checked.more_grids) {
    ZLOG(-1) << path << " contained unused grids";
  }
  // Filled in but not used: the copy holds just the first grid, so the answer about further grids
  // has to come from the checker's result.
  bool more = false;
  // The copy is deleted when checked goes out of scope, so its grid must be fully in memory before
  // this function returns. readFirstGrid ensures that by opening the file without delayed loading.
  openvdb::GridBase::Ptr base = vdb_file::readFirstGrid(checked.copy, more);
  try {
    return vdb_file::toLevelSet(base);
  } catch (const vdb_file::Refusal& refusal) {
    ZABORT("Cannot read VDB file " << path << ": " << refusal.what());
  }
}

interval::Interval<3> VDBRepresentation::bounds() const { return m_bounds; }

// Takes world coordinates. Beyond the narrow band the grid holds constant values, so the result
// there tells the side of the surface but not the distance to it.
double VDBRepresentation::ImplicitValue(const vec3& p) const {
  return m_sampler->wsSample(toVdb(p));
}

// The comparison is strict: at iso 0 a point exactly on the surface counts as outside.
bool VDBRepresentation::PMC(const vec3& p, double iso) const { return ImplicitValue(p) < iso; }

// Rounds outward so that the voxel box covers the whole world box: with voxels of 0.5 and no
// offset, 0.6 to 1.3 maps to 1.2 to 2.6 and becomes 1 to 3.
openvdb::math::CoordBBox
VDBRepresentation::boxInIndexSpace(const interval::Interval<3>& box) const {
  const openvdb::Vec3d lo = m_grid->transform().worldToIndex(toVdb(box.min()));
  const openvdb::Vec3d hi = m_grid->transform().worldToIndex(toVdb(box.max()));
  return openvdb::math::CoordBBox(openvdb::Coord::floor(lo), openvdb::Coord::ceil(hi));
}

std::uint64_t VDBRepresentation::activeVoxelCount() const {
  return m_grid->tree().activeVoxelCount();
}

void VDBRepresentation::computeBounds() {
  m_bounds.reset();
  if (m_grid->tree().activeVoxelCount() == 0) return; // nothing active: the empty box
  // The box covers the active band, including its part outside the surface. Without the return
  // above, a grid with no active voxels would give an inverted box here, and enclosing its corners
  // would make a huge one.
  const openvdb::CoordBBox active = m_grid->evalActiveVoxelBoundingBox();
  const openvdb::math::Transform& xf = m_grid->transform();
  m_bounds.enclose(fromVdb(xf.indexToWorld(active.min())));
  m_bounds.enclose(fromVdb(xf.indexToWorld(active.max())));
}

// Works in two passes. The first walks the active values and marks the cells near them; the second
// samples the cells still unmarked, such as those deep inside, where the grid may have no active
// value.
IndexTripletSet VDBRepresentation::nonEmptyCells(const Grid& grid) const {
  const openvdb::math::Transform& xf = m_grid->transform();
  IndexTripletSet cells;

  // Cells around values inside or within a fifth of a voxel of the surface.
  const double threshold = 0.2 * xf.voxelSize()[0];
  for (auto it = m_grid->tree().cbeginValueOn(); it; ++it) {
    if (!(*it < threshold)) continue;
    const openvdb::CoordBBox box = it.getBoundingBox();
    if (it.isVoxelValue()) {
      const openvdb::Coord x = box.min();
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          for (int c = 0; c < 2; ++c) {
            // The voxel and its neighbours one step up on each axis are the corners of one
            // interpolation cube. They can fall into different cells, and those outside the grid
            // are dropped.
            const IndexTriplet t =
                grid.positionToTriplet(fromVdb(xf.indexToWorld(x.offsetBy(a, b, c))));
            if (grid.isValidCell(t)) cells.insert(t);
          }
    } else {
      // A tile stands for all its voxels: take every cell its region meets.
      interval::Interval<3> world;
      // The upper corners lie one past the tile's last voxel, so a tile over voxels 0 to 7 spans 0
      // to 8 and leaves no gap before the next one.
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          for (int c = 0; c < 2; ++c) {
            const openvdb::Coord corner(a ? box.max().x() + 1 : box.min().x(),
                                        b ? box.max().y() + 1 : box.min().y(),
                                        c ? box.max().z() + 1 : box.min().z());
            world.enclose(fromVdb(xf.indexToWorld(corner)));
          }
      insertCellRange(grid, grid.positionToTriplet(world.min()),
                      grid.positionToTriplet(world.max()), cells);
    }
  }

  // Every other cell: its centre, then a lattice at quarter-cell steps.
  const std::int64_t cx = grid.m_n[0] - 1, cy = grid.m_n[1] - 1, cz = grid.m_n[2] - 1;
  // An axis with fewer than two grid points has no cells; the zero count also keeps the divisions
  // by cx and cy in the loop from running.
  const std::int64_t cellCount = (cx > 0 && cy > 0 && cz > 0) ? cx * cy * cz : 0;
  const IndexTripletSet& known = cells; // read-only inside the loop
  std::vector<IndexTriplet> found;
  Zantic::OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    std::vector<IndexTriplet> local;
#pragma omp for schedule(static)
    for (std::int64_t m = 0; m < cellCount; ++m) {
      catcher.run([&] {
        // Cells are numbered with x fastest: for cx = 4 and cy = 3, m = 17 gives (1, 1, 1). A
        // return in this lambda moves on to the next cell.
        const IndexTriplet t{short(m % cx), short((m / cx) % cy), short(m / (cx * cy))};
        if (known.count(t)) return;
        const interval::Interval<3> box = grid.tripletToBounds(t);
        if (PMC(box.centroid(), 0.0)) {
          local.push_back(t);
          return;
        }
        const vec3 lo = box.min();
        // Five samples per axis, both faces included, make at most 125 tests, and the first hit
        // settles the cell. The x edge sets the step on the three axes, so cells are taken to be
        // cubes.
        const double step = box.diagonal().x() / 4.0;
        for (int a = 0; a <= 4; ++a)
          for (int b = 0; b <= 4; ++b)
            for (int c = 0; c <= 4; ++c)
              if (PMC(lo + step * vec3(a, b, c), 0.0)) {
                local.push_back(t);
                return;
              }
      });
    }
#pragma omp critical
    found.insert(found.end(), local.begin(), local.end());
  }
  // An exception may not leave an OpenMP region, so one caught in the loop is thrown again here,
  // before a partial result could be returned.
  catcher.rethrow();
  cells.insert(found.begin(), found.end());
  return cells;
}

// The grid that the mesh constructor makes for an unusable mesh meets the three conditions below
// and so has volume 0.
double VDBRepresentation::getVolume() const {
  // OpenVDB's measure refuses an empty grid; an empty level set holds nothing.
  if (m_grid->empty() && m_grid->getGridClass() == openvdb::GRID_LEVEL_SET &&
      m_grid->background() > 0.0)
    return 0.0;
  return openvdb::tools::levelSetVolume(*m_grid);
}

// Extracts the zero surface in world coordinates. Adaptivity 0 keeps the uniform mesh; larger
// values let OpenVDB merge polygons where the surface is flat.
PolyMesh VDBRepresentation::tessellate(double adaptivity) const {
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec3I> triangles;
  std::vector<openvdb::Vec4I> quads;
  openvdb::tools::volumeToMesh(*m_grid, points, triangles, quads, 0.0, adaptivity,
                               /*relaxDisorientedTriangles=*/true);
  PolyMesh mesh;
  for (const openvdb::Vec3s& p : points) mesh.addVertex(vec3(p.x(), p.y(), p.z()));
  // The mesher's polygons face inward; reversed they face outward.
  for (const openvdb::Vec4I& q : quads) {
    // The reversed quad 0, 3, 2, 1 is split along the diagonal between 0 and 2. The two triangles
    // run along that edge in opposite directions, which keeps their orientation consistent.
    mesh.addFacet(q[0], q[3], q[2]);
    mesh.addFacet(q[2], q[1], q[0]);
  }
  for (const openvdb::Vec3I& t : triangles) mesh.addFacet(t[0], t[1], t[2]);
  return mesh;
}

void VDBRepresentation::writeVDB(const std::string& path) const {
  openvdb::initialize();
  // OpenVDB's own file writer does not check its stream; the archive writes
  // the same file layout into the replacing writer's checked stream.
  Zantic::files::replaceFile(
      path,
      [this](std::ostream& out) {
        vdb_file::writeGrids(out, openvdb::GridCPtrVec{m_grid},
                             openvdb::io::Archive::DEFAULT_COMPRESSION_FLAGS);
      },
      "VDB file");
}

vtkSmartPointer<vtkUnstructuredGrid> VDBRepresentation::toVTK() const {
  return tessellate(0.0).toVTK();
}

ply::PlyDocument VDBRepresentation::toPLY() const { return tessellate(0.0).toPLY(); }

size_t VDBRepresentation::tensorCapacity() const {
  ZABORT("tensorCapacity not implmented for VDBRepresentation");
}

vec3 VDBRepresentation::projectionPoint(const size_t& i) const {
  ZABORT("projectionPoint not implmented for VDBRepresentation");
}

std::vector<vec3> VDBRepresentation::projectionPoints() const {
  ZABORT("projectionPoints no implemented for VDBRepresentation");
}
