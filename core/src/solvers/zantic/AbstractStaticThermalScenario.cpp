// Query answering, compliance, sensitivity and the domain map of the steady
// thermal scenarios.
#include "solvers/zantic/AbstractStaticThermalScenario.h"

#include <typeinfo>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisValuesCoef.h"
#include "domain_integral/ThermalSensitivityCache.h"
#include "fields/FieldGeometryCollection.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/StringConversion.h"
#include "materials/MaterialDomain.h"
#include "materials/ThermalMaterial.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Query.h"
#include "solvers/StressSampler.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

// A null material and one of another class both end in the same failed check: the dynamic cast
// gives null for either, and the message then tells them apart by printing "null" or the actual
// type name.
std::shared_ptr<ThermalMaterial> thermalMaterial(const std::shared_ptr<Material>& material) {
  std::shared_ptr<ThermalMaterial> casted = std::dynamic_pointer_cast<ThermalMaterial>(material);
  ZCHECK_F(casted != nullptr, "Cannot cast %s to material of type %s",
           material ? typeid(*material).name() : "null", typeid(ThermalMaterial).name());
  return casted;
}

} // namespace

// The base constructor takes qi by move, so the basis grid is built from m_query_interface: the
// parameter is already empty when the member initialisers run.
AbstractStaticThermalScenario::AbstractStaticThermalScenario(std::shared_ptr<QueryInterface> qi)
    : ThermalScenario(std::move(qi)),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()) {
  setupDomainMap();
}

AbstractStaticThermalScenario::AbstractStaticThermalScenario(std::shared_ptr<QueryInterface> qi,
                                                             const Grids& grids)
    : ThermalScenario(std::move(qi), grids), m_basis_grid(grids.at(0)) {}

AbstractStaticThermalScenario::~AbstractStaticThermalScenario() = default;

// A domain whose material is not thermal gets no entry, so a lookup by its instance id must be
// ready to find nothing.
void AbstractStaticThermalScenario::setupDomainMap() {
  for (const auto& query : m_query_interface->domainQueries()) {
    const auto* material = dynamic_cast<const ThermalMaterial*>(query->material().get());
    if (material == nullptr) continue;
    m_domain_materials.emplace(query->domain().model().instance_id, material);
  }
}

// Solved means that m_solution holds at least one coefficient. Call this before any work that
// reads m_solution, since an empty vector has no entries to index.
void AbstractStaticThermalScenario::requireSolution(const char* request) const {
  if (!isSolved())
    ZABORT(request << " needs the solved temperatures, which a scenario rebuilt from stored result "
                      "grids does not hold");
}

// The result doubles as the cache: fields and sensitivities are computed into it once, and
// extractFromQuery then derives the requested values or statistic from what is stored. The method
// is const for the scenario but changes the result.
VectorArray AbstractStaticThermalScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  // The index is dereferenced here, so a query must carry one even when it selects nothing. An
  // index of another type is only logged, and the query goes on unchanged.
  if (query.index->type() != IndexSchemeType::Null) {
    ZLOG(logging::Warning) << "Index specified for static scenario";
  }
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical:
    // Heat flux alone stands for both fields. storeThermalFields adds it after temperature, so its
    // presence means that both were stored.
    if (!result.hasData(FieldQuery(FieldType::HeatFlux, false))) sampleThermalFields(result);
    return result.extractFromQuery(query);
  case QueryType::Global: {
    // The cast is unchecked and relies on type() returning Global only for a GlobalQuery; the
    // sensitivity cases below make the same assumption.
    const GlobalQueryType quantity = static_cast<const GlobalQuery&>(query).quantity;
    if (quantity != GlobalQueryType::ThermalCompliance)
      ZABORT(toString(quantity) << " not supported for this scenario");
    const VectorArray answer(std::vector<double>{thermalCompliance()}, 1);
    result.addData(query, answer);
    return answer;
  }
  case QueryType::Sensitivity:
  case QueryType::SensitivityStat: {
    const SensitivityType kind = static_cast<const Sensitivity&>(query).sensitivity;
    if (kind != SensitivityType::ThermalSensitivity)
      ZABORT(toString(kind) << " not supported for this scenario");
    // The lookup uses the plain sensitivity key even for a statistic, so a maximum asked after the
    // raw values, or the other way round, reuses one computation.
    if (!result.hasData(Sensitivity(SensitivityType::ThermalSensitivity, NullIndex())))
      sampleSensitivity(result);
    return result.extractFromQuery(query);
  }
  }
  ZABORT(toString(query.type()) << " not supported for this scenario");
}

