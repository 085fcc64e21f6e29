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
#include "PathName.h"
#include "generative/OptimizationConstraint.h"
#include "interface/Metadata.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

// Called before every access of the deprecated volume-fraction field, so a
// script sees it however the warning filters treat repeats.
void warnVolFracDeprecated() {
  // The import and the warn call go through Python, so a filter that turns DeprecationWarning into
  // an error makes this throw. Both accessors call it first, so in that case the field is neither
  // read nor changed. Stack level 1 names the frame that calls warn; a C++ function has no Python
  // frame of its own, so the warning points at the script line that touched the field.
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

// First of two steps: it registers the bare classes, and defineMetadataRecords adds their fields
// later. pybind11 refuses to register one C++ type twice, so this must run once per module. No
// init is added in either step, so calling Metadata() in Python raises a TypeError.
void declareMetadataRecords(py::module_& m) {
  MetadataClass(m, "Metadata",
                R"doc(Run settings of a scenario: units, cell size or resolution, basis
order, solver and integrator. Reached as descriptor.metadata.)doc");
  ThermalMetadataClass(m, "ThermalMetadata",
                       R"doc(Settings of a thermal scenario (the environment temperature).
Reached as descriptor.thermal_metadata.)doc");
  ModalMetadataClass(m, "ModalMetadata",
                     R"doc(Settings of a modal scenario (the number of modes).
Reached as descriptor.modal_metadata.)doc");
  BucklingMetadataClass(m, "BucklingMetadata",
                        R"doc(Settings of a linear buckling scenario (the number of buckling
modes). Reached as descriptor.buckling_metadata.)doc");
  LevelOptMetadataClass(m, "LevelOptMetadata",
                        R"doc(Settings of a level set optimization: objective, constraints,
iterations, step and output. Reached as descriptor.optimization_metadata.)doc");
}

// Registered apart from the records, but needed by them: the constraints field of LevelOptMetadata
// is converted element by element through this class. Its constructors and fields follow in
// defineMetadataRecords.
void declareOptimizationConstraint(py::module_& m) {
  OptimizationConstraintClass(m, "OptimizationConstraint",
                              R"doc(One constraint of a level set optimization: its type and target.

    OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, 0.4))doc");
}

