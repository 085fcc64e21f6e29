// Query answers of the multi-point-constraint linear elastic scenario: load
// resultants from the result grid's field data, reactions per restraint
// boundary, and the point fields, sampled natively from the basis or by
// probing the solution grid.
#include <optional>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include "boundary_conditions/mpc/CellSampler.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "queries/QueryInterface.h"
#include "solvers/NativeFESamplerFromGrid.h"
#include "solvers/StressPointFields.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace Zantic {

namespace {

// Tuples [first, first + count) of a 3-component field-data array.
VectorArray fieldDataTuples(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                            const std::string& name, vtkIdType count) {
  // SafeDownCast gives null both for a name the grid does not hold and for an array that is not of
  // doubles, so the one test below covers both. An array with more tuples than asked for is
  // accepted, and only the first ones are read.
  auto* array = vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray(name.c_str()));
  if (array == nullptr || array->GetNumberOfComponents() != 3 || array->GetNumberOfTuples() < count)
    ZABORT("The solution holds no load resultant \"" << name << "\" of three components");
  // Flattened tuple by tuple, x, y, z of the first and then of the next: three tuples give nine
  // values, which the returned array splits into rows of three again.
  std::vector<double> values;
  for (vtkIdType t = 0; t < count; ++t)
    for (int c = 0; c < 3; ++c) values.push_back(array->GetComponent(t, c));
  return VectorArray(values, 3);
}

} // namespace

// Answers one query and records the answer in the result. Field queries fill the result with
// sampled point fields and read the answer back from it; global and sensitivity queries compute or
// look up their values and add them under the query itself.
VectorArray MPCLinearElasticScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  const vtkSmartPointer<vtkUnstructuredGrid>& grid = m_grids.front();
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical: {
    const std::optional<ThermalData> thermal = thermalData(result);
    // Must run before the extraction, which reads what samplePoints has stored in the result.
    samplePoints(result, grid, thermal);
    return result.extractFromQuery(query);
  }
  case QueryType::Global: {
    const auto quantity = static_cast<const GlobalQuery&>(query).quantity;
    VectorArray answer;
    // The tuple counts follow the way computeDirichletForces writes the arrays: a total force is
    // one tuple of three, a total moment is three tuples, one for each force direction FX, FY, FZ.
    if (quantity == GlobalQueryType::TotalReactionForce ||
        quantity == GlobalQueryType::TotalAppliedForce)
      answer = fieldDataTuples(grid, query.toString(), 1);
    else if (quantity == GlobalQueryType::TotalReactionMoment ||
             quantity == GlobalQueryType::TotalAppliedMoment)
      answer = fieldDataTuples(grid, query.toString(), 3);
    else if (quantity == GlobalQueryType::ReactionForce)
      answer = boundaryReactions();
    else if (quantity == GlobalQueryType::Compliance)
      answer = VectorArray(std::vector<double>{compliance()}, 1);
    else
      ZABORT("This query type not supported for this scenario");
    result.addData(query, answer);
    return answer;
  }
  case QueryType::Sensitivity: {
    const SensitivityType kind = static_cast<const Sensitivity&>(query).sensitivity;
    Eigen::VectorXd values;
    if (kind == SensitivityType::ComplianceSensitivity) {
      // The sensitivity is computed on the domain of one geometry, the front one, so a result with
      // several is refused rather than answered for the first alone.
      ZCHECK_S(result.fields().n_geometries() == 1,
               "Compliance sensitivity queries only supported for single-geometry QueryResults.");
      values = complianceSensitivity(result.fields().geometries().front().domain());
    } else if (kind == SensitivityType::MaxStressSensitivity) {
      ZCHECK_S(result.fields().n_geometries() == 1,
               "Max stress Sensitivity queries only supported for single-geometry QueryResults.");
      values = maxStressSensitivity(result.fields().geometries().front().domain());
    } else {
      ZABORT("This query type not supported for this scenario");
    }
    // Copies the Eigen vector into an array of one component per row, the shape in which the
    // result keeps scalars.
    const VectorArray answer(std::vector<double>(values.data(), values.data() + values.size()), 1);
    result.addData(query, answer);
    return answer;
  }
  default: ZABORT("This query type not supported for this scenario");
  }
}

