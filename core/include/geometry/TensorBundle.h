// TensorBundle: the per-point tensors of a geometry, one small dense matrix of
// doubles per point, all of one shape.
//
// This header holds the abstract interface, the template that implements it
// over a vector of Eigen matrices, and the concrete kinds:
//   DynamicTensorBundle        any shape, one heap block per tensor;
//   StaticTensorBundle<R, C>   the common shapes 1x1, 2x1, 3x1, 3x3, 6x6, inline;
//   OrientationTensorBundle    4x1 rotations (axis x, y, z, angle).
// The factories TensorBundle::make choose the kind from the shape.
//
// Values of a tensor are kept column after column (Eigen's default order):
// value k of a rows x cols tensor is element (k mod rows, k div rows).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "geometry/GeometryTypes.h"
#include "interface/Logging.h"
#include "utils/Tensor.h"

class vtkDataArray;
class vtkFieldData;
template <class T>
class vtkSmartPointer;
namespace ply {
class PlyDocument;
}

/// A field sampled into a bundle: the tensor at a point.
using TensorField = std::function<Eigen::MatrixXd(const vec3&)>;

/// Turns a user callback returning Zantic::Tensor into a field; the tensor's
/// values are read column after column. The result holds its own copy of f.
TensorField functionToField(const std::function<Zantic::Tensor(const std::array<double, 3>&)>& f);

class TensorBundle {
public:
  using InterpolationList = std::vector<std::tuple<std::size_t, std::size_t, double>>;

  virtual ~TensorBundle() = default;

  /// Views over the stored values, valid until the bundle's storage changes.
  /// Indices at or past size() throw std::out_of_range.
  virtual Eigen::Map<const Eigen::MatrixXd> getTensor(std::size_t i) const = 0;
  virtual Eigen::Map<Eigen::MatrixXd> getTensor(std::size_t i) = 0;
  /// A copy of tensor i, values column after column.
  virtual Zantic::Tensor operator[](std::size_t i) const = 0;

  virtual void addTensor(const Eigen::MatrixXd& data) = 0;
  /// Only for 1x1 bundles.
  virtual void addTensor(const double& value) = 0;
  /// Reads the tensor's values row after row: element (r, c) is value r * cols + c.
  virtual void addTensor(const Zantic::Tensor& tensor) = 0;
  virtual void setTensor(std::size_t index, const Eigen::MatrixXd& data) = 0;

  /// (1 - t) * tensor i + t * tensor j; orientations interpolate rotations.
  virtual Eigen::MatrixXd interpolate(std::size_t i, std::size_t j, double t) const = 0;
  /// A new bundle of the same kind; only orientations apply m.
  virtual std::unique_ptr<TensorBundle> transform(const Eigen::Matrix3d& m) const = 0;
  /// w(0) * tensor i + w(1) * tensor j + w(2) * tensor k, weights as given;
  /// orientations blend rotations.
  virtual Eigen::MatrixXd interpolateBarycentric(std::size_t i, std::size_t j, std::size_t k,
                                                 const vec3& w) const = 0;
  /// One interpolated tensor per entry (i, j, t), into a new bundle of the same kind.
  virtual std::unique_ptr<TensorBundle> interpolateSlice(const InterpolationList& pairs) const = 0;
  /// Copies of the tensors at indices (repeats allowed), into a new bundle of the same kind.
  virtual std::unique_ptr<TensorBundle> slice(const std::vector<std::size_t>& indices) const = 0;
  /// Appends copies of other's tensors; other may be of another kind of the same shape.
  virtual void append(const TensorBundle& other) = 0;
  /// Sets every stored tensor to value.
  virtual void fill(const Eigen::MatrixXd& value) = 0;

  virtual std::size_t size() const = 0;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  /// Plain text: "rows cols", then one line per tensor, values row after row,
  /// each followed by a blank.
  virtual std::ostream& writeOut(std::ostream& out) const = 0;
  virtual void reserve(std::size_t n) = 0;
  /// A new copy owned by the caller; prefer clone().
  virtual TensorBundle* clone_impl() const = 0;
  /// Values of tensor i, column after column.
  virtual std::vector<double> getData(std::size_t i) const = 0;

