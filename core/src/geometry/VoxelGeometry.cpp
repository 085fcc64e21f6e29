// VoxelGeometry: lattice arithmetic, the density test, image / hexahedron /
// point output, filtering, cell quadrature, and the .vti and .txt readers and
// the text writer.
#include "geometry/VoxelGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataReader.h>

#include "geometry/CellHexahedra.h"
#include "geometry/GeometryFiles.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/CNumericLocale.h"
#include "utils/FileAccess.h"
#include "utils/Tensor.h"
#include "utils/VtkXmlStructure.h"

namespace {

// Keeps a set of equal cubes as 16-bit index triplets on a lattice given by an origin and an edge
// length, with tensors paired to them by position: tensor n belongs to voxel n. Code that adds,
// filters or reads voxels has to keep the two lists in step, since the exports attach tensors by
// order alone. The .vti and .txt readers collect their data in locals and set the members last,
// once the input has been accepted. Image output also needs the voxels to fill their box in
// x-fastest order, which is the order the .vti reader produces.
constexpr int kIndexMin = std::numeric_limits<short>::min();
constexpr int kIndexMax = std::numeric_limits<short>::max();

// Index box of a non-empty voxel list.
void indexBox(const std::vector<IndexTriplet>& voxels, std::array<int, 3>& lo,
              std::array<int, 3>& hi) {
  // Starts from the first voxel, so the list must not be empty; callers test for that beforehand.
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = voxels.front()[a];
  for (const IndexTriplet& t : voxels)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], static_cast<int>(t[a]));
      hi[a] = std::max(hi[a], static_cast<int>(t[a]));
    }
}

// Indices come from files as 32-bit values; wrapping them into 16 bits would
// silently move voxels, so they are refused instead.
// A voxel image lists every voxel of its extent; beyond this many the list
// alone would take gigabytes.
constexpr size_t kMaxImageVoxels = size_t(1) << 28;

// Narrows a file's index to the stored type. Without the test 32768 would wrap to -32768 and the
// voxel would land at the far end of the lattice. The text in where ends up in the message, to
// point the user to the place in the file.
short toIndex(int value, const std::string& where) {
  if (value < kIndexMin || value > kIndexMax) {
    std::ostringstream os;
    os << "Voxel index " << value << " " << where << " does not fit a 16-bit integer (" << kIndexMin
       << " to " << kIndexMax << ").";
    throw std::invalid_argument(os.str());
  }
  return static_cast<short>(value);
}

// Splits at white space, so repeated blanks and a trailing carriage return leave no empty token,
// and a blank line gives an empty list.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string token;
  while (in >> token) out.push_back(token);
  return out;
}

// The fields of a text voxel file: a missing one is std::out_of_range, one
// that is not a number std::invalid_argument, each naming file and line.
const std::string& field(const std::vector<std::string>& t, size_t i, size_t needed,
                         const std::string& where) {
  // The result refers into t, so it is valid until t is next assigned. The needed count serves the
  // message alone; the test is on i.
  if (i < t.size()) return t[i];
  throw std::out_of_range("The line " + where + " holds " + std::to_string(t.size()) + " values, " +
                          std::to_string(needed) + " needed.");
}

double txtReal(const std::string& token, const std::string& where) {
  try {
    // Must stay alive through the conversion: std::stod follows the C locale, and under one with a
    // decimal comma "0.5" would be read as 0.
    const Zantic::CNumericLocale c;
    // Accepts "nan" and "inf" as numbers, which is why fromTXT tests the voxel size and the origin
    // for finiteness itself.
    return std::stod(token);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("\"" + token + "\" " + where + " is not a number.");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("\"" + token + "\" " + where + " is beyond the range of a double.");
  }
}

int txtInt(const std::string& token, const std::string& where) {
  try {
    return std::stoi(token);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("\"" + token + "\" " + where + " is not an integer.");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("\"" + token + "\" " + where +
                            " is beyond the range of a 32-bit integer.");
  }
}

// Collects the messages of VTK's error events, which would otherwise only be
// printed, so a broken file is reported rather than read as an empty image.
struct VtkErrors {
  // Kept apart from the text because an error event may arrive without a message and must still
  // count as a failure.
  bool failed = false;
  std::string messages;

  // Static because VTK calls back through a plain function pointer; the object to fill comes in as
  // client data and must outlive the reader that reports to it.
  static void onError(vtkObject*, unsigned long, void* client, void* call) {
    auto* self = static_cast<VtkErrors*>(client);
    self->failed = true;
    if (call != nullptr) {
      if (!self->messages.empty()) self->messages += "; ";
      self->messages += static_cast<const char*>(call);
    }
  }
};

} // namespace

