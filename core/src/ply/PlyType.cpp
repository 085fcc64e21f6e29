// Names and sizes of the PLY scalar types.
#include "ply/PlyType.h"

#include <array>
#include <utility>

namespace ply {

namespace {

// Answers size, name and lookup questions about the scalar types from one table indexed by the
// numeric value of the tag, and builds an empty Storage whose active alternative has that same
// index. The tag, the table row and the variant alternative must therefore stay in the same order.
struct TypeInfo {
  std::string_view name;
  std::string_view sizedName;
  std::size_t size;
};

constexpr std::array<TypeInfo, 8> kTypes = {{{"char", "int8", 1},
                                             {"uchar", "uint8", 1},
                                             {"short", "int16", 2},
                                             {"ushort", "uint16", 2},
                                             {"int", "int32", 4},
                                             {"uint", "uint32", 4},
                                             {"float", "float32", 4},
                                             {"double", "float64", 8}}};

const TypeInfo& info(Type type) { return kTypes[static_cast<std::size_t>(type)]; }

// The alternative of a variant is a compile-time choice, so the fold compares each index with the
// runtime tag: for Type::Int16, whose value is 2, only emplace<2>() runs and leaves an empty
// vector of int16_t.
template <std::size_t... I>
Storage makeStorageImpl(Type type, std::index_sequence<I...>) {
  Storage storage;
  // Pick the alternative whose index equals the tag.
  ((static_cast<std::size_t>(type) == I ? (void)storage.emplace<I>() : (void)0), ...);
  return storage;
}

} // namespace

std::size_t typeSize(Type type) { return info(type).size; }

std::string_view typeName(Type type) { return info(type).name; }

std::string_view sizedTypeName(Type type) { return info(type).sizedName; }

// When nothing matches, `type` keeps its old value.
bool typeFromName(std::string_view name, Type& type) {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (kTypes[i].name == name || kTypes[i].sizedName == name) {
      type = static_cast<Type>(i);
      return true;
    }
  }
  return false;
}

bool isIntegerType(Type type) { return type != Type::Float32 && type != Type::Float64; }

Storage makeStorage(Type type) {
  return makeStorageImpl(type, std::make_index_sequence<std::variant_size_v<Storage>>{});
}

} // namespace ply
