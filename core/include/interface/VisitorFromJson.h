// The JSON reading visitor: it drives the descriptor traversal over mutable
// descriptors while it walks a parsed document alongside, and records every
// problem with the key path of the offending value instead of stopping at the
// first one. Members are found by key; keys that nothing asks for are
// ignored, and remembered so that the caller can warn about them (a typo
// would otherwise pass for an absent member).
//
// This header pulls in the JSON library; include it only where documents are
// read (interface/Deserialize.h is the light front door).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "interface/GeometryDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/ScenarioReadError.h"
#include "interface/StringConversion.h"
#include "interface/VisitorZantic.h"
#include "utils/FatalError.h"

namespace visitor {

template <class Tag>
class FromJson;

template <>
struct VisitorClass<FromJsonVisitor> {
  using type = FromJson<FromJsonVisitor>;
};

namespace fromjson {

using json = nlohmann::json;

/// Deeper sub-assembly trees are refused instead of followed.
constexpr int kMaxAssemblyDepth = 64;
/// Deeper documents are refused before they are copied, since copying and
/// printing JSON values recurse.
constexpr std::size_t kMaxDocumentDepth = 512;

/// One step into the document.
struct StackFrame {
  enum class Type : int {
    Key = 0,
    Index = 1,
  };

  Type type = Type::Key;
  std::size_t index = 0;
  std::string name;
  /// A node of the visitor's own copy of the document.
  const json* value = nullptr;
};

/// One recorded problem; primitive points into the visitor's copy, so an
/// error is formatted while its visitor lives.
struct Error {
  std::string message;
  std::string path;
  const json* primitive = nullptr;

  Zantic::ScenarioReadError::Finding finding() const;
  std::string format() const;
};

/// "null", "object", "array", "string", "boolean", "number_integer",
/// "number_unsigned", "number_float", "binary" or "discarded".
std::string jsonTypeToString(json::value_t kind);

/// Whether any value of document lies more than max_depth levels deep (the
/// document itself is level 1). Does not recurse.
bool nestsDeeperThan(const json& document, std::size_t max_depth);

} // namespace fromjson

template <>
class FromJson<FromJsonVisitor> : public Zantic::ZanticInterface<FromJsonVisitor> {
  using Traversal = Zantic::ZanticInterface<FromJsonVisitor>;

public:
  using json = fromjson::json;

  FromJson() = default;
  FromJson(const FromJson&) = delete;
  FromJson& operator=(const FromJson&) = delete;

  /// Forgets everything and reads a copy of document from now on. A document
  /// that nests too deeply is not copied: the problem is recorded and the
  /// copy is null.
  void reset(const json& document);

  /// True when the current value is an object.
  bool makeObject(const std::string& typeName);
  /// Enters the member key of the current object; false, recording nothing,
  /// when there is no such member.
  bool pushNamedElement(const std::string& key);
  void popElement();
  /// Records message at the current path.
  void error(std::string message);
  /// Counts key of the current object as read by someone else.
  void markKnown(const std::string& key);
  /// The key paths ("Root -> metadata -> basis_ordr") of the members that
  /// nothing asked for, in every object that was read as a descriptor (one
  /// that was asked for at least one key), depth first with members in key
  /// order; the root's own members only when withRoot.
  std::vector<std::string> unknownKeys(bool withRoot) const;
  const json& current() const { return *stack.back().value; }

  /// A required member, or an optional one (absent or null stays as it is).
  template <class T>
  void visitNamedElement(const std::string& key, T& target);
  template <class T>
  void visitIndexedElement(const std::size_t& index, T& element);
  /// Reads the current value into target, by target's type.
  template <class T>
  void visit(T& target);
  /// Reads an enumeration text; false, with the problem recorded, when the
  /// value is not a text or names no enumerator.
  template <class E>
  bool visitEnum(E& target);