VoxelGeometry::VoxelGeometry(const vec3& origin, const double& voxel_size)
    : m_origin(origin), m_voxel_size(voxel_size) {}

// The zero origin and size are placeholders until the reader for the file's type sets them.
VoxelGeometry::VoxelGeometry(const std::string& path) : m_origin(vec3::Zero()), m_voxel_size(0.0) {
  geometry_files::checkReadable(path);
  const size_t pos = path.find_last_of('.');
  ZCHECK_S(pos != std::string::npos, "No extension: " << path);
  // The text after the last dot, compared with its case kept: "part.v2.vti" is read as an image,
  // while "part.VTI" is refused.
  const std::string extension = path.substr(pos + 1);
  if (extension == "vti")
    fromVTI(path);
  else if (extension == "txt")
    fromTXT(path);
  else
    ZABORT("Extension " << extension << " not supported for voxel input");
}

VoxelGeometry::~VoxelGeometry() = default;

// Adds no tensor, so it suits sets without them; in a set with tensors the new voxel would have no
// partner. Duplicates are not looked for.
void VoxelGeometry::addVoxel(const IndexTriplet& t) { m_voxels.push_back(t); }

void VoxelGeometry::addVoxel(const IndexTriplet& t, const Zantic::Tensor& tensor) {
  ZCHECK_S(m_tensors != nullptr, "Cannot add a voxel to a moved-from voxel set");
  // Tensor first: a tensor of the wrong shape then leaves voxels and tensors paired.
  m_tensors->addTensor(tensor);
  m_voxels.push_back(t);
}

// The half steps lead from the voxel's lower corner to its middle: with origin 0 and size 2, index
// (1, 0, -1) gives (3, 1, -1).
vec3 VoxelGeometry::centroid(const IndexTriplet& t) const {
  return m_origin + vec3(t[0] + 0.5, t[1] + 0.5, t[2] + 0.5) * m_voxel_size;
}

// An index names the lower corner, so voxel t covers t to t + 1 in lattice units on each axis.
interval::Interval<3> VoxelGeometry::voxelBounds(const IndexTriplet& t) const {
  const vec3 lo = m_origin + vec3(t[0], t[1], t[2]) * m_voxel_size;
  return interval::Interval<3>(lo, (lo.array() + m_voxel_size).matrix());
}

// Corners are numbered with x fastest, then z, then y: corner 1 is the high x one, corner 2 the
// high z one and corner 4 the high y one. This is not VTK's hexahedron order, so the result cannot
// be used as VTK cell points without reordering.
std::array<vec3, 8> VoxelGeometry::getCorners(const IndexTriplet& t) const {
  const interval::Interval<3> box = voxelBounds(t);
  const vec3 lo = box.min();
  const vec3 hi = box.max();
  std::array<vec3, 8> corners;
  size_t n = 0;
  for (int y = 0; y < 2; ++y)
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 2; ++x)
        corners[n++] = vec3(x ? hi.x() : lo.x(), y ? hi.y() : lo.y(), z ? hi.z() : lo.z());
  return corners;
}

interval::Interval<3> VoxelGeometry::bounds() const {
  if (m_voxels.empty()) {
    // With no voxels the corners are passed in reverse, the low one 32767 voxels above the origin
    // and the high one as far below it.
    const vec3 extreme = vec3::Constant(kIndexMax * m_voxel_size);
    return interval::Interval<3>(vec3(m_origin + extreme), vec3(m_origin - extreme));
  }
  std::array<int, 3> lo, hi;
  indexBox(m_voxels, lo, hi);
  const vec3 lower = m_origin + vec3(lo[0], lo[1], lo[2]) * m_voxel_size;
  // One more than the highest index, because that voxel extends to the next lattice plane: indices
  // 2 to 4 at size 0.5 from origin 0 span 1 to 2.5.
  const vec3 upper = m_origin + vec3(hi[0] + 1.0, hi[1] + 1.0, hi[2] + 1.0) * m_voxel_size;
  return interval::Interval<3>(lower, upper);
}

// One point per voxel, at its centre; toVTKMesh gives the cubes themselves.
vtkSmartPointer<vtkUnstructuredGrid> VoxelGeometry::toVTK() const { return toPoints().toVTK(); }