  bool scalar() const { return rows() == 1 && cols() == 1; }
  std::unique_ptr<TensorBundle> clone() const {
    return std::unique_ptr<TensorBundle>(clone_impl());
  }

  /// File transport: the label "tensors-(RxC)", VTK arrays and PLY list properties.
  std::string str_rep() const;
  static std::pair<int, int> dim_from_label(const std::string& label);
  void toVTK(vtkFieldData* data) const;
  void toPLY(ply::PlyDocument& ply) const;
  static std::unique_ptr<TensorBundle> make(const vtkSmartPointer<vtkFieldData>& data);
  static std::unique_ptr<TensorBundle> make(ply::PlyDocument& ply);

  /// The empty general bundle of shape 0x0.
  static std::unique_ptr<TensorBundle> make();
  /// An empty bundle of the kind chosen for the shape.
  static std::unique_ptr<TensorBundle> make(int rows, int cols);
  /// n zero tensors of the kind chosen for the shape.
  static std::unique_ptr<TensorBundle> make(std::size_t n, int rows, int cols);
  /// One 1x1 tensor per value.
  static std::unique_ptr<TensorBundle> make(const std::vector<double>& values);
  /// The kind chosen by the first tensor's shape; every tensor must share it
  /// (std::invalid_argument otherwise). An empty list gives make().
  static std::unique_ptr<TensorBundle> make(const std::vector<Zantic::Tensor>& tensors);
  /// f sampled at the points; every value must have the shape of the first
  /// (std::invalid_argument otherwise). No points gives make() without calling f.
  static std::unique_ptr<TensorBundle> make(const TensorField& f, const std::vector<vec3>& points);

  /// Constructs the kind chosen for (rows, cols) from args; 0x0 gives the
  /// empty general bundle and leaves args unused.
  template <typename... Args>
  static std::unique_ptr<TensorBundle> make_impl(int rows, int cols, Args&&... args);
};

namespace tensor_bundle_detail {
/// The values of a VTK data array as doubles, tuple after tuple; components is
/// set to the array's component count. A null array throws std::invalid_argument.
std::vector<double> dataArrayValues(vtkDataArray* array, int& components);

[[noreturn]] void throwShapeMismatch(const char* what, std::size_t index, int rows, int cols,
                                     int expectedRows, int expectedCols);
[[noreturn]] void throwTooFewValues(const char* what, std::size_t index, std::size_t count,
                                    int rows, int cols);
[[noreturn]] void throwUnequalLists(std::size_t index, std::size_t count, std::size_t firstCount);
} // namespace tensor_bundle_detail

/// Every operation of TensorBundle over a vector of Matrix. Derived supplies
/// interpolate_impl, interpolateBarycentric_impl and transform_impl where it
/// needs rules of its own; the generic ones below serve otherwise.
template <typename Derived, typename Matrix>
class TensorBundleImpl : public TensorBundle {
protected:
  static constexpr bool kFixedShape =
      Matrix::RowsAtCompileTime != Eigen::Dynamic && Matrix::ColsAtCompileTime != Eigen::Dynamic;

public:
  using TensorType = Matrix;

  TensorBundleImpl() : TensorBundleImpl(0, 0) {}

  /// The general kind takes the shape; the fixed kinds keep their own.
  TensorBundleImpl(int rows, int cols)
      : m_rows(kFixedShape ? static_cast<int>(Matrix::RowsAtCompileTime) : rows),
        m_cols(kFixedShape ? static_cast<int>(Matrix::ColsAtCompileTime) : cols) {
    if (m_rows < 0 || m_cols < 0)
      throw std::invalid_argument("TensorBundle rows and cols must not be negative.");
  }

  TensorBundleImpl(std::size_t n, int rows, int cols) : TensorBundleImpl(rows, cols) {
    m_tensors.assign(n, Matrix::Zero(m_rows, m_cols));
  }

  /// Values of each tensor column after column; all must have one shape.
  explicit TensorBundleImpl(const std::vector<Zantic::Tensor>& tensors)
      : TensorBundleImpl(tensors.empty() ? 0 : tensors.front().rows(),
                         tensors.empty() ? 0 : tensors.front().cols()) {
    m_tensors.reserve(tensors.size());
    for (std::size_t n = 0; n < tensors.size(); ++n) {
      const Zantic::Tensor& t = tensors[n];
      if (t.rows() != m_rows || t.cols() != m_cols)
        tensor_bundle_detail::throwShapeMismatch("tensor", n, t.rows(), t.cols(), m_rows, m_cols);
      m_tensors.push_back(mapValues(t.raw_data().data()));
    }
  }

