// The simulator base: solve through the factory, queries forwarded to the
// scenario, result files.
#include "Simulator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <vtkUnstructuredGrid.h>

#include "fields/FieldGeometryCollection.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "interface/ValidateZantic.h"
#include "interface/ValidationError.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/Scenario.h"
#include "solvers/SolverError.h"
#include "utils/BuildInfo.h"
#include "utils/FatalError.h"
#include "utils/vtkIO.h"

namespace Zantic {

namespace {

// The scenario's own rules (no geometry document here): every warning and
// error logged, then Zantic::ValidationError with all of them.
void validateScenario(const std::unique_ptr<AbstractScenarioDescriptor>& scenario,
                      const std::vector<MaterialDomain>& assembly) {
  // The context is attached and walks the scenario first, so what it gathers is there when the
  // trace applies its rules.
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::Context<visitor::ZanticContext> context;
  trace.attach(context);
  context.visitRoot(scenario);
  trace.visitRoot(scenario);
  // The solve takes its materials from the domains' own copies, which the
  // scenario's materials need not be.
  for (std::size_t i = 0; i < assembly.size(); ++i)
    if (assembly[i].materialDescriptor())
      trace.visitNamedElement("assembly[" + std::to_string(i) + "] (instance_id \"" +
                                  assembly[i].model().instance_id + "\")",
                              assembly[i].materialDescriptor());
  // Warnings are logged but do not stop a solve; they also travel in the exception when there are
  // errors.
  if (!trace.warnings.empty()) {
    ZLOG(logging::Warning) << "Warnings found in Descriptors";
    for (const auto& note : trace.warnings)
      ZLOG(logging::Warning) << note.message << " at " << note.path;
  }
  if (!trace.errors.empty()) {
    ZLOG(logging::Error) << "Errors found in Descriptors";
    for (const auto& note : trace.errors)
      ZLOG(logging::Error) << note.message << " at " << note.path;
    // Thrown after all findings are logged, so the caller sees every problem at once and not just
    // the first.
    throw ValidationError(trace.warnings, trace.errors);
  }
}

} // namespace

// The assembly is copied but the descriptor is only pointed to, so finalize() changes the caller's
// object and later edits to it reach the next solve().
Simulator::Simulator(const std::vector<MaterialDomain>& assembly,
                     AbstractScenarioDescriptor& descriptor)
    : m_assembly(assembly), m_descriptor(&descriptor) {
  m_descriptor->finalize();
  // The units are set after finalize(), on the descriptors held by the copied domains. A domain
  // without a material is skipped.
  for (auto& domain : m_assembly)
    if (domain.materialDescriptor())
      domain.materialDescriptor()->setUnits(m_descriptor->getUnitSystem());
}

// Loads earlier results in place of solving. The descriptor is neither finalised nor validated
// here, and the materials' units are left as they came.
Simulator::Simulator(const std::vector<MaterialDomain>& assembly,
                     AbstractScenarioDescriptor& descriptor,
                     const std::vector<std::string>& solutionFiles)
    : m_assembly(assembly), m_descriptor(&descriptor) {
  // The two lists run in parallel: entry i of both comes from solutionFiles[i].
  std::vector<vtkSmartPointer<vtkUnstructuredGrid>> grids;
  std::vector<std::filesystem::path> paths;
  for (const auto& file : solutionFiles) {
    grids.push_back(vtk::readGrid(file));
    paths.emplace_back(file);
  }
  // m_scenario is set from here on, so sampling and writing work without a call to solve().
  m_scenario =
      buildScenarioWithCachedSolution(m_descriptor->copy_unique(), m_assembly, grids, paths);
}

// Gives derived classes access to the check, which is local to this source file.
void Simulator::validateCopy(const std::unique_ptr<AbstractScenarioDescriptor>& copy) const {
  validateScenario(copy, m_assembly);
}

// The destructor is pure virtual but still needs this body, because every derived destructor calls
// it. The scenario is released before the assembly it was built from.
Simulator::~Simulator() {
  m_scenario.reset();
  m_assembly.clear();
}

// Each call works on a fresh copy of the descriptor, validates it and hands it to the factory,
// which takes ownership.
SolutionStats Simulator::solve() {
  // An unset flag counts as false. A set one only brings a warning, and the solve goes on.
  if (m_descriptor->metadata.using_mpi.value_or(false))
    ZLOG(logging::Warning) << "MPI not supported without MFEM";
  std::unique_ptr<AbstractScenarioDescriptor> copy = m_descriptor->copy_unique();
  validateScenario(copy, m_assembly);
  std::shared_ptr<Scenario> built = buildScenario(std::move(copy), m_assembly);
  // The member is replaced only once the build has succeeded, so an exception from validation or
  // the factory leaves the previous scenario in place.
  m_scenario = std::move(built);
  return m_scenario->solutionStats();
}

// solve() is virtual, so a derived simulator's version runs here. If it throws, the new assembly
// stays while m_scenario is still the earlier one.
SolutionStats Simulator::updateGeometry(const std::vector<MaterialDomain>& assembly) {
  m_assembly = assembly;
  return solve();
}

VectorArray Simulator::sample(const Query& query, QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sample()");
  return checkedSample(query, result);
}

// Dereferences m_scenario without a check, so each caller tests it first.
VectorArray Simulator::checkedSample(const Query& query, QueryResult& result) const {
  VectorArray answer = m_scenario->sample(query, result);
  const std::string analysis = toString(m_scenario->queryInterface().physics());
  const vtkIdType points = result.fields().appendedPoints()->GetNumberOfPoints();
  // An empty answer is an error only for field and statistical queries on a result that has
  // points; with no points, empty is the right answer.
  if (answer.n_tuples() == 0 && points > 0 &&
      (query.type() == QueryType::Field || query.type() == QueryType::Statistical)) {
    std::string computed;
    for (const FieldType field : m_scenario->queryableFields())
      computed += (computed.empty() ? "" : ", ") + toString(field);
    const auto& field = static_cast<const FieldQuery&>(query);
    std::string index;
    // Only a discrete index is named in the message, as in " (index 3)"; the closing hint about
    // modes or steps depends on it too.
    if (const auto* discrete = dynamic_cast<const DiscreteIndex*>(query.index.get()))
      index = " (index " + std::to_string(discrete->i) + ")";
    std::string text = "The field " + toString(field.field) + index + " was not computed by the " +
                       analysis + " analysis, which computes " +
                       (computed.empty() ? std::string("no field") : computed);
    if (!index.empty()) text += " at the indices (modes or steps) it solved for";
    ZLOG(logging::Error) << text;
    throw std::invalid_argument(text);
  }
  // A NaN is the samplers' mark of a point off the part (they count and log
  // those); an infinity is a value out of the doubles' range.
  const std::vector<double>& values = answer.raw_data();
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isinf(values[k])) continue;
    // Values are stored point after point, so with three components the value k = 7 belongs to
    // point 7 / 3 = 2. The minimum of 1 prevents a division by zero.
    const std::size_t width = std::max<std::size_t>(1, answer.dimension());
    std::ostringstream os;
    os << "The sampled " << query.toString() << " of the " << analysis << " analysis is infinite ("
       << values[k] << " at point " << k / width
       << "): the solution is no answer there (material constants or loads out of the range "
          "double precision holds give this)";
    ZLOG(logging::Error) << os.str();
    // The statistics go with the error, so the caller can see how the solve ended.
    throw SolverError(os.str(), m_scenario->solutionStats());
  }
  return answer;
}

