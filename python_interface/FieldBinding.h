// Read-write attributes over descriptor fields that hand Python a new value
// on every read.
#pragma once

#include <type_traits>

#include <pybind11/pybind11.h>

namespace pyzantic {

// Binds the field `pm` of the class of `cls` (or of one of its bases) as a
// read-write attribute whose getter returns a copy. def_readwrite would
// return enumeration values, and the elements of containers of bound types,
// as references into the field; those dangle once a new container is
// assigned, so every field that is not itself a bound record goes through
// here.
template <typename Class, typename Owner, typename Value, typename... Extra>
Class& defCopiedField(Class& cls, const char* name, Value Owner::*pm, const Extra&... extra) {
  using Self = typename Class::type;
  static_assert(std::is_base_of<Owner, Self>::value, "the field must belong to the bound class");
  cls.def_property(
      name, [pm](const Self& self) -> Value { return self.*pm; },
      [pm](Self& self, const Value& value) { self.*pm = value; }, extra...);
  return cls;
}

} // namespace pyzantic
