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
  // The callback may be copied and its last copy destroyed while the lock is released, yet
  // dropping a Python reference needs the lock. A shared pointer with its own deleter solves both:
  // copies touch only the pointer's atomic count, and the deleter takes the lock itself.
  auto shared =
      std::shared_ptr<py::function>(new py::function(std::move(callable)), [](py::function* f) {
        // Taking the lock is also correct when this thread already holds it, as it does when the
        // local callback in the optimize binding goes out of scope.
        py::gil_scoped_acquire lock;
        // Must come while the guard is in scope, since this is where the Python reference count
        // drops.
        delete f;
      });
  // Captures the shared pointer and not the py::function, whose copy would change a Python
  // reference count without the lock.
  return
      [shared](const std::vector<LevelOptIterationInfo>& records, const Zantic::MeshModel& design) {
        // interruptible has released the lock around the optimisation, so it is taken back before
        // any Python object is made. Declared first, the guard is destroyed last, after the list
        // and the discarded result have been released.
        py::gil_scoped_acquire lock;
        // A new list for each call, so a script may keep or change it without affecting later
        // iterations.
        py::list list;
        // Casting a const reference copies the record, so it stays valid after the optimiser
        // reuses or frees its own. Three records give a list of three.
        for (const auto& record : records) list.append(py::cast(record));
        (*shared)(list, py::cast(Zantic::MeshModel(design)));
      };
}

} // namespace

// Registers both types ahead of their members, so that defineLevelOpt can extend them.
void declareLevelOpt(py::module_& m) {
  InfoClass(m, "LevelOptIterationInfo",
            R"doc(What one iteration of a level set optimization reached in one load
case; handed to the iteration callback of LevelOpt.optimize.)doc");
  LevelOptClass(m, "LevelOpt", R"doc(Level set topology optimization of a design domain.

    opt = LevelOpt(design_domain, assembly, descriptor, initial_design)
    opt.optimize()
    designs = opt.getDesigns())doc");
}

// Needs declareLevelOpt to have run first. The callback also hands out MeshModel objects, so the
// geometry classes must be registered before optimize is called with one.
void defineLevelOpt(py::module_& m) {
  // With no constructor bound, scripts receive records only from C++, and assigning to one of
  // these attributes raises an AttributeError.
  declaredClass<InfoClass>(m, "LevelOptIterationInfo")
      .def_readonly("iteration", &LevelOptIterationInfo::iteration, "The iteration number")
      .def_readonly("load_case", &LevelOptIterationInfo::load_case, "The load case number")
      .def_readonly("compliance", &LevelOptIterationInfo::compliance,
                    R"doc(The compliance calculated for the current load case and design
iteration)doc")
      .def_readonly("max_von_mises_stress", &LevelOptIterationInfo::max_von_mises_stress,
                    R"doc(The maximum von Mises stress calculated for the current load case and
design iteration)doc")
      .def_readonly("max_displacement", &LevelOptIterationInfo::max_displacement,
                    R"doc(The maximum displacement magnitude calculated for the current load
case and design iteration)doc")
      .def_readonly("volume_fraction", &LevelOptIterationInfo::volume_fraction,
                    "The volume fraction of the original design for the current design");

  // The keep_alive numbers count the new object as 1, so 2 is design_domain and 5 is
  // initial_design; reordering the parameters means renumbering them. An argument to optimize that
  // is not callable, None included, matches neither overload and raises a TypeError.
  declaredClass<LevelOptClass>(m, "LevelOpt")
      .def(py::init<Zantic::MaterialDomain&, const std::vector<Zantic::MaterialDomain>&,
                    Zantic::LevelOptScenarioDescriptor&, std::shared_ptr<Zantic::Model>>(),
           py::arg("design_domain"), py::arg("assembly"), py::arg("descriptor"),
           py::arg("initial_design"), py::keep_alive<1, 2>(), py::keep_alive<1, 5>(),
           R"doc(Construct a level set-based topology optimization scenario

Parameter ``design_domain``:
    The design domain.

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A LevelOptScenarioDescriptor that describes the simulation and
    optimization.

Parameter ``initial_design``:
    An initial design.)doc")
      .def(
          "optimize", [](LevelOpt& opt) { return interruptible([&] { return opt.optimize(); }); },
          "Perform the level set optimization.")
      .def(
          "optimize",
          [](LevelOpt& opt, py::function iteration_cb) {
            // Built while the lock is still held and outside the work, so the callback outlives
            // the whole run.
            const LevelOpt::IterationCallback callback = lockingCallback(std::move(iteration_cb));
            // Capturing by reference is sound because interruptible returns only after the work
            // has ended. An exception from the callback is caught there, and rethrown once the
            // lock is held again.
            return interruptible([&] { return opt.optimize(callback); });
          },
          py::arg("iteration_cb"),
          R"doc(Perform the level set optimization.

Parameter ``iteration_cb``:
    A callback function)doc")
      .def("getDesigns", &LevelOpt::getDesigns,
           R"doc(Get the designs from this ``LevelOpt``.

Returns:
    A vector of ``Model``, one each representing a design.)doc")
      .def("sample", &LevelOpt::sample, py::arg("query"),
           R"doc(Sample the available fields on the design domain boundary.

A ``LevelOpt`` allows sampling the design domain for the boundary
velocities and sensitivities, to allow user control of modification of
the design domain. The sampling points cannot be specified by the
user.

Parameter ``query``:
    The query to query for.

Returns:
    The values of the query.)doc");
}

} // namespace pyzantic
