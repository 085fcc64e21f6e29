// The record of one analysed load case in one iteration of a level-set
// optimisation run, as the iteration callback receives it.
#pragma once

namespace Zantic {

struct LevelOptIterationInfo {
  /// From 0.
  int iteration = 0;
  /// The load case's rank in the run's load-case order (not its id).
  int load_case = 0;
  double compliance = 0.0;
  double max_von_mises_stress = 0.0;
  double max_displacement = 0.0;
  /// Volume of the analysed design over the volume of the design domain; set
  /// when the iteration's volume is known.
  double volume_fraction = 0.0;
};

} // namespace Zantic
