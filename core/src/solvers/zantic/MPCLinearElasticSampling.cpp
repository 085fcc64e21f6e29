// Query answers of the multi-point-constraint linear elastic scenario: load
// resultants from the result grid's field data, point fields by sampling.
#include <atomic>
#include <optional>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fields/FieldGeometry.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/StringConversion.h"
#include "materials/Material.h"
#include "materials/StructuralMaterial.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace Zantic {

namespace {

// Tuples [first, first + count) of a 3-component field-data array.
VectorArray fieldDataTuples(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                            const std::string& name, vtkIdType count) {
  auto* array = vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray(name.c_str()));
  if (array == nullptr || array->GetNumberOfComponents() != 3 || array->GetNumberOfTuples() < count)
    ZABORT("The solution holds no load resultant \"" << name << "\" of three components");
  std::vector<double> values;
  for (vtkIdType t = 0; t < count; ++t)
    for (int c = 0; c < 3; ++c) values.push_back(array->GetComponent(t, c));
  return VectorArray(values, 3);
}

} // namespace

VectorArray MPCLinearElasticScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical:
    samplePoints(result, m_grids.front());
    return result.extractFromQuery(query);
  case QueryType::Global: {
    const auto quantity = static_cast<const GlobalQuery&>(query).quantity;
    VectorArray answer;
    if (quantity == GlobalQueryType::TotalReactionForce ||
        quantity == GlobalQueryType::TotalAppliedForce)
      answer = fieldDataTuples(m_grids.front(), query.toString(), 1);
    else if (quantity == GlobalQueryType::TotalReactionMoment ||
             quantity == GlobalQueryType::TotalAppliedMoment)
      answer = fieldDataTuples(m_grids.front(), query.toString(), 3);
    else
      ZABORT("This query type not supported for this scenario");
    result.addData(query, answer);
    return answer;
  }
  default: ZABORT("This query type not supported for this scenario");
  }
}