// Counts list entries, so a voxel listed twice is counted twice.
double VoxelGeometry::getVolume() const {
  return static_cast<double>(m_voxels.size()) * m_voxel_size * m_voxel_size * m_voxel_size;
}

size_t VoxelGeometry::tensorCapacity() const { return m_voxels.size(); }

// Uses the same order as projectionPoints and the tensors; an index past the end throws
// std::out_of_range.
vec3 VoxelGeometry::projectionPoint(const size_t& i) const { return centroid(m_voxels.at(i)); }

ply::PlyDocument VoxelGeometry::toPLY() const { return toPoints().toPLY(); }

std::vector<vec3> VoxelGeometry::projectionPoints() const {
  std::vector<vec3> points;
  points.reserve(m_voxels.size());
  for (const IndexTriplet& t : m_voxels) points.push_back(centroid(t));
  return points;
}

// True when the voxels fill their index box without gaps or repeats and are listed with x fastest,
// then y, then z. The order matters as much as the filling: (1, 0, 0) followed by (0, 0, 0) fills
// its box but fails at the first entry.
bool VoxelGeometry::isDense() const {
  if (m_voxels.empty()) return false;
  std::array<int, 3> lo, hi;
  indexBox(m_voxels, lo, hi);
  // Up to 65536 per axis: the product needs 64 bits.
  const std::int64_t count = std::int64_t(hi[0] - lo[0] + 1) * std::int64_t(hi[1] - lo[1] + 1) *
                             std::int64_t(hi[2] - lo[2] + 1);
  // Besides being the quick way out, equal counts guarantee that n stays within the list in the
  // loop below.
  if (count != static_cast<std::int64_t>(m_voxels.size())) return false;
  size_t n = 0;
  for (int k = lo[2]; k <= hi[2]; ++k)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int i = lo[0]; i <= hi[0]; ++i, ++n) {
        const IndexTriplet& t = m_voxels[n];
        if (t[0] != i || t[1] != j || t[2] != k) return false;
      }
  return true;
}

vtkSmartPointer<vtkImageData> VoxelGeometry::toUniformGrid() const {
  // Image cells carry no index of their own, so tensor n reaches the right cell only if voxel n is
  // the n-th cell in VTK's order. The check also rules out an empty set, for which indexBox has no
  // answer.
  ZCHECK_S(isDense(), "Converting to uniform grid only supported for dense voxel data.");
  std::array<int, 3> lo, hi;
  indexBox(m_voxels, lo, hi);
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetOrigin(m_origin.x(), m_origin.y(), m_origin.z());
  image->SetSpacing(m_voxel_size, m_voxel_size, m_voxel_size);
  // Point extent: one more point than voxels per axis, so the cells are the voxels.
  image->SetExtent(lo[0], hi[0] + 1, lo[1], hi[1] + 1, lo[2], hi[2] + 1);
  tensors().toVTK(image->GetCellData());
  return image;
}

// Works for sparse sets too, since the voxels become explicit cells. Attaching the tensors relies
// on the grid having one cell per voxel, in list order.
vtkSmartPointer<vtkUnstructuredGrid> VoxelGeometry::toVTKMesh() const {
  auto grid = cellsToHexahedra(m_voxels, m_origin, m_voxel_size);
  tensors().toVTK(grid->GetCellData());
  return grid;
}

PointSet VoxelGeometry::toPoints() const {
  PointSet points;
  for (const IndexTriplet& t : m_voxels) points.addVertex(centroid(t));
  // A clone is handed over so that this voxel set keeps its own bundle.
  points.setTensors(tensors().clone());
  return points;
}

std::vector<vec3> VoxelGeometry::nodes() const {
  // Corner indices reach 32768, one past the 16-bit range, so they are ints.
  // Stored as (k, j, i) so that the plain sort gives the image's point order.
  std::vector<std::array<int, 3>> corners;
  // Eight per voxel is the upper limit, before shared corners are merged: two voxels with a common
  // face list 16 corners, of which 12 remain.
  corners.reserve(8 * m_voxels.size());
  for (const IndexTriplet& t : m_voxels)
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 2; ++a) corners.push_back({t[2] + c, t[1] + b, t[0] + a});
  // std::unique removes only adjacent repeats, so the sort has to come first. Comparing integers
  // also makes shared corners match exactly, which computed coordinates might not.
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());

  std::vector<vec3> out;
  out.reserve(corners.size());
  for (const std::array<int, 3>& kji : corners)
    out.push_back(m_origin + m_voxel_size * vec3(kji[2], kji[1], kji[0]));
  return out;
}

