// Scalar types of PLY files: the type tag, byte sizes, both spellings of the
// type names, the typed value storage of a property, and which tag a C++
// arithmetic type is stored as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ply {

/// The eight scalar types a PLY file can hold. The order matches the
/// alternatives of Storage.
enum class Type : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

/// Values of one property, held in their stored type; alternative i is Type i.
using Storage =
    std::variant<std::vector<std::int8_t>, std::vector<std::uint8_t>, std::vector<std::int16_t>,
                 std::vector<std::uint16_t>, std::vector<std::int32_t>, std::vector<std::uint32_t>,
                 std::vector<float>, std::vector<double>>;

/// How typed getters treat a stored type that differs from the requested one.
/// Any: every numeric type converts; each value must fit the requested type.
/// Widening: only a type of the same kind (floating, signed or unsigned
/// integer) that is no wider than the requested one converts.
enum class Conversion { Any, Widening };

std::size_t typeSize(Type type);
/// The name written to headers: char, uchar, short, ushort, int, uint, float, double.
std::string_view typeName(Type type);
/// The sized spelling: int8, uint8, int16, uint16, int32, uint32, float32, float64.
std::string_view sizedTypeName(Type type);
/// Accepts both spellings; false for anything else.
bool typeFromName(std::string_view name, Type& type);
bool isIntegerType(Type type);

Storage makeStorage(Type type);
inline Type storageType(const Storage& storage) { return static_cast<Type>(storage.index()); }

/// The tag a value of T is stored as. 64-bit integers go to the 32-bit type of
/// their signedness (values are range-checked when added).
template <class T>
constexpr Type storageTypeOf() {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "PLY properties hold numbers");
  if constexpr (std::is_floating_point_v<T>)
    return sizeof(T) == sizeof(float) ? Type::Float32 : Type::Float64;
  else if constexpr (std::is_signed_v<T>)
    return sizeof(T) == 1 ? Type::Int8 : sizeof(T) == 2 ? Type::Int16 : Type::Int32;
  else
    return sizeof(T) == 1 ? Type::UInt8 : sizeof(T) == 2 ? Type::UInt16 : Type::UInt32;
}

/// Name of a requested C++ type in messages: the PLY name where one matches,
/// int64 / uint64 for the wide integers.
template <class T>
std::string requestedTypeName() {
  if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
    return std::is_signed_v<T> ? "int64" : "uint64";
  else
    return std::string(typeName(storageTypeOf<T>()));
}

} // namespace ply
