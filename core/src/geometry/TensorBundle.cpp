// The tensor-bundle factories, functionToField, the general kind's shape
// taking, and the rotation rules of OrientationTensorBundle.
#include "geometry/TensorBundle.h"

#include <cmath>
#include <sstream>

#include <Eigen/SVD>
#include <vtkDataArray.h>

// Builds tensor bundles from shapes, scalars, tensors or a field sampled at points, and does the
// rotation arithmetic of the orientation kind. The make overloads settle rows and columns first,
// then hand them to make_impl with the data. Orientations are stored as four numbers, axis then
// angle, turned into quaternions for blending or composing, and turned back into canonical
// axis-angle afterwards. functionToField captures f by value, so the field can outlive the
// argument, and its column-major map is copied into the returned matrix before the local tensor is
// destroyed.
TensorField functionToField(const std::function<Zantic::Tensor(const std::array<double, 3>&)>& f) {
  return [f](const vec3& p) -> Eigen::MatrixXd {
    const std::array<double, 3> point{p.x(), p.y(), p.z()};
    const Zantic::Tensor tensor = f(point);
    return Eigen::Map<const Eigen::MatrixXd>(tensor.raw_data().data(), tensor.rows(),
                                             tensor.cols());
  };
}

namespace tensor_bundle_detail {

// The tuples are laid end to end: value c of tuple t sits at index t * components + c. The
// component count goes back through the reference so that the caller can split the flat vector
// again.
std::vector<double> dataArrayValues(vtkDataArray* array, int& components) {
  if (array == nullptr)
    throw std::invalid_argument("TensorBundle needs a data array to read, not a null pointer.");
  components = array->GetNumberOfComponents();
  // An array without components yields no tuples instead of a division by zero; 6 values in 3
  // components give n = 2.
  const vtkIdType n = components > 0 ? array->GetNumberOfValues() / components : 0;
  std::vector<double> values(static_cast<std::size_t>(n) * static_cast<std::size_t>(components));
  for (vtkIdType t = 0; t < n; ++t)
    array->GetTuple(t, values.data() + static_cast<std::size_t>(t) * components);
  return values;
}

void throwShapeMismatch(const char* what, std::size_t index, int rows, int cols, int expectedRows,
                        int expectedCols) {
  std::ostringstream os;
  os << "Every tensor of a TensorBundle must have one shape: " << what << ' ' << index << " is "
     << rows << 'x' << cols << ", expected " << expectedRows << 'x' << expectedCols << '.';
  throw std::invalid_argument(os.str());
}

void throwTooFewValues(const char* what, std::size_t index, std::size_t count, int rows, int cols) {
  std::ostringstream os;
  // Widened before multiplying, so a large shape cannot overflow int while the message is being
  // built.
  os << "A TensorBundle of shape " << rows << 'x' << cols << " needs "
     << static_cast<long long>(rows) * cols << " values per " << what << ": " << what << ' '
     << index << " holds " << count << '.';
  throw std::invalid_argument(os.str());
}

void throwUnequalLists(std::size_t index, std::size_t count, std::size_t firstCount) {
  std::ostringstream os;
  os << "Every list of a TensorBundle must be as long as the first (" << firstCount
     << " values): list " << index << " holds " << count << '.';
  throw std::invalid_argument(os.str());
}

} // namespace tensor_bundle_detail

// ---------------------------------------------------------------- factories

std::unique_ptr<TensorBundle> TensorBundle::make() {
  return std::make_unique<DynamicTensorBundle>();
}

std::unique_ptr<TensorBundle> TensorBundle::make(int rows, int cols) {
  // The shape appears twice because the first pair is make_impl's own and the rest matches the
  // constructor's parameters, as in OrientationTensorBundle(array, rows, cols).
  return make_impl(rows, cols, rows, cols);
}

std::unique_ptr<TensorBundle> TensorBundle::make(std::size_t n, int rows, int cols) {
  return make_impl(rows, cols, n, rows, cols);
}

// Each value becomes its own 1x1 tensor. An empty list still gives the 1x1 kind, unlike the tensor
// and field overloads, which fall back to the general kind.
std::unique_ptr<TensorBundle> TensorBundle::make(const std::vector<double>& values) {
  auto bundle = std::make_unique<StaticTensorBundle<1, 1>>();
  bundle->reserve(values.size());
  for (double v : values) bundle->addTensor(v);
  return bundle;
}

