// Run settings that a scenario descriptor carries by value: the general
// record every scenario has, the records of single physics kinds, and the
// settings of a level-set optimisation.
//
// Every value is in the unit system of Metadata::units; finalisation never
// converts these records. An empty optional leaves the choice to whoever
// reads the setting.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generative/ObjectiveFunctionType.h"
#include "generative/OptimizationConstraint.h"
#include "generative/OptimizerType.h"
#include "interface/EnumTypes.h"

namespace Zantic {

struct StepOutputMetadata {
  /// Every interval-th converged step is written.
  int interval = 1;
};

struct Metadata {
  UnitSystemType units = UnitSystemType::MeterKilogramSecond;
  std::optional<int> basis_order;
  std::optional<double> max_iterations_multiplier;
  /// Target cell count; exactly one of resolution and cell_size is expected.
  std::optional<int> resolution;
  std::optional<int> moment_order;
  std::optional<double> tolerance;
  std::optional<double> omega_cutoff;
  std::optional<IntegratorType> integrator_override;
  std::optional<SolverType> solver_override;
  /// A length; wins over resolution when both are given.
  std::optional<double> cell_size;
  std::optional<bool> dump_solution_pieces;
  std::optional<bool> all_process_sample;
  std::optional<bool> using_mpi;
  std::optional<bool> use_caching;
  std::optional<bool> verbose_solver;
  std::optional<int> num_load_cases;
  std::optional<bool> use_native_sampling;
  std::optional<bool> use_gradient_smoothing;
  std::optional<bool> inertial_relief_on;
  std::optional<double> inertial_relief_epsilon;
  std::optional<double> inertial_relief_epsilon_scale;
  std::optional<StepOutputMetadata> step_output;
};

struct ThermalMetadata {
  double environment_temperature = 0.0;
};

struct TransientMetadata {
  int sample_interval = 0;
  double end_time = 0.0;
  double delta_t = 0.0;
};

struct QuasistaticMetadata {
  int n_steps = 0;
};

struct ElastoPlasticMetadata {
  int n_steps = 0;
  std::optional<std::vector<double>> load_history;
};

struct ModalMetadata {
  int desired_eigenvalues = 1;
};

struct BucklingMetadata {
  int desired_eigenvalues = 1;
};

class LevelOptMetadata {
public:
  LevelOptMetadata() = default;
  LevelOptMetadata(const LevelOptMetadata& other);
  LevelOptMetadata(LevelOptMetadata&& other) noexcept;
  LevelOptMetadata& operator=(const LevelOptMetadata& other);
  LevelOptMetadata& operator=(LevelOptMetadata&& other) noexcept;
  ~LevelOptMetadata();

  /// Cell size of the design's level-set grid, a length.
  double voxelSize = 0.0;
  double move_limit = 0.0;
  /// Superseded by a MaximumVolumeFraction entry of constraints.
  std::optional<double> vol_frac_cons;
  int opt_max_iter = 0;
  std::optional<double> fix_thickness;
  std::optional<bool> enable_fixed_interfaces;
  std::optional<int> smooth_iter;
  std::optional<int> num_load_cases;
  std::optional<OptimizerType> optimizer_override;
  /// Keyed by load_case_id.
  std::optional<std::map<int, double>> weights;
  std::optional<std::map<int, ObjectiveFunctionType>> objective_functions;
  std::optional<std::string> output_directory;
  std::vector<OptimizationConstraint> constraints;
};

} // namespace Zantic
