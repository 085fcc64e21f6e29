// What the two level-set optimisation scenarios (compliance- and
// frequency-driven) share: the scenario's own log line, the checks of the
// optimisation problem, the check of each per-load-case analysis descriptor,
// the volume-fraction constraint gradient and the answers to `sample`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "generative/FunctionalRepresentation.h"

class Optimizer;
class vtkUnstructuredGrid;
class QueryInterface;

namespace Zantic {

class AbstractScenarioDescriptor;
class LevelOptMetadata;
class Model;
class Query;
class QueryResult;
class VectorArray;
enum class GlobalQueryType : std::uint32_t;
enum class OptimizerType : std::uint32_t;
enum class StatisticalQueryType : std::uint32_t;

namespace levelopt {

/// Writes one of a scenario's messages: `log(verbosity, message)`.
using Logger = std::function<void(int, const std::string&)>;

/// Logs `message` at `verbosity` with standard error set to
/// `scenario_verbosity` for this one message; the standard-error verbosity in
/// force before the call is restored after it.
void logUnder(int scenario_verbosity, int verbosity, const std::string& message);

/// The problem checks, in order: every assembly model has an instance_id
/// ("Model instance_id not defined"), `load_case_count` equals the metadata's
/// num_load_cases (1 when unset), and the optimisation settings pass their
/// rules ("Errors found in LevelOpt metadata"). Findings are logged through
/// `log`; errors throw std::invalid_argument.
void validateProblem(const QueryInterface& qi, std::size_t load_case_count, const Logger& log);

/// The descriptor rules of the descriptor's kind over one analysis
/// descriptor; findings are logged under "Warnings found in " + kind and
/// "Errors found in " + kind, and errors throw std::invalid_argument with the
/// latter text.
void validateAnalysisDescriptor(const std::unique_ptr<AbstractScenarioDescriptor>& descriptor,
                                const std::string& kind, const Logger& log);

/// Gradient of a volume-fraction constraint at the design's boundary points:
/// each point's area share over h^2.
std::vector<double> volumeGradient(const FRep& design, double h);

/// A finite, non-zero reference value (a first-iteration compliance or
/// frequency that later iterations divide by), or std::runtime_error
/// "<where>: the <quantity> is NaN" (zero, infinite).
void requireUsable(double value, const std::string& where, const std::string& quantity);

/// At most this many level-set voxels across the design domain's largest extent.
constexpr double kMaxLevelSetVoxelsAcross = 1024.0;

/// Refuses, with std::invalid_argument naming optimization_metadata.voxelSize
/// and the bound, a level-set voxel (voxel_size = voxelSize x cell_size) that
/// puts more than kMaxLevelSetVoxelsAcross voxels across design_domain.
void requireVoxelCount(const Model& design_domain, double voxel_size, double cell_size);

/// The derivative of a load case's relative frequency f / f_ref with respect
/// to the normal velocity of a boundary point, in units of the length scale
/// m_h, per unit of the point's modal sensitivity s and of its area:
/// m_h / (phi^T M phi * 8 pi^2 f * h^3 * f_ref). The modal sensitivity over
/// the modal mass phi^T M phi is dlambda / d(fill) of the point's cell,
/// df / dlambda = 1 / (8 pi^2 f) for f = sqrt(lambda) / (2 pi), and moving
/// the point by m_h fills area m_h / h^3 of its cell of size h. A modal mass
/// that is zero or not finite is refused as requireUsable words it; the
/// frequencies are the caller's to check.
double frequencyGradientScale(double modal_mass, double frequency, double reference_frequency,
                              double cell_size, double length_scale, const std::string& where);

/// The settings of one optimisation run, with the defaults of unset ones.
struct RunSettings {
  double move_limit;
  int last_iteration;
  double fix_thickness;
  bool fix_interfaces;
  int smooth_iter;
  int num_load_cases;
  OptimizerType optimizer;
};

/// Reads them; a smoothing period below 1 is refused (the settings' rules
/// refuse it first).
RunSettings runSettings(const LevelOptMetadata& metadata);

/// The analysis of one load case of a run: the problem's materials and its
/// whole metadata record (basis order included), with the run's cell size,
/// solver, sampling and `tolerance`; no integrator override, load-case count
/// or step output of the problem's.
void describeAnalysis(AbstractScenarioDescriptor& descriptor, const QueryInterface& qi,
                      double tolerance);

/// Bounds of the optimiser's variables (normal velocities of the design's
/// boundary points, in units of h): outward at most move_limit voxels and
/// never beyond the domain, inward at most move_limit voxels and never into a
/// fixed region; each starts halfway between its bounds.
void boundVelocities(Optimizer& opt, const FRep& design, const FRep& domain_set,
                     const FRep& fixed_set, double h, double move_limit);

/// Solves the subproblem with the chosen method; any other type is logged
/// and refused ("Optimizer type not supported.").
void solveSubproblem(Optimizer& opt, OptimizerType type, const Logger& log);

/// Moves the design by the solved velocities `x` (units of h; a value that is
/// not finite is an error at `at`), smooths it every smooth_iter-th
/// iteration, and puts the fixed regions back and the domain around it.
void advanceDesign(FRep& design, const std::vector<double>& x, double h, int iteration,
                   int smooth_iter, const FRep::DoubleGridPtr& fixed_grid,
                   const FRep::DoubleGridPtr& domain_grid, const std::string& at);

/// A level-set optimiser's answer to `sample`: the boundary velocities and
/// sensitivities of the last iteration (a field, or its statistic), or a global
/// quantity of iteration i read from the latest run's grid in `grids`.
/// `per_load_case` (compliance or frequency) is recorded once per load case in
/// each iteration, so its answer holds `load_case_count` values; the
/// volume fraction holds one. Refusals are logged through `log`.
VectorArray sampleRun(const Query& query, QueryResult& result, const FRep* design,
                      const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                      int opt_max_iter, GlobalQueryType per_load_case, std::size_t load_case_count,
                      const Logger& log);

} // namespace levelopt
} // namespace Zantic