  /// One tensor per tuple, from the first rows x cols components.
  TensorBundleImpl(vtkDataArray* array, int rows, int cols) : TensorBundleImpl(rows, cols) {
    int components = 0;
    const std::vector<double> values = tensor_bundle_detail::dataArrayValues(array, components);
    const std::size_t n = components > 0 ? values.size() / static_cast<std::size_t>(components) : 0;
    if (n > 0 && static_cast<std::size_t>(components) < valueCount())
      tensor_bundle_detail::throwTooFewValues("tuple", 0, static_cast<std::size_t>(components),
                                              m_rows, m_cols);
    m_tensors.reserve(n);
    for (std::size_t t = 0; t < n; ++t)
      m_tensors.push_back(mapValues(values.data() + t * static_cast<std::size_t>(components)));
  }

  /// One tensor per list, from its first rows x cols values; all lists must be
  /// as long as the first.
  TensorBundleImpl(const std::vector<std::vector<double>>& lists, int rows, int cols)
      : TensorBundleImpl(rows, cols) {
    m_tensors.reserve(lists.size());
    for (std::size_t n = 0; n < lists.size(); ++n) {
      const std::vector<double>& list = lists[n];
      if (list.size() < valueCount())
        tensor_bundle_detail::throwTooFewValues("list", n, list.size(), m_rows, m_cols);
      if (list.size() != lists.front().size())
        tensor_bundle_detail::throwUnequalLists(n, list.size(), lists.front().size());
      m_tensors.push_back(mapValues(list.data()));
    }
  }

  /// f at every point, in order; the shape is that of f at the first point.
  TensorBundleImpl(const TensorField& f, const std::vector<vec3>& points) : TensorBundleImpl(0, 0) {
    m_tensors.reserve(points.size());
    for (std::size_t n = 0; n < points.size(); ++n) {
      const Eigen::MatrixXd value = f(points[n]);
      if (n == 0 && !kFixedShape) {
        m_rows = static_cast<int>(value.rows());
        m_cols = static_cast<int>(value.cols());
      }
      if (value.rows() != m_rows || value.cols() != m_cols)
        tensor_bundle_detail::throwShapeMismatch("field value", n, static_cast<int>(value.rows()),
                                                 static_cast<int>(value.cols()), m_rows, m_cols);
      m_tensors.push_back(Matrix(value));
    }
  }

  Eigen::Map<const Eigen::MatrixXd> getTensor(std::size_t i) const override {
    return Eigen::Map<const Eigen::MatrixXd>(m_tensors.at(i).data(), m_rows, m_cols);
  }
  Eigen::Map<Eigen::MatrixXd> getTensor(std::size_t i) override {
    return Eigen::Map<Eigen::MatrixXd>(m_tensors.at(i).data(), m_rows, m_cols);
  }
  Zantic::Tensor operator[](std::size_t i) const override {
    return Zantic::Tensor(getData(i), m_rows, m_cols);
  }
  std::vector<double> getData(std::size_t i) const override {
    const double* values = m_tensors.at(i).data();
    return std::vector<double>(values, values + valueCount());
  }

  void addTensor(const Eigen::MatrixXd& data) override {
    ZCHECK(data.rows() == m_rows && data.cols() == m_cols);
    m_tensors.push_back(data);
  }
  void addTensor(const double& value) override {
    ZCHECK_S(scalar(), "Attempt to add scalar datum to non-scalar valued TensorBundle");
    m_tensors.push_back(Matrix::Constant(m_rows, m_cols, value));
  }
  void addTensor(const Zantic::Tensor& tensor) override {
    const std::vector<double>& data = tensor.raw_data();
    ZCHECK(data.size() == static_cast<size_t>(m_rows * m_cols));
    ZCHECK(tensor.rows() == m_rows && tensor.cols() == m_cols);
    Matrix m = Matrix::Zero(m_rows, m_cols);
    for (int r = 0; r < m_rows; ++r)
      for (int c = 0; c < m_cols; ++c) m(r, c) = data.at(static_cast<std::size_t>(r) * m_cols + c);
    m_tensors.push_back(std::move(m));
  }
  void setTensor(std::size_t index, const Eigen::MatrixXd& data) override {
    ZCHECK(data.rows() == m_rows && data.cols() == m_cols);
    ZCHECK(m_tensors.size() > index);
    m_tensors[index] = data;
  }

