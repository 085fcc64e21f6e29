// Signatures that `inspect.signature` can read. CPython takes a builtin's
// signature from the head of its docstring when that reads
// "name(params)\n--\n\n" (the `__text_signature__`), and shows only what
// follows as `__doc__`. pybind11 writes its own typed signature line instead
// ("name(self: pyzantic.X, a: int = 1) -> None"), which inspect cannot parse
// (annotations, defaults that are not literals). So once every member is
// bound, each function's docstring gets a plain head made from its function
// record: the argument names, a default as its Python literal, or `...`
// where the default is an object that has no literal form. `__doc__` stays
// what pybind11 wrote: its typed signature line, then the docstring.
//
// An overloaded function has no single signature: it gets (*args, **kwargs)
// (with self for methods), and its docstring lists every overload.
//
// The function record is pybind11's internal layout, not its API. This file
// was written for pybind11 2.10 (Debian 12's 2.10.3): it reads the record's
// args, nargs, nargs_pos, nargs_pos_only, has_args, has_kwargs, is_method and
// next, and finds the record through is_function_record_capsule, which came
// with 2.10.2. Before 2.10.2 the build stops; from 2.11 on it warns, until
// someone has checked those fields there.
#include "Bindings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace py = pybind11;

#if PYBIND11_VERSION_HEX < 0x020A0200
#error "TextSignatures.cpp needs pybind11 2.10.2 or later (is_function_record_capsule)"
#elif PYBIND11_VERSION_HEX >= 0x020B0000
#warning "TextSignatures.cpp was written for pybind11 2.10's function records: check their layout"
#endif

namespace pyzantic {

namespace {

// A Python literal whose repr inspect accepts as a default, or "...".
std::string defaultText(py::handle value) {
  if (value.is_none() || py::isinstance<py::bool_>(value) || py::isinstance<py::int_>(value) ||
      py::isinstance<py::float_>(value) || py::isinstance<py::str>(value))
    return py::repr(value).cast<std::string>();
  return "...";
}

// "(a, b=1, *, c=...)" for one function record.
std::string parameters(const py::detail::function_record& rec) {
  if (rec.next) return rec.is_method ? "(self, *args, **kwargs)" : "(*args, **kwargs)";
  std::string text = "(";
  const std::size_t positional = rec.nargs - rec.has_args - rec.has_kwargs;
  auto separate = [&text] {
    if (text.size() > 1) text += ", ";
  };
  for (std::size_t i = 0; i < positional; ++i) {
    if (!rec.has_args && i == rec.nargs_pos) {
      separate();
      text += "*";
    }
    separate();
    const bool named = i < rec.args.size() && rec.args[i].name;
    if (named)
      text += rec.args[i].name;
    else if (i == 0 && rec.is_method)
      text += "self";
    else
      text += "arg" + std::to_string(i - (rec.is_method ? 1 : 0));
    if (i < rec.args.size() && rec.args[i].value) text += "=" + defaultText(rec.args[i].value);
    if (rec.nargs_pos_only > 0 && i + 1 == rec.nargs_pos_only) text += ", /";
  }
  if (rec.has_args) {
    separate();
    text += "*args";
  }
  if (rec.has_kwargs) {
    separate();
    text += "**kwargs";
  }
  return text + ")";
}

// The function record behind a pybind11 function object, or null.
py::detail::function_record* recordOf(py::handle function) {
  if (!function || !PyCFunction_Check(function.ptr())) return nullptr;
  PyObject* self = PyCFunction_GET_SELF(function.ptr());
  if (!self || !py::isinstance<py::capsule>(self)) return nullptr;
  py::capsule capsule = py::reinterpret_borrow<py::capsule>(self);
  if (!py::detail::is_function_record_capsule(capsule)) return nullptr;
  return capsule.get_pointer<py::detail::function_record>();
}

// Puts the plain signature head in front of the docstring. The method table
// entry belongs to the first record of the overload chain, which frees its
// docstring with std::free; a docstring that already has a head is left.
void addHead(py::handle function) {
  py::detail::function_record* rec = recordOf(function);
  if (!rec) return;
  PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml;
  const std::string name = def->ml_name;
  const std::string doc = def->ml_doc ? def->ml_doc : "";
  if (doc.find(")\n--\n\n") != std::string::npos) return;
  const std::string headed = name + parameters(*rec) + "\n--\n\n" + doc;
  std::free(const_cast<char*>(def->ml_doc));
  def->ml_doc = strdup(headed.c_str());
}

// The function inside an instance method, or the object itself.
py::handle functionIn(py::handle member) {
  if (PyInstanceMethod_Check(member.ptr())) return PyInstanceMethod_GET_FUNCTION(member.ptr());
  return member;
}

} // namespace

void addTextSignatures(py::module_& m) {
  const auto names = py::reinterpret_borrow<py::dict>(PyModule_GetDict(m.ptr()));
  for (const auto item : names) {
    py::handle value = item.second;
    if (!PyType_Check(value.ptr())) {
      addHead(value);
      continue;
    }
    // Members of the module's own classes, the enumerations included.
    if (!py::hasattr(value, "__module__") ||
        !py::str(value.attr("__module__")).equal(m.attr("__name__")))
      continue;
    const auto members =
        py::reinterpret_borrow<py::dict>(reinterpret_cast<PyTypeObject*>(value.ptr())->tp_dict);
    for (const auto member : members) {
      if (py::isinstance<py::staticmethod>(member.second))
        addHead(py::object(member.second.attr("__func__")));
      else
        addHead(functionIn(member.second));
    }
  }
}

} // namespace pyzantic