VoxelGeometry VoxelGeometry::filter(
    const std::function<bool(const IndexTriplet&, const Zantic::Tensor&)>& keep) const {
  // This overload is for sets with tensors and the other for sets without, so a predicate never
  // sees a voxel whose tensor is silently dropped.
  ZCHECK(hasTensors());
  VoxelGeometry out(m_origin, m_voxel_size);
  const TensorBundle& mine = tensors();
  // Made with the source's shape, so the result keeps its rows and columns even if no voxel
  // passes.
  auto kept = TensorBundle::make(mine.rows(), mine.cols());
  for (size_t n = 0; n < m_voxels.size(); ++n) {
    if (keep(m_voxels[n], mine[n])) {
      out.m_voxels.push_back(m_voxels[n]);
      // Copied as a matrix: going through the Tensor's value list would
      // transpose it (the list is column-major, addVoxel reads rows).
      kept->addTensor(Eigen::MatrixXd(mine.getTensor(n)));
    }
  }
  // Voxels and tensors were appended in the same branch above, so the two lists still match by
  // position.
  out.setTensors(std::move(kept));
  return out;
}

VoxelGeometry VoxelGeometry::filter(const std::function<bool(const IndexTriplet&)>& keep) const {
  ZCHECK(!hasTensors());
  VoxelGeometry out(m_origin, m_voxel_size);
  for (const IndexTriplet& t : m_voxels)
    if (keep(t)) out.addVoxel(t);
  return out;
}

// Empty when there are no tensors or they are not scalars. Otherwise there is one value per voxel,
// with 0 where a tensor is lacking: 5 voxels with 3 tensors give two trailing zeros.
std::vector<double> VoxelGeometry::densities() const {
  if (!hasTensors() || !tensors().scalar()) return {};
  const TensorBundle& mine = tensors();
  std::vector<double> values(m_voxels.size(), 0.0);
  const size_t n = std::min(values.size(), mine.size());
  for (size_t i = 0; i < n; ++i) values[i] = mine.getTensor(i)(0, 0);
  return values;
}

// Clips each voxel to the cell and places a scaled copy of one reference rule in the overlap, so
// the points integrate over the part of the cell that the voxels fill. With tensors, each point
// also receives the tensor of its voxel.
QuadratureRule VoxelGeometry::quadratureWithinCell(const interval::Interval<3>& cell,
                                                   unsigned int order, bool with_tensors) const {
  const QuadratureRule reference(-0.5, 0.5, order);
  const std::vector<QuadraturePoint>& ref = reference.points();

  QuadratureRule rule;
  rule.reserve(m_voxels.size() * ref.size());
  std::unique_ptr<TensorBundle> bundle;
  if (with_tensors) {
    bundle = TensorBundle::make(tensors().rows(), tensors().cols());
    bundle->reserve(m_voxels.size() * ref.size());
  }

  const vec3 cell_lo = cell.min();
  const vec3 cell_hi = cell.max();
  for (size_t n = 0; n < m_voxels.size(); ++n) {
    const interval::Interval<3> box = voxelBounds(m_voxels[n]);
    // The overlap on each axis runs from the larger lower bound to the smaller upper one. A voxel
    // from 0 to 1 and a cell from 0.75 to 2 give 0.75 to 1, so extent 0.25 and centre 0.875.
    const vec3 lo = box.min().cwiseMax(cell_lo);
    const vec3 hi = box.max().cwiseMin(cell_hi);
    const vec3 extent = (hi - lo).cwiseMax(0.0);
    // Skips voxels that miss the cell or merely touch it, which would add points of no weight.
    // Written as a negation so that a NaN extent is skipped as well.
    if (!(extent.array() > std::numeric_limits<double>::epsilon()).all()) continue;

    // The reference cube scaled onto the overlap and moved to its centre.
    const vec3 centre = 0.5 * (lo + hi);
    // The reference cube has edge 1 and volume 1, so the overlap's volume is the factor that turns
    // its weights into weights for the overlap.
    const double volume = (extent.x() * extent.y()) * extent.z();
    for (const QuadraturePoint& p : ref)
      rule.addPoint({vec3(p.position.cwiseProduct(extent) + centre), p.weight * volume});
    if (bundle) {
      const Eigen::MatrixXd value = tensors().getTensor(n);
      // Repeated once per point, so that tensor and point indices agree in the finished rule.
      for (size_t i = 0; i < ref.size(); ++i) bundle->addTensor(value);
    }
  }
  if (bundle) rule.setTensors(std::move(bundle));
  return rule;
}