  Eigen::MatrixXd interpolate(std::size_t i, std::size_t j, double t) const override {
    return Eigen::MatrixXd(derived().interpolate_impl(i, j, t));
  }
  Eigen::MatrixXd interpolateBarycentric(std::size_t i, std::size_t j, std::size_t k,
                                         const vec3& w) const override {
    return Eigen::MatrixXd(derived().interpolateBarycentric_impl(i, j, k, w));
  }
  std::unique_ptr<TensorBundle> transform(const Eigen::Matrix3d& m) const override {
    return derived().transform_impl(m);
  }

  std::unique_ptr<TensorBundle> interpolateSlice(const InterpolationList& pairs) const override {
    auto out = std::make_unique<Derived>(m_rows, m_cols);
    if (m_tensors.empty()) return out;
    TensorBundleImpl& result = *out;
    result.m_tensors.reserve(pairs.size());
    for (const auto& [i, j, t] : pairs) result.m_tensors.push_back(Matrix(interpolate(i, j, t)));
    return out;
  }
  std::unique_ptr<TensorBundle> slice(const std::vector<std::size_t>& indices) const override {
    auto out = std::make_unique<Derived>(m_rows, m_cols);
    if (m_tensors.empty()) return out;
    TensorBundleImpl& result = *out;
    result.m_tensors.reserve(indices.size());
    for (std::size_t index : indices) result.m_tensors.push_back(m_tensors.at(index));
    return out;
  }
  void append(const TensorBundle& other) override {
    ZCHECK(rows() == other.rows() && cols() == other.cols());
    // Taken before appending so that a bundle appended to itself doubles once.
    const std::size_t n = other.size();
    m_tensors.reserve(m_tensors.size() + n);
    for (std::size_t i = 0; i < n; ++i) m_tensors.push_back(Matrix(other.getTensor(i)));
  }
  void fill(const Eigen::MatrixXd& value) override {
    ZCHECK(value.rows() == rows() && value.cols() == cols());
    for (Matrix& m : m_tensors) m = value;
  }

  std::size_t size() const override { return m_tensors.size(); }
  int rows() const override { return m_rows; }
  int cols() const override { return m_cols; }
  std::ostream& writeOut(std::ostream& out) const override {
    out << m_rows << ' ' << m_cols << '\n';
    for (const Matrix& m : m_tensors) {
      for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c) out << m(r, c) << ' ';
      out << '\n';
    }
    return out;
  }
  void reserve(std::size_t n) override { m_tensors.reserve(n); }
  TensorBundle* clone_impl() const override {
    return std::make_unique<Derived>(derived()).release();
  }

  /// Generic rules; a kind with rules of its own hides these.
  Eigen::MatrixXd interpolate_impl(std::size_t i, std::size_t j, double t) const {
    const Matrix& a = m_tensors.at(i);
    const Matrix& b = m_tensors.at(j);
    return (1.0 - t) * a + t * b;
  }
  Eigen::MatrixXd interpolateBarycentric_impl(std::size_t i, std::size_t j, std::size_t k,
                                              const vec3& w) const {
    const Matrix& a = m_tensors.at(i);
    const Matrix& b = m_tensors.at(j);
    const Matrix& c = m_tensors.at(k);
    return w(0) * a + w(1) * b + w(2) * c;
  }
  /// Vectors and matrices of a transformed geometry keep their values.
  std::unique_ptr<TensorBundle> transform_impl(const Eigen::Matrix3d& /*m*/) const {
    return std::make_unique<Derived>(derived());
  }

protected:
  std::size_t valueCount() const {
    return static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_cols);
  }
  Matrix mapValues(const double* values) const {
    return Eigen::Map<const Matrix>(values, m_rows, m_cols);
  }
  const Derived& derived() const { return static_cast<const Derived&>(*this); }

  std::vector<Matrix> m_tensors;
  int m_rows;
  int m_cols;
};

