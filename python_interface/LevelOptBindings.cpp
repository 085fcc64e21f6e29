// Python classes of level-set topology optimisation: LevelOptIterationInfo,
// the per-load-case record of an iteration, and the LevelOpt optimiser. The
// optimiser keeps its design domain and initial design alive; optimize runs
// without the interpreter lock, taking it again for each callback call.
#include "Bindings.h"
#include "Interruptible.h"

#include <memory>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "LevelOpt.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using Zantic::LevelOpt;
using Zantic::LevelOptIterationInfo;
using InfoClass = py::class_<LevelOptIterationInfo>;
using LevelOptClass = py::class_<LevelOpt>;

/// The callable called with the lock held, on copies of its arguments; its
/// result is discarded and its exceptions pass unchanged.
LevelOpt::IterationCallback lockingCallback(py::function callable) {
  auto shared =
      std::shared_ptr<py::function>(new py::function(std::move(callable)), [](py::function* f) {
        py::gil_scoped_acquire lock;
        delete f;
      });
  return
      [shared](const std::vector<LevelOptIterationInfo>& records, const Zantic::MeshModel& design) {
        py::gil_scoped_acquire lock;
        py::list list;
        for (const auto& record : records) list.append(py::cast(record));
        (*shared)(list, py::cast(Zantic::MeshModel(design)));
      };
}

} // namespace

void declareLevelOpt(py::module_& m) {
  InfoClass(m, "LevelOptIterationInfo");
  LevelOptClass(m, "LevelOpt");
}

void defineLevelOpt(py::module_& m) {
  declaredClass<InfoClass>(m, "LevelOptIterationInfo")
      .def_readonly("iteration", &LevelOptIterationInfo::iteration, "The iteration number")
      .def_readonly("load_case", &LevelOptIterationInfo::load_case, "The load case number")
      .def_readonly("compliance", &LevelOptIterationInfo::compliance,
                    "The compliance calculated for the current load case and design\niteration")
      .def_readonly("max_von_mises_stress", &LevelOptIterationInfo::max_von_mises_stress,
                    "The maximum von Mises stress calculated for the current load case and\n"
                    "design iteration")
      .def_readonly("max_displacement", &LevelOptIterationInfo::max_displacement,
                    "The maximum displacement magnitude calculated for the current load\ncase "
                    "and design iteration")
      .def_readonly("volume_fraction", &LevelOptIterationInfo::volume_fraction,
                    "The volume fraction of the original design for the current design");

  declaredClass<LevelOptClass>(m, "LevelOpt")
      .def(py::init<Zantic::MaterialDomain&, const std::vector<Zantic::MaterialDomain>&,
                    Zantic::LevelOptScenarioDescriptor&, std::shared_ptr<Zantic::Model>>(),
           py::arg("design_domain"), py::arg("assembly"), py::arg("descriptor"),
           py::arg("initial_design"), py::keep_alive<1, 2>(), py::keep_alive<1, 5>(),
           "Construct a level set-based topology optimization scenario\n\nParameter "
           "``design_domain``:\n    The design domain.\n\nParameter ``assembly``:\n    A "
           "collection of MaterialDomains.\n\nParameter ``descriptor``:\n    A "
           "LevelOptScenarioDescriptor that describes the simulation and\n    optimization.\n\n"
           "Parameter ``initial_design``:\n    An initial design.")
      .def(
          "optimize", [](LevelOpt& opt) { return interruptible([&] { return opt.optimize(); }); },
          "Perform the level set optimization.")
      .def(
          "optimize",
          [](LevelOpt& opt, py::function iteration_cb) {
            const LevelOpt::IterationCallback callback = lockingCallback(std::move(iteration_cb));
            return interruptible([&] { return opt.optimize(callback); });
          },
          py::arg("iteration_cb"),
          "Perform the level set optimization.\n\nParameter ``iteration_cb``:\n    A callback "
          "function")
      .def("getDesigns", &LevelOpt::getDesigns,
           "Get the designs from this ``LevelOpt``.\n\nReturns:\n    A vector of ``Model``, one "
           "each representing a design.")
      .def("sample", &LevelOpt::sample, py::arg("query"),
           "Sample the available fields on the design domain boundary.\n\nA ``LevelOpt`` allows "
           "sampling the design domain for the boundary\nvelocities and sensitivities, to allow "
           "user control of modification of\nthe design domain. The sampling points cannot be "
           "specified by the\nuser.\n\nParameter ``query``:\n    The query to query for.\n\n"
           "Returns:\n    The values of the query.");
}

} // namespace pyzantic
