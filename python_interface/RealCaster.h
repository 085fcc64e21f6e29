// The conversion of Python numbers to C++ doubles for every binding of the
// module: as pybind11's own, except that a complex value (a Python complex,
// a NumPy complex scalar or an element of a complex array) is refused, so
// that the caller gets a TypeError instead of a silently dropped imaginary
// part. Included by Bindings.h, ahead of any use of the caster, in every
// binding file.
#pragma once

#include <pybind11/pybind11.h>

namespace pybind11::detail {

template <>
struct type_caster<double> {
public:
  PYBIND11_TYPE_CASTER(double, const_name("float"));

  bool load(handle src, bool convert) {
    if (!src) return false;
    if (PyFloat_Check(src.ptr())) {
      value = PyFloat_AsDouble(src.ptr());
      return true;
    }
    if (!convert || isComplex(src)) return false;
    const double converted = PyFloat_AsDouble(src.ptr());
    if (converted == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    value = converted;
    return true;
  }

  static handle cast(double src, return_value_policy, handle) { return PyFloat_FromDouble(src); }

private:
  // Python's complex and NumPy's complex128 are complex instances; NumPy's
  // other complex scalars say so by their dtype's kind.
  static bool isComplex(handle src) {
    if (PyComplex_Check(src.ptr())) return true;
    if (PyLong_Check(src.ptr())) return false;
    PyObject* dtype = PyObject_GetAttrString(src.ptr(), "dtype");
    if (dtype == nullptr) {
      PyErr_Clear();
      return false;
    }
    PyObject* kind = PyObject_GetAttrString(dtype, "kind");
    Py_DECREF(dtype);
    if (kind == nullptr) {
      PyErr_Clear();
      return false;
    }
    const bool complex = PyUnicode_Check(kind) && PyUnicode_CompareWithASCIIString(kind, "c") == 0;
    Py_DECREF(kind);
    return complex;
  }
};

} // namespace pybind11::detail