// Wraps the bare points in a mesh of vertices without faces and samples it as a domain of the
// named material. Answers keep the order of the queries, and the first refused query ends the call
// with its exception.
std::vector<VectorArray> Simulator::sample(const std::vector<std::array<double, 3>>& points,
                                           const std::string& materialName,
                                           const std::vector<FieldQuery>& queries) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sample()");
  std::vector<vec3> vertices;
  vertices.reserve(points.size());
  for (const auto& p : points) vertices.emplace_back(p[0], p[1], p[2]);
  MeshModel model{PolyMesh(vertices)};
  const MaterialDomain domain(model, sampledMaterial(materialName));
  // One result serves all the queries, so the points are set up once.
  QueryResult result(domain);
  std::vector<VectorArray> answers;
  answers.reserve(queries.size());
  for (const auto& query : queries) answers.push_back(checkedSample(query, result));
  return answers;
}

// Looks for the material in three places, from the solve's own values to the live descriptor. It
// reads m_scenario, so a solve must have come first.
std::shared_ptr<AbstractMaterialDescriptor>
Simulator::sampledMaterial(const std::string& materialName) const {
  const MaterialMap& materials = m_descriptor->materials;
  const auto found = materials.find(materialName);
  // A name that maps to a null descriptor is treated as unknown and is also left out of the list
  // in the message.
  if (found == materials.end() || !found->second) {
    std::string known;
    for (const auto& [name, material] : materials)
      if (material) known += (known.empty() ? "\"" : ", \"") + name + "\"";
    throw KeyError("Unknown material \"" + materialName + "\"; the scenario's materials are " +
                   (known.empty() ? std::string("none") : known));
  }
  // The values the solve used: a domain's own copy of that descriptor, taken
  // when the domain was built, not the descriptor as it is now.
  for (const auto& domain : m_scenario->queryInterface().assembly())
    if (domain.isCopyOf(found->second)) return domain.materialDescriptor();
  // No domain was built from it: its state when the solve began.
  const MaterialMap& solved = m_scenario->queryInterface().materialMap();
  // This lookup goes by name; a missing or null entry falls through to the descriptor as it is
  // now.
  if (const auto copy = solved.find(materialName); copy != solved.end() && copy->second)
    return copy->second;
  return found->second;
}

