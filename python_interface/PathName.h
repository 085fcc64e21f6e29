// File-name arguments: a str, bytes or any os.PathLike, as `open` takes them.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace pyzantic {

/// The name of a file or directory as the operating system spells it: the
/// bytes os.fsencode gives (undecodable characters of a str kept as the
/// bytes they stand for). A NUL stays in, so the library refuses it with its
/// own ValueError rather than the binding's TypeError.
struct PathName {
  std::string text;
};

} // namespace pyzantic

namespace pybind11::detail {

template <>
struct type_caster<pyzantic::PathName> {
  PYBIND11_TYPE_CASTER(pyzantic::PathName, const_name("Union[str, os.PathLike]"));

  bool load(handle source, bool) {
    // Not a path (another overload's argument): no match, no error left set.
    object path = reinterpret_steal<object>(PyOS_FSPath(source.ptr()));
    if (!path) {
      PyErr_Clear();
      return false;
    }
    object bytes = path;
    if (PyUnicode_Check(path.ptr())) {
      bytes = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(path.ptr()));
      if (!bytes) throw error_already_set();
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw error_already_set();
    value.text.assign(data, static_cast<std::size_t>(size));
    return true;
  }

  static handle cast(const pyzantic::PathName& name, return_value_policy, handle) {
    return PyUnicode_DecodeFSDefaultAndSize(name.text.data(),
                                            static_cast<Py_ssize_t>(name.text.size()));
  }
};

} // namespace pybind11::detail
