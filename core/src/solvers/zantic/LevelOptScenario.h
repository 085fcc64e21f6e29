// LevelOptScenario: the state of a level-set topology optimisation of a
// linear elastic part under one or more load cases: its own copy of the design
// domain, the initial design, the boundary and internal conditions grouped by
// load case, the length scale of its level sets, and (once a run has started)
// the current design, the design of every iteration and the constraint
// gradients. Construction validates the optimisation problem; it builds no
// level set.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "generative/ObjectiveFunctionType.h"
#include "generative/OptimizationConstraint.h"
#include "linear_solver/SolutionStats.h"
#include "materials/MaterialDomain.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/LevelOptIterationInfo.h"
#include "solvers/zantic/LevelOptSupport.h"

class FRep;

namespace Zantic {

class Model;
class MeshModel;
class StressSimulator;
class ModalSimulator;
class AbstractBoundaryConditionDescriptor;
class AbstractInternalConditionDescriptor;
class LinearElasticScenarioDescriptor;
namespace levelopt {
struct References;
struct IterationState;
} // namespace levelopt

/// Built by the optimiser facade from a level-set optimisation descriptor's
/// query interface:
///
///   auto qi = std::make_shared<QueryInterface>(std::move(descriptor), assembly, false, true);
///   LevelOptScenario scenario(qi, assembly.back(), nullptr);  // start from the domain
///   scenario.loadCases();            // id -> (boundary conditions, internal conditions)
///
/// Input errors of the problem (an unnamed model, a load-case count that does
/// not match, invalid settings) are logged and thrown as std::invalid_argument.
class LevelOptScenario : public Scenario {
public:
  using BoundaryConditions = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;
  using InternalConditions = std::vector<std::shared_ptr<AbstractInternalConditionDescriptor>>;
  using LoadCase = std::pair<BoundaryConditions, InternalConditions>;
  /// Ordered by load-case id, so positions, scales and histories repeat from
  /// run to run.
  using LoadCaseMap = std::map<int, LoadCase>;

  /// An empty initial_design starts the optimisation from the design domain.
  /// The scenario keeps the initial design alive.
  LevelOptScenario(std::shared_ptr<QueryInterface> qi, const MaterialDomain& design_domain,
                   const std::shared_ptr<Model>& initial_design);
  ~LevelOptScenario() override;

  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// Checks the optimisation problem of the query interface; run once by the
  /// constructor.
  void validateScenario() const;
  /// Checks one analysis descriptor with the descriptor rules of its kind;
  /// findings are logged and errors thrown as std::invalid_argument.
  void
  validateScenarioDescriptor(const std::unique_ptr<AbstractScenarioDescriptor>& descriptor) const;
  /// Logs one of the scenario's messages under m_logging_verbosity; the
  /// standard-error verbosity in force before the call is restored after it.
  void levelOptLog(int verbosity, const std::string& message) const;
  void setLoggingVerbosity(int verbosity) { m_logging_verbosity = verbosity; }

  /// Per sampled point of the design domain, the sensitivity of one load
  /// case's objective from its solved analysis: minus the strain energy
  /// density plus the work of the body and rotational loads on the
  /// displacement for Compliance, the sampled max-stress sensitivity for
  /// MaximumStress. Another type throws std::invalid_argument.
  std::vector<double> getSensitivities(const std::unique_ptr<StressSimulator>& simulator,
                                       const InternalConditions& internal_conditions,
                                       ObjectiveFunctionType objective);
  /// Per boundary point of the current design, the gradient of one
  /// constraint: the point's area share over m_h^2 for a volume fraction, the
  /// stored stress or frequency gradients otherwise. A frequency constraint
  /// without a modal analysis throws std::invalid_argument.
  std::vector<double> getConstraintFunctionGradient(OptimizationConstraint constraint,
                                                    const ModalSimulator* modal) const;

  using IterationCallback =
      std::function<void(const std::vector<LevelOptIterationInfo>&, const MeshModel&)>;

