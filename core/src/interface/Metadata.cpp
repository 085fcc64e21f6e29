// Member-wise copy and move of the level-set optimisation settings.
#include "interface/Metadata.h"

#include <utility>

namespace Zantic {

// The copy and move operations name every member by hand, in declaration order, in two
// constructors and two assignments. A new member has to be added to all four: left out of a
// constructor it falls back to its default, and left out of an assignment the target keeps its old
// value.
LevelOptMetadata::LevelOptMetadata(const LevelOptMetadata& other)
    : voxelSize(other.voxelSize), move_limit(other.move_limit), vol_frac_cons(other.vol_frac_cons),
      opt_max_iter(other.opt_max_iter), fix_thickness(other.fix_thickness),
      enable_fixed_interfaces(other.enable_fixed_interfaces), smooth_iter(other.smooth_iter),
      num_load_cases(other.num_load_cases), optimizer_override(other.optimizer_override),
      weights(other.weights), objective_functions(other.objective_functions),
      output_directory(other.output_directory), constraints(other.constraints) {}

// Being noexcept lets std::vector move these records instead of copying them when it grows.
// Numbers and small optionals are copied, so other keeps them.
LevelOptMetadata::LevelOptMetadata(LevelOptMetadata&& other) noexcept
    : voxelSize(other.voxelSize), move_limit(other.move_limit), vol_frac_cons(other.vol_frac_cons),
      opt_max_iter(other.opt_max_iter), fix_thickness(other.fix_thickness),
      enable_fixed_interfaces(other.enable_fixed_interfaces), smooth_iter(other.smooth_iter),
      num_load_cases(other.num_load_cases), optimizer_override(other.optimizer_override),
      weights(std::move(other.weights)), objective_functions(std::move(other.objective_functions)),
      output_directory(std::move(other.output_directory)),
      constraints(std::move(other.constraints)) {}

// Members are replaced one after another, so if copying a map, string or vector throws, the
// members before it already hold the new values.
LevelOptMetadata& LevelOptMetadata::operator=(const LevelOptMetadata& other) {
  if (this == &other) return *this;
  voxelSize = other.voxelSize;
  move_limit = other.move_limit;
  vol_frac_cons = other.vol_frac_cons;
  opt_max_iter = other.opt_max_iter;
  fix_thickness = other.fix_thickness;
  enable_fixed_interfaces = other.enable_fixed_interfaces;
  smooth_iter = other.smooth_iter;
  num_load_cases = other.num_load_cases;
  optimizer_override = other.optimizer_override;
  weights = other.weights;
  objective_functions = other.objective_functions;
  output_directory = other.output_directory;
  constraints = other.constraints;
  return *this;
}

LevelOptMetadata& LevelOptMetadata::operator=(LevelOptMetadata&& other) noexcept {
  // Without this test, a self-move would move the containers onto themselves and leave their
  // contents unspecified.
  if (this == &other) return *this;
  voxelSize = other.voxelSize;
  move_limit = other.move_limit;
  vol_frac_cons = other.vol_frac_cons;
  opt_max_iter = other.opt_max_iter;
  fix_thickness = other.fix_thickness;
  enable_fixed_interfaces = other.enable_fixed_interfaces;
  smooth_iter = other.smooth_iter;
  num_load_cases = other.num_load_cases;
  optimizer_override = other.optimizer_override;
  // Moving from an engaged optional leaves it engaged, so other.weights still reports a value if
  // it had one, though its contents are gone.
  weights = std::move(other.weights);
  objective_functions = std::move(other.objective_functions);
  output_directory = std::move(other.output_directory);
  constraints = std::move(other.constraints);
  return *this;
}

LevelOptMetadata::~LevelOptMetadata() = default;

} // namespace Zantic