  std::vector<fromjson::StackFrame> stack;
  std::vector<fromjson::Error> errors;
  /// Reused for the text of every enumeration value.
  std::string enumText;
  json root;

private:
  std::string kindOfCurrent() const { return fromjson::jsonTypeToString(current().type()); }
  void pushFrame(fromjson::StackFrame::Type type, std::size_t index, const std::string& name,
                 const json& value);

  void readReal(double& target);
  void readInteger(int& target);
  void readBool(bool& target);
  void readText(std::string& target);
  void readMesh(std::shared_ptr<Zantic::MeshModel>& target);
  void readMeshFile(std::shared_ptr<Zantic::MeshModel>& target, const std::string& path);
  void readMeshEntries(const std::string& key, bool cells, Zantic::MeshModel& model);
  void readMeshEntry(bool cells, Zantic::MeshModel& model);
  void readMaterials(Zantic::MaterialMap& materials);

  template <std::size_t N>
  void readFixedArray(std::array<double, N>& target);
  template <class T, class A>
  void readSequence(std::vector<T, A>& target);
  template <class Ptr>
  void readAbstract(Ptr& target);
  /// A new C replaces target's object, then C's object step reads it.
  template <class C, class Ptr>
  void readAs(Ptr& target);

  /// The kind tables: the class that each kind makes.
  void create(const Zantic::PhysicsType& kind,
              std::unique_ptr<Zantic::AbstractScenarioDescriptor>& target);
  void create(const Zantic::AbstractMaterialType& kind,
              std::shared_ptr<Zantic::AbstractMaterialDescriptor>& target);
  void create(const Zantic::BoundaryConditionType& kind,
              std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>& target);
  void create(const Zantic::InternalConditionType& kind,
              std::shared_ptr<Zantic::AbstractInternalConditionDescriptor>& target);
  void create(const Zantic::AssemblyNodeType& kind,
              std::shared_ptr<Zantic::AssemblyNodeDescriptor>& target);

