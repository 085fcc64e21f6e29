// Python classes of the run-settings records (Metadata, ThermalMetadata,
// ModalMetadata, BucklingMetadata, LevelOptMetadata) and of
// OptimizationConstraint. The records have no constructor in Python: scripts
// reach them through the fields of a scenario descriptor and change them in
// place.
#include <optional>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "FieldBinding.h"
#include "generative/OptimizationConstraint.h"
#include "interface/Metadata.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

// Called before every access of the deprecated volume-fraction field, so a
// script sees it however the warning filters treat repeats.
void warnVolFracDeprecated() {
  py::module_::import("warnings")
      .attr("warn")("vol_frac_cons is deprecated, use constraints instead.",
                    py::module_::import("builtins").attr("DeprecationWarning"), 1);
}

using Zantic::BucklingMetadata;
using Zantic::LevelOptMetadata;
using Zantic::Metadata;
using Zantic::ModalMetadata;
using Zantic::OptimizationConstraint;
using Zantic::OptimizationConstraintType;
using Zantic::ThermalMetadata;

using MetadataClass = py::class_<Metadata>;
using ThermalMetadataClass = py::class_<ThermalMetadata>;
using ModalMetadataClass = py::class_<ModalMetadata>;
using BucklingMetadataClass = py::class_<BucklingMetadata>;
using LevelOptMetadataClass = py::class_<LevelOptMetadata>;
using OptimizationConstraintClass = py::class_<OptimizationConstraint>;

} // namespace

void declareMetadataRecords(py::module_& m) {
  MetadataClass(m, "Metadata");
  ThermalMetadataClass(m, "ThermalMetadata");
  ModalMetadataClass(m, "ModalMetadata");
  BucklingMetadataClass(m, "BucklingMetadata");
  LevelOptMetadataClass(m, "LevelOptMetadata");
}

void declareOptimizationConstraint(py::module_& m) {
  OptimizationConstraintClass(m, "OptimizationConstraint");
}

