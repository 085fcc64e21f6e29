// SurfaceQuadratureRule: a quadrature rule over a surface, with one unit
// normal per point kept in a list parallel to the points. Scaling turns the
// normals and rescales the weights by the change of the surface element.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/QuadratureRule.h"

class SurfaceQuadratureRule : public QuadratureRule {
public:
  SurfaceQuadratureRule() = default;
  /// Normal i belongs to point i. The lengths are not compared here; the
  /// operations that need a normal per point throw std::out_of_range at the
  /// first point without one.
  SurfaceQuadratureRule(const std::vector<QuadraturePoint>& points,
                        const std::vector<vec3>& normals);
  SurfaceQuadratureRule(const SurfaceQuadratureRule& other) = default;
  SurfaceQuadratureRule(SurfaceQuadratureRule&& other) noexcept = default;
  SurfaceQuadratureRule& operator=(const SurfaceQuadratureRule& other) = default;
  SurfaceQuadratureRule& operator=(SurfaceQuadratureRule&& other) noexcept = default;
  ~SurfaceQuadratureRule() override;

  /// As the volume rule's, plus point data "normal" (three components)
  /// between "weight" and the tensors.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const override;
  /// As the volume rule's, plus the list property "normal" after "weight".
  ply::PlyDocument toPLY() const override;

  /// x -> S x with S = diag(s): positions by s, normals by S^-T n normalised,
  /// weights by det(S) |S^-T n|. A factor that is not strictly positive is a
  /// failed check. A zero normal stays zero and leaves its weight alone, as
  /// there is no direction to measure the stretch along.
  void scale(const vec3& s) override;
  void reserve(const size_t& n) override;
  /// Appends the points and tensors as the volume rule does, and the normals
  /// of `other` when it is a surface rule too. A rule without normals holding
  /// points cannot be appended (failed check): its points would have none.
  void append(const QuadratureRule& other) override;
  /// Removes the normals with the points and tensors.
  void clear() override;

  /// Appends one point with its normal and grows the box.
  void addPoint(const QuadraturePoint& point, const vec3& normal);
  /// A point without a normal would break the pairing of the two lists.
  void addPoint(const QuadraturePoint& point) = delete;

  const std::vector<vec3>& normals() const { return m_normals; }
  /// Throws std::out_of_range at or beyond the number of normals.
  const vec3& normal(size_t i) const { return m_normals.at(i); }

private:
  std::vector<vec3> m_normals;
};
