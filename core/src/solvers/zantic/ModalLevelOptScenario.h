// ModalLevelOptScenario: the state of a level-set topology optimisation that
// raises the lowest natural frequency of a part under volume constraints: its
// own copy of the design domain, the initial design mesh, the boundary
// conditions grouped by load case, the length scale of its level sets, and
// (once a run has started) the current design and the mesh of every
// iteration's design. Construction validates the optimisation problem; it
// builds no level set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generative/OptimizationConstraint.h"
#include "interface/Models.h"
#include "linear_solver/SolutionStats.h"
#include "materials/MaterialDomain.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/LevelOptSupport.h"

class FRep;

namespace Zantic {

class ModalSimulator;
class AbstractBoundaryConditionDescriptor;

/// Built by the ModalLevelOpt facade from a frequency-driven optimisation
/// descriptor's query interface:
///
///   auto qi = std::make_shared<QueryInterface>(std::move(descriptor), assembly, false, true);
///   ModalLevelOptScenario scenario(qi, assembly.back(), initial_mesh);
///   scenario.optimize();            // one modal analysis per load case and iteration
///   scenario.getDesigns();          // the mesh of every iteration
///
/// Every iteration the lowest mode's sensitivity at the design's boundary
/// points, weighted and divided by the load case's first frequency, drives
/// the boundary velocities. Only maximum-volume-fraction constraints are
/// accepted. Input errors of the problem are logged and thrown as
/// std::invalid_argument.
class ModalLevelOptScenario : public Scenario {
public:
  using BoundaryConditions = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;
  /// Ordered by load-case id, so positions and histories repeat from run to
  /// run.
  using LoadCaseMap = std::map<int, BoundaryConditions>;

  /// The scenario shares `initial_design`, which must not be empty.
  ModalLevelOptScenario(std::shared_ptr<QueryInterface> qi, const MaterialDomain& design_domain,
                        std::shared_ptr<MeshModel> initial_design);
  ~ModalLevelOptScenario() override;

  /// One run of opt_max_iter + 1 iterations. Every run starts from the
  /// design domain, the cell size and the initial design given at
  /// construction. Returns the statistics of the last modal solve (zeros
  /// when none ran). Standard-error logging runs at information level during
  /// the run and is back as it was when the call returns.
  SolutionStats optimize();
  /// The design meshes of the latest run, in iteration order.
  std::vector<MeshModel>& getDesigns() { return m_designs; }

  /// Boundary velocities or sensitivities of the last design (field and
  /// statistical queries), or the run's frequencies and volume fractions of
  /// an iteration (global queries). The iteration is the query's
  /// DiscreteIndex. A frequency answer is one tuple holding the frequency of
  /// every load case, in load-case order.
  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// Per vertex of the design domain's mesh, minus the modal sensitivity of
  /// the lowest mode of a solved modal analysis.
  std::vector<double> getSensitivities(const std::unique_ptr<ModalSimulator>& simulator);
  /// Per boundary point of the current design, the gradient of a volume
  /// constraint: the point's area share over m_h^2. Stress and frequency
  /// constraints throw std::invalid_argument.
  std::vector<double> getConstraintFunctionGradient(OptimizationConstraint constraint) const;

  /// Checks the optimisation problem of the query interface; run once by the
  /// constructor.
  void validateScenario() const;
  /// Checks one per-load-case modal descriptor; findings are logged and
  /// errors thrown as std::invalid_argument.
  void
  validateScenarioDescriptor(const std::unique_ptr<AbstractScenarioDescriptor>& descriptor) const;
  void setLoggingVerbosity(int verbosity) { m_logging_verbosity = verbosity; }
  /// Logs one of the scenario's messages under m_logging_verbosity; the
  /// standard-error verbosity in force before the call is restored after it.
  void levelOptLog(int verbosity, const std::string& message) const;

  const LoadCaseMap& loadCases() const { return m_load_cases; }
  const MeshModel& initialDesign() const { return *m_initial_design; }
  const MaterialDomain& designDomain() const { return m_design_domain; }
  double lengthScale() const { return m_h; }
  float halfWidth() const { return m_half_width; }
  int loggingVerbosity() const { return m_logging_verbosity; }

protected:
  MaterialDomain m_design_domain;
  std::shared_ptr<MeshModel> m_initial_design;
  std::vector<MeshModel> m_designs;
  std::unique_ptr<FRep> m_design;
  LoadCaseMap m_load_cases;
  double m_h = 0.0;
  float m_half_width = 6.0f;
  int m_logging_verbosity = 0;
  /// The objective gradient of the last subproblem, before the optimiser
  /// normalises it: per boundary point, minus the weighed sum over the load
  /// cases of the derivative of f / f_ref by the point's velocity in units
  /// of m_h.
  std::vector<double> m_objective_gradient;

  /// What every run starts from: the design domain and the cell size as
  /// constructed (a run replaces the domain's model and rescales m_h).
  MaterialDomain m_initial_domain;
  double m_initial_h = 0.0;

private:
  void groupLoadCases();
  levelopt::Logger logger() const;
  /// The modal analysis of one load case on `assembly` and its term of the
  /// objective gradient; its lowest frequency joins `frequencies`, and the
  /// first one of its position becomes the reference the term is taken
  /// relative to. `stats` are the solve's statistics.
  void addLoadCaseTerm(const BoundaryConditions& conditions,
                       const std::vector<MaterialDomain>& assembly, const std::string& where,
                       double weight, std::vector<double>& reference_frequency,
                       std::size_t position, std::vector<double>& frequencies,
                       std::vector<double>& objective_gradient, SolutionStats& stats);
};

} // namespace Zantic