std::unique_ptr<TensorBundle> TensorBundle::make(const std::vector<Zantic::Tensor>& tensors) {
  // Without a first tensor there is no shape to read, and front() on an empty vector is undefined.
  if (tensors.empty()) return make();
  const int rows = tensors.front().rows();
  const int cols = tensors.front().cols();
  // Checked here as well as in the kinds: a 0x0 first tensor picks the empty
  // bundle, which would otherwise drop the rest unseen.
  for (std::size_t n = 1; n < tensors.size(); ++n)
    if (tensors[n].rows() != rows || tensors[n].cols() != cols)
      tensor_bundle_detail::throwShapeMismatch("tensor", n, tensors[n].rows(), tensors[n].cols(),
                                               rows, cols);
  return make_impl(rows, cols, tensors);
}

std::unique_ptr<TensorBundle> TensorBundle::make(const TensorField& f,
                                                 const std::vector<vec3>& points) {
  if (points.empty()) return make();
  // This sample is used for its shape alone; its values are not passed on, and f goes to make_impl
  // with the full list of points.
  const Eigen::MatrixXd first = f(points.front());
  return make_impl(static_cast<int>(first.rows()), static_cast<int>(first.cols()), f, points);
}

// ------------------------------------------------------------ general kind

void DynamicTensorBundle::addTensor(const Eigen::MatrixXd& data) {
  ZCHECK(data.rows() != 0 && data.cols() != 0);
  // Only a tensor added to an empty bundle sets the shape. After a 2x5 first tensor, a 3x3 one
  // reaches the base call with m_rows and m_cols still 2 and 5.
  if (m_tensors.empty()) {
    m_rows = static_cast<int>(data.rows());
    m_cols = static_cast<int>(data.cols());
  }
  Base::addTensor(data);
}

void DynamicTensorBundle::addTensor(const Zantic::Tensor& tensor) {
  ZCHECK(tensor.rows() != 0 && tensor.cols() != 0);
  if (m_tensors.empty()) {
    m_rows = tensor.rows();
    m_cols = tensor.cols();
  }
  Base::addTensor(tensor);
}

// -------------------------------------------------------- orientation kind

namespace {

// The quaternion of an axis-angle tensor, with the axis as stored: a zero
// axis gives a pure scalar, which acts as no rotation.
Eigen::Quaterniond quaternionOf(const Eigen::Vector4d& m) {
  // Quaternions carry half the rotation angle: axis (0, 0, 1) with angle pi/2 gives scalar 0.707
  // and z 0.707.
  const double half = 0.5 * m(3);
  const double s = std::sin(half);
  return Eigen::Quaterniond(std::cos(half), s * m(0), s * m(1), s * m(2));
}

// Canonical axis-angle of a quaternion of any length: unit axis, angle in
// [0, pi], the identity as axis (1, 0, 0) and angle 0.
Eigen::Vector4d axisAngleOf(const Eigen::Quaterniond& q) {
  // Eigen folds a negative scalar part onto the opposite axis: 270 degrees about +z has scalar
  // -0.707 and comes back as 90 degrees about -z.
  return OrientationTensorBundle::axisAngleToMat(Eigen::AngleAxisd(q));
}

} // namespace

OrientationTensorBundle::OrientationTensorBundle(const std::vector<Zantic::Tensor>& tensors)
    : Base(tensors) {
  // Has to follow the base constructor, which fills m_tensors; the other constructors that take
  // data do the same.
  normalize();
}

OrientationTensorBundle::OrientationTensorBundle(vtkDataArray* array, int rows, int cols)
    : Base(array, rows, cols) {
  normalize();
}

OrientationTensorBundle::OrientationTensorBundle(const std::vector<std::vector<double>>& lists,
                                                 int rows, int cols)
    : Base(lists, rows, cols) {
  normalize();
}

OrientationTensorBundle::OrientationTensorBundle(const TensorField& f,
                                                 const std::vector<vec3>& points)
    : Base(f, points) {
  normalize();
}

// Scales the axis and keeps the angle: (0, 0, 2, 1.5) becomes (0, 0, 1, 1.5). A zero axis is left
// alone, which avoids dividing by zero and keeps it meaning no rotation.
void OrientationTensorBundle::normalize() {
  for (Eigen::Vector4d& m : m_tensors) {
    const double s = m.head<3>().squaredNorm();
    if (s > 0.0) m.head<3>() /= std::sqrt(s);
  }
}

Eigen::AngleAxisd OrientationTensorBundle::matToAxisAngle(const Eigen::Vector4d& m) {
  return Eigen::AngleAxisd(m(3), Eigen::Vector3d(m(0), m(1), m(2)));
}