vtkSmartPointer<vtkUnstructuredGrid> AbstractStaticThermalScenario::cellsToVTK() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = m_basis_grid.toVTK();
  auto temperature = vtkSmartPointer<vtkDoubleArray>::New();
  temperature->SetName("temperature");
  temperature->SetNumberOfComponents(1);
  const vtkIdType nodes = vtkIdType(m_basis_grid.nodeCount());
  temperature->SetNumberOfTuples(nodes);
  // Coefficient i belongs to node i. Nodes past the end of the solution read 0.0, and with an
  // empty solution that is every node, so a zero here need not be a computed temperature.
  for (vtkIdType i = 0; i < nodes; ++i)
    temperature->SetValue(i, i < m_solution.size() ? m_solution[i] : 0.0);
  grid->GetPointData()->AddArray(temperature);
  return grid;
}

// Adds the integral of source times basis function j to Fe[j] by quadrature. Fe is accumulated
// into, never cleared, so the caller must size it to at least n and zero it before the first
// contribution.
void AbstractStaticThermalScenario::addHeatSources(
    const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
    const BasisValuesCoef& basis, std::size_t n, Eigen::VectorXd& Fe) const {
  for (const ConstantHeatDescriptor& source : m_heat_sources)
    for (std::size_t q = 0; q < rule.size(); ++q) {
      if (source.instance_id && instanceIds.value(q) != *source.instance_id) continue;
      // With magnitude 10, weight 0.5 and a basis value of 0.25 at the point, the entry grows by
      // 10 * 0.5 * 0.25 = 1.25.
      const double w = source.magnitude * rule.point(q).weight;
      for (std::size_t j = 0; j < n; ++j) Fe[Eigen::Index(j)] += w * basis.value(q, j, 0).value();
    }
}

double AbstractStaticThermalScenario::thermalCompliance() const {
  requireSolution("Thermal compliance");
  Timer timer("Calculating Thermal Compliance", true);
  const double sum = elementalComplianceSum();
  ZLOG(logging::Info) << timer;
  return sum;
}

Eigen::VectorXd
AbstractStaticThermalScenario::thermalSensitivity(const MaterialDomain& domain) const {
  requireSolution("Thermal sensitivity");
  const QueryInterface& qi = *m_query_interface;
  // Built afresh per evaluation: its entries point into its providers. It
  // refuses geometry types without design parameters.
  domain_integral::ThermalSensitivityCache cache(unsigned(qi.quadratureOrder()), domain,
                                                 qi.cellComplex(), qi.domainQueries());
  // The lambda holds the cache by reference and is called from parallel workers; this works
  // because the sum is complete before the cache goes out of scope.
  return sumSensitivityTerms(cache.numberOfDesignParameters(),
                             [&](std::size_t i) { return cache.sensitivity(i); });
}

// The stored key names no geometry, so values of a second geometry could not be told apart from
// the first; hence the check for exactly one.
void AbstractStaticThermalScenario::sampleSensitivity(QueryResult& result) const {
  ZCHECK_S(result.fields().n_geometries() == 1,
           "Compliance sensitivity queries only supported for single-geometry QueryResults.");
  const Eigen::VectorXd s = thermalSensitivity(result.fields().geometries().front().domain());
  result.addData(Sensitivity(SensitivityType::ThermalSensitivity, NullIndex()),
                 VectorArray(std::vector<double>(s.data(), s.data() + s.size()), 1));
}

