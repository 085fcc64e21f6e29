// QuadratureRule: construction (explicit points, Gauss-Legendre cubes),
// moving between boxes, joining, and the VTK and PLY forms.
#include "geometry/QuadratureRule.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"
#include "utils/quadrature_typedefs.h"

namespace {

// Builds a grid of points alone, with no cells, where grid point i is points[i]; callers that
// attach arrays per point rely on that order.
vtkSmartPointer<vtkUnstructuredGrid> gridOfPositions(const std::vector<QuadraturePoint>& points) {
  auto vtkpoints = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the positions.
  vtkpoints->SetDataTypeToDouble();
  // SetPoint does no range check and does not grow the array, so the size must be set first.
  vtkpoints->SetNumberOfPoints(static_cast<vtkIdType>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    vtkpoints->SetPoint(static_cast<vtkIdType>(i), points[i].position.data());
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(vtkpoints);
  return grid;
}

} // namespace

// Points go through addPoint so that m_bounds grows along with the list.
QuadratureRule::QuadratureRule(const std::vector<QuadraturePoint>& points) {
  m_points.reserve(points.size());
  for (const QuadraturePoint& p : points) addPoint(p);
}

QuadratureRule::QuadratureRule(const std::vector<vec3>& positions,
                               const std::vector<double>& weights) {
  // Surplus weights are ignored: 3 positions with 4 weights give 3 points. Too few throw before
  // any weight is read.
  if (weights.size() < positions.size())
    throw std::invalid_argument("QuadratureRule needs one weight per position.");
  m_points.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) addPoint({positions[i], weights[i]});
}

QuadratureRule::QuadratureRule(const std::vector<vec3>& positions, const Eigen::VectorXd& weights) {
  if (static_cast<size_t>(weights.size()) < positions.size())
    throw std::invalid_argument("QuadratureRule needs one weight per position.");
  m_points.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    addPoint({positions[i], weights(static_cast<Eigen::Index>(i))});
}

// Tensor product of the n-point Gauss-Legendre rule on [a, b], giving n^3 points with x running
// fastest. The weights sum to (b - a)^3: for a = -1, b = 1, n = 2 the nodes are about -0.577 and
// 0.577 with weight 1, so 8 points of weight 1 add up to the cube's volume 8.
QuadratureRule::QuadratureRule(double a, double b, unsigned int n) {
  std::vector<double> x;
  std::vector<double> w;
  GaussLegendreQuadrature(a, b, n, x, w);
  // The cast makes the product size_t, so a large n does not wrap in unsigned arithmetic.
  m_points.reserve(static_cast<size_t>(n) * n * n);
  for (unsigned int k = 0; k < n; ++k)
    for (unsigned int j = 0; j < n; ++j)
      for (unsigned int l = 0; l < n; ++l) addPoint({vec3(x[l], x[j], x[k]), w[l] * (w[j] * w[k])});
}

// Copies the base part only. The cast selects the copy constructor; without it this constructor
// would delegate to itself.
QuadratureRule::QuadratureRule(const SurfaceQuadratureRule& rule)
    : QuadratureRule(static_cast<const QuadratureRule&>(rule)) {}

// As in the constructor above, the cast keeps the assignment from calling itself.
QuadratureRule& QuadratureRule::operator=(const SurfaceQuadratureRule& rule) {
  return *this = static_cast<const QuadratureRule&>(rule);
}

QuadratureRule::~QuadratureRule() = default;

interval::Interval<3> QuadratureRule::bounds() const { return m_bounds; }

vtkSmartPointer<vtkUnstructuredGrid> QuadratureRule::toVTK() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = gridWithWeights();
  tensors().toVTK(grid->GetPointData());
  return grid;
}

vtkSmartPointer<vtkUnstructuredGrid> QuadratureRule::gridWithWeights() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = gridOfPositions(m_points);
  auto weights = vtkSmartPointer<vtkDoubleArray>::New();
  weights->SetName("weight");
  weights->SetNumberOfComponents(1);
  weights->SetNumberOfTuples(static_cast<vtkIdType>(m_points.size()));
  for (size_t i = 0; i < m_points.size(); ++i)
    weights->SetValue(static_cast<vtkIdType>(i), m_points[i].weight);
  grid->GetPointData()->AddArray(weights);
  return grid;
}

// Positions only, for callers that need neither weights nor tensors.
vtkSmartPointer<vtkUnstructuredGrid> QuadratureRule::pointsToVTK() const {
  return gridOfPositions(m_points);
}

// The integral of the constant 1, and 0 for an empty rule. For a rule made by PolyMesh::quadrature
// the same sum is the surface area.
double QuadratureRule::getVolume() const {
  double volume = 0.0;
  for (const QuadraturePoint& p : m_points) volume += p.weight;
  return volume;
}

// One tensor per point; this counts the points, whether or not tensors are stored for them.
size_t QuadratureRule::tensorCapacity() const { return m_points.size(); }

// An index past the last point throws std::out_of_range.
vec3 QuadratureRule::projectionPoint(const size_t& i) const { return m_points.at(i).position; }