std::optional<ThermalData> MPCLinearElasticScenario::thermalData(const QueryResult& result) const {
  if (!hasThermalExpansion()) return std::nullopt;
  return m_thermal_scenario->structuralThermalData(result);
}

// Returns one force row per restraint boundary, in the order of sampler.names. The matching names
// go into the grid's field data as "boundary_id", so row i of the answer belongs to string i of
// that array.
VectorArray MPCLinearElasticScenario::boundaryReactions() const {
  CellSampler sampler;
  for (const auto& condition : m_query_interface->boundaryConditions())
    if (isFixed(condition)) sampler.addBoundary(condition);
  const vtkSmartPointer<vtkUnstructuredGrid>& grid = m_grids.front();
  const auto sums = sampler.sumForces(grid, m_basis_grid);
  std::vector<double> values;
  auto ids = vtkSmartPointer<vtkStringArray>::New();
  ids->SetName("boundary_id");
  for (const std::string& name : sampler.names) {
    // The sums are looked up by name, so the rows follow the sampler's name order whatever order
    // the sums are held in. A name without a sum throws here.
    const std::vector<double>& force = sums.at(name);
    values.insert(values.end(), force.begin(), force.end());
    ids->InsertNextValue(name);
  }
  // The grid is shared between queries, so the names of an earlier call are taken out before the
  // new ones go in.
  grid->GetFieldData()->RemoveArray("boundary_id");
  grid->GetFieldData()->AddArray(ids);
  return VectorArray(values, 3);
}

void MPCLinearElasticScenario::samplePoints(QueryResult& result,
                                            const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                            const std::optional<ThermalData>& thermal) const {
  // Von Mises stress stands for the whole set of point fields: once the result holds it, further
  // field queries on the same result skip the sampling and only extract.
  if (result.hasData(FieldQuery(FieldType::VonMisesStress, false))) return;
  const QueryInterface& qi = *m_query_interface;
  const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
  if (qi.useNativeSampling()) {
    ZLOG(logging::Detail) << "Sampling: Native FE";
    m_query_interface->prepareSurfaceQueries();
    sampleNativeFEFromGrid(qi, m_basis_grid, grid, target, thermal, result, m_cell_volumes);
    return;
  }
  ZLOG(logging::Detail) << "Sampling: VTK FieldProbe";
  // Materials in the scenario's units, whatever units the caller's domains hold.
  StressPointFields fields(result, qi.units(), thermal);
  const std::size_t n = fields.size();
  // Without points the probe and its array checks are skipped, while the store below still runs.
  if (n > 0) {
    FieldProbe probe(grid);
    const vtkSmartPointer<vtkPointData> probed = probe.sample(target, false);
    vtkDataArray* displacement = probed->GetArray("displacement");
    ZCHECK_S(displacement != nullptr && displacement->GetNumberOfComponents() == 3,
             "The solution grid holds no \"displacement\" array of three components.");
    vtkDataArray* derivatives = probed->GetArray("displacement_derivatives");
    ZCHECK_S(derivatives != nullptr && derivatives->GetNumberOfComponents() == 9,
             "The solution grid holds no \"displacement_derivatives\" array of nine components; "
             "probing needs "
             "them.");
    // Tuple i of the probed arrays belongs to point i of the target, the same index under which
    // the fields are evaluated.
    for (std::size_t i = 0; i < n; ++i) {
      const vtkIdType id = vtkIdType(i);
      Eigen::Vector3d u;
      displacement->GetTuple(id, u.data());
      // Row-major storage lets the nine components be copied straight in: component 1 lands in
      // G(0, 1) and component 3 in G(1, 0). With Eigen's default column order G would be
      // transposed.
      Eigen::Matrix<double, 3, 3, Eigen::RowMajor> G;
      derivatives->GetTuple(id, G.data());
      fields.evaluate(i, u, G);
    }
  }
  fields.store(result, thermal);
}

} // namespace Zantic