void VoxelGeometry::fromVTI(const std::string& path) {
  const std::string bytes = Zantic::files::readBytes(path, "voxel image");
  // VTK trusts what the file declares; refuse what it could not survive.
  const std::string fault = vtk::vtkXmlStructureFault(bytes, "ImageData");
  if (!fault.empty()) ZABORT("Cannot read voxel image " << path << ": " << fault);

  // Declared before the reader so that it is destroyed after it; the reader holds a pointer to it
  // through the callback.
  VtkErrors errors;
  auto on_error = vtkSmartPointer<vtkCallbackCommand>::New();
  on_error->SetCallback(&VtkErrors::onError);
  on_error->SetClientData(&errors);

  auto reader = vtkSmartPointer<vtkXMLImageDataReader>::New();
  reader->AddObserver(vtkCommand::ErrorEvent, on_error);
  // The bytes checked above, not the file again.
  reader->ReadFromInputStringOn();
  reader->SetInputString(bytes);
  // VTK reports a parse failure through the error event and not by an exception, so the outcome
  // has to be tested afterwards.
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  if (errors.failed || image == nullptr)
    ZABORT("Cannot read voxel image "
           << path << ": " << (errors.messages.empty() ? "not a valid image" : errors.messages));

  const double* origin = image->GetOrigin();
  const double* spacing = image->GetSpacing();
  const vec3 vec_spacing(spacing[0], spacing[1], spacing[2]);
  ZCHECK_S((vec_spacing - vec3::Constant(spacing[0])).isZero(), "Only regular voxels supported");
  const double voxel_size = spacing[0];
  ZCHECK(voxel_size > 0);

  int e[6];
  image->GetExtent(e);
  std::vector<IndexTriplet> voxels;
  // The extent counts points, so an axis needs two of them to hold a voxel. An empty or flat image
  // skips this block and yields no voxels.
  if (e[1] > e[0] && e[3] > e[2] && e[5] > e[4]) {
    for (int a = 0; a < 3; ++a) {
      // The first and last voxel of each axis bound the others. The last is one below the last
      // point, so an extent ending at 32768 is still accepted. Passing this test also limits an
      // axis to 65536 voxels, which keeps the subtractions and the product below from overflowing.
      toIndex(e[2 * a], "in the extent of " + path);
      toIndex(e[2 * a + 1] - 1, "in the extent of " + path);
    }
    const size_t count = size_t(e[1] - e[0]) * size_t(e[3] - e[2]) * size_t(e[5] - e[4]);
    // Tested before reserve, so that a small file declaring a huge extent cannot claim the memory.
    // An image of 1024 x 512 x 512 is exactly at the limit and passes.
    if (count > kMaxImageVoxels)
      ZABORT("Cannot read voxel image " << path << ": its extent holds " << count
                                        << " voxels, more than " << kMaxImageVoxels);
    voxels.reserve(count);
    // x runs fastest, as in VTK's cell order, so that voxel n matches entry n of the cell data and
    // isDense holds for the result.
    for (int z = e[4]; z < e[5]; ++z)
      for (int y = e[2]; y < e[3]; ++y)
        for (int x = e[0]; x < e[1]; ++x)
          voxels.push_back({static_cast<short>(x), static_cast<short>(y), static_cast<short>(z)});
  }
  auto bundle = TensorBundle::make(vtkSmartPointer<vtkFieldData>(image->GetCellData()));

  m_origin = vec3(origin[0], origin[1], origin[2]);
  m_voxel_size = voxel_size;
  m_voxels = std::move(voxels);
  setTensors(std::move(bundle));
}