void Simulator::writeSolution(const std::string& directory) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before writeSolution");
  ZLOG(logging::Info) << "Saving solution to " << directory;
  // For the directory "out" the scenario receives the path "out/solution".
  m_scenario->toFile(directory + "/" + "solution");
}

void Simulator::writeDebugData(const std::string& directory) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before writeDebugData");
  ZLOG(logging::Info) << "Writing Debug files. Files will be written to directory: " << directory;
  std::string tag = gitDescribe();
  // A tag such as "1.2.3" becomes "1_2_3", so no dot of the version can be taken for the start of
  // a file extension.
  std::replace(tag.begin(), tag.end(), '.', '_');
  m_scenario->toFile(directory + "/" + "debug_zantic_mesh_" + tag);

  // The surfaces of all conditions of a kind are merged into one mesh.
  PolyMesh restraints;
  PolyMesh loads;
  for (const auto& condition : m_descriptor->boundary_conditions) {
    // A condition without a surface has nothing to show.
    if (!condition) continue;
    PolyMesh* target = nullptr;
    // Each case sets the target, moves on to the next condition or aborts, so target is not null
    // after the switch. A new condition type needs a case here.
    switch (condition->type()) {
    case BoundaryConditionType::Fixed:
    case BoundaryConditionType::FixedVector:
    case BoundaryConditionType::Sliding: target = &restraints; break;
    case BoundaryConditionType::VectorForce:
    case BoundaryConditionType::PressureForce:
    case BoundaryConditionType::HydrostaticForce:
    case BoundaryConditionType::TorqueForce:
    case BoundaryConditionType::BearingForce:
    case BoundaryConditionType::FlexibleRemoteLoad:
    case BoundaryConditionType::ConstantFlux:
    case BoundaryConditionType::Convection:
    case BoundaryConditionType::ElectricFlux:
    case BoundaryConditionType::FlowVelocity:
    // Thermal, electric and flow conditions count as loads, a fixed flow potential included,
    // although it prescribes a value.
    case BoundaryConditionType::FixedFlowPotential: target = &loads; break;
    // Its surface is only implicit.
    case BoundaryConditionType::ImplicitSurfacePressure: continue;
    default: ZABORT("Unknown Boundary Condition Type");
    }
    if (condition->boundary) target->append(condition->boundary->model());
  }
  // Both files are written even when no condition supplied a surface.
  restraints.writePLY(directory + "/" + "debug_restraint_surfaces_" + tag + ".ply");
  loads.writePLY(directory + "/" + "debug_load_surfaces_" + tag + ".ply");
}

std::uint64_t Simulator::cellCount() const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before cellCount");
  return m_scenario->queryInterface().cellCount();
}

double Simulator::cellSize() const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before cellSize");
  return m_scenario->queryInterface().cellSize();
}

// Returns one pair of corners per background cell, minimum first, and entry c is the cell with
// index c in the query state.
std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>>
Simulator::cellComplex() const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before cellComplex");
  const QueryInterface& qi = m_scenario->queryInterface();
  std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> cells;
  cells.reserve(qi.cellCount());
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const auto box = qi.cellBounds(c);
    cells.push_back(
        {{box.min()[0], box.min()[1], box.min()[2]}, {box.max()[0], box.max()[1], box.max()[2]}});
  }
  return cells;
}

} // namespace Zantic
