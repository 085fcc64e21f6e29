// The point formulas of the linear elastic samplers.
#include "solvers/StressPointFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include <Eigen/LU>
#include <vtkUnstructuredGrid.h>

#include "fields/FieldGeometry.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/EnumTypes.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Query.h"
#include "materials/IsotropicMaterial.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/StructuralMaterial.h"
#include "materials/ThermalMaterial.h"

namespace Zantic {

namespace {

// A null material fails the check too, because casting a null pointer gives null; callers can
// therefore use the returned pointer without testing it. It shares ownership with the argument.
template <typename Target>
std::shared_ptr<Target> castMaterial(const std::shared_ptr<Material>& material) {
  std::shared_ptr<Target> casted = std::dynamic_pointer_cast<Target>(material);
  ZCHECK_F(casted != nullptr, "Cannot cast %s to material of type %s", typeid(material).name(),
           typeid(Target).name());
  return casted;
}

// A domain's material in `units`: the descriptor is copied and converted, so
// the caller's domain keeps its own units.
std::shared_ptr<Material> convertedMaterial(const MaterialDomain& domain,
                                            const std::optional<UnitSystemType>& units) {
  // A domain without a descriptor yields null, which castMaterial then reports as a failed cast.
  if (!domain.materialDescriptor()) return nullptr;
  std::shared_ptr<AbstractMaterialDescriptor> descriptor = domain.materialDescriptor()->copy();
  if (units) descriptor->setUnits(*units);
  return Material::fromDescriptor(descriptor);
}

// Domains whose material changes from point to point take it per point from
// the result (the point's tensor carries the parameters as given).
bool variesPerPoint(const MaterialDomain& domain) {
  return domain.isSpatiallyVariable() || domain.isOrientationDependent();
}

} // namespace

// What the constructor prepares once per geometry. With perPoint set, structural stays null and
// must not be read; with thermalPerPoint set, or without thermal data, expansion stays 0.
struct StressPointFields::DomainMaterial {
  bool perPoint = false;
  std::shared_ptr<StructuralMaterial> structural;
  bool thermalPerPoint = false;
  double expansion = 0.0;
};

// Converts constant materials once per domain, so that evaluating a point needs no conversion.
// Only the address of the result is kept, and likewise of the thermal result below, so both must
// outlive this object.
StressPointFields::StressPointFields(const QueryResult& result,
                                     const std::optional<UnitSystemType>& units,
                                     const std::optional<ThermalData>& thermal)
    : m_result(&result) {
  const auto& points = result.fields().appendedPoints();
  m_count = points ? static_cast<std::size_t>(points->GetNumberOfPoints()) : 0;
  // Running offsets of the geometries in the appended point numbering, one more than there are
  // geometries: grids of 4 and 6 points give 0, 4, 10. A missing grid counts as 0 points and
  // repeats the previous offset.
  m_first_point.push_back(0);
  const auto& geometries = result.fields().geometries();
  const std::vector<FieldGeometry>* thermalGeometries =
      thermal ? &thermal->thermalResult.fields().geometries() : nullptr;
  for (std::size_t g = 0; g < geometries.size(); ++g) {
    const MaterialDomain& domain = geometries[g].domain();
    DomainMaterial material;
    material.perPoint = variesPerPoint(domain);
    if (!material.perPoint)
      material.structural = castMaterial<StructuralMaterial>(convertedMaterial(domain, units));
    if (thermal) {
      // Structural and thermal domains are paired by index, so both results must list their
      // geometries in the same order; further thermal geometries are ignored.
      ZCHECK_S(g < thermalGeometries->size(),
               "The thermal result holds fewer geometries than the structural result.");
      const MaterialDomain& thermalDomain = (*thermalGeometries)[g].domain();
      material.thermalPerPoint = variesPerPoint(thermalDomain);
      if (!material.thermalPerPoint)
        material.expansion = castMaterial<ThermalMaterial>(convertedMaterial(thermalDomain, units))
                                 ->expansionCoefficient();
    }
    m_domains.push_back(material);
    vtkUnstructuredGrid* grid = geometries[g].grid().Get();
    m_first_point.push_back(m_first_point.back() +
                            static_cast<std::size_t>(grid ? grid->GetNumberOfPoints() : 0));
  }
  if (thermal) {
    m_thermal_result = &thermal->thermalResult;
    m_temperature = thermal->thermalResult.getData(FieldQuery(FieldType::Temperature, false));
    // Temperatures are read with the structural point index, so there must be exactly one for each
    // appended point.
    ZCHECK_S(m_temperature->n_tuples() == m_count,
             "The thermal result holds " << m_temperature->n_tuples() << " temperatures for "
                                         << m_count << " points.");
    m_environment_temperature = thermal->environmentTemperature;
  }
  m_displacement = VectorArray(m_count, 3);
  m_strain = VectorArray(m_count, 6);
  m_stress = VectorArray(m_count, 6);
  m_energy = VectorArray(m_count, 1);
  m_von_mises = VectorArray(m_count, 1);
  m_danger = VectorArray(m_count, 1);
  m_sensitivity = VectorArray(m_count, 1);
}

// Defined here because DomainMaterial is a complete type only in this source file.
StressPointFields::~StressPointFields() = default;

const StressPointFields::DomainMaterial& StressPointFields::domainOf(std::size_t i) const {
  // Finds the first offset greater than i and steps back one. With offsets 0, 4, 10, point 4 stops
  // at 10 and belongs to geometry 1; with 0, 4, 4, 10 it belongs to geometry 2, so an empty
  // geometry is never chosen.
  const auto it = std::upper_bound(m_first_point.begin(), m_first_point.end(), i);
  const std::size_t g = static_cast<std::size_t>(it - m_first_point.begin()) - 1;
  ZCHECK_DBG(g < m_domains.size());
  return m_domains[g];
}

// The order is xx, yy, zz, yz, xz, xy, with engineering shears: the two mixed derivatives are
// summed, not averaged. G(0,1) = 0.002 and G(1,0) = 0.001 give a last entry of 0.003.
StressPointFields::Voigt StressPointFields::strainOf(const Eigen::Matrix3d& G) {
  Voigt e;
  e << G(0, 0), G(1, 1), G(2, 2), G(1, 2) + G(2, 1), G(0, 2) + G(2, 0), G(0, 1) + G(1, 0);
  return e;
}

// Takes stresses in the order of strainOf. A single normal stress of 100 gives sqrt(0.5 * 20000) =
// 100, and three equal normal stresses without shear give 0.
double StressPointFields::vonMises(const Voigt& s) {
  const double dxy = s[0] - s[1], dyz = s[1] - s[2], dzx = s[2] - s[0];
  return std::sqrt(
      0.5 * (dxy * dxy + dyz * dyz + dzx * dzx + 6.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
}

// Equal expansion along the three axes and no shear; zero without thermal data. A coefficient of
// 1e-5 at 50 degrees above the environment temperature gives 5e-4 in each normal entry.
StressPointFields::Voigt StressPointFields::thermalStrain(std::size_t i) const {
  Voigt strain = Voigt::Zero();
  if (!m_temperature) return strain;
  const DomainMaterial& domain = domainOf(i);
  const double expansion =
      domain.thermalPerPoint
          ? castMaterial<ThermalMaterial>(m_thermal_result->fields().material_pointer(i))
                ->expansionCoefficient()
          : domain.expansion;
  const double dT = m_temperature->get(i, 0) - m_environment_temperature;
  strain.head<3>().setConstant(expansion * dT);
  return strain;
}

// For a material that varies by point, holder owns the object behind the returned reference, so
// the caller must keep it alive as long as the reference. Otherwise holder is left alone and the
// reference points into m_domains.
const StructuralMaterial&
StressPointFields::materialAt(std::size_t i, std::shared_ptr<StructuralMaterial>& holder) const {
  const DomainMaterial& domain = domainOf(i);
  if (!domain.perPoint) return *domain.structural;
  holder = castMaterial<StructuralMaterial>(m_result->fields().material_pointer(i));
  return *holder;
}

// Completes a gradient known except along one direction: it finds the vector g for which known + g
// column^T gives the stated traction on the face, thermal strain included. Returns nothing when
// the three equations do not determine g.
std::optional<Eigen::Matrix3d>
StressPointFields::faceGradient(std::size_t i, const Eigen::Matrix3d& known,
                                const Eigen::Vector3d& column, const Eigen::Vector3d& normal,
                                const Eigen::Vector3d& traction) const {
  ZCHECK_DBG(i < m_count);
  std::shared_ptr<StructuralMaterial> holder;
  const StructuralMaterial& material = materialAt(i, holder);
  const auto& C = material.stiffness();
  // Multiplies the symmetric stress tensor by the normal straight from the six entries, where
  // s[3], s[4] and s[5] are yz, xz and xy.
  const auto tractionOf = [&](const Voigt& s) {
    return Eigen::Vector3d(s[0] * normal[0] + s[5] * normal[1] + s[4] * normal[2],
                           s[5] * normal[0] + s[1] * normal[1] + s[3] * normal[2],
                           s[4] * normal[0] + s[3] * normal[1] + s[2] * normal[2]);
  };
  // sigma(known + g column^T) normal = traction is linear in g: for a
  // stable material and a column not across the normal, the acoustic tensor.
  Eigen::Matrix3d A;
  // Probing with the three unit vectors gives the columns of A. Thermal strain does not depend on
  // g, so it is left out here and enters the right-hand side instead.
  for (int j = 0; j < 3; ++j)
    A.col(j) = tractionOf(C * strainOf(Eigen::Vector3d::Unit(j) * column.transpose()));
  const Eigen::Vector3d b = traction - tractionOf(C * (strainOf(known) - thermalStrain(i)));
  const Eigen::PartialPivLU<Eigen::Matrix3d> lu(A);
  const double scale = A.cwiseAbs().maxCoeff();
  // The determinant grows with the cube of the entries, so dividing out scale cubed makes the test
  // independent of units: diag(1, 1, 1e-10) is refused. The negated comparisons also refuse NaN.
  if (!(scale > 0.0) || !(std::abs(lu.determinant()) > 1e-9 * scale * scale * scale))
    return std::nullopt;
  return Eigen::Matrix3d(known + lu.solve(b) * column.transpose());
}

// Fills every array for point i. The stored strain is the total one, while the stress comes from
// the mechanical part alone, so a freely expanding point has strain but no stress.
void StressPointFields::evaluate(std::size_t i, const Eigen::Vector3d& u,
                                 const Eigen::Matrix3d& G) {
  ZCHECK_DBG(i < m_count);
  const Voigt strain = strainOf(G);
  const Voigt mechanical = strain - thermalStrain(i);
  std::shared_ptr<StructuralMaterial> holder;
  const StructuralMaterial& material = materialAt(i, holder);
  const Voigt stress = material.stiffness() * mechanical;
  const double vm = vonMises(stress);
  const double energy = 0.5 * stress.dot(strain);
  double danger = 0.0, sensitivity = 0.0;
  // Both measures exist only on the isotropic class, and the type test is what justifies the
  // static cast. Other materials store 0 for them.
  if (material.type() == AbstractMaterialType::Isotropic) {
    const auto& isotropic = static_cast<const IsotropicMaterial&>(material);
    sensitivity = isotropic.topologicalSensitivity(strain, stress);
    danger = isotropic.dangerLevel(stress);
  }
  m_displacement.set_tuple(i, u.data());
  m_strain.set_tuple(i, strain.data());
  m_stress.set_tuple(i, stress.data());
  m_energy.set_tuple(i, &energy);
  m_von_mises.set_tuple(i, &vm);
  m_danger.set_tuple(i, &danger);
  m_sensitivity.set_tuple(i, &sensitivity);
}

// Marks a point without a usable solution in all seven arrays. Six values cover the widest of
// them, strain and stress; the narrower arrays need only the leading ones.
void StressPointFields::setMissing(std::size_t i) {
  const double nan[6] = {
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  for (VectorArray* array :
       {&m_displacement, &m_strain, &m_stress, &m_energy, &m_von_mises, &m_danger, &m_sensitivity})
    array->set_tuple(i, nan);
}

// Call it once each point has gone through evaluate or setMissing, since the arrays are handed
// over as they stand. With thermal data, temperature and heat flux are taken over from the thermal
// result, which must provide both.
void StressPointFields::store(QueryResult& result,
                              const std::optional<ThermalData>& thermal) const {
  result.addData(FieldQuery(FieldType::Displacement, false), m_displacement);
  result.addData(FieldQuery(FieldType::Strain, false), m_strain);
  result.addData(FieldQuery(FieldType::Stress, false), m_stress);
  result.addData(FieldQuery(FieldType::StrainEnergyDensity, false), m_energy);
  result.addData(FieldQuery(FieldType::VonMisesStress, false), m_von_mises);
  result.addData(FieldQuery(FieldType::DangerLevel, false), m_danger);
  result.addData(FieldQuery(FieldType::TopologicalSensitivity, false), m_sensitivity);
  if (thermal) {
    for (FieldType field : {FieldType::Temperature, FieldType::HeatFlux}) {
      const FieldQuery query(field, false);
      result.addData(query, thermal->thermalResult.getData(query));
    }
  }
}

} // namespace Zantic