Eigen::Vector4d OrientationTensorBundle::axisAngleToMat(const Eigen::AngleAxisd& a) {
  return Eigen::Vector4d(a.axis().x(), a.axis().y(), a.axis().z(), a.angle());
}

// The rotation vector, axis times angle: (0, 0, 1, 1.5) gives (0, 0, 1.5).
vec3 OrientationTensorBundle::matToAngles(const Eigen::Vector4d& m) { return m.head<3>() * m(3); }

// Scalar first, the order of Eigen's four-argument constructor, which interpolateBarycentric_impl
// relies on when it rebuilds a quaternion; Eigen's own coeffs() puts the scalar last.
Eigen::Vector4d OrientationTensorBundle::quaternionToVec(const Eigen::Quaterniond& q) {
  return Eigen::Vector4d(q.w(), q.x(), q.y(), q.z());
}

Eigen::Vector4d OrientationTensorBundle::interpolate_impl(std::size_t i, std::size_t j,
                                                          double t) const {
  const Eigen::Vector4d& a = m_tensors.at(i);
  const Eigen::Vector4d& b = m_tensors.at(j);
  // Eigen's slerp takes the shorter arc, flipping the sign when the two quaternions have a
  // negative dot product. Even at t = 0 the result is canonical, so it may differ in form from the
  // stored tensor.
  return axisAngleOf(quaternionOf(a).slerp(t, quaternionOf(b)));
}

Eigen::Vector4d OrientationTensorBundle::interpolateBarycentric_impl(std::size_t i, std::size_t j,
                                                                     std::size_t k,
                                                                     const vec3& w) const {
  const Eigen::Vector4d& a = m_tensors.at(i);
  const Eigen::Vector4d& b = m_tensors.at(j);
  const Eigen::Vector4d& c = m_tensors.at(k);
  std::array<Eigen::Vector4d, 3> v{quaternionToVec(quaternionOf(a)),
                                   quaternionToVec(quaternionOf(b)),
                                   quaternionToVec(quaternionOf(c))};
  // q and -q are one rotation; flip each quaternion onto the hemisphere of the
  // most heavily weighted one so that the weighted sum never cancels.
  int reference = 0;
  // Magnitudes are compared because barycentric weights turn negative outside the triangle; on a
  // tie the lower index stays the reference.
  for (int n = 1; n < 3; ++n)
    if (std::abs(w(n)) > std::abs(w(reference))) reference = n;
  for (int n = 0; n < 3; ++n)
    if (v[n].dot(v[reference]) < 0.0) v[n] = -v[n];
  const Eigen::Vector4d sum = w(0) * v[0] + w(1) * v[1] + w(2) * v[2];
  // The sum is not of unit length, but the conversion depends only on the ratio of vector to
  // scalar part. Weights (0.5, 0.5, 0) on 0 and 90 degrees about z sum to scalar 0.854 and z
  // 0.354, which is 45 degrees.
  return axisAngleOf(Eigen::Quaterniond(sum(0), sum(1), sum(2), sum(3)));
}

std::unique_ptr<TensorBundle>
OrientationTensorBundle::transform_impl(const Eigen::Matrix3d& m) const {
  if (!m.allFinite())
    throw std::invalid_argument("An orientation transform needs a matrix with finite entries.");
  // The proper rotation nearest to m: scaling, shear and mirroring removed.
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d u = svd.matrixU();
  const Eigen::Matrix3d& v = svd.matrixV();
  // Singular values come sorted in decreasing order, so the flip falls on the direction of least
  // stretch. For diag(3, 2, -1), u * v^T is diag(1, 1, -1) with determinant -1, and flipping the
  // last column makes r the identity.
  if ((u * v.transpose()).determinant() < 0.0) u.col(2) = -u.col(2);
  const Eigen::Matrix3d r = u * v.transpose();
  // Round trip through axis-angle for a quaternion with a non-negative scalar part.
  const Eigen::Quaterniond qr = quaternionOf(axisAngleOf(Eigen::Quaterniond(r)));

  auto out = std::make_unique<OrientationTensorBundle>();
  out->m_tensors.reserve(m_tensors.size());
  // The order matters: with qr on the right, the rotation taken from m acts first and the stored
  // orientation second. Results go into a new bundle, so this one stays unchanged.
  for (const Eigen::Vector4d& e : m_tensors)
    out->m_tensors.push_back(axisAngleOf(quaternionOf(e) * qr));
  return out;
}
