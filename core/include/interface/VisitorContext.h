// The context collector: a walk of the descriptor tree that records every
// visited object under its static type, so that a rule validating one
// element can reach the scenario it belongs to.
//
// Objects reached through a pointer to an abstract base are recorded under
// their concrete class and, after their walk, under the base as well (an
// empty pointer under the base only).
#pragma once

#include <cstddef>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "interface/Logging.h"
#include "interface/VisitorZantic.h"

namespace visitor {

template <class Tag>
class Context;

template <>
struct VisitorClass<ZanticContext> {
  using type = Context<ZanticContext>;
};

template <>
class Context<ZanticContext> : public Zantic::ZanticInterface<ZanticContext> {
public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool makeObject(const std::string& /*typeName*/) {
    context_map[std::type_index(*current_type)].push_back(current_object);
    return true;
  }

  template <class T>
  void visitNamedElement(const std::string& /*name*/, const T& member) {
    noteCurrent(member);
    step(member);
  }

  template <class T>
  void visitIndexedElement(const std::size_t& /*index*/, const T& element) {
    noteCurrent(element);
    step(element);
  }

  template <class T>
  void noteCurrent(const T& object) {
    current_object = &object;
    current_type = &typeid(T);
  }

  template <class Base>
  void abstractDone(const Base* object) {
    context_map[std::type_index(typeid(Base))].push_back(object);
  }

  /// The validation pass reports unknown kinds; here they are only skipped.
  void invalidKind(const std::string& /*enumeration*/) {}

  /// The one object recorded under T.
  template <class T>
  const T& get() const {
    auto maybe_ts = context_map.find(std::type_index(typeid(T)));
    ZCHECK(maybe_ts != context_map.end());
    ZCHECK(maybe_ts->second.size() == 1);
    ZCHECK(maybe_ts->second.front() != nullptr);
    return *static_cast<const T*>(maybe_ts->second.front());
  }

  const void* current_object = nullptr;
  const std::type_info* current_type = &typeid(void);
  std::unordered_map<std::type_index, std::vector<const void*>> context_map;
};

} // namespace visitor
