// The user-facing geometry models: Zantic::Model, the abstract base that
// scripts, material domains and boundary conditions hold, and the four models
// that each own one representation (MeshModel a PolyMesh, VoxelModel a
// VoxelGeometry, LineModel a PolyLine, SurfaceModel a MeshShell). The level-set
// model lives in interface/VDBModel.h.
//
// The representations are only declared here, so that including this header
// pulls in neither VTK nor the geometry code; include the representation's own
// header to use what model() returns.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interface/EnumTypes.h"
#include "utils/Tensor.h"

class Representation;
class PolyMesh;
class VoxelGeometry;
class PolyLine;
class MeshShell;

namespace Zantic {

struct Edge;

class Model {
public:
  virtual ~Model();

  virtual GeometryType type() const = 0;
  /// The representation as an ASCII PLY document.
  virtual std::ostream& writeOut(std::ostream& out) const = 0;
  /// The owned representation. Each model hides these with accessors typed as
  /// its own representation class, which this header only declares.
  const Representation& model() const { return representation(); }
  Representation& mutModel() { return mutRepresentation(); }
  /// A copy of the same concrete model, both texts included: deep for all but
  /// the level-set model, whose copies share their grid.
  virtual std::unique_ptr<Model> copy_unique() const = 0;

  /// One tensor per projection point, all of one shape. A count other than
  /// model().tensorCapacity() is fatal; unequal shapes throw
  /// std::invalid_argument. The model is unchanged on failure.
  void setTensors(const std::vector<Tensor>& tensors);
  /// One 1 x 1 tensor per projection point; the count is checked as above.
  void setDensities(const std::vector<double>& densities);
  /// The tensors become field evaluated at every projection point, in order,
  /// on the calling thread. Values of unequal shapes throw
  /// std::invalid_argument; the model is unchanged when field throws.
  void projectField(const std::function<Tensor(const std::array<double, 3>&)>& field);
  /// A copy of tensor id; fatal at or beyond the number of tensors.
  Tensor tensor(size_t id) const;
  double volume() const;

  /// Identity within an assembly; set by the caller, never by the model.
  std::string instance_id;
  /// Free text for diagnostics.
  std::string model_name;

protected:
  Model();
  Model(const Model& other);
  Model(Model&& other) noexcept;
  Model& operator=(const Model& other);
  Model& operator=(Model&& other) noexcept;

private:
  virtual const Representation& representation() const = 0;
  virtual Representation& mutRepresentation() = 0;
};

/// model.writeOut(out).
std::ostream& operator<<(std::ostream& out, const Model& model);

class VoxelModel;

/// A closed triangle mesh as a geometry model:
///
///   Zantic::MeshModel part("bracket.stl");            // PLY, VTU, STL or CSV
///   part.refine(0.05);                                // split edges over 5% of the box diagonal
///   part.generateBVH();                               // needed by distance()
///   const double d = part.distance({0.0, 0.0, 10.0}); // unsigned
///   part.writePLY("refined.ply");
class MeshModel : public Model {
public:
  /// An empty mesh.
  MeshModel();
  explicit MeshModel(const PolyMesh& mesh);
  explicit MeshModel(PolyMesh&& mesh);
  /// PLY, VTU, STL or CSV, chosen by the exact text after the last '.'.
  explicit MeshModel(const std::string& filename);
  /// Vertex i is (x[i], y[i], z[i]). Lists of unequal length throw
  /// std::invalid_argument (after logging "Vertex positions not the same
  /// size"); a facet naming a vertex at or beyond the vertex count throws
  /// std::out_of_range.
  MeshModel(const std::vector<double>& x, const std::vector<double>& y,
            const std::vector<double>& z, const std::vector<std::array<size_t, 3>>& facets);

  /// Copies are deep; moves hand the mesh over and copy the texts, so a
  /// moved-from model keeps its texts but has no mesh.
  MeshModel(const MeshModel& other);
  MeshModel(MeshModel&& other) noexcept;
  MeshModel& operator=(const MeshModel& other);
  MeshModel& operator=(MeshModel&& other) noexcept;
  ~MeshModel() override;

  GeometryType type() const override;
  std::ostream& writeOut(std::ostream& out) const override;
  const PolyMesh& model() const;
  PolyMesh& mutModel();
  std::unique_ptr<Model> copy_unique() const override;

  size_t addVertex(const std::array<double, 3>& vertex);
  /// Fatal when an index is at or beyond the vertex count; drops the
  /// hierarchy.
  size_t addFacet(const size_t& vertex_1, const size_t& vertex_2, const size_t& vertex_3);
  size_t vertexCount() const;
  size_t facetCount() const;
  /// Both throw std::out_of_range at or beyond the count.
  std::array<double, 3> vertex(const size_t& vertex_index) const;
  std::array<size_t, 3> facet(const size_t& facet_index) const;

  /// Splits edges longer than threshold times the bounding-box diagonal.
  void refine(double threshold);
  void refine();
  /// A copy (texts included) without the vertices no facet uses.
  MeshModel cullOrphanVertices() const;

  void generateBVH();
  bool hasBVH() const;
  /// Unsigned distance from point to the mesh; fatal without generateBVH().
  double distance(const std::array<double, 3>& point) const;
  /// The voxels of edge h that the closed mesh occupies; needs no hierarchy.
  VoxelModel voxelize(double h) const;

  /// matrix holds a 4 x 4 homogeneous map row after row. The mesh is
  /// replaced (its hierarchy goes with it).
  void transform(const std::array<double, 16>& matrix);