/// Any shape. The first matrix or Zantic::Tensor added to an empty bundle sets
/// its shape.
class DynamicTensorBundle : public TensorBundleImpl<DynamicTensorBundle, Eigen::MatrixXd> {
  using Base = TensorBundleImpl<DynamicTensorBundle, Eigen::MatrixXd>;

public:
  using Base::addTensor;
  using Base::Base;

  void addTensor(const Eigen::MatrixXd& data) override;
  void addTensor(const Zantic::Tensor& tensor) override;
};

/// The common shapes, stored inline with no allocation per tensor.
template <int R, int C>
class StaticTensorBundle
    : public TensorBundleImpl<StaticTensorBundle<R, C>, Eigen::Matrix<double, R, C>> {
  using Base = TensorBundleImpl<StaticTensorBundle<R, C>, Eigen::Matrix<double, R, C>>;

public:
  using Base::Base;
};

/// Rotations as axis (x, y, z) and angle in radians, the memory order of
/// Eigen::AngleAxisd. Bundles built from data get unit axes; interpolation,
/// blending and transformation work on quaternions and give canonical results
/// (unit axis, angle in [0, pi]).
class OrientationTensorBundle : public TensorBundleImpl<OrientationTensorBundle, Eigen::Vector4d> {
  using Base = TensorBundleImpl<OrientationTensorBundle, Eigen::Vector4d>;

public:
  using Base::Base;

  explicit OrientationTensorBundle(const std::vector<Zantic::Tensor>& tensors);
  OrientationTensorBundle(vtkDataArray* array, int rows, int cols);
  OrientationTensorBundle(const std::vector<std::vector<double>>& lists, int rows, int cols);
  OrientationTensorBundle(const TensorField& f, const std::vector<vec3>& points);

  /// Scales every non-zero axis to unit length; angles are kept.
  void normalize();

  static Eigen::AngleAxisd matToAxisAngle(const Eigen::Vector4d& m);
  static Eigen::Vector4d axisAngleToMat(const Eigen::AngleAxisd& a);
  /// The rotation vector axis * angle.
  static vec3 matToAngles(const Eigen::Vector4d& m);
  /// (w, x, y, z).
  static Eigen::Vector4d quaternionToVec(const Eigen::Quaterniond& q);

  /// Spherical interpolation along the shorter arc.
  Eigen::Vector4d interpolate_impl(std::size_t i, std::size_t j, double t) const;
  /// Weighted sum of the quaternions, their signs aligned first so that a
  /// rotation given as q and as -q never cancels itself.
  Eigen::Vector4d interpolateBarycentric_impl(std::size_t i, std::size_t j, std::size_t k,
                                              const vec3& w) const;
  /// Every rotation R_e becomes R_e * R, with R the proper rotation nearest to
  /// m. A matrix with non-finite entries throws std::invalid_argument.
  std::unique_ptr<TensorBundle> transform_impl(const Eigen::Matrix3d& m) const;
};

template <typename... Args>
std::unique_ptr<TensorBundle> TensorBundle::make_impl(int rows, int cols, Args&&... args) {
  if (rows == 0 && cols == 0) return std::make_unique<DynamicTensorBundle>();
  if (rows == 1 && cols == 1)
    return std::make_unique<StaticTensorBundle<1, 1>>(std::forward<Args>(args)...);
  if (rows == 2 && cols == 1)
    return std::make_unique<StaticTensorBundle<2, 1>>(std::forward<Args>(args)...);
  if (rows == 3 && cols == 1)
    return std::make_unique<StaticTensorBundle<3, 1>>(std::forward<Args>(args)...);
  if (rows == 3 && cols == 3)
    return std::make_unique<StaticTensorBundle<3, 3>>(std::forward<Args>(args)...);
  if (rows == 4 && cols == 1)
    return std::make_unique<OrientationTensorBundle>(std::forward<Args>(args)...);
  if (rows == 6 && cols == 6)
    return std::make_unique<StaticTensorBundle<6, 6>>(std::forward<Args>(args)...);
  return std::make_unique<DynamicTensorBundle>(std::forward<Args>(args)...);
}