std::vector<vec3> QuadratureRule::projectionPoints() const { return positions(); }

// Writes positions and weights in the same order, so vertex i carries weight i. The face list is
// empty, and tensors are not written.
ply::PlyDocument QuadratureRule::toPLY() const {
  std::vector<std::array<double, 3>> xyz;
  xyz.reserve(m_points.size());
  for (const QuadraturePoint& p : m_points)
    xyz.push_back({p.position.x(), p.position.y(), p.position.z()});

  ply::PlyDocument doc;
  doc.addVertexPositions(xyz);
  doc.element("vertex").addProperty("weight", quadratureWeights());
  doc.addFaceIndices(std::vector<std::vector<std::uint32_t>>());
  return doc;
}

void QuadratureRule::translate(const vec3& t) {
  for (QuadraturePoint& p : m_points) p.position += t;
}

// Scales about the origin. Weights grow with the volume: s = (2, 1, 3) gives a factor of 6, so a
// weight of 0.5 becomes 3. A NaN component fails the check too, as its comparison is false.
void QuadratureRule::scale(const vec3& s) {
  ZCHECK_F(s.x() > 0.0 && s.y() > 0.0 && s.z() > 0.0,
           "Scale factor must be positive, received s = [%f, %f, %f]", s.x(), s.y(), s.z());
  const double factor = (s.x() * s.y()) * s.z();
  for (QuadraturePoint& p : m_points) {
    p.position = p.position.cwiseProduct(s);
    p.weight *= factor;
  }
}

void QuadratureRule::reserve(const size_t& n) { m_points.reserve(n); }

void QuadratureRule::append(const QuadratureRule& other) {
  // The bundle checks its shape before it changes, so a mismatch leaves this
  // rule as it was. Counted first, so a rule appended to itself doubles once.
  const size_t n = other.size();
  const TensorBundle& theirs = other.tensors();
  // Must come before the bundle is dereferenced on the next line.
  ZCHECK_S(m_tensors != nullptr, "Cannot append to a moved-from quadrature rule");
  m_tensors->append(theirs);
  // With the room made up front, addPoint does not reallocate m_points while the loop reads from
  // it in a self-append.
  reserve(size() + n);
  for (size_t i = 0; i < n; ++i) addPoint(other.m_points[i]);
}

void QuadratureRule::clear() {
  m_points.clear();
  m_bounds.reset();
  // Tensors go with their points; the shape stays so that later appends of
  // rules with the same kind of tensors still fit.
  // A moved-from rule gets the empty 0 x 0 bundle back.
  const int rows = m_tensors ? m_tensors->rows() : 0;
  const int cols = m_tensors ? m_tensors->cols() : 0;
  setTensors(TensorBundle::make(rows, cols));
}

// When no tensors are stored the present bundle is already empty, so it is kept instead of being
// replaced by a new one as clear does.
void QuadratureRule::clearPoints() {
  if (m_tensors == nullptr || m_tensors->size() > 0) {
    clear();
    return;
  }
  m_points.clear();
  m_bounds.reset();
}

// Moves the centre of from to the origin, because scale works about the origin, then stretches and
// moves on to the centre of to. From [-1, 1]^3 to [0, 4] x [0, 2] x [0, 2], s is (2, 1, 1), x =
// 0.5 lands on 0.5 * 2 + 2 = 3, and weights double. Both boxes need a positive extent along each
// axis.
void QuadratureRule::map(const interval::Interval<3>& from, const interval::Interval<3>& to) {
  const vec3 s = (to.max() - to.min()).cwiseQuotient(from.max() - from.min());
  const vec3 cFrom = 0.5 * (from.min() + from.max());
  const vec3 cTo = 0.5 * (to.min() + to.max());
  translate(-cFrom);
  scale(s);
  translate(cTo);
}

void QuadratureRule::scaleWeights(double c) {
  for (QuadraturePoint& p : m_points) p.weight *= c;
}

// Keeps the list and the bounds in step when a point is added.
void QuadratureRule::addPoint(const QuadraturePoint& point) {
  m_points.push_back(point);
  m_bounds.enclose(point.position);
}

std::vector<vec3> QuadratureRule::positions() const {
  std::vector<vec3> out;
  out.reserve(m_points.size());
  for (const QuadraturePoint& p : m_points) out.push_back(p.position);
  return out;
}

// Same order as positions(), so the two lists pair up by index and can be passed back to the
// constructor.
std::vector<double> QuadratureRule::quadratureWeights() const {
  std::vector<double> out;
  out.reserve(m_points.size());
  for (const QuadraturePoint& p : m_points) out.push_back(p.weight);
  return out;
}

// Weighted sum of f over the points, 0 for an empty rule. With the 2-point cube on [-1, 1], f =
// x^2 gives 8 * 1/3 = 8/3, the exact integral.
double QuadratureRule::integrate(const std::function<double(const vec3&)>& f) const {
  double sum = 0.0;
  for (const QuadraturePoint& p : m_points) sum += f(p.position) * p.weight;
  return sum;
}
