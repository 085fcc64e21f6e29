// The set-up and the iteration skeleton shared by the two level-set
// optimisation loops.
#include "solvers/zantic/LevelSetLoop.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <openvdb/openvdb.h>

#include "generative/Optimizer.h"
#include "interface/Models.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptRunOutputs.h"
#include "utils/Interruption.h"

namespace Zantic::levelopt {

std::vector<OptimizationConstraint> requireConstraints(const QueryInterface& qi) {
  std::vector<OptimizationConstraint> constraints = qi.constraints();
  // Checked before the loop starts, so an unbounded problem fails without an analysis being run.
  if (constraints.empty())
    throw std::invalid_argument("The optimisation has no constraints to bound its designs");
  return constraints;
}

std::vector<MaterialDomain> otherDomains(const QueryInterface& qi, const std::string& domain_id) {
  std::vector<MaterialDomain> others;
  // An id that matches no model gives back the whole assembly, and several models with the same id
  // are all left out.
  for (const auto& domain : qi.assembly())
    if (domain.model().instance_id != domain_id) others.push_back(domain);
  return others;
}

RunSets prepareRun(FRep& design, std::unique_ptr<FRep> domain_set, double reference_volume,
                   const std::vector<MaterialDomain>& others, const QueryInterface& qi,
                   const RunSettings& run, double h, float half_width) {
  RunSets sets;
  // The copy has to be taken before the next line moves the pointer away, after which domain_set
  // is null.
  sets.domain_grid = domain_set->deepCopy();
  sets.domain_set = std::move(domain_set);
  sets.reference_volume = reference_volume;
  // An empty level set with voxel size h; the half width counts voxels, so h = 0.5 and a half
  // width of 3 give a background distance of 1.5.
  sets.fixed_grid = openvdb::createLevelSet<FRep::DoubleGrid>(h, static_cast<double>(half_width));
  design.attachFixedSurfaces(sets.fixed_grid, others, qi.boundaryConditions(), run.fix_thickness,
                             run.fix_interfaces);
  // Wrapped only after the fixed surfaces are attached. boundVelocities samples this set, while
  // the grid itself is what each iteration joins to the design.
  sets.fixed_set = std::make_unique<FRep>(sets.fixed_grid);
  // Union first, then the cut, as in advanceDesign, so the first design meets the same rules as
  // the later ones.
  design.csgUnion(sets.fixed_grid);
  design.csgIntersection(sets.domain_grid);
  design.extractBoundary(0.0);
  return sets;
}

namespace {

/// Step 1: the boundary the iteration's velocities live on; its point count.
std::size_t extractDesignBoundary(FRep& design, const std::string& at) {
  design.extractBoundary(0.0);
  const std::size_t n = design.m_points.size();
  // Written as a negated comparison so that an area of NaN is refused along with zero and negative
  // ones.
  if (n == 0 || !(design.m_area > 0.0))
    throw std::runtime_error(at + ": the design has no boundary (zero boundary area)");
  return n;
}

/// Step 4: the subproblem over the boundary points' normal velocities.
Optimizer boundedSubproblem(const FRep& design, const RunSets& sets, const RunSettings& run,
                            double h, std::size_t constraint_count,
                            const std::vector<double>& objective_gradient, const std::string& at) {
  // There is one variable per boundary point, which the size check in boundVelocities depends on.
  Optimizer opt(static_cast<std::int32_t>(objective_gradient.size()),
                static_cast<std::int32_t>(constraint_count));
  boundVelocities(opt, design, *sets.domain_set, *sets.fixed_set, h, run.move_limit);
  // Only an exact zero at every point is refused, since the objective would then give the solver
  // no direction; a single nonzero entry is enough to go on.
  if (std::all_of(objective_gradient.begin(), objective_gradient.end(),
                  [](double g) { return g == 0.0; }))
    throw std::runtime_error(at + ": the objective gradient is zero at every boundary point");
  opt.m_objective_gradient = objective_gradient;
  return opt;
}

} // namespace

void runIterations(FRep& design, const MaterialDomain& design_domain,
                   const std::vector<MaterialDomain>& others, const RunSets& sets,
                   const RunSettings& run, double h, std::size_t constraint_count,
                   LevelOptRunOutputs& outputs, const LoopSteps& steps, const Logger& log) {
  for (int iteration = 0; iteration <= run.last_iteration; ++iteration) {
    interruptionPoint(); // the designs of the finished iterations stay
    const std::string at = "Iteration " + std::to_string(iteration);
    const std::size_t n = extractDesignBoundary(design, at);
    std::vector<double> objective_gradient(n, 0.0);

    // Must come before the assembly is built: the hook updates design_domain, and the copy pushed
    // below would otherwise hold the previous iteration's design.
    const std::unique_ptr<Model> design_model = steps.recordDesign(iteration);
    // Rebuilt from the other domains each time, so that earlier designs do not pile up; the design
    // domain goes last, where the analyse hook expects it.
    std::vector<MaterialDomain> assembly = others;
    assembly.push_back(design_domain);
    outputs.beginIteration(iteration);
    outputs.writeDesign(iteration, *design_model);

    steps.analyse(iteration, assembly, objective_gradient);

    Optimizer opt =
        boundedSubproblem(design, sets, run, h, constraint_count, objective_gradient, at);
    // Measured before the design moves, so the recorded fraction belongs to the design just
    // written and analysed. A volume of 30 in a domain of 120 is recorded as 0.25.
    const double volume = design.calculateVolume();
    steps.constrain(opt, volume);
    const double volume_fraction = volume / sets.reference_volume;
    outputs.addVolumeFraction(volume_fraction);

    solveSubproblem(opt, run.optimizer, log);
    outputs.endIteration(iteration, volume_fraction);

    // Moving the design makes the points, gradients and bounds of this iteration out of date, so
    // this follows everything that uses them; the next pass extracts the boundary anew.
    advanceDesign(design, opt.m_x, h, iteration, run.smooth_iter, sets.fixed_grid, sets.domain_grid,
                  at);
    // The hook is optional, and calling an empty std::function would throw std::bad_function_call.
    if (steps.afterIteration) steps.afterIteration(iteration);
  }
}

} // namespace Zantic::levelopt