// Point fields evaluated from the basis of the cell holding each point.
// Points on the boundary of the active cells (faces of the part) are taken
// by the nearest active neighbour cell; a point with no active cell within
// rounding gets NaN everywhere and is counted as missing.
void MPCLinearElasticScenario::samplePoints(
    QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid) const {
  const FieldQuery vonMises(FieldType::VonMisesStress, false);
  if (result.hasData(vonMises)) return;
  const QueryInterface& qi = *m_query_interface;
  const auto& points = result.fields().appendedPoints();
  const std::size_t count = points ? std::size_t(points->GetNumberOfPoints()) : 0;
  std::vector<BasisFunction::LocalIndex> table;
  for (const IndexTriplet& t : m_basis_grid.localNodeTable())
    table.push_back({short(t[0]), short(t[1]), short(t[2])});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each domain's material in the scenario's unit system, whatever units the
  // caller's descriptors hold; per-point materials come from the result.
  const auto& geometries = result.fields().geometries();
  std::vector<std::shared_ptr<StructuralMaterial>> materials;
  std::vector<std::size_t> firstPoint{0};
  for (const auto& geometry : geometries) {
    const MaterialDomain& domain = geometry.domain();
    std::shared_ptr<StructuralMaterial> material;
    if (domain.materialDescriptor() && !domain.isSpatiallyVariable() &&
        !domain.isOrientationDependent()) {
      auto descriptor = domain.materialDescriptor()->copy();
      descriptor->setUnits(qi.units());
      material = std::dynamic_pointer_cast<StructuralMaterial>(
          std::shared_ptr<Material>(Material::fromDescriptor(descriptor)));
    }
    materials.push_back(material);
    firstPoint.push_back(firstPoint.back() + std::size_t(geometry.grid()->GetNumberOfPoints()));
  }
  VectorArray displacement(count, 3), strain(count, 6), stress(count, 6), vm(count, 1),
      sed(count, 1);
  const long n = long(count);
  std::atomic<long> missing{0};
#pragma omp parallel for schedule(static)
  for (long i = 0; i < n; ++i) {
    double p[3];
    points->GetPoint(vtkIdType(i), p);
    const Eigen::Vector3d x(p[0], p[1], p[2]);
    // The active cell holding x, or the closest active neighbour.
    const IndexTriplet home = qi.grid().positionToTriplet(x);
    std::optional<std::size_t> cell;
    double best = std::numeric_limits<double>::max();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          IndexTriplet t = home;
          t[0] += dx;
          t[1] += dy;
          t[2] += dz;
          if (!qi.isActive(t)) continue;
          const std::size_t index = qi.cellIndex(t);
          const auto box = qi.cellBounds(index);
          const double d = (x.cwiseMax(box.min()).cwiseMin(box.max()) - x).norm();
          if (d < best) best = d, cell = index;
        }
    if (!cell || best > 1e-6 * qi.cellSize()) {
      double none[6] = {nan, nan, nan, nan, nan, nan};
      displacement.set_tuple(std::size_t(i), none);
      strain.set_tuple(std::size_t(i), none);
      stress.set_tuple(std::size_t(i), none);
      vm.set_tuple(std::size_t(i), none);
      sed.set_tuple(std::size_t(i), none);
      ++missing;
      continue;
    }
    const BasisCell& basis = m_basis_grid.cell(*cell);
    Eigen::Matrix<double, 4, Eigen::Dynamic> values(4, Eigen::Index(basis.size()));
    basis.evaluate(x, table, values);
    Eigen::Vector3d u = Eigen::Vector3d::Zero();
    Eigen::Matrix3d G = Eigen::Matrix3d::Zero(); // G(a, b) = d u_a / d x_b
    for (std::size_t k = 0; k < basis.size(); ++k) {
      const Eigen::Vector3d uk = m_solution.segment<3>(3 * Eigen::Index(basis.connectivity()[k]));
      u += values(0, Eigen::Index(k)) * uk;
      G += uk * values.block<3, 1>(1, Eigen::Index(k)).transpose();
    }
    Eigen::Matrix<double, 6, 1> eps;
    eps << G(0, 0), G(1, 1), G(2, 2), G(1, 2) + G(2, 1), G(0, 2) + G(2, 0), G(0, 1) + G(1, 0);
    const std::size_t g =
        std::size_t(std::upper_bound(firstPoint.begin(), firstPoint.end(), std::size_t(i)) -
                    firstPoint.begin()) -
        1;
    std::shared_ptr<StructuralMaterial> material = g < materials.size() ? materials[g] : nullptr;
    if (!material)
      material = std::dynamic_pointer_cast<StructuralMaterial>(
          result.fields().material_pointer(std::size_t(i)));
    Eigen::Matrix<double, 6, 1> sigma = Eigen::Matrix<double, 6, 1>::Constant(nan);
    if (material) sigma = material->stiffness() * eps;
    const double s =
        std::sqrt(0.5 * ((sigma[0] - sigma[1]) * (sigma[0] - sigma[1]) +
                         (sigma[1] - sigma[2]) * (sigma[1] - sigma[2]) +
                         (sigma[2] - sigma[0]) * (sigma[2] - sigma[0])) +
                  3.0 * (sigma[3] * sigma[3] + sigma[4] * sigma[4] + sigma[5] * sigma[5]));
    const double energy = 0.5 * eps.dot(sigma);
    displacement.set_tuple(std::size_t(i), u.data());
    strain.set_tuple(std::size_t(i), eps.data());
    stress.set_tuple(std::size_t(i), sigma.data());
    vm.set_tuple(std::size_t(i), &s);
    sed.set_tuple(std::size_t(i), &energy);
  }
  if (missing > 0) {
    ZLOG(logging::Warning) << "Sampling: " << missing.load() << " of " << count
                           << " points lie outside the active cells and are NaN";
  }
  result.addData(FieldQuery(FieldType::Displacement, false), displacement);
  result.addData(FieldQuery(FieldType::Strain, false), strain);
  result.addData(FieldQuery(FieldType::Stress, false), stress);
  result.addData(FieldQuery(FieldType::StrainEnergyDensity, false), sed);
  result.addData(vonMises, vm);
}

} // namespace Zantic
