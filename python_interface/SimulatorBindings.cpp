// Python classes of the analyses: SolutionStats, the Simulator base (no
// constructor) and StressSimulator. solve() releases the interpreter lock
// for the whole analysis and stops on Ctrl-C; every constructor keeps its
// descriptor alive.
#include "Bindings.h"
#include "Interruptible.h"

#include <array>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Simulator.h"
#include "StaticThermalSimulator.h"
#include "StressSimulator.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "utils/CNumericLocale.h"
#include "utils/VectorArray.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using SolutionStatsClass = py::class_<Zantic::SolutionStats>;
using SimulatorClass = py::class_<Zantic::Simulator>;
using StressSimulatorClass = py::class_<Zantic::StressSimulator, Zantic::Simulator>;

} // namespace

// Exposes the analysis life cycle to Python: a simulator is constructed from material domains and
// a descriptor, solved, and then sampled for its fields. Solving, sampling and grid access are
// bound once on the base and inherited, while the stress class adds its constructors and shorthand
// methods for single fields. As with the descriptors, classes are created in one pass and given
// members in a later one, which lets the stress constructor name the thermal simulator although
// another function declares that class.
void declareSimulators(py::module_& m) {
  SolutionStatsClass(m, "SolutionStats", "Details about the solution");
  // Must precede StressSimulator below and the simulators declared by the other functions that use
  // it as their base, since pybind11 needs a base registered before a class derived from it.
  SimulatorClass(m, "Simulator", "Generic Simulation Manager");
  StressSimulatorClass(m, "StressSimulator", "Simulation Manager for Stress Scenarios");
}

void defineSimulators(py::module_& m) {
  using Zantic::FieldQuery;
  using Zantic::MaterialDomain;
  using Zantic::Query;
  using Zantic::QueryResult;
  using Zantic::Simulator;
  using Zantic::SolutionStats;
  using Zantic::StressSimulator;
  using Zantic::VectorArray;

  // Both fields can be written from Python as well as read.
  declaredClass<SolutionStatsClass>(m, "SolutionStats")
      .def_readwrite("iters", &SolutionStats::iters,
                     "The number of iterations performed during solving the linear system.")
      .def_readwrite("error", &SolutionStats::error,
                     "The weighted residual, an error estimate of the solution.")
      .def("__repr__", [](const SolutionStats& s) {
        // Has to stay in scope until the whole string is built, because std::to_string takes its
        // decimal mark from the current locale: 0.5 could otherwise read "0,500000". Six decimals
        // are kept, so iters=12 with error=2.5e-7 gives "SolutionStats(iters=12, error=0.000000)";
        // a small residual has to be read from the error field.
        const Zantic::CNumericLocale c; // std::to_string writes as "%f" does
        return "SolutionStats(iters=" + std::to_string(s.iters) +
               ", error=" + std::to_string(s.error) + ")";
      });

  // The two sample overloads differ in argument count, two against three, so a call matches at
  // most one. In the first, result refers to the caller's own QueryResult, so whatever the call
  // writes there is visible in Python. In the second, the lists are converted to temporary
  // vectors, and a point without exactly three numbers is refused with TypeError. solve needs the
  // lambda to put interruptible around the call, and subclasses inherit that wrapper with it.
  declaredClass<SimulatorClass>(m, "Simulator")
      .def("sample", py::overload_cast<const Query&, QueryResult&>(&Simulator::sample, py::const_),
           py::arg("query"), py::arg("result"),
           R"doc(Sample the given query over the domain provided.

Parameter ``query``:
    The result to query for.

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc")
      .def("sample",
           py::overload_cast<const std::vector<std::array<double, 3>>&, const std::string&,
                             const std::vector<FieldQuery>&>(&Simulator::sample, py::const_),
           py::arg("sample_points"), py::arg("material_name"), py::arg("field_queries"),
           R"doc(Sample at the given points, producing results for each query

Parameter ``sample_points``:
    The sample points

Parameter ``material_name``:
    Name of the material associated with points

Parameter ``field_queries``:
    The field queries to be answered

Returns:
    The values of the field queries at the query points, in order)doc")
      .def(
          "solve", [](Simulator& s) { return interruptible([&] { return s.solve(); }); },
          R"doc(Solve the simulation that has been constructed.

Returns:
    The number of iterations performed by the solver and the error.)doc")
      .def("cellCount", &Simulator::cellCount, "Get the number of cells in the simulation grid.")
      .def("cellSize", &Simulator::cellSize, "Get the size of each cell in the simulation grid.")
      .def("cellComplex", &Simulator::cellComplex,
           R"doc(Get the simulation grid.

Returns:
    A vector of pairs of points that represent the minimum and maximum
    of the bounding box of each cell in the simulation grid.)doc");

  // keep_alive counts self as 1, so assembly is 2, descriptor 3 and thermal_simulator 4; adding or
  // moving a parameter means renumbering them. They let a script pass a descriptor that it holds
  // nowhere else. The thermal simulator in turn holds its own descriptor, so the whole chain lives
  // as long as the stress simulator. The assembly has no such tie: its list is converted to a
  // vector that lasts only for the call.
  declaredClass<StressSimulatorClass>(m, "StressSimulator")
      .def(py::init<const std::vector<MaterialDomain>&, Zantic::LinearElasticScenarioDescriptor&>(),
           py::arg("assembly"), py::arg("descriptor"), py::keep_alive<1, 3>(),
           R"doc(Construct a linear elastic scenario

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A LinearElasticScenarioDescriptor that describes the simulation.)doc")
      .def(py::init<const std::vector<MaterialDomain>&, Zantic::LinearElasticScenarioDescriptor&,
                    Zantic::StaticThermalSimulator&>(),
           py::arg("assembly"), py::arg("descriptor"), py::arg("thermal_simulator"),
           py::keep_alive<1, 3>(), py::keep_alive<1, 4>(),
           R"doc(Construct a thermo linear elastic scenario

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A LinearElasticScenarioDescriptor that describes the simulation.

Parameter ``thermal_simulator``:
    A StaticThermalSimulator that represents a static thermal
    scenario.)doc")
      .def("displacement", &StressSimulator::displacement, py::arg("result"),
           R"doc(Sample the displacement over the domain provided in the query result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc")
      .def("von_mises_stress", &StressSimulator::vonMisesStress, py::arg("result"),
           R"doc(Sample the von Mises stress over the domain provided in the query
result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc")
      .def("stress", &StressSimulator::stress, py::arg("result"),
           R"doc(Sample the stress over the domain provided in the query result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc")
      .def("strain", &StressSimulator::strain, py::arg("result"),
           R"doc(Sample the strain over the domain provided in the query result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc");
}

} // namespace pyzantic
