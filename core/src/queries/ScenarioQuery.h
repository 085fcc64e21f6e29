// ScenarioQuery: the scenario descriptor and the material domains of one
// solve, and the run configuration read from them. Every answer is the
// metadata's value when it has one, otherwise a default of
// ScenarioQueryConfig, chosen by physics or integrator for a few settings.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "interface/EnumTypes.h"
#include "interface/Metadata.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

struct ScenarioQueryConfig {
  int default_quadrature_order = 3;
  int mpc_linear_quadrature_order = 2;
  int mpc_quadratic_quadrature_order = 4;
  int default_basis_order = 1;
  double default_iterations_multiplier = 1.0;
  double default_tolerance = 1e-8;
  double modal_tolerance = 1e-5;
  bool default_verbose_solver = false;
  Zantic::SolverType default_solver = Zantic::SolverType::MKL_PardisoLDLT;
  Zantic::SolverType static_thermal_solver = Zantic::SolverType::MKL_PardisoLDLT;
  Zantic::SolverType linear_buckling_solver = Zantic::SolverType::MKL_PardisoLDLT;
};

class ScenarioQuery {
public:
  /// No descriptor: a placeholder whose only answer is omegaCutoff(); every
  /// other answer is a fatal error.
  ScenarioQuery() = default;
  /// Owns the descriptor, copies the domains and finalises the descriptor,
  /// so that every answer sees one unit system. A null descriptor gives the
  /// placeholder.
  ScenarioQuery(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                const std::vector<Zantic::MaterialDomain>& assembly,
                const ScenarioQueryConfig& config);

  ScenarioQuery(ScenarioQuery&&) = default;
  ScenarioQuery& operator=(ScenarioQuery&&) = default;
  ~ScenarioQuery();

  bool hasDescriptor() const { return static_cast<bool>(m_descriptor); }
  const ScenarioQueryConfig& config() const { return m_config; }

  std::optional<double> omegaCutoff() const;
  /// Throws std::bad_optional_access when the metadata has no resolution.
  int targetResolution() const;
  bool nonlinear() const;
  int basisOrder() const;
  Zantic::PhysicsType physicsType() const;
  Zantic::IntegratorType integratorType() const;
  int quadratureOrder() const;
  Zantic::SolverType solverType() const;
  double solverTolerance() const;
  double solverIterationsMultiplier() const;

  const Zantic::BoundaryConditionList& boundaryConditions() const;
  Zantic::BoundaryConditionList& boundaryConditions();
  const Zantic::AbstractScenarioDescriptor& abstractScenarioDescriptor() const;
  Zantic::AbstractScenarioDescriptor& mutScenarioDescriptor();
  const std::vector<Zantic::MaterialDomain>& assembly() const { return m_assembly; }
  std::vector<Zantic::MaterialDomain>& mutAssembly() { return m_assembly; }

  bool usingMPI() const;
  bool useCaching() const;
  bool dumpSolutionPieces() const;
  bool allProcessSample() const;
  bool verboseSolver() const;
  std::optional<Zantic::StepOutputMetadata> stepOutputMetadata() const;

  /// The coupled scenario documents: empty unless the physics is the coupled
  /// one; for that physics a missing name is a fatal error.
  std::filesystem::path thermalScenarioFile() const;
  std::filesystem::path flowScenarioFile() const;

private:
  const Zantic::AbstractScenarioDescriptor& descriptor() const;
  const Zantic::Metadata& metadata() const { return descriptor().metadata; }

  /// Declared first so that it is released last, after the domains.
  std::unique_ptr<Zantic::AbstractScenarioDescriptor> m_descriptor;
  std::vector<Zantic::MaterialDomain> m_assembly;
  ScenarioQueryConfig m_config;
};