void defineMetadataRecords(py::module_& m) {
  auto metadata = declaredClass<MetadataClass>(m, "Metadata");
  defCopiedField(metadata, "units", &Metadata::units);
  defCopiedField(metadata, "basis_order", &Metadata::basis_order,
                 "The order of basis function approximation to use. We support linear (=\n1) "
                 "and quadratic (= 2).");
  defCopiedField(metadata, "max_iterations_multiplier", &Metadata::max_iterations_multiplier,
                 "max_iterations_multiplier is used to control the maximum number of\n"
                 "iterations of a solver from the AMG family of solvers. Use a value\n"
                 "less than 1 to reduce the maximum number of iterations and reduce the\n"
                 "solver runtime.");
  defCopiedField(metadata, "resolution", &Metadata::resolution,
                 "resolution is the number of finite elements to compute over. Note that\n"
                 "Zantic will only approximate the target number of cells. Either this\n"
                 "member or the `cell_size` must be set, or else Zantic will throw an\n"
                 "error.");
  defCopiedField(metadata, "moment_order", &Metadata::moment_order,
                 "moment_order is the order of moments computed for integration. Use\n"
                 "lower for faster runtime, at an accuracy cost. This number must be at\n"
                 "least 2 and can be as high as 6-7. The default is 3.");
  defCopiedField(metadata, "tolerance", &Metadata::tolerance,
                 "The tolerance of the linear solver. Use a smaller tolerance for more\n"
                 "accurate simulations and longer runtime. Use a larger tolerance for\n"
                 "less accurate simulations and shorter runtime. Default is 1e-8.");
  defCopiedField(metadata, "omega_cutoff", &Metadata::omega_cutoff);
  defCopiedField(metadata, "solver_override", &Metadata::solver_override,
                 "For some integrator types, there are multiple sparse linear solvers\n"
                 "available. Please see the user's manual for information about the\n"
                 "available options. The default is AMGCL_amg.");
  defCopiedField(metadata, "integrator_override", &Metadata::integrator_override,
                 "For some physics types, there may be multiple integrator\n"
                 "implementations available. This field allows you to override the\n"
                 "default solver.");
  defCopiedField(metadata, "cell_size", &Metadata::cell_size,
                 "The exact simulation cell size to use.\n\n.. warning::\n"
                 "    Setting the cell_size overrides the resolution.");

  auto thermal = declaredClass<ThermalMetadataClass>(m, "ThermalMetadata");
  defCopiedField(thermal, "environment_temperature", &ThermalMetadata::environment_temperature,
                 "The temperature of the environment.");

  auto modal = declaredClass<ModalMetadataClass>(m, "ModalMetadata");
  defCopiedField(modal, "desired_eigenvalues", &ModalMetadata::desired_eigenvalues,
                 "The number of eigenvalues or natural frequencies to calculate.");

  auto buckling = declaredClass<BucklingMetadataClass>(m, "BucklingMetadata");
  defCopiedField(buckling, "desired_eigenvalues", &BucklingMetadata::desired_eigenvalues,
                 "The number of eigenvalues or critical load factors to calculate.");

  auto levelopt = declaredClass<LevelOptMetadataClass>(m, "LevelOptMetadata");
  defCopiedField(levelopt, "voxelSize", &LevelOptMetadata::voxelSize,
                 "Cell size for topology optimization level set.");
  defCopiedField(levelopt, "move_limit", &LevelOptMetadata::move_limit,
                 "Move limit for level set.");
  levelopt.def_property(
      "vol_frac_cons",
      [](const LevelOptMetadata& self) {
        warnVolFracDeprecated();
        return self.vol_frac_cons;
      },
      [](LevelOptMetadata& self, std::optional<double> value) {
        warnVolFracDeprecated();
        self.vol_frac_cons = value;
      },
      ".. deprecated::\n"
      "    2.0.2 Add an ``OptimizationConstraint`` with a ``constraint_type``\n"
      "    of ``OptimizationConstraintType::MaximumVolumeFraction`` to\n"
      "    ``constraints`` instead.");
  defCopiedField(levelopt, "opt_max_iter", &LevelOptMetadata::opt_max_iter,
                 "Maximum number of iterations.");
  defCopiedField(levelopt, "fix_thickness", &LevelOptMetadata::fix_thickness,
                 "The thickness of material that must be retained around a boundary\n"
                 "condition or interface between components.");
  defCopiedField(levelopt, "enable_fixed_interfaces", &LevelOptMetadata::enable_fixed_interfaces,
                 "Make interfaces between components a fixed part of the design domain\n"
                 "when true, or allow these interfaces to be optimized away when false.");
  defCopiedField(levelopt, "smooth_iter", &LevelOptMetadata::smooth_iter,
                 "Smooth output after this number of iterations.");
  defCopiedField(levelopt, "num_load_cases", &LevelOptMetadata::num_load_cases,
                 "The number of load cases that apply to this topology optimization\n"
                 "scenario.");
  defCopiedField(levelopt, "optimizer_override", &LevelOptMetadata::optimizer_override);
  defCopiedField(levelopt, "weights", &LevelOptMetadata::weights,
                 "A mapping between load_case_id identifying a collection of boundary\n"
                 "conditions as a load case, and the weight that load case should be\n"
                 "given in the optimization.");
  defCopiedField(levelopt, "objective_functions", &LevelOptMetadata::objective_functions,
                 "A mapping between load_case_id identifying a collection of boundary\n"
                 "conditions as a load case, and the objective function used for that\n"
                 "load case.");
  defCopiedField(levelopt, "output_directory", &LevelOptMetadata::output_directory,
                 "Directory for per-iteration optimization output.");
  defCopiedField(levelopt, "constraints", &LevelOptMetadata::constraints,
                 "A collection of optimization constraints.");

  auto constraint = declaredClass<OptimizationConstraintClass>(m, "OptimizationConstraint");
  constraint.def(py::init<>())
      .def(py::init<OptimizationConstraintType, double>(), py::arg("constraint_type"),
           py::arg("target"));
  defCopiedField(constraint, "constraint_type", &OptimizationConstraint::constraint_type);
  defCopiedField(constraint, "target", &OptimizationConstraint::target);
}

} // namespace pyzantic