// Second step, to run after both declare functions above, since declaredClass asks for each class
// by type and by the name it was declared under. A name changed in one step must be changed in the
// other. The quoted field names are what scripts type, so renaming a C++ member need not touch
// them. Ranges given in the docstrings, such as order 1 or 2, are text for the reader; this
// function has no check of its own for them.
void defineMetadataRecords(py::module_& m) {
  auto metadata = declaredClass<MetadataClass>(m, "Metadata");
  defCopiedField(metadata, "units", &Metadata::units);
  defCopiedField(metadata, "basis_order", &Metadata::basis_order,
                 R"doc(The order of basis function approximation to use. We support linear (=
1) and quadratic (= 2).)doc");
  defCopiedField(metadata, "max_iterations_multiplier", &Metadata::max_iterations_multiplier,
                 R"doc(max_iterations_multiplier is used to control the maximum number of
iterations of a solver from the AMG family of solvers. Use a value
less than 1 to reduce the maximum number of iterations and reduce the
solver runtime.)doc");
  // This and cell_size are two ways to set the same thing and are bound as independent fields.
  // Setting one here does not clear the other; which of them counts is decided when the library
  // uses the record.
  defCopiedField(metadata, "resolution", &Metadata::resolution,
                 R"doc(resolution is the number of finite elements to compute over. Note that
Zantic will only approximate the target number of cells. Either this
member or the `cell_size` must be set, or else Zantic will throw an
error.)doc");
  defCopiedField(metadata, "moment_order", &Metadata::moment_order,
                 R"doc(moment_order is the order of moments computed for integration. Use
lower for faster runtime, at an accuracy cost. This number must be at
least 2 and can be as high as 6-7. The default is 3.)doc");
  defCopiedField(metadata, "tolerance", &Metadata::tolerance,
                 R"doc(The tolerance of the linear solver. Use a smaller tolerance for more
accurate simulations and longer runtime. Use a larger tolerance for
less accurate simulations and shorter runtime. Default is 1e-8.)doc");
  defCopiedField(metadata, "omega_cutoff", &Metadata::omega_cutoff);
  defCopiedField(metadata, "solver_override", &Metadata::solver_override,
                 R"doc(For some integrator types, there are multiple sparse linear solvers
available. Please see the user's manual for information about the
available options. The default is AMGCL_amg.)doc");
  defCopiedField(metadata, "integrator_override", &Metadata::integrator_override,
                 R"doc(For some physics types, there may be multiple integrator
implementations available. This field allows you to override the
default solver.)doc");
  defCopiedField(metadata, "cell_size", &Metadata::cell_size,
                 R"doc(The exact simulation cell size to use.

.. warning::
    Setting the cell_size overrides the resolution.)doc");

  auto thermal = declaredClass<ThermalMetadataClass>(m, "ThermalMetadata");
  defCopiedField(thermal, "environment_temperature", &ThermalMetadata::environment_temperature,
                 "The temperature of the environment.");

  auto modal = declaredClass<ModalMetadataClass>(m, "ModalMetadata");
  defCopiedField(modal, "desired_eigenvalues", &ModalMetadata::desired_eigenvalues,
                 "The number of eigenvalues or natural frequencies to calculate.");

  // The field has the same name as in ModalMetadata but belongs to a separate record: there it
  // counts natural frequencies, here critical load factors. Setting one leaves the other alone.
  auto buckling = declaredClass<BucklingMetadataClass>(m, "BucklingMetadata");
  defCopiedField(buckling, "desired_eigenvalues", &BucklingMetadata::desired_eigenvalues,
                 "The number of eigenvalues or critical load factors to calculate.");

  auto levelopt = declaredClass<LevelOptMetadataClass>(m, "LevelOptMetadata");
  // The Python name keeps the capital letter of the C++ member, unlike its neighbours, and scripts
  // depend on that spelling.
  defCopiedField(levelopt, "voxelSize", &LevelOptMetadata::voxelSize,
                 "Cell size for topology optimization level set.");
  defCopiedField(levelopt, "move_limit", &LevelOptMetadata::move_limit,
                 "Move limit for level set.");
  // Written out by hand instead of with defCopiedField, because both reading and writing have to
  // warn before they touch the member.
  levelopt.def_property(
      "vol_frac_cons",
      [](const LevelOptMetadata& self) {
        // Warn before reading: if the warning is raised as an error, the script gets that error
        // and no value.
        warnVolFracDeprecated();
        return self.vol_frac_cons;
      },
      [](LevelOptMetadata& self, std::optional<double> value) {
        // Warn before storing, so that a warning raised as an error leaves the old value in place.
        // The argument has been converted by then: a complex number or a str is refused with a
        // TypeError before this line, and no warning is given.
        warnVolFracDeprecated();
        // None arrives as an empty optional and clears the setting; 0.4 is stored as it is, and
        // the integer 1 is stored as 1.0.
        self.vol_frac_cons = value;
      },
      R"doc(.. deprecated::
    2.0.2 Add an ``OptimizationConstraint`` with a ``constraint_type``
    of ``OptimizationConstraintType::MaximumVolumeFraction`` to
    ``constraints`` instead.)doc");
  defCopiedField(levelopt, "opt_max_iter", &LevelOptMetadata::opt_max_iter,
                 "Maximum number of iterations.");
  defCopiedField(levelopt, "fix_thickness", &LevelOptMetadata::fix_thickness,
                 R"doc(The thickness of material that must be retained around a boundary
condition or interface between components.)doc");
  defCopiedField(levelopt, "enable_fixed_interfaces", &LevelOptMetadata::enable_fixed_interfaces,
                 R"doc(Make interfaces between components a fixed part of the design domain
when true, or allow these interfaces to be optimized away when false.)doc");
  defCopiedField(levelopt, "smooth_iter", &LevelOptMetadata::smooth_iter,
                 "Smooth output after this number of iterations.");
  defCopiedField(levelopt, "num_load_cases", &LevelOptMetadata::num_load_cases,
                 R"doc(The number of load cases that apply to this topology optimization
scenario.)doc");
  defCopiedField(levelopt, "optimizer_override", &LevelOptMetadata::optimizer_override);
  // Keyed by the same load_case_id as objective_functions: the entries under key 2 in both
  // mappings describe one load case, its weight here and its objective there. Keep the keys of the
  // two in step.
  defCopiedField(levelopt, "weights", &LevelOptMetadata::weights,
                 R"doc(A mapping between load_case_id identifying a collection of boundary
conditions as a load case, and the weight that load case should be
given in the optimization.)doc");
  defCopiedField(levelopt, "objective_functions", &LevelOptMetadata::objective_functions,
                 R"doc(A mapping between load_case_id identifying a collection of boundary
conditions as a load case, and the objective function used for that
load case.)doc");
  // Set from a str, bytes or any os.PathLike; read back as a str.
  levelopt.def_property(
      "output_directory",
      [](const LevelOptMetadata& self) -> std::optional<PathName> {
        // An unset directory reads as None, which keeps it distinct from a directory whose name is
        // the empty string.
        if (!self.output_directory) return std::nullopt;
        // Wrapping the text in PathName selects the file-system decoding of its caster. A plain
        // std::string would be decoded as strict UTF-8, and reading a name with other bytes would
        // fail. With PathName such bytes come back as surrogate characters, which os.fsencode
        // turns into the same bytes again.
        return PathName{*self.output_directory};
      },
      [](LevelOptMetadata& self, const std::optional<PathName>& directory) {
        // Clearing first is what makes an assignment of None remove the directory, as the next
        // line then does nothing. A value that is no path, such as 5, fails in the caster before
        // this setter runs, so the previous directory stays.
        self.output_directory.reset();
        // The text holds the encoded bytes of the name: pathlib.Path("out") is stored as out and
        // later reads back as the str "out", not as a Path.
        if (directory) self.output_directory = directory->text;
      },
      "Directory for per-iteration optimization output.");
  // The elements are OptimizationConstraint objects, so that class has to be registered by the
  // time a script reads or assigns this field.
  defCopiedField(levelopt, "constraints", &LevelOptMetadata::constraints,
                 "A collection of optimization constraints.");

  // Unlike the records above, scripts build this class themselves, either in one call with type
  // and target or empty, with the two fields assigned afterwards. The enumeration of the
  // constraint type should be registered before this point, because pybind11 writes signatures
  // into the docstrings at definition time and falls back to the C++ name for an unknown type.
  auto constraint = declaredClass<OptimizationConstraintClass>(m, "OptimizationConstraint");
  constraint.def(py::init<>())
      .def(py::init<OptimizationConstraintType, double>(), py::arg("constraint_type"),
           py::arg("target"));
  defCopiedField(constraint, "constraint_type", &OptimizationConstraint::constraint_type);
  defCopiedField(constraint, "target", &OptimizationConstraint::target);
}

} // namespace pyzantic
