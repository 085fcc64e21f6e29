// The geometry models: the common tensor operations of Zantic::Model and the
// mesh, voxel, line and surface models, which forward to the representation
// they own.
#include "interface/Models.h"

#include <cmath>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <Eigen/Core>

#include "geometry/MeshShell.h"
#include "geometry/PolyLine.h"
#include "geometry/PolyMesh.h"
#include "geometry/Representation.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "interface/Logging.h"
#include "utils/vtkIO.h"

namespace Zantic {

namespace {

// Each geometry model owns one representation through a unique_ptr and reaches it through model()
// or mutModel(), which refuse a null pointer. representation() and mutRepresentation() hand out
// the same object as its base type. Copying clones the representation, while moving takes the
// pointer and leaves the source with its names but no geometry; such a source can still be copied,
// assigned to or destroyed. The getters for single vertices, facets, lines and voxels check their
// index first and throw std::out_of_range with the index and the count.
std::string outOfRange(const char* what, size_t index, size_t count) {
  return std::string(what) + " index " + std::to_string(index) + " is out of range for " +
         std::to_string(count) + " " + what + (count == 1 ? "" : "s") + ".";
}

// A model whose representation was moved away cannot answer; say so instead
// of following a null pointer.
template <typename T>
T& held(const std::unique_ptr<T>& p, const char* model) {
  ZCHECK_S(p != nullptr, model << " holds no geometry after being moved from");
  return *p;
}

// Clones through T's copy constructor, so the two models share nothing through the pointer. Null
// stays null: copying a moved-from model gives another empty one instead of failing.
template <typename T>
std::unique_ptr<T> cloneOf(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}

// These two translate between the std::array points of the model interface and the vec3 of the
// geometry code.
vec3 toVec(const std::array<double, 3>& p) { return vec3(p[0], p[1], p[2]); }
std::array<double, 3> toArray(const vec3& v) { return {v.x(), v.y(), v.z()}; }

} // namespace

// ------------------------------------------------------------------- Model

Model::Model() = default;
Model::Model(const Model& other) = default;
// The texts are copied, not moved: a moved-from model keeps its names.
Model::Model(Model&& other) noexcept
    : instance_id(other.instance_id), model_name(other.model_name) {}
Model& Model::operator=(const Model& other) = default;
// Copies the texts as the move constructor does. Self-assignment is harmless here, and the derived
// classes call this after they have taken over the geometry.
Model& Model::operator=(Model&& other) noexcept {
  instance_id = other.instance_id;
  model_name = other.model_name;
  return *this;
}
Model::~Model() = default;

// Replaces the whole set of tensors; nothing is appended. The count has to match tensorCapacity()
// of the representation exactly.
void Model::setTensors(const std::vector<Tensor>& tensors) {
  ZCHECK(tensors.size() == model().tensorCapacity());
  // Built before the old bundle goes, so a shape mismatch changes nothing.
  mutModel().setTensors(TensorBundle::make(tensors));
}

// The counterpart of setTensors for plain numbers, with the same rule of one value for each slot.
// It replaces whatever tensors were set before.
void Model::setDensities(const std::vector<double>& densities) {
  ZCHECK(densities.size() == model().tensorCapacity());
  mutModel().setTensors(TensorBundle::make(densities));
}

// functionToField adapts a callback that takes a std::array point to the field form that the
// representation expects.
void Model::projectField(const std::function<Tensor(const std::array<double, 3>&)>& field) {
  mutModel().projectField(functionToField(field));
}

// The bound is the number of tensors stored, not tensorCapacity(), so no id is accepted while the
// bundle is empty. The result is a copy and outlives a later setTensors.
Tensor Model::tensor(size_t id) const {
  ZCHECK(id < model().tensors().size());
  return model().tensors()[id];
}

double Model::volume() const { return model().getVolume(); }

std::ostream& operator<<(std::ostream& out, const Model& model) { return model.writeOut(out); }

// --------------------------------------------------------------- MeshModel

MeshModel::MeshModel() : m_polymesh(std::make_unique<PolyMesh>()) {}
MeshModel::MeshModel(const PolyMesh& mesh) : m_polymesh(std::make_unique<PolyMesh>(mesh)) {}
MeshModel::MeshModel(PolyMesh&& mesh) : m_polymesh(std::make_unique<PolyMesh>(std::move(mesh))) {}
MeshModel::MeshModel(const std::string& filename)
    : m_polymesh(std::make_unique<PolyMesh>(filename)) {}

// Vertex i is (x[i], y[i], z[i]), and a facet lists three such indices. All input is checked
// before the first vertex is added. With three vertices the corners 0 to 2 are valid, so a first
// facet {0, 1, 3} throws "Facet 0 refers to vertex 3 of a mesh with 3 vertices."
MeshModel::MeshModel(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& z,
                     const std::vector<std::array<size_t, 3>>& facets) {
  // This has to come first: afterwards x.size() stands for all three lists, both as the limit for
  // corners and as the loop bound that reads y and z.
  if (y.size() != x.size() || z.size() != x.size()) {
    ZLOG(-2) << "Vertex positions not the same size";
    throw std::invalid_argument("Vertex positions not the same size: " + std::to_string(x.size()) +
                                " x, " + std::to_string(y.size()) + " y and " +
                                std::to_string(z.size()) + " z values.");
  }
  // With empty lists n is 0, so any facet is refused, while an empty facet list is accepted and
  // gives a mesh of bare vertices.
  const size_t n = x.size();
  for (size_t f = 0; f < facets.size(); ++f)
    for (size_t corner : facets[f])
      if (corner >= n)
        throw std::out_of_range("Facet " + std::to_string(f) + " refers to vertex " +
                                std::to_string(corner) + " of a mesh with " + std::to_string(n) +
                                " vertices.");

  // Filled as a local and handed over at the end. Vertices go in before facets so that the indices
  // a facet names already exist.
  auto mesh = std::make_unique<PolyMesh>();
  for (size_t i = 0; i < n; ++i) mesh->addVertex(vec3(x[i], y[i], z[i]));
  for (const auto& f : facets) mesh->addFacet(f[0], f[1], f[2]);
  m_polymesh = std::move(mesh);
}

MeshModel::MeshModel(const MeshModel& other)
    : Model(other), m_polymesh(cloneOf(other.m_polymesh)) {}
// Passing std::move(other) to the base moves just the Model part, so other.m_polymesh is still
// intact for the next initialiser.
MeshModel::MeshModel(MeshModel&& other) noexcept
    : Model(std::move(other)), m_polymesh(std::move(other.m_polymesh)) {}
// The clone is made before anything is replaced: if it throws, this model keeps both its old
// geometry and its old names.
MeshModel& MeshModel::operator=(const MeshModel& other) {
  if (this != &other) {
    m_polymesh = cloneOf(other.m_polymesh);
    Model::operator=(other);
  }
  return *this;
}
// The previous mesh is destroyed here, so references obtained earlier from this model's model()
// become invalid. other ends up without geometry.
MeshModel& MeshModel::operator=(MeshModel&& other) noexcept {
  if (this != &other) {
    m_polymesh = std::move(other.m_polymesh);
    Model::operator=(std::move(other));
  }
  return *this;
}
MeshModel::~MeshModel() = default;

GeometryType MeshModel::type() const { return GeometryType::Mesh; }
std::ostream& MeshModel::writeOut(std::ostream& out) const { return model().writeOut(out); }
// The const queries go through this check, which is why they can use the reference without testing
// the pointer again.
const PolyMesh& MeshModel::model() const { return held(m_polymesh, "MeshModel"); }
PolyMesh& MeshModel::mutModel() { return held(m_polymesh, "MeshModel"); }
const Representation& MeshModel::representation() const { return model(); }
Representation& MeshModel::mutRepresentation() { return mutModel(); }
// Copies as the concrete class, so a caller holding a Model gets a full MeshModel back. A
// moved-from model is copied too, as an empty one.
std::unique_ptr<Model> MeshModel::copy_unique() const { return std::make_unique<MeshModel>(*this); }

size_t MeshModel::addVertex(const std::array<double, 3>& vertex) {
  return mutModel().addVertex(toVec(vertex));
}

size_t MeshModel::addFacet(const size_t& vertex_1, const size_t& vertex_2, const size_t& vertex_3) {
  return mutModel().addFacet(vertex_1, vertex_2, vertex_3);
}

size_t MeshModel::vertexCount() const { return model().vertexCount(); }
size_t MeshModel::facetCount() const { return model().facetCount(); }

// The vertex is returned by value, so it stays valid when the mesh is later refined or replaced.
std::array<double, 3> MeshModel::vertex(const size_t& vertex_index) const {
  const PolyMesh& mesh = model();
  if (vertex_index >= mesh.vertexCount())
    throw std::out_of_range(outOfRange("vertex", vertex_index, mesh.vertexCount()));
  return toArray(mesh.vertices()[vertex_index]);
}

std::array<size_t, 3> MeshModel::facet(const size_t& facet_index) const {
  const PolyMesh& mesh = model();
  if (facet_index >= mesh.facetCount())
    throw std::out_of_range(outOfRange("facet", facet_index, mesh.facetCount()));
  return mesh.facets()[facet_index].vertices;
}

void MeshModel::refine(double threshold) { mutModel().refine(threshold); }
// Hands over 0.02 as it stands, unlike LineModel::refine(), which scales its factor by the size of
// the geometry.
void MeshModel::refine() { refine(0.02); }

// Works on a copy and leaves this mesh unchanged. Vertex indices taken from this mesh may not fit
// the result, because removing vertices can shift those that follow.
MeshModel MeshModel::cullOrphanVertices() const {
  MeshModel culled(*this);
  culled.mutModel().cullOrphanVertices();
  return culled;
}

void MeshModel::generateBVH() { mutModel().generateBVH(); }
bool MeshModel::hasBVH() const { return model().hasBVH(); }

// Needs generateBVH() to have been called. This method is const and does not build the hierarchy
// itself; callers can ask hasBVH() first.
double MeshModel::distance(const std::array<double, 3>& point) const {
  const PolyMesh& mesh = model();
  if (!mesh.hasBVH()) ZABORT("PolyMesh did not have bvh: call generateBVH() before distance()");
  // The mesh computes distances with scalars that carry derivatives. The zero vectors mean that no
  // derivative is tracked for the point, and value() keeps the plain distance.
  ADVec3 x;
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(point[i], Eigen::Vector3d::Zero());
  return mesh.distance(x).value();
}

// The result is built from the voxel geometry alone, so it does not take over this model's
// instance_id or model_name.
VoxelModel MeshModel::voxelize(double h) const { return VoxelModel(model().voxelize(h)); }

// The 16 numbers are read row by row: entry (0, 3) comes from matrix[3] and entry (1, 0) from
// matrix[4]. Eigen stores a Matrix4d by columns, so copying the array in one block would transpose
// it.
void MeshModel::transform(const std::array<double, 16>& matrix) {
  Eigen::Matrix4d m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = matrix[4 * r + c];
  // The transformed mesh is complete before it replaces the old one, so a failure changes nothing.
  // The names stay, but references to the old mesh become invalid.
  m_polymesh = std::make_unique<PolyMesh>(model().transform(m));
}

void MeshModel::writePLY(const std::string& output_filename) const {
  model().writePLY(output_filename);
}
void MeshModel::writeVTU(const std::string& output_filename) const {
  vtk::writeGrid(model().toVTK(), output_filename);
}

// -------------------------------------------------------------- VoxelModel

VoxelModel::VoxelModel(const VoxelGeometry& voxels)
    : m_voxelgeometry(std::make_unique<VoxelGeometry>(voxels)) {}
VoxelModel::VoxelModel(VoxelGeometry&& voxels)
    : m_voxelgeometry(std::make_unique<VoxelGeometry>(std::move(voxels))) {}
VoxelModel::VoxelModel(const std::array<double, 3>& origin, const double& voxelSize)
    : m_voxelgeometry(std::make_unique<VoxelGeometry>(toVec(origin), voxelSize)) {}
VoxelModel::VoxelModel(const std::string& filename)
    : m_voxelgeometry(std::make_unique<VoxelGeometry>(filename)) {}

VoxelModel::VoxelModel(const VoxelModel& other)
    : Model(other), m_voxelgeometry(cloneOf(other.m_voxelgeometry)) {}
VoxelModel::VoxelModel(VoxelModel&& other) noexcept
    : Model(std::move(other)), m_voxelgeometry(std::move(other.m_voxelgeometry)) {}
// The same order as in MeshModel: clone first, names second, so a failed clone leaves the target
// untouched.
VoxelModel& VoxelModel::operator=(const VoxelModel& other) {
  if (this != &other) {
    m_voxelgeometry = cloneOf(other.m_voxelgeometry);
    Model::operator=(other);
  }
  return *this;
}
VoxelModel& VoxelModel::operator=(VoxelModel&& other) noexcept {
  if (this != &other) {
    m_voxelgeometry = std::move(other.m_voxelgeometry);
    Model::operator=(std::move(other));
  }
  return *this;
}
VoxelModel::~VoxelModel() = default;

GeometryType VoxelModel::type() const { return GeometryType::Voxel; }
std::ostream& VoxelModel::writeOut(std::ostream& out) const { return model().writeOut(out); }
const VoxelGeometry& VoxelModel::model() const { return held(m_voxelgeometry, "VoxelModel"); }
VoxelGeometry& VoxelModel::mutModel() { return held(m_voxelgeometry, "VoxelModel"); }
const Representation& VoxelModel::representation() const { return model(); }
Representation& VoxelModel::mutRepresentation() { return mutModel(); }
std::unique_ptr<Model> VoxelModel::copy_unique() const {
  return std::make_unique<VoxelModel>(*this);
}

// Returns the grid origin, which is where nodes() places index (0, 0, 0). It is not computed from
// the voxels present.
std::array<double, 3> VoxelModel::globalMin() const { return toArray(model().origin()); }
double VoxelModel::voxelSize() const { return model().voxelSize(); }

void VoxelModel::addVoxel(const Index& index, const Tensor& value) {
  mutModel().addVoxel(index, value);
}
// Wraps the number as a 1x1 tensor, so scalar and tensor voxels enter the set by the same path.
void VoxelModel::addScalarVoxel(const Index& index, const double& value) {
  addVoxel(index, Tensor({value}, 1, 1));
}

size_t VoxelModel::voxelCount() const { return model().voxels().size(); }

// i counts in storage order, not by grid position, and the voxel and its tensor share that
// position. Both lists are checked because a set may hold voxels without tensors.
std::pair<VoxelModel::Index, Tensor> VoxelModel::voxel(const size_t& i) const {
  const VoxelGeometry& set = model();
  // The tensor comes first: a set without one tensor per voxel cannot answer.
  if (i >= set.tensors().size())
    throw std::out_of_range(outOfRange("voxel tensor", i, set.tensors().size()));
  if (i >= set.voxels().size())
    throw std::out_of_range(outOfRange("voxel", i, set.voxels().size()));
  // A copy, since the set is const. Moving this local into the pair avoids a second copy.
  Tensor value = set.tensors()[i];
  return {set.voxels()[i], std::move(value)};
}

// Gives a new model with the voxels the predicate accepts, and leaves this one unchanged. The
// predicate has to cope with sets that carry no tensors, for which it receives an empty tensor.
VoxelModel VoxelModel::filter(const Predicate& predicate) const {
  const VoxelGeometry& set = model();
  if (set.hasTensors()) return VoxelModel(set.filter(predicate));
  // A 0x0 placeholder for the predicate's second argument. The lambda captures it by reference,
  // which holds because the filter call finishes before this function returns.
  const Tensor none({}, 0, 0);
  return VoxelModel(set.filter([&](const Index& t) { return predicate(t, none); }));
}

// Lists the corner points of all voxels, each shared corner once. Two neighbours at (0,0,0) and
// (1,0,0) offer 8 + 8 = 16 corners, of which 4 coincide, so 12 points come back. An empty set
// gives an empty list.
std::vector<std::array<double, 3>> VoxelModel::nodes() const {
  const VoxelGeometry& set = model();
  // Ordered by k, then j, then i, the point order of a VTK image.
  const auto imageOrder = [](const Index& a, const Index& b) {
    // Comparing index 2 first and index 0 last makes i run fastest: (0,0,0), (1,0,0), (0,1,0),
    // (1,1,0), then the same four with k = 1.
    return std::tie(a[2], a[1], a[0]) < std::tie(b[2], b[1], b[0]);
  };
  // The set removes duplicates and sorts in one step. It works on integer indices, so shared
  // corners match exactly, which rounded coordinates might not.
  std::set<Index, decltype(imageOrder)> corners(imageOrder);
  // A voxel at index v spans v to v + 1 on each axis, so the offsets 0 and 1 reach its eight
  // corners. The sums are int and need the casts back to short.
  for (const Index& v : set.voxels())
    for (short c = 0; c < 2; ++c)
      for (short b = 0; b < 2; ++b)
        for (short a = 0; a < 2; ++a)
          corners.insert({static_cast<short>(v[0] + a), static_cast<short>(v[1] + b),
                          static_cast<short>(v[2] + c)});

  const vec3& origin = set.origin();
  const double h = set.voxelSize();
  std::vector<std::array<double, 3>> points;
  points.reserve(corners.size());
  // Index to position: with origin 1.0, h = 0.5 and index 3, the coordinate is 1.0 + 0.5 * 3 =
  // 2.5.
  for (const Index& t : corners)
    points.push_back({origin.x() + h * t[0], origin.y() + h * t[1], origin.z() + h * t[2]});
  return points;
}

void VoxelModel::writeTxtFile(const std::string& filename) const { model().writeTxt(filename); }
void VoxelModel::writeVTUMeshFile(const std::string& filename) const {
  vtk::writeGrid(model().toVTKMesh(), filename);
}
void VoxelModel::writeVTUFile(const std::string& filename) const {
  vtk::writeGrid(model().toVTK(), filename);
}
// Writes an image on a uniform grid, hence writeImage, whereas the two VTU writers pass explicit
// grids to writeGrid.
void VoxelModel::writeVTIFile(const std::string& filename) const {
  vtk::writeImage(model().toUniformGrid(), filename);
}

// --------------------------------------------------------------- LineModel

LineModel::LineModel() : m_polyline(std::make_unique<PolyLine>()) {}
LineModel::LineModel(const std::string& filename)
    : m_polyline(std::make_unique<PolyLine>(filename, true)) {}
LineModel::LineModel(const PolyLine& line) : m_polyline(std::make_unique<PolyLine>(line)) {}

LineModel::LineModel(const LineModel& other)
    : Model(other), m_polyline(cloneOf(other.m_polyline)) {}
LineModel::LineModel(LineModel&& other) noexcept
    : Model(std::move(other)), m_polyline(std::move(other.m_polyline)) {}
// Assigning from a moved-from line is allowed and leaves this model without geometry as well,
// because cloneOf passes null on.
LineModel& LineModel::operator=(const LineModel& other) {
  if (this != &other) {
    m_polyline = cloneOf(other.m_polyline);
    Model::operator=(other);
  }
  return *this;
}
LineModel& LineModel::operator=(LineModel&& other) noexcept {
  if (this != &other) {
    m_polyline = std::move(other.m_polyline);
    Model::operator=(std::move(other));
  }
  return *this;
}
LineModel::~LineModel() = default;

GeometryType LineModel::type() const { return GeometryType::Line; }
std::ostream& LineModel::writeOut(std::ostream& out) const { return model().writeOut(out); }
const PolyLine& LineModel::model() const { return held(m_polyline, "LineModel"); }
PolyLine& LineModel::mutModel() { return held(m_polyline, "LineModel"); }
const Representation& LineModel::representation() const { return model(); }
Representation& LineModel::mutRepresentation() { return mutModel(); }
std::unique_ptr<Model> LineModel::copy_unique() const { return std::make_unique<LineModel>(*this); }

size_t LineModel::addVertex(const std::array<double, 3>& vertex) {
  return mutModel().addVertex(toVec(vertex));
}

// An area of 0, a negative one and NaN all throw before the line is changed.
void LineModel::addLine(const size_t& vertex_1, const size_t& vertex_2, const double& area) {
  // Written so that a NaN area is refused too.
  if (!(area > 0.0)) throw std::invalid_argument("Area must be positive.");
  // PolyLine takes its vertex ids as unsigned int, so both ids have to fit that narrower type.
  mutModel().addEdge(static_cast<unsigned int>(vertex_1), static_cast<unsigned int>(vertex_2),
                     area);
}

size_t LineModel::vertexCount() const { return model().vertexCount(); }
size_t LineModel::lineCount() const { return model().edgeCount(); }

std::array<double, 3> LineModel::vertex(const size_t& vertex_id) const {
  const PolyLine& line = model();
  if (vertex_id >= line.vertexCount())
    throw std::out_of_range(outOfRange("vertex", vertex_id, line.vertexCount()));
  return toArray(line.vertices()[vertex_id]);
}

// line_id is a position in edges(). The Edge is returned as a copy, so changing it does not alter
// the model.
Edge LineModel::line(const size_t& line_id) const {
  const PolyLine& line = model();
  if (line_id >= line.edgeCount())
    throw std::out_of_range(outOfRange("line", line_id, line.edgeCount()));
  return line.edges()[line_id];
}

void LineModel::refine(double h) { mutModel().refine(h); }
// Chooses the step from the extent of the line itself, so the same shape at another scale is
// refined alike.
void LineModel::refine() {
  // An empty line has the reversed box, whose diagonal means nothing.
  if (model().edgeCount() == 0) return;
  const interval::Interval<3> box = model().bounds();
  // The step is 2 percent of the box diagonal: a box of 3 x 4 x 0 has diagonal 5, which gives h =
  // 0.1.
  refine(0.02 * (box.max() - box.min()).norm());
}

void LineModel::writePLY(const std::string& filename) const { model().writePLY(filename); }

// ------------------------------------------------------------ SurfaceModel

SurfaceModel::SurfaceModel(const MeshModel& mesh, const double& thickness)
    : m_meshshell(std::make_unique<MeshShell>(mesh.model(), thickness)) {}
SurfaceModel::SurfaceModel(const std::string& filename)
    : m_meshshell(std::make_unique<MeshShell>(filename)) {}
SurfaceModel::SurfaceModel(const MeshShell& shell)
    : m_meshshell(std::make_unique<MeshShell>(shell)) {}

SurfaceModel::SurfaceModel(const SurfaceModel& other)
    : Model(other), m_meshshell(cloneOf(other.m_meshshell)) {}
SurfaceModel::SurfaceModel(SurfaceModel&& other) noexcept
    : Model(std::move(other)), m_meshshell(std::move(other.m_meshshell)) {}
// Cloning comes before the names here too, so an exception while copying the shell leaves this
// model as it was.
SurfaceModel& SurfaceModel::operator=(const SurfaceModel& other) {
  if (this != &other) {
    m_meshshell = cloneOf(other.m_meshshell);
    Model::operator=(other);
  }
  return *this;
}
SurfaceModel& SurfaceModel::operator=(SurfaceModel&& other) noexcept {
  if (this != &other) {
    m_meshshell = std::move(other.m_meshshell);
    Model::operator=(std::move(other));
  }
  return *this;
}
SurfaceModel::~SurfaceModel() = default;

GeometryType SurfaceModel::type() const { return GeometryType::Surface; }
std::ostream& SurfaceModel::writeOut(std::ostream& out) const { return model().writeOut(out); }
// Reports a shell that was moved away under the name SurfaceModel, so the message tells which kind
// of model was used.
const MeshShell& SurfaceModel::model() const { return held(m_meshshell, "SurfaceModel"); }
MeshShell& SurfaceModel::mutModel() { return held(m_meshshell, "SurfaceModel"); }
const Representation& SurfaceModel::representation() const { return model(); }
Representation& SurfaceModel::mutRepresentation() { return mutModel(); }
std::unique_ptr<Model> SurfaceModel::copy_unique() const {
  return std::make_unique<SurfaceModel>(*this);
}

size_t SurfaceModel::vertexCount() const { return model().vertexCount(); }
// The shell's own pass refines the mid-surface and rebuilds its layers.
void SurfaceModel::refine(double threshold) { mutModel().refine(threshold); }
// Uses the same fixed 0.02 as MeshModel::refine(), with no scaling by the size of the shell.
void SurfaceModel::refine() { refine(0.02); }

void SurfaceModel::writePLY(const std::string& filename) const { model().writePLY(filename); }

} // namespace Zantic
