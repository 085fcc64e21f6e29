// Python class of result arrays: VectorArray with its text form and a
// writable two-dimensional buffer over its own storage.
#include "Bindings.h"

#include <sstream>

#include <pybind11/stl.h>

#include "utils/VectorArray.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using VectorArrayClass = py::class_<Zantic::VectorArray>;

} // namespace

// The buffer_protocol tag has to be given here, when the Python type is created: pybind11 rejects
// the def_buffer call in defineVectorArray on a class registered without it.
void declareVectorArray(py::module_& m) {
  VectorArrayClass(m, "VectorArray", py::buffer_protocol(),
                   R"doc(This class represents an array of constant-sized vector data. It wraps
a flat std::vector<double> for cache performance, but structures the
queries so that indexing errors are unlikely.)doc");
}

// Looks the class up by name on the module, so declareVectorArray must have run first; otherwise
// the attribute lookup raises and the import fails.
void defineVectorArray(py::module_& m) {
  using Zantic::VectorArray;
  declaredClass<VectorArrayClass>(m, "VectorArray")
      .def(py::init<>())
      .def(py::init<std::size_t, std::size_t>(), py::arg("n_tuples"), py::arg("dim"))
      .def(py::init<const std::vector<double>&, std::size_t>(), py::arg("data"), py::arg("dim"))
      .def("get", py::overload_cast<std::size_t, std::size_t>(&VectorArray::get, py::const_),
           py::arg("index"), py::arg("component"),
           R"doc(Get the component at the given index.

Parameter ``index``:
    The index

Parameter ``component``:
    The component

Returns:
    Returns the component at the given index value.)doc")
      .def("n_tuples", &VectorArray::n_tuples,
           R"doc(Gives the number of tuples stored in this vector array.

Returns:
    The full size of the raw data divided by the vector m_dimension.)doc")
      .def("dimension", &VectorArray::dimension)
      .def("raw_data", &VectorArray::raw_data)
      .def("__str__",
           [](const VectorArray& a) {
             // str() gives the same text as the library's stream operator, so a change to that
             // operator shows in Python too.
             std::ostringstream os;
             os << a;
             return os.str();
           })
      .def_buffer([](VectorArray& a) -> py::buffer_info {
        // An array of dimension 0 has no tuples: its view is 0 x 0.
        const auto rows = static_cast<py::ssize_t>(a.n_tuples());
        const auto cols = static_cast<py::ssize_t>(a.dimension());
        // No values are copied: the view points at a.data(), so writes from Python land in the
        // array. Tuples are stored one after another, hence row-major strides in bytes. With 4
        // tuples of dimension 3 the shape is (4, 3) and the strides are (24, 8), so element (2, 1)
        // lies at byte 2*24 + 8 = 56, which is flat value 7.
        return py::buffer_info(a.data(), sizeof(double), py::format_descriptor<double>::format(), 2,
                               {rows, cols},
                               {static_cast<py::ssize_t>(sizeof(double)) * cols,
                                static_cast<py::ssize_t>(sizeof(double))});
      });
}

} // namespace pyzantic