  /// One optimisation run of opt_max_iter + 1 iterations: per iteration one
  /// linear elastic analysis per load case on the current design (followed
  /// by a modal analysis of its two lowest modes when a MinimumFrequency
  /// constraint exists), the velocity subproblem, advection, smoothing, and
  /// the fixed regions and the design domain imposed again. Every run starts
  /// from the design domain, the cell size and the initial design given at
  /// construction. Returns the statistics of the last analysis solved, stress
  /// or modal (zeros when none was). A frequency constraint is scaled by the
  /// first frequency of load-case position 0 in iteration 0: without load
  /// cases the run is refused (std::invalid_argument), and a first frequency
  /// of iteration 0 that is zero or not finite ends it (std::runtime_error).
  SolutionStats optimize();
  /// The same run, reporting every iteration's records and the design the
  /// next iteration analyses to `iteration_cb`; an exception it throws ends
  /// the run and reaches the caller.
  SolutionStats optimize(const IterationCallback& iteration_cb);

  /// Deep copies of the designs of the latest run, in iteration order.
  std::vector<std::shared_ptr<Model>> getDesigns() const;

  const LoadCaseMap& loadCases() const { return m_load_cases; }
  bool hasFrequencyConstraint() const { return m_has_frequency_constraint; }
  const Model& initialDesign() const { return *m_initial_design; }
  const MaterialDomain& designDomain() const { return m_design_domain; }
  double lengthScale() const { return m_h; }
  float halfWidth() const { return m_half_width; }
  int loggingVerbosity() const { return m_logging_verbosity; }

protected:
  MaterialDomain m_design_domain;
  const Model* m_initial_design = nullptr;
  std::vector<std::unique_ptr<Model>> m_designs;
  std::unique_ptr<FRep> m_design;
  LoadCaseMap m_load_cases;
  double m_h = 0.0;
  float m_half_width = 6.0f;
  int m_logging_verbosity = 0;
  bool m_has_frequency_constraint = false;
  std::vector<double> m_stress_sensitivity;
  /// Per boundary point, minus the derivative of the weighed relative first
  /// frequencies f / f_ref with respect to the point's normal velocity in
  /// units of m_h, summed over the load cases.
  std::vector<double> m_modal_sensitivity;
  /// Per iteration of the latest run, the constraint values handed to the
  /// velocity subproblem, in constraint order.
  std::vector<std::vector<double>> m_constraint_values;

  /// What every run starts from: the design domain and the cell size as
  /// constructed (a run replaces the domain's model and rescales m_h), and
  /// the caller's initial design, kept alive here.
  MaterialDomain m_initial_domain;
  double m_initial_h = 0.0;
  std::shared_ptr<Model> m_initial_design_owner;

  /// The frequency of mode 0 of one load case's solved modal analysis, at
  /// the points of `result`; `where` names the iteration and load case in
  /// errors.
  virtual double firstFrequency(const ModalSimulator& modal, QueryResult& result,
                                const std::string& where) const;

private:
  void groupLoadCases();
  levelopt::Logger logger() const;
  SolutionStats run(const IterationCallback* iteration_cb);
  /// The linear elastic analysis of one load case on `assembly`, described
  /// in `descriptor` (which the simulator refers to) and solved; `stats` are
  /// its statistics.
  std::unique_ptr<StressSimulator> solveStress(const LoadCase& conditions,
                                               const std::vector<MaterialDomain>& assembly,
                                               LinearElasticScenarioDescriptor& descriptor,
                                               SolutionStats& stats) const;
  /// The modal analysis of one load case under its `restraints` and its term
  /// of the frequency constraint's gradient, weighed.
  void addFrequencyTerm(const BoundaryConditions& restraints,
                        const std::vector<MaterialDomain>& assembly, int iteration, int position,
                        double weight, const std::string& where, levelopt::References& references,
                        levelopt::IterationState& state, SolutionStats& stats);
};

} // namespace Zantic