ThermalData AbstractStaticThermalScenario::structuralThermalData(const QueryResult& result) const {
  const std::vector<MaterialDomain>& thermal_assembly = m_query_interface->assembly();
  ZCHECK_S(thermal_assembly.size() == result.fields().n_geometries(),
           "The number of thermal material domains must be the same as the number of material "
           "domains that are being sampled.");
  // Each new domain takes its shape from the structural result and its material from the thermal
  // assembly, paired by position alone. Both lists must therefore be in the same order.
  std::vector<MaterialDomain> domains;
  domains.reserve(thermal_assembly.size());
  for (std::size_t i = 0; i < thermal_assembly.size(); ++i)
    domains.emplace_back(result.fields().geometries()[i].domain().model(),
                         thermal_assembly[i].materialDescriptor());
  QueryResult temperatures(domains);
  // The returned maximum is dropped. The query is made for its side effect of storing the
  // temperature and heat flux fields in the local result.
  sample(StatisticalQuery(FieldType::Temperature, StatisticalQueryType::Maximum, false),
         temperatures);
  return ThermalData{m_environment_temperature, temperatures};
}

// The returned values follow the result's point numbering, which runs through the geometries one
// after another. A geometry without a grid contributes no values.
std::vector<double>
AbstractStaticThermalScenario::pointConductivities(const QueryResult& result) const {
  const auto& geometries = result.fields().geometries();
  std::vector<double> conductivity;
  std::size_t first = 0;
  for (const auto& geometry : geometries) {
    const std::size_t count =
        geometry.grid() ? static_cast<std::size_t>(geometry.grid()->GetNumberOfPoints()) : 0;
    const MaterialDomain& domain = geometry.domain();
    if (domain.isSpatiallyVariable()) {
      // Per-point parameters: each point's own material.
      for (std::size_t i = 0; i < count; ++i)
        conductivity.push_back(
            thermalMaterial(result.fields().material_pointer(first + i))->conductivity());
    } else {
      // The domain's material in the scenario's units, whatever units the
      // caller's domain holds.
      std::shared_ptr<AbstractMaterialDescriptor> descriptor = domain.materialDescriptor()->copy();
      // The units are set on a copy, because changing the domain's own descriptor would alter the
      // caller's data.
      descriptor->setUnits(m_query_interface->units());
      const double k = thermalMaterial(Material::fromDescriptor(descriptor))->conductivity();
      conductivity.insert(conductivity.end(), count, k);
    }
    // Turns a geometry's local point number into the result's: after a first geometry of 5 points,
    // point 2 of the second reads material 7.
    first += count;
  }
  return conductivity;
}

void AbstractStaticThermalScenario::storeThermalFields(QueryResult& result,
                                                       vtkDataArray& temperature,
                                                       vtkDataArray& gradients) const {
  const std::size_t n = static_cast<std::size_t>(gradients.GetNumberOfTuples());
  const std::vector<double> conductivity = pointConductivities(result);
  // The gradients set the number of points n. Surplus conductivities or temperatures pass the
  // check and are ignored, while too few would be read past their end.
  ZCHECK_S(conductivity.size() >= n && temperature.GetNumberOfTuples() >= vtkIdType(n),
           "The probed thermal fields do not match the result's points");
  VectorArray T(n, 1), flux(n, 3);
  double gradient[3];
  for (std::size_t i = 0; i < n; ++i) {
    const vtkIdType id = vtkIdType(i);
    T.get(i, 0) = temperature.GetComponent(id, 0);
    gradients.GetTuple(id, gradient);
    // Fourier's law: heat flows against the gradient. With k = 200 and a gradient of (5, 0, 0),
    // the flux is (-1000, 0, 0).
    for (int d = 0; d < 3; ++d) flux.get(i, std::size_t(d)) = -conductivity[i] * gradient[d];
  }
  // Keep temperature before heat flux, as sample takes a stored heat flux as proof that both are
  // there.
  result.addData(FieldQuery(FieldType::Temperature, false), T);
  result.addData(FieldQuery(FieldType::HeatFlux, false), flux);
}

} // namespace Zantic
