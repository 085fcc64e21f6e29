// StressPointFields: the seven point fields of a linear elastic result
// (displacement, strain, stress, strain energy density, von Mises stress,
// danger level, topological sensitivity) for the points of one QueryResult,
// computed point by point from a displacement and its gradient, and stored
// into the result in their fixed order. The one copy of the point formulas
// shared by the probing and the native samplers.
//
// Materials are taken per domain in the scenario's unit system, whatever
// unit system the caller's domain descriptors hold.
//
//   StressPointFields fields(result, qi.units(), thermal);
//   fields.evaluate(i, u, gradient);   // any thread, one point each
//   fields.setMissing(j);
//   fields.store(result, thermal);
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "solvers/StressSampler.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"

class IsotropicMaterial;
class StructuralMaterial;
class ThermalMaterial;

namespace Zantic {

class StressPointFields {
public:
  using Voigt = Eigen::Matrix<double, 6, 1>;

  /// Sizes the seven arrays to the result's appended points (zeros) and
  /// prepares each domain's material in `units` (empty: as the domain holds it); with thermal data
  /// also its temperatures and expansion coefficients.
  StressPointFields(const QueryResult& result, const std::optional<UnitSystemType>& units,
                    const std::optional<ThermalData>& thermal);
  ~StressPointFields();

  std::size_t size() const { return m_count; }

  /// Writes tuple i of every field from the displacement u and the gradient
  /// G (G(a, b) = d u_a / d x_b). Safe to call concurrently for distinct i.
  void evaluate(std::size_t i, const Eigen::Vector3d& u, const Eigen::Matrix3d& G);
  /// The gradient known + g column^T whose stress at point i (its material,
  /// less its thermal strain) puts `traction` on a face of unit normal
  /// `normal`: the gradient at a face whose derivatives along the face are
  /// known. Empty when g is not determined (a column across the normal).
  std::optional<Eigen::Matrix3d> faceGradient(std::size_t i, const Eigen::Matrix3d& known,
                                              const Eigen::Vector3d& column,
                                              const Eigen::Vector3d& normal,
                                              const Eigen::Vector3d& traction) const;
  /// Every component of tuple i becomes a quiet NaN.
  void setMissing(std::size_t i);

  /// Adds the seven arrays to `result` in their fixed order, then the copies
  /// of "temperature" and "heat_flux" when thermal data is given.
  void store(QueryResult& result, const std::optional<ThermalData>& thermal) const;

  /// Total strain (engineering shears) of a displacement gradient.
  static Voigt strainOf(const Eigen::Matrix3d& G);
  static double vonMises(const Voigt& stress);

private:
  struct DomainMaterial;
  const DomainMaterial& domainOf(std::size_t i) const;
  /// The free thermal strain at point i; zero without thermal data.
  Voigt thermalStrain(std::size_t i) const;
  /// Point i's material; `holder` keeps a per-point one alive.
  const StructuralMaterial& materialAt(std::size_t i,
                                       std::shared_ptr<StructuralMaterial>& holder) const;

  std::size_t m_count = 0;
  const QueryResult* m_result = nullptr;
  const QueryResult* m_thermal_result = nullptr;
  std::vector<std::size_t> m_first_point; // first global point id of each geometry, then the total
  std::vector<DomainMaterial> m_domains;
  std::optional<VectorArray> m_temperature;
  double m_environment_temperature = 0.0;
  VectorArray m_displacement, m_strain, m_stress, m_energy, m_von_mises, m_danger, m_sensitivity;
};

} // namespace Zantic
