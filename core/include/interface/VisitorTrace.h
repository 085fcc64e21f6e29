// The validator: a walk of the descriptor tree that keeps the path of the
// element being visited and collects errors and warnings, each with the text
// of that path, e.g.
//   (name: Root, type: LinearElasticScenarioDescriptor) -> (name: materials)
//     -> (name: steel, type: IsotropicMaterialDescriptor)
// The rules (ValidateZantic.h) run on it; they reach the scenario under
// validation through the context collector attached to it, which must have
// walked the same descriptors first.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "interface/TraceTypes.h"
#include "interface/ValidateZantic.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorZantic.h"

namespace visitor {

template <class Tag>
class Trace;

template <>
struct VisitorClass<ZanticValidator> {
  using type = Trace<ZanticValidator>;
};

template <>
class Trace<ZanticValidator> : public Zantic::ZanticInterface<ZanticValidator> {
public:
  /// The path starts with a named frame that is never popped.
  explicit Trace(const std::string& root_name = "Root");
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  /// Labels the innermost frame with the class name.
  bool makeObject(const std::string& typeName);

  template <class T>
  void visitNamedElement(const std::string& name, const T& member) {
    Frame frame(*this, trace::StackFrame::named(name));
    step(member);
    ValidateZantic<ZanticValidator>::memberRules(*this, member);
  }

  template <class T>
  void visitIndexedElement(const std::size_t& index, const T& element) {
    Frame frame(*this, trace::StackFrame::indexed(index));
    step(element);
  }

  template <class T>
  void kindRules(const T& object) {
    ValidateZantic<ZanticValidator>::kindRules(*this, object);
  }

  /// A kind outside its enumeration is a finding, so the rest of the walk
  /// still reports.
  void invalidKind(const std::string& enumeration);

  /// Every number of a descriptor that reaches a solve is finite: a NaN or
  /// an infinity anywhere would come out as a NaN field.
  template <class T>
  void visitLeaf(const T& value) {
    if constexpr (std::is_floating_point_v<T>)
      if (!std::isfinite(value)) nonFinite(static_cast<double>(value));
  }
  void nonFinite(double value);

  void error(const std::string& message);
  void warn(const std::string& message);

  std::string frameToString(const std::size_t& i) const;
  /// All frames, outermost first, joined by " -> ".
  std::string pathString() const;

  void attach(const Context<ZanticContext>& context) { m_context = &context; }
  const Context<ZanticContext>& context() const;

  /// The integrator of the scenario under validation, looked up once per
  /// walk. When the scenario has none, the refusal is recorded as an error at
  /// the path of the first rule that asked, and no integrator is returned.
  std::optional<Zantic::IntegratorType> scenarioIntegrator();

  std::vector<trace::StackFrame> frames;
  std::vector<trace::Note> errors;
  std::vector<trace::Note> warnings;

private:
  /// Pushes a frame for one member or element and pops it on every way out.
  class Frame {
  public:
    Frame(Trace& trace, trace::StackFrame frame) : m_trace(trace) {
      m_trace.frames.push_back(std::move(frame));
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame() { m_trace.frames.pop_back(); }

  private:
    Trace& m_trace;
  };

  const Context<ZanticContext>* m_context = nullptr;
  bool m_integrator_looked_up = false;
  std::optional<Zantic::IntegratorType> m_integrator;
};

} // namespace visitor