  /// Writers throw an error naming the file when it cannot be written.
  void writePLY(const std::string& output_filename) const;
  void writeVTU(const std::string& output_filename) const;

private:
  const Representation& representation() const override;
  Representation& mutRepresentation() override;

  std::unique_ptr<PolyMesh> m_polymesh;
};

class VoxelModel : public Model {
public:
  using Index = std::array<short, 3>;
  using Predicate = std::function<bool(const Index&, const Tensor&)>;

  explicit VoxelModel(const VoxelGeometry& voxels);
  explicit VoxelModel(VoxelGeometry&& voxels);
  /// An empty set on the lattice with this origin and voxel edge length.
  VoxelModel(const std::array<double, 3>& origin, const double& voxelSize);
  /// A ".vti" image or the ".txt" text form.
  explicit VoxelModel(const std::string& filename);

  VoxelModel(const VoxelModel& other);
  VoxelModel(VoxelModel&& other) noexcept;
  VoxelModel& operator=(const VoxelModel& other);
  VoxelModel& operator=(VoxelModel&& other) noexcept;
  ~VoxelModel() override;

  GeometryType type() const override;
  std::ostream& writeOut(std::ostream& out) const override;
  const VoxelGeometry& model() const;
  VoxelGeometry& mutModel();
  std::unique_ptr<Model> copy_unique() const override;

  std::array<double, 3> globalMin() const;
  double voxelSize() const;

  /// The tensor's values are read row after row.
  void addVoxel(const Index& index, const Tensor& value);
  /// The 1 x 1 tensor of value (1.0 is a fully dense voxel).
  void addScalarVoxel(const Index& index, const double& value);
  size_t voxelCount() const;
  /// Triplet and tensor of voxel i; std::out_of_range at or beyond the number
  /// of tensors or voxels.
  std::pair<Index, Tensor> voxel(const size_t& i) const;

  /// The voxels predicate keeps, with their tensors; a set without tensors
  /// hands predicate the empty 0 x 0 tensor. Texts of the result are empty.
  VoxelModel filter(const Predicate& predicate) const;
  /// The distinct voxel corners in the point order of a VTK image.
  std::vector<std::array<double, 3>> nodes() const;

  /// Writers throw an error naming the file when it cannot be written.
  void writeTxtFile(const std::string& filename) const;
  /// One hexahedron with its own eight points per voxel.
  void writeVTUMeshFile(const std::string& filename) const;
  /// The voxel centroids as points.
  void writeVTUFile(const std::string& filename) const;
  /// An image; fatal unless the voxels fill their box in image order.
  void writeVTIFile(const std::string& filename) const;

private:
  const Representation& representation() const override;
  Representation& mutRepresentation() override;

  std::unique_ptr<VoxelGeometry> m_voxelgeometry;
};

class LineModel : public Model {
public:
  /// An empty poly-line.
  LineModel();
  /// A ".ply" or ".vtu" poly-line, exploded with per-vertex orientations.
  explicit LineModel(const std::string& filename);
  explicit LineModel(const PolyLine& line);

  LineModel(const LineModel& other);
  LineModel(LineModel&& other) noexcept;
  LineModel& operator=(const LineModel& other);
  LineModel& operator=(LineModel&& other) noexcept;
  ~LineModel() override;

  GeometryType type() const override;
  std::ostream& writeOut(std::ostream& out) const override;
  const PolyLine& model() const;
  PolyLine& mutModel();
  std::unique_ptr<Model> copy_unique() const override;

  size_t addVertex(const std::array<double, 3>& vertex);
  /// Throws std::invalid_argument "Area must be positive." for area <= 0. The
  /// indices are not checked against the vertex count.
  void addLine(const size_t& vertex_1, const size_t& vertex_2, const double& area);
  size_t vertexCount() const;
  size_t lineCount() const;
  /// Both throw std::out_of_range at or beyond the count.
  std::array<double, 3> vertex(const size_t& vertex_id) const;
  Edge line(const size_t& line_id) const;

  /// Splits edges longer than h.
  void refine(double h);
  /// refine(0.02 * the length of the bounding-box diagonal).
  void refine();

  void writePLY(const std::string& filename) const;

private:
  const Representation& representation() const override;
  Representation& mutRepresentation() override;

  std::unique_ptr<PolyLine> m_polyline;
};

class SurfaceModel : public Model {
public:
  /// The surface of mesh with this thickness.
  SurfaceModel(const MeshModel& mesh, const double& thickness);
  /// A ".ply" file with a thickness comment or a ".vtu" file with thickness
  /// field data.
  explicit SurfaceModel(const std::string& filename);
  explicit SurfaceModel(const MeshShell& shell);

  SurfaceModel(const SurfaceModel& other);
  SurfaceModel(SurfaceModel&& other) noexcept;
  SurfaceModel& operator=(const SurfaceModel& other);
  SurfaceModel& operator=(SurfaceModel&& other) noexcept;
  ~SurfaceModel() override;

  GeometryType type() const override;
  std::ostream& writeOut(std::ostream& out) const override;
  const MeshShell& model() const;
  MeshShell& mutModel();
  std::unique_ptr<Model> copy_unique() const override;

  size_t vertexCount() const;
  /// Splits edges longer than threshold times the bounding-box diagonal.
  void refine(double threshold);
  void refine();

  void writePLY(const std::string& filename) const;

private:
  const Representation& representation() const override;
  Representation& mutRepresentation() override;

  std::unique_ptr<MeshShell> m_meshshell;
};

} // namespace Zantic