  int m_assembly_depth = 0;
  /// The keys asked of each object of the copy, present or not.
  std::unordered_map<const json*, std::unordered_set<std::string>> m_asked;
};

namespace fromjson {

/// The kind enumeration that selects the class behind each abstract base.
template <class Base>
struct KindOf;
template <>
struct KindOf<Zantic::AbstractScenarioDescriptor> {
  using type = Zantic::PhysicsType;
};
template <>
struct KindOf<Zantic::AbstractMaterialDescriptor> {
  using type = Zantic::AbstractMaterialType;
};
template <>
struct KindOf<Zantic::AbstractBoundaryConditionDescriptor> {
  using type = Zantic::BoundaryConditionType;
};
template <>
struct KindOf<Zantic::AbstractInternalConditionDescriptor> {
  using type = Zantic::InternalConditionType;
};
template <>
struct KindOf<Zantic::AssemblyNodeDescriptor> {
  using type = Zantic::AssemblyNodeType;
};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

} // namespace fromjson

template <class T>
void FromJson<FromJsonVisitor>::visitNamedElement(const std::string& key, T& target) {
  if constexpr (IsStdOptional<T>::value) {
    if (!pushNamedElement(key)) return;
    if (!current().is_null()) {
      // Stored even when reading it recorded a problem.
      typename T::value_type value{};
      visit(value);
      target = std::move(value);
    }
    popElement();
  } else {
    if (!pushNamedElement(key)) {
      error("Expected object to contain key '" + key + "'");
      return;
    }
    visit(target);
    popElement();
  }
}

template <class T>
void FromJson<FromJsonVisitor>::visitIndexedElement(const std::size_t& index, T& element) {
  const json& array = current();
  if (!array.is_array()) {
    error("Tried to visitArrayElement when read object is not an array. This is not supposed to "
          "happen.");
    return;
  }
  if (index >= array.size()) {
    error("Tried to access array element " + std::to_string(index) +
          " but json array only contains " + std::to_string(array.size()) + " elements");
    return;
  }
  pushFrame(fromjson::StackFrame::Type::Index, index, std::string(), array[index]);
  visit(element);
  popElement();
}

template <class T>
void FromJson<FromJsonVisitor>::visit(T& target) {
  if constexpr (IsDescriptorObject<T>::value) {
    Traversal::visit(target);
  } else if constexpr (IsAbstractType<T>::value) {
    readAbstract(target);
  } else if constexpr (std::is_same_v<T, double>) {
    readReal(target);
  } else if constexpr (std::is_same_v<T, int>) {
    readInteger(target);
  } else if constexpr (std::is_same_v<T, bool>) {
    readBool(target);
  } else if constexpr (std::is_same_v<T, std::string>) {
    readText(target);
  } else if constexpr (std::is_enum_v<T>) {
    visitEnum(target);
  } else if constexpr (std::is_same_v<T, std::shared_ptr<Zantic::MeshModel>>) {
    readMesh(target);
  } else if constexpr (IsMaterialMap<T>::value) {
    readMaterials(target);
  } else if constexpr (IsStdArray<T>::value) {
    readFixedArray(target);
  } else if constexpr (IsStdVector<T>::value) {
    readSequence(target);
  } else {
    static_assert(!sizeof(T*), "no JSON reading rule for this member type");
  }
}

template <class E>
bool FromJson<FromJsonVisitor>::visitEnum(E& target) {
  enumText.clear();
  if (!current().is_string()) {
    error("Expected 'string', found " + kindOfCurrent());
    return false;
  }
  enumText = current().get_ref<const std::string&>();
  // An unknown text is one more problem of the document, not a fatal error.
  std::string refusal;
  if (!Zantic::tryFromString(enumText, target, &refusal)) {
    error(refusal);
    return false;
  }
  return true;
}

template <std::size_t N>
void FromJson<FromJsonVisitor>::readFixedArray(std::array<double, N>& target) {
  const json& value = current();
  if (!value.is_array()) {
    error("Expected 'array', found " + kindOfCurrent());
    return;
  }
  if (value.size() != N) {
    error("Expected array to contain " + std::to_string(N) + " elements, instead it contains " +
          std::to_string(value.size()) + " elements");
    return;
  }
  for (std::size_t i = 0; i < N; ++i) visitIndexedElement(i, target[i]);
}

template <class T, class A>
void FromJson<FromJsonVisitor>::readSequence(std::vector<T, A>& target) {
  const json& value = current();
  if (!value.is_array()) {
    error("Expected 'array', found " + kindOfCurrent());
    return;
  }
  target.resize(value.size());
  for (std::size_t i = 0; i < target.size(); ++i) visitIndexedElement(i, target[i]);
}

template <class Ptr>
void FromJson<FromJsonVisitor>::readAbstract(Ptr& target) {
  using Base = typename Ptr::element_type;
  using Kind = typename fromjson::KindOf<Base>::type;

  if (!makeObject("Abstract")) return;
  if constexpr (std::is_same_v<Base, Zantic::AssemblyNodeDescriptor>) {
    if (m_assembly_depth >= fromjson::kMaxAssemblyDepth) {
      error("Expected sub-assemblies to nest at most " +
            std::to_string(fromjson::kMaxAssemblyDepth) + " levels deep");
      return;
    }
  }
  if (!pushNamedElement("type")) {
    error("Expected there to a be a key 'type'");
    return;
  }
  Kind kind{};
  const bool known = visitEnum(kind);
  popElement();
  if (!known) return;

  if constexpr (std::is_same_v<Base, Zantic::AssemblyNodeDescriptor>) {
    ++m_assembly_depth;
    create(kind, target);
    --m_assembly_depth;
  } else {
    create(kind, target);
  }
}

template <class C, class Ptr>
void FromJson<FromJsonVisitor>::readAs(Ptr& target) {
  if constexpr (fromjson::IsUniquePtr<Ptr>::value) {
    auto object = std::make_unique<C>();
    C& concrete = *object;
    target = std::move(object);
    Traversal::visit(concrete);
  } else {
    auto object = std::make_shared<C>();
    target = object;
    Traversal::visit(*object);
  }
}

} // namespace visitor
