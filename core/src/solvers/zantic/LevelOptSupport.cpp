// Problem and descriptor checks, logging and the volume gradient shared by
// the level-set optimisation scenarios.
#include "solvers/zantic/LevelOptSupport.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include <openvdb/openvdb.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "generative/FunctionalRepresentation.h"
#include "generative/Optimizer.h"
#include "generative/OptimizerType.h"
#include "geometry/Representation.h"
#include "interface/EnumTypes.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StderrVerbosityGuard.h"
#include "interface/StringConversion.h"
#include "interface/ValidateZantic.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioQuery.h"

namespace Zantic {
namespace levelopt {

void logUnder(int scenario_verbosity, int verbosity, const std::string& message) {
  // The guard is a named local set up before the cutoff is read, so the test below sees the
  // scenario's verbosity and not the caller's, and it stays in force until the message is written.
  const logging::StderrVerbosityGuard lifted(scenario_verbosity);
  // A message passes when its number is at or below the cutoff: with a cutoff of 0, verbosity 0 is
  // written and verbosity 1 is dropped.
  if (logging::verbosityCutoff() >= verbosity) logging::log(verbosity, message);
}

namespace {

/// The heading, then one line per finding ("message at path"): the text both
/// logged and thrown, so that the exception says what is wrong.
std::string report(const std::string& heading, const std::vector<visitor::trace::Note>& notes) {
  // Each finding brings its own leading line break, so a heading without findings stays a single
  // line with nothing trailing.
  std::string text = heading;
  for (const auto& note : notes) text += "\n" + note.message + " at " + note.path;
  return text;
}

/// Logs the warnings, then logs and throws the errors, each under its heading.
void throwFindings(const visitor::Trace<visitor::ZanticValidator>& trace, const std::string& kind,
                   const Logger& log) {
  // Warnings come before the errors because the error branch throws; in the other order they would
  // be lost whenever both are present. Warnings alone let the caller go on.
  if (!trace.warnings.empty()) {
    log(logging::Warning, "Warnings found in " + kind);
    for (const auto& note : trace.warnings)
      log(logging::Warning, note.message + " at " + note.path);
  }
  if (!trace.errors.empty()) {
    log(logging::Error, "Errors found in " + kind);
    for (const auto& note : trace.errors) log(logging::Error, note.message + " at " + note.path);
    // The exception carries all the errors and not just the first, so a caller without access to
    // the log can correct them in one pass.
    throw std::invalid_argument(report("Errors found in " + kind, trace.errors));
  }
}

} // namespace

void validateProblem(const QueryInterface& qi, std::size_t load_case_count, const Logger& log) {
  const auto& assembly = qi.assembly();
  for (std::size_t i = 0; i < assembly.size(); ++i) {
    // otherDomains tells the design domain from the rest by this id alone, so a model without one
    // could not be placed reliably. An empty assembly passes this loop.
    if (assembly[i].model().instance_id.empty()) {
      log(logging::Error,
          "All models used to define material domains must have an instance_id defined");
      throw std::invalid_argument("Model instance_id not defined: the model of assembly[" +
                                  std::to_string(i) +
                                  "] has none, and every material domain of an optimisation "
                                  "needs one");
    }
  }
  const auto& metadata = qi.optimizationMetadata();
  // The same default of 1 is used by runSettings; the two must stay equal, or a run would work
  // with another count than the one checked here.
  const long expected = metadata.num_load_cases.value_or(1);
  // The count is converted to a signed type, so that a negative setting is compared as it stands
  // and does not wrap round to a huge unsigned number.
  if (static_cast<long>(load_case_count) != expected) {
    log(logging::Error, "Number of load cases defined in metadata is not equal to the "
                        "number of load cases from the groups of boundary conditions");
    // With the setting unset and two load cases the text reads "num_load_cases is 1 (unset), the
    // boundary conditions form 2 load cases", which shows that the 1 is a default and not the
    // user's entry.
    std::string why = "Number of load cases does not match boundary conditions: "
                      "optimization_metadata.num_load_cases is " +
                      std::to_string(expected) + (metadata.num_load_cases ? "" : " (unset)") +
                      ", the boundary conditions " + "form " + std::to_string(load_case_count) +
                      " load case" + (load_case_count == 1 ? "" : "s");
    if (qi.boundaryConditions().empty())
      why += " (no boundary condition is given: the part is held by nothing)";
    throw std::invalid_argument(why);
  }
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  // The settings are checked on their own, so their findings get the key
  // path they have in the scenario.
  trace.frames.push_back(visitor::trace::StackFrame::named("optimization_metadata"));
  visitor::ValidateZantic<visitor::ZanticValidator>::visit(trace, metadata);
  throwFindings(trace, "LevelOpt metadata", log);
}

void validateAnalysisDescriptor(const std::unique_ptr<AbstractScenarioDescriptor>& descriptor,
                                const std::string& kind, const Logger& log) {
  // Refused before the visits because both of them are handed the pointer itself, and the rules
  // need a descriptor to look at.
  if (!descriptor) throw std::invalid_argument("No scenario descriptor to validate");
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::Context<visitor::ZanticContext> context;
  // The context is attached to the trace and taken over the descriptor first, so that what it
  // gathers is in place when the trace makes its own visit.
  trace.attach(context);
  context.visitRoot(descriptor);
  trace.visitRoot(descriptor);
  throwFindings(trace, kind, log);
}

std::vector<double> volumeGradient(const FRep& design, double h) {
  const std::size_t n = design.m_points.size();
  // The loop below indexes the areas by point number, so there must be exactly one area for each
  // boundary point.
  ZCHECK(design.m_point_areas.size() == n);
  std::vector<double> gradient(n, 0.0);
  // Dividing by h squared makes the entry dimensionless: with h = 0.5, a point that owns an area
  // of 0.5 gets 0.5 / 0.25 = 2.
  for (std::size_t i = 0; i < n; ++i) gradient[i] = design.m_point_areas[i] / (h * h);
  return gradient;
}

void requireUsable(double value, const std::string& where, const std::string& quantity) {
  // NaN is tested first because it compares unequal to zero and is not finite either, so the last
  // test would report it as infinite. Negative finite values pass all three tests.
  if (std::isnan(value)) throw std::runtime_error(where + ": the " + quantity + " is NaN");
  if (value == 0.0) throw std::runtime_error(where + ": the " + quantity + " is zero");
  if (!std::isfinite(value)) throw std::runtime_error(where + ": the " + quantity + " is infinite");
}

void requireVoxelCount(const Model& design_domain, double voxel_size, double cell_size) {
  // The grids hold a narrow band of voxels about the surface, so their size
  // grows with the square of the voxels across the part: 1024 across a cube's
  // faces is some 75 million band voxels (about a gigabyte with the tree),
  // while a tiny voxelSize never finishes or exhausts memory before its
  // first iteration.
  const interval::Interval<3> bounds = design_domain.model().bounds();
  // The longest side of the bounding box decides, so a long thin part is held to the same limit
  // along its length as a cube is.
  const double extent = (bounds.max() - bounds.min()).maxCoeff();
  const double across = extent / voxel_size;
  // Exactly 1024 voxels still pass. An extent of 100 with a voxel of 0.05 gives 2000 and is
  // refused.
  if (across > kMaxLevelSetVoxelsAcross) {
    std::ostringstream text;
    // Dividing by the cell size turns the voxel back into the voxelSize setting the user wrote.
    // The closing figure is in the same units: an extent of 100 and a cell size of 0.1 ask for at
    // least 100 / (1024 x 0.1), about 0.98.
    text << "optimization_metadata.voxelSize " << voxel_size / cell_size
         << " gives a level-set voxel of " << voxel_size << " (voxelSize x cell size " << cell_size
         << "), " << across << " voxels across the design domain's largest extent " << extent
         << "; at most " << kMaxLevelSetVoxelsAcross << " are allowed: raise voxelSize to at least "
         << extent / (kMaxLevelSetVoxelsAcross * cell_size);
    throw std::invalid_argument(text.str());
  }
}

double frequencyGradientScale(double modal_mass, double frequency, double reference_frequency,
                              double cell_size, double length_scale, const std::string& where) {
  // This is 8 times pi squared, the factor from differentiating f = sqrt(lambda) / (2 pi).
  constexpr double kEightPiSquared = 78.95683520871486;
  // The modal mass is a divisor below, so it is checked here, where the message can still name the
  // load case or iteration given in `where`.
  requireUsable(modal_mass, where, "modal mass");
  const double h3 = cell_size * cell_size * cell_size;
  // With modal mass, cell size and length scale all 1 and both frequencies 10, the result is 1 /
  // (78.957 x 10 x 10), about 0.000127.
  return length_scale / (modal_mass * kEightPiSquared * frequency * h3 * reference_frequency);
}

namespace {

/// The maximum, minimum or mean of one iteration's boundary values; none
/// (an empty design boundary) throws naming the iteration.
double statistic(const std::vector<double>& values, StatisticalQueryType type, int iteration) {
  // An empty list has no largest or smallest element to dereference, and its mean would divide by
  // zero, so it is refused before the switch.
  if (values.empty())
    throw std::runtime_error("No boundary values of iteration " + std::to_string(iteration) +
                             " to take a statistic of");
  switch (type) {
  case StatisticalQueryType::Maximum: return *std::max_element(values.begin(), values.end());
  case StatisticalQueryType::Minimum: return *std::min_element(values.begin(), values.end());
  case StatisticalQueryType::Mean:
    // The start value 0.0 makes the sum run in double; an integer 0 would cut off the fraction at
    // every addition.
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  }
  // Reached only for a value outside the three cases, since each of them returns.
  throw std::invalid_argument("Unknown statistic");
}

} // namespace

RunSettings runSettings(const LevelOptMetadata& metadata) {
  // The values are matched to the fields of RunSettings by position, so a field added or moved
  // there must be moved here too; two swapped integers would compile without complaint.
  RunSettings run{metadata.move_limit,
                  metadata.opt_max_iter,
                  metadata.fix_thickness.value_or(4.0),
                  metadata.enable_fixed_interfaces.value_or(true),
                  metadata.smooth_iter.value_or(1),
                  metadata.num_load_cases.value_or(1),
                  metadata.optimizer_override.value_or(OptimizerType::NLOpt)};
  // advanceDesign takes the iteration number modulo this period, and a remainder by zero is
  // undefined.
  if (run.smooth_iter < 1)
    throw std::invalid_argument("Smoothing period smooth_iter must be positive.");
  return run;
}

void describeAnalysis(AbstractScenarioDescriptor& descriptor, const QueryInterface& qi,
                      double tolerance) {
  descriptor.materials = qi.materialMap();
  // The whole record, so that every setting the analysis reads (basis and
  // moment orders, solver limits, caching, ...) is the problem's; then what
  // the run decides for itself.
  descriptor.metadata = qi.scenarioQuery().abstractScenarioDescriptor().metadata;
  // These assignments must follow the copy of the whole record above, which would otherwise
  // overwrite them with the problem's values.
  descriptor.metadata.units = qi.units();
  descriptor.metadata.cell_size = qi.cellSize();
  // A resolution carried over from the problem would stand beside the cell size just set; clearing
  // it leaves the cell size as the grid setting.
  descriptor.metadata.resolution.reset();
  descriptor.metadata.tolerance = tolerance;
  descriptor.metadata.solver_override = qi.solver();
  descriptor.metadata.use_native_sampling = qi.useNativeSampling();
  // Each analysis is of its own kind and of one load case; its integrator is
  // that kind's default, and the run writes its own outputs.
  descriptor.metadata.integrator_override.reset();
  descriptor.metadata.num_load_cases.reset();
  descriptor.metadata.step_output.reset();
}

void boundVelocities(Optimizer& opt, const FRep& design, const FRep& domain_set,
                     const FRep& fixed_set, double h, double move_limit) {
  // Both level sets are sampled at the design's own boundary points, so entry k of each array
  // belongs to variable k. Values are negative inside a region and positive outside it.
  const std::vector<double> phi_domain = domain_set.sampleFieldValues(design.m_points);
  const std::vector<double> phi_fixed = fixed_set.sampleFieldValues(design.m_points);
  const std::size_t n = design.m_points.size();
  ZCHECK(opt.m_x.size() == n && phi_domain.size() == n && phi_fixed.size() == n);
  for (std::size_t k = 0; k < n; ++k) {
    // A point 0.2 voxels inside the domain has phi = -0.2 h and may move out by 0.2; one 3 voxels
    // inside is held by move_limit. A point already outside gets a negative bound, which asks for
    // an inward move.
    const double upper = std::min(-phi_domain[k] / h, move_limit);
    // A point 0.3 voxels outside a fixed region may move in by 0.3 at most, if move_limit is
    // larger. For a point inside the region the inner term turns positive, and the outer minimum
    // brings the bound back to 0.
    const double lower = std::min(0.0, std::max(-phi_fixed[k] / h, -move_limit));
    opt.m_lower_bounds[k] = lower;
    // Keeps the interval from turning inside out: a point 0.1 voxels outside the domain with a
    // lower bound of 0 would have an upper bound of -0.1, and gets 0 instead.
    opt.m_upper_bounds[k] = std::max(lower, upper);
    // Bounds of -0.5 and 0.2 give a start of -0.15, which lies within them, so the solver begins
    // at a point its bounds allow.
    opt.m_x[k] = 0.5 * opt.m_lower_bounds[k] + 0.5 * opt.m_upper_bounds[k];
  }
}

void solveSubproblem(Optimizer& opt, OptimizerType type, const Logger& log) {
  // Whichever method runs, runIterations takes the velocities from opt.m_x afterwards.
  if (type == OptimizerType::Zantic) {
    opt.SolveWithNR();
  } else if (type == OptimizerType::NLOpt) {
    opt.SolveWithNlopt();
  } else {
    log(logging::Error, "Optimizer type not supported. Type: " + toString(type));
    throw std::invalid_argument("Optimizer type not supported.");
  }
}

void advanceDesign(FRep& design, const std::vector<double>& x, double h, int iteration,
                   int smooth_iter, const FRep::DoubleGridPtr& fixed_grid,
                   const FRep::DoubleGridPtr& domain_grid, const std::string& at) {
  design.m_velocities.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    // Checked before the level set is touched, so a failed solve leaves the design's shape as it
    // was, although some velocities may already be replaced.
    if (!std::isfinite(x[k]))
      throw std::runtime_error(at + ": the optimiser returned a velocity that is not finite");
    // Turns voxels into lengths: 0.5 with h = 0.2 becomes 0.1. sampleRun answers with these stored
    // values, so boundary velocities are reported as lengths.
    design.m_velocities[k] = x[k] * h;
  }
  auto velocity_grid = openvdb::Vec3DGrid::create(openvdb::Vec3d(0.0));
  // The velocity grid gets a voxel size of h; without this transform its voxels would have
  // OpenVDB's default size of 1.
  velocity_grid->setTransform(openvdb::math::Transform::createLinearTransform(h));
  // Over a time of 1.0 a velocity equals the distance moved, so the bounds set in voxels hold as
  // distances.
  design.advectLevelSetParallel(velocity_grid, 1.0);
  // With a period of 3, iterations 2, 5 and 8 are smoothed; with 1, every iteration is.
  if (iteration % smooth_iter == smooth_iter - 1) design.smooth();
  // Restoring the fixed regions comes after the moving and smoothing that may have worn them away.
  // The cut to the domain follows the union, so that fixed material reaching beyond the domain is
  // trimmed as well.
  design.csgUnion(fixed_grid);
  design.csgIntersection(domain_grid);
  design.track();
}

VectorArray sampleRun(const Query& query, QueryResult& result, const FRep* design,
                      const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                      int opt_max_iter, GlobalQueryType per_load_case, std::size_t load_case_count,
                      const Logger& log) {
  // This helper always throws, and the code after each call relies on it: the cast of the index
  // and the reading of the grids are reached only when nothing was refused.
  const auto refuse = [&log](const std::string& message) {
    log(logging::Error, message);
    throw std::invalid_argument(message);
  };
  if (query.index->type() != IndexSchemeType::Discrete)
    refuse("Iteration number not specified in query");
  const auto iteration =
      static_cast<std::int32_t>(static_cast<const DiscreteIndex&>(*query.index).i);
  // The upper limit is included because runIterations counts from 0 up to and including its last
  // iteration: a limit of 50 means 51 recorded iterations.
  if (iteration < 0 || iteration > opt_max_iter)
    throw std::invalid_argument("Iteration " + std::to_string(iteration) + " not computed!");
  if (!design) throw std::runtime_error("optimize() must be called before sample()");

  const auto unsupported =
      "This query is not supported for this scenario: " + Zantic::toString(query.type());
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical: {
    const std::size_t num_velocity_points = design->m_velocities.size();
    const std::size_t num_sensitivity_points = design->m_sensitivities.size();
    // Velocities are written when the design advances and sensitivities elsewhere, so equal
    // lengths are the sign that both describe the same boundary points.
    ZCHECK_F(num_velocity_points == num_sensitivity_points,
             "Number of boundary points for sampling velocity: %zu not equal to number of "
             "boundary points for sampling sensitivity: %zu",
             num_velocity_points, num_sensitivity_points);
    // Both query kinds are read through FieldQuery for their field, which holds only as long as
    // StatisticalQuery derives from it.
    const auto& field = static_cast<const FieldQuery&>(query);
    const std::vector<double>* values = nullptr;
    if (field.field == FieldType::BoundaryVelocity)
      values = &design->m_velocities;
    else if (field.field == FieldType::BoundarySensitivity)
      values = &design->m_sensitivities;
    else
      throw std::runtime_error("This field cannot be queried is not supported for this scenario: " +
                               Zantic::toString(field.field));
    if (query.type() == QueryType::Field) return VectorArray(*values, 1);
    return VectorArray(
        std::vector<double>{
            statistic(*values, static_cast<const StatisticalQuery&>(query).statistic, iteration)},
        1);
  }
  case QueryType::Global: {
    const auto quantity = static_cast<const GlobalQuery&>(query).quantity;
    if (quantity != per_load_case && quantity != GlobalQueryType::VolumeFraction)
      refuse(unsupported);
    // Calling back() on an empty vector is undefined, so the absence of runs is caught here.
    if (grids.empty()) throw std::out_of_range("No optimisation results recorded");
    // The latest run's values, like the designs and the boundary fields.
    const std::string name = Zantic::toString(quantity);
    // SafeDownCast yields null both for a missing array and for one that does not hold doubles, so
    // the single test below covers the two cases.
    auto* values =
        vtkDoubleArray::SafeDownCast(grids.back()->GetFieldData()->GetAbstractArray(name.c_str()));
    if (!values)
      throw std::runtime_error("This global property cannot be queried from the solution: " + name);
    // Recorded load case after load case in each iteration.
    const std::size_t per_iteration =
        quantity == per_load_case ? std::max<std::size_t>(1, load_case_count) : 1;
    // With 2 load cases, iteration 3 starts at tuple 6 and reads tuples 6 and 7; the volume
    // fraction of that iteration is tuple 3.
    const auto first = static_cast<vtkIdType>(static_cast<std::size_t>(iteration) * per_iteration);
    // The last tuple needed must exist too: with 7 recorded, iteration 3 of 2 load cases needs 8
    // and is refused, as after a run that ended early.
    if (first + static_cast<vtkIdType>(per_iteration) > values->GetNumberOfTuples())
      throw std::out_of_range(name + " of iteration " + std::to_string(iteration) +
                              " not recorded");
    std::vector<double> answer(per_iteration);
    for (std::size_t p = 0; p < per_iteration; ++p)
      answer[p] = values->GetComponent(first + static_cast<vtkIdType>(p), 0);
    VectorArray array(answer, per_iteration);
    result.addData(query, array);
    return array;
  }
  default: refuse(unsupported);
  }
  // Not reached, because each case returns or throws; it gives the function a return value after
  // the switch.
  return {};
}

} // namespace levelopt
} // namespace Zantic
