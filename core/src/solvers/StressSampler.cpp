// Probe-based sampling of a linear elastic solution and the dispatch of its
// global and sensitivity queries.
#include "solvers/StressSampler.h"

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "fields/FieldGeometry.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "solvers/StressPointFields.h"

namespace Zantic {

namespace {

// Copies the vector into a one-component array, so n values become n tuples; a three-parameter
// domain gives three tuples of one value each.
VectorArray columnOf(const Eigen::VectorXd& values) {
  return VectorArray(std::vector<double>(values.data(), values.data() + values.size()), 1);
}

} // namespace

StressSampler::~StressSampler() = default;

// Only field and statistical queries read the grid, structure and thermal data. Compliance and the
// two sensitivities come from the virtual methods of the deriving scenario, which hold their own
// access to the solution.
VectorArray StressSampler::sampleGrids(const Query& query, QueryResult& result,
                                       const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                       const VectorSolutionStructure& structure,
                                       const std::optional<ThermalData>& thermal, bool useNativeSampling) const {
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical:
    // Sampling must come first: the answer is then extracted from the fields this call leaves in
    // the result, whether newly stored or already there.
    samplePoints(result, grid, structure, thermal, useNativeSampling);
    return result.extractFromQuery(query);
  case QueryType::Global: {
    if (static_cast<const GlobalQuery&>(query).quantity != GlobalQueryType::Compliance)
      ZABORT("This query type not supported for this scenario");
    const VectorArray answer(std::vector<double>{compliance()}, 1);
    result.addData(query, answer);
    return answer;
  }
  case QueryType::Sensitivity: {
    const SensitivityType kind = static_cast<const Sensitivity&>(query).sensitivity;
    VectorArray answer;
    if (kind == SensitivityType::ComplianceSensitivity) {
      // The sensitivity methods take a single domain and return values for its parameters alone,
      // so a result over several geometries has no one domain to pass.
      ZCHECK_S(result.fields().n_geometries() == 1,
               "Compliance sensitivity queries only supported for single-geometry QueryResults.");
      answer = columnOf(complianceSensitivity(result.fields().geometries().front().domain()));
    } else if (kind == SensitivityType::MaxStressSensitivity) {
      ZCHECK_S(result.fields().n_geometries() == 1, "Sensitivity queries only supported for single-geometry QueryResults.");
      answer = columnOf(maxStressSensitivity(result.fields().geometries().front().domain()));
    } else {
      ZABORT("This query type not supported for this scenario");
    }
    result.addData(query, answer);
    return answer;
  }
  default:
    ZABORT("This query type not supported for this scenario");
  }
}

void StressSampler::samplePoints(QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                 const VectorSolutionStructure& structure, const std::optional<ThermalData>& thermal,
                                 bool useNativeSampling) const {
  // The point fields are stored together at the end of this method, so the presence of this one
  // stands for the whole set, and a second query on the same result does not probe again.
  if (result.hasData(FieldQuery(FieldType::VonMisesStress, false))) return;
  const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
  ZLOG(logging::Detail) << (useNativeSampling ? "Sampling: Native FE (placeholder -> VTK FieldProbe)"
                                              : "Sampling: VTK FieldProbe");
  StressPointFields fields(result, scenarioUnits(), thermal);
  const std::size_t n = fields.size();
  // With no points the probe is skipped, but the store below still runs and adds the empty arrays.
  if (n > 0) {
    FieldProbe probe(grid, structure);
    const vtkSmartPointer<vtkPointData> probed = probe.sample(target, false);
    // The cast gives null both for a missing array and for one of another value type, such as
    // float; the typed tuple read below needs doubles.
    vtkDoubleArray* displacement = vtkDoubleArray::SafeDownCast(probed->GetArray("displacement"));
    ZCHECK_S(displacement != nullptr && displacement->GetNumberOfComponents() == 3,
             "The solution grid holds no \"displacement\" array of three doubles.");
    vtkDataArray* derivatives = probed->GetArray("displacement_derivatives");
    if (derivatives != nullptr && derivatives->GetNumberOfComponents() != 9) derivatives = nullptr;
    if (derivatives == nullptr)
      ZLOG(logging::Warning) << "Gradient smoothing disabled is not supported for the VTK pipeline; derivatives are "
                                "not saved when use_gradient_smoothing=false. ";
    for (std::size_t i = 0; i < n; ++i) {
      const vtkIdType id = static_cast<vtkIdType>(i);
      Eigen::Vector3d u;
      displacement->GetTypedTuple(id, u.data());
      // Without derivatives the gradient stays zero, so the displacement is still the probed one
      // while strain and stress are evaluated from no deformation.
      Eigen::Matrix3d G = Eigen::Matrix3d::Zero();
      if (derivatives != nullptr) {
        double g[9];
        derivatives->GetTuple(id, g);
        // The nine values run row by row, so g[1] becomes G(0, 1), the derivative of u_x along y,
        // as evaluate expects. Eigen's default column order would place it at G(1, 0).
        G = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(g);
      }
      fields.evaluate(i, u, G);
    }
  }
  fields.store(result, thermal);
}

} // namespace Zantic
