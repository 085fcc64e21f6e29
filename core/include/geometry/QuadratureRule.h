// QuadratureRule: a list of points with weights that integrates over a region
// (the sum of f at the points times their weights), with the box of its
// positions and a per-point TensorBundle. Built from explicit points or as a
// tensor-product Gauss-Legendre cube; moved between boxes with map, joined
// with append and reweighted with scaleWeights.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <Eigen/Core>

#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"
#include "geometry/Representation.h"

class SurfaceQuadratureRule;

struct QuadraturePoint {
  vec3 position;
  double weight;
};

class QuadratureRule : public Representation {
public:
  /// The empty rule: no points, the empty box, the empty 0 x 0 bundle.
  QuadratureRule() = default;
  explicit QuadratureRule(const std::vector<QuadraturePoint>& points);
  /// Point i is position i with weight i. A weight list shorter than the
  /// position list throws std::invalid_argument; extra weights are ignored.
  QuadratureRule(const std::vector<vec3>& positions, const std::vector<double>& weights);
  QuadratureRule(const std::vector<vec3>& positions, const Eigen::VectorXd& weights);
  /// The tensor-product Gauss-Legendre rule with n points per axis on the cube
  /// [a, b]^3. Point l + n (j + n k) sits at (x_l, x_j, x_k), so the index runs
  /// fastest along x, then y, then z.
  QuadratureRule(double a, double b, unsigned int n);
  /// The same points, box and a clone of the tensors; the normals are dropped.
  QuadratureRule(const SurfaceQuadratureRule& rule);
  QuadratureRule& operator=(const SurfaceQuadratureRule& rule);

  QuadratureRule(const QuadratureRule& other) = default;
  QuadratureRule(QuadratureRule&& other) noexcept = default;
  QuadratureRule& operator=(const QuadratureRule& other) = default;
  QuadratureRule& operator=(QuadratureRule&& other) noexcept = default;
  ~QuadratureRule() override;

  /// The box of the positions as built: grown by the constructors, addPoint
  /// and append, reset by clear, left alone by translate, scale and map.
  interval::Interval<3> bounds() const override;
  /// Points, no cells; point data "weight", then the tensors when there are any.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  /// Sum of the weights in point order.
  double getVolume() const override;
  size_t tensorCapacity() const override;
  /// Throws std::out_of_range at or beyond the number of points.
  vec3 projectionPoint(const size_t& i) const override;
  /// Element "vertex" with "x", "y", "z", "weight" and an empty element "face";
  /// no tensors.
  ply::PlyDocument toPLY() const override;
  std::vector<vec3> projectionPoints() const override;

  virtual void translate(const vec3& t);
  /// Positions component-wise by s, weights by s_x s_y s_z. A factor that is
  /// not strictly positive (zero, negative, NaN) is a failed check.
  virtual void scale(const vec3& s);
  /// Capacity only.
  virtual void reserve(const size_t& n);
  /// Appends other's points (growing the box) and tensors. The bundles must
  /// have one shape (a failed check inside the bundle otherwise).
  virtual void append(const QuadratureRule& other);
  /// Removes every point and its tensor and resets the box to the empty box;
  /// the bundle keeps its shape, so the rule can be refilled by append.
  virtual void clear();
  /// Removes every point and resets the box, keeping the point storage, for
  /// a rule refilled point by point in a loop; a rule with tensors clears
  /// them as clear() does.
  void clearPoints();

  /// Moves the rule from box `from` onto box `to`: translate, scale and
  /// translate through the virtual slots, so a surface rule turns its normals
  /// and rescales by the surface-element ratio. The box is not changed.
  void map(const interval::Interval<3>& from, const interval::Interval<3>& to);
  void scaleWeights(double c);

  /// Appends one point and grows the box.
  void addPoint(const QuadraturePoint& point);

  size_t size() const { return m_points.size(); }
  bool empty() const { return m_points.empty(); }
  const std::vector<QuadraturePoint>& points() const { return m_points; }
  /// Throws std::out_of_range at or beyond the number of points.
  const QuadraturePoint& point(size_t i) const { return m_points.at(i); }
  std::vector<QuadraturePoint>::const_iterator begin() const { return m_points.begin(); }
  std::vector<QuadraturePoint>::const_iterator end() const { return m_points.end(); }

  std::vector<vec3> positions() const;
  std::vector<double> quadratureWeights() const;
  /// Sum over the points, in order, of f(position) times weight.
  double integrate(const std::function<double(const vec3&)>& f) const;

  /// Only the positions as points: no cells, no point data.
  vtkSmartPointer<vtkUnstructuredGrid> pointsToVTK() const;

protected:
  /// The positions with the point data "weight", the start of every VTK form.
  vtkSmartPointer<vtkUnstructuredGrid> gridWithWeights() const;

  interval::Interval<3> m_bounds;
  std::vector<QuadraturePoint> m_points;
};
