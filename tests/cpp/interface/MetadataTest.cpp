// New values of the run-setting records and independent copies of the
// optimisation settings.
#include <gtest/gtest.h>

#include <utility>

#include "interface/Metadata.h"
#include "interface/ScenarioDescriptors.h"

namespace {

using namespace Zantic;

// The first test reads newly made setting records field by field and pins the state a caller gets
// before choosing anything: optional settings unset, eigenvalue counts and the output interval at
// one, other numbers at zero. The second fills one optimisation record and passes it through copy
// construction, copy assignment, both moves and a cloned scenario, comparing with the untouched
// source after each step. The two belong together, because the second picks values that differ
// from those defaults.
TEST(Metadata, NewRecordsLeaveEveryChoiceOpen) {
  const Metadata m;
  EXPECT_EQ(m.units, UnitSystemType::MeterKilogramSecond);
  EXPECT_FALSE(m.resolution || m.cell_size || m.basis_order || m.tolerance || m.solver_override ||
               m.integrator_override || m.use_caching || m.step_output);
  // An interval of zero would be useless as a step count, so this one starts at one.
  EXPECT_EQ(StepOutputMetadata{}.interval, 1);

  // Counts that must start at one, inside their scenarios too.
  EXPECT_EQ(ModalScenarioDescriptor{}.modal_metadata.desired_eigenvalues, 1);
  EXPECT_EQ(LinearBucklingScenarioDescriptor{}.buckling_metadata.desired_eigenvalues, 1);
  EXPECT_EQ(TransientThermalScenarioDescriptor{}.transient_metadata.delta_t, 0.0);

  const LevelOptMetadata opt;
  EXPECT_EQ(opt.voxelSize, 0.0);
  EXPECT_EQ(opt.move_limit, 0.0);
  EXPECT_EQ(opt.opt_max_iter, 0);
  EXPECT_TRUE(opt.constraints.empty());
  EXPECT_FALSE(opt.weights || opt.objective_functions || opt.output_directory ||
               opt.vol_frac_cons || opt.optimizer_override);

  // Without arguments the constraint is a volume-fraction limit with target 0.0, so a caller has
  // to set the target as well as the type.
  const OptimizationConstraint none, frequency(OptimizationConstraintType::MinimumFrequency, 100.0);
  EXPECT_EQ(none.constraint_type, OptimizationConstraintType::MaximumVolumeFraction);
  EXPECT_EQ(none.target, 0.0);
  EXPECT_EQ(frequency.constraint_type, OptimizationConstraintType::MinimumFrequency);
  EXPECT_EQ(frequency.target, 100.0);
}

// A field that a copy dropped would fall back to its default, so the values set here differ from
// the defaults and the loss would show in the comparison.
TEST(Metadata, OptimisationSettingsCopyAndMoveEveryField) {
  LevelOptMetadata source;
  source.voxelSize = 0.5;
  source.move_limit = 0.1;
  source.vol_frac_cons = 0.4;
  source.opt_max_iter = 30;
  source.fix_thickness = 2.0;
  source.enable_fixed_interfaces = true;
  source.smooth_iter = 5;
  source.num_load_cases = 2;
  source.optimizer_override = OptimizerType::NLOpt;
  source.weights = std::map<int, double>{{1, 0.25}, {2, 0.75}};
  source.objective_functions = std::map<int, ObjectiveFunctionType>{
      {1, ObjectiveFunctionType::Compliance}, {2, ObjectiveFunctionType::MaximumStress}};
  source.output_directory = "out";
  source.constraints = {{OptimizationConstraintType::MaximumVolumeFraction, 0.3},
                        {OptimizationConstraintType::MaximumStress, 2e8},
                        {OptimizationConstraintType::MinimumFrequency, 50}};

  // Exact comparison of doubles is right here, since copying does no arithmetic.
  auto same = [](const LevelOptMetadata& a, const LevelOptMetadata& b) {
    bool constraints = a.constraints.size() == b.constraints.size();
    // The sizes are compared first, so the index is valid in both lists; the loop ends at the
    // first mismatch.
    for (std::size_t i = 0; constraints && i < a.constraints.size(); ++i)
      constraints = a.constraints[i].constraint_type == b.constraints[i].constraint_type &&
                    a.constraints[i].target == b.constraints[i].target;
    return constraints && a.voxelSize == b.voxelSize && a.move_limit == b.move_limit &&
           a.vol_frac_cons == b.vol_frac_cons && a.opt_max_iter == b.opt_max_iter &&
           a.fix_thickness == b.fix_thickness &&
           a.enable_fixed_interfaces == b.enable_fixed_interfaces &&
           a.smooth_iter == b.smooth_iter && a.num_load_cases == b.num_load_cases &&
           a.optimizer_override == b.optimizer_override && a.weights == b.weights &&
           a.objective_functions == b.objective_functions &&
           a.output_directory == b.output_directory;
  };

  LevelOptMetadata copy(source);
  EXPECT_TRUE(same(copy, source));
  (*copy.weights)[1] = 9.0;
  // The copy now has 9.0 as its first weight and two constraints. The source must still have 0.25
  // and three.
  copy.constraints.pop_back();
  EXPECT_EQ(source.weights->at(1), 0.25);
  EXPECT_EQ(source.constraints.size(), 3u);

  LevelOptMetadata assigned;
  assigned = source;
  EXPECT_TRUE(same(assigned, source));

  LevelOptMetadata moved(std::move(assigned));
  // The comparison is with the source, not with the record just moved from, whose contents can no
  // longer be relied on.
  EXPECT_TRUE(same(moved, source));
  LevelOptMetadata move_assigned;
  move_assigned = std::move(moved);
  EXPECT_TRUE(same(move_assigned, source));

  // Through a scenario copy as well.
  LevelOptScenarioDescriptor scenario;
  scenario.optimization_metadata = source;
  auto scenario_copy = scenario.copy_unique();
  // The clone comes back through a base pointer. Casting to a reference throws if the clone lost
  // its derived type, so slicing would fail the test.
  EXPECT_TRUE(same(dynamic_cast<LevelOptScenarioDescriptor&>(*scenario_copy).optimization_metadata,
                   source));
}

} // namespace