// The first three lines give the voxel size, the origin and the tensor's rows and columns. Each
// further line is one voxel: three indices, then the tensor row by row. With shape 2 2, the line
// "2 0 1 5 6 7 8" is voxel (2, 0, 1) with rows 5 6 and 7 8.
void VoxelGeometry::fromTXT(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  const auto where = [&path](size_t line_number) {
    return "on line " + std::to_string(line_number) + " of " + path;
  };

  std::getline(in, line);
  std::vector<std::string> t = tokens(line);
  if (t.empty()) throw std::invalid_argument("No voxel size " + where(1) + ".");
  const double voxel_size = txtReal(field(t, 0, 1, where(1)), where(1));
  // The negated comparison catches NaN along with zero and negative sizes; infinity needs the
  // second test.
  if (!(voxel_size > 0.0) || !std::isfinite(voxel_size))
    throw std::invalid_argument("Voxel size " + field(t, 0, 1, where(1)) + " " + where(1) +
                                " must be positive and finite.");

  std::getline(in, line);
  t = tokens(line);
  const vec3 origin(txtReal(field(t, 0, 3, where(2)), where(2)),
                    txtReal(field(t, 1, 3, where(2)), where(2)),
                    txtReal(field(t, 2, 3, where(2)), where(2)));
  if (!origin.allFinite())
    throw std::invalid_argument("The origin " + where(2) + " must be finite.");

  std::getline(in, line);
  t = tokens(line);
  const int rows = txtInt(field(t, 0, 2, where(3)), where(3));
  const int cols = txtInt(field(t, 1, 2, where(3)), where(3));
  auto bundle = TensorBundle::make(rows, cols);
  // A shape with a zero in it means voxels without values; whatever follows the three indices on a
  // line is then ignored.
  const bool with_values = rows != 0 && cols != 0;
  const size_t value_count = with_values ? size_t(rows) * size_t(cols) : 0;

  std::vector<IndexTriplet> voxels;
  for (size_t line_number = 4; std::getline(in, line); ++line_number) {
    t = tokens(line);
    // Blank lines are skipped but still counted, so messages keep giving the file's own line
    // numbers.
    if (t.empty()) continue;
    const std::string at = where(line_number);
    // Reading the third index fails on a line with fewer than three fields, so t.size() - 3 below
    // cannot wrap around.
    const IndexTriplet v{toIndex(txtInt(field(t, 0, 3, at), at), at),
                         toIndex(txtInt(field(t, 1, 3, at), at), at),
                         toIndex(txtInt(field(t, 2, 3, at), at), at)};
    voxels.push_back(v);
    if (!with_values) continue;
    // Checked before the matrix is sized, so a huge shape line fails cleanly.
    if (t.size() - 3 < value_count)
      throw std::out_of_range("Voxel " + at + " has " + std::to_string(t.size() - 3) +
                              " tensor values, " + std::to_string(value_count) + " needed.");
    Eigen::MatrixXd value(rows, cols);
    // Values follow the indices row by row: in a 2 x 3 tensor, row 1 and column 2 is token 3 + 1 *
    // 3 + 2 = 8.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        value(r, c) = txtReal(t[3 + size_t(r) * size_t(cols) + size_t(c)], at);
    bundle->addTensor(value);
  }

  m_origin = origin;
  m_voxel_size = voxel_size;
  m_voxels = std::move(voxels);
  setTensors(std::move(bundle));
}

// Writes the layout that fromTXT reads. With a zero shape the lines hold indices alone.
void VoxelGeometry::writeTxt(const std::string& path) const {
  const TensorBundle& mine = tensors();
  const int rows = mine.rows();
  const int cols = mine.cols();
  const bool with_values = rows > 0 && cols > 0;
  // Tested before the output is started, so a set with too few tensors leaves an existing file
  // untouched.
  if (with_values && mine.size() < m_voxels.size())
    throw std::out_of_range("Voxel set holds " + std::to_string(mine.size()) + " tensors for " +
                            std::to_string(m_voxels.size()) + " voxels.");

  Zantic::files::replaceFile(
      path,
      [&](std::ostream& out) {
        // 17 significant digits are enough for a double to be read back unchanged.
        out << std::setprecision(17);
        out << m_voxel_size << '\n';
        out << m_origin.x() << ' ' << m_origin.y() << ' ' << m_origin.z() << '\n';
        out << rows << ' ' << cols << '\n';
        for (size_t n = 0; n < m_voxels.size(); ++n) {
          const IndexTriplet& v = m_voxels[n];
          // The blank after the last value does no harm on reading, because tokens splits at runs
          // of white space.
          out << v[0] << ' ' << v[1] << ' ' << v[2] << ' ';
          if (with_values) {
            const auto value = mine.getTensor(n);
            for (int r = 0; r < rows; ++r)
              for (int c = 0; c < cols; ++c) out << value(r, c) << ' ';
          }
          out << '\n';
        }
      },
      [&path](Zantic::files::WriteStage stage, const std::string& reason) {
        // The stage tells a file that could not be opened from one that failed while its contents
        // were being written.
        return stage == Zantic::files::WriteStage::Open
                   ? "Cannot open voxel file " + path + " for writing: " + reason
                   : "Failed writing voxel file " + path + ": " + reason;
      });
}
