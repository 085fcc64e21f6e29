// Query answers of the multi-point-constraint linear elastic scenario: load
// resultants from the result grid's field data, point fields by sampling.
#include <atomic>
#include <optional>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "boundary_conditions/mpc/CellSampler.h"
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
#include "solvers/NativeFESamplerFromGrid.h"
#include "solvers/StressSampler.h"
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

VectorArray MPCLinearElasticScenario::boundaryReactions() const {
  CellSampler sampler;
  for (const auto& condition : m_query_interface->boundaryConditions())
    if (isFixed(condition)) sampler.addBoundary(condition);
  const auto sums = sampler.sumForces(m_grids.front(), m_basis_grid);
  std::vector<double> values;
  auto names = vtkSmartPointer<vtkStringArray>::New();
  names->SetName("boundary_id");
  for (const std::string& name : sampler.names) {
    const auto& force = sums.at(name);
    values.insert(values.end(), force.begin(), force.end());
    names->InsertNextValue(name);
  }
  m_grids.front()->GetFieldData()->RemoveArray("boundary_id");
  m_grids.front()->GetFieldData()->AddArray(names);
  return VectorArray(values, 3);
}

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
    else if (quantity == GlobalQueryType::ReactionForce)
      answer = boundaryReactions();
    else
      ZABORT("This query type not supported for this scenario");
    result.addData(query, answer);
    return answer;
  }
  default: ZABORT("This query type not supported for this scenario");
  }
}

// All point fields at once, by the native finite-element sampler.
void MPCLinearElasticScenario::samplePoints(
    QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid) const {
  const FieldQuery vonMises(FieldType::VonMisesStress, false);
  if (result.hasData(vonMises)) return;
  const QueryInterface& qi = *m_query_interface;
  // Also when a stored solution is resampled: its grid carries the nodal
  // displacements (and derivatives) the native sampler reads, so a cached
  // rebuild answers exactly as the solved scenario did.
  ZLOG(logging::Detail) << "Sampling: Native FE";
  sampleNativeFEFromGrid(qi, m_basis_grid, grid, result.fields().appendedPoints(), std::nullopt,
                         result);
}

} // namespace Zantic
