// Representation: the abstract root of every part geometry. It fixes what the
// rest of the library may ask of any geometry (box, volume, the points that
// carry per-point data, projection of a field onto them, VTK and PLY forms)
// and owns the geometry's per-point TensorBundle.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"

class TensorBundle;
class vtkUnstructuredGrid;

namespace ply {
class PlyDocument;
}

class Representation {
public:
  /// Starts with the empty 0 x 0 bundle.
  Representation();
  /// Copies own a clone of the source's tensors; moves hand the bundle over and
  /// leave the source without one.
  Representation(const Representation& other);
  Representation(Representation&& other) noexcept;
  Representation& operator=(const Representation& other);
  Representation& operator=(Representation&& other) noexcept;
  virtual ~Representation();

  virtual interval::Interval<3> bounds() const = 0;
  /// Replaces the tensors by f evaluated at every projection point, in order.
  virtual void projectField(const std::function<Eigen::MatrixXd(const vec3&)>& f);
  virtual vtkSmartPointer<vtkUnstructuredGrid> toVTK() const = 0;
  virtual double getVolume() const = 0;
  /// Number of projection points, the points that carry the tensors.
  virtual size_t tensorCapacity() const = 0;
  virtual vec3 projectionPoint(const size_t& i) const = 0;
  virtual ply::PlyDocument toPLY() const = 0;
  virtual std::vector<vec3> projectionPoints() const = 0;

  /// Fatal (FatalError) on a moved-from representation, which holds no bundle.
  const TensorBundle& tensors() const;
  /// True when a bundle is held and its shape is not 0 x 0.
  bool hasTensors() const;
  /// A null bundle is a failed check.
  void setTensors(std::unique_ptr<TensorBundle> tensors);

  /// toPLY() as an ASCII PLY document.
  std::ostream& writeOut(std::ostream& out) const;
  /// toPLY() as an ASCII PLY file (overwritten); a file that cannot be written
  /// throws std::runtime_error.
  void writePLY(const std::string& path) const;

protected:
  std::unique_ptr<TensorBundle> m_tensors;
};
