// Path texts and finding records of the validator.
#include "interface/VisitorTrace.h"

#include <cmath>

#include "solvers/Scenario.h"

namespace visitor {

// Keeps a stack of frames locating the value under validation and files errors and warnings with
// the path text of that moment. The constructor pushes a root frame, on which makeObject relies,
// since it writes to the last frame. The specialised reports all go through error, so they carry
// the path too.
Trace<ZanticValidator>::Trace(const std::string& root_name) {
  frames.push_back(trace::StackFrame::named(root_name));
}

bool Trace<ZanticValidator>::makeObject(const std::string& typeName) {
  frames.back().has_type = true;
  frames.back().type_name = typeName;
  return true;
}

void Trace<ZanticValidator>::invalidKind(const std::string& enumeration) {
  error("Invalid " + enumeration);
}

void Trace<ZanticValidator>::nonFinite(double value) {
  // NaN is tested first because it compares false with 0 and would otherwise read as "-inf".
  error(std::string("Must be a finite number, found ") +
        (std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf")));
}

void Trace<ZanticValidator>::error(const std::string& message) {
  errors.push_back({message, pathString()});
}

void Trace<ZanticValidator>::warn(const std::string& message) {
  warnings.push_back({message, pathString()});
}

std::string Trace<ZanticValidator>::frameToString(const std::size_t& i) const {
  const trace::StackFrame& frame = frames.at(i);
  std::string text = "(";
  switch (frame.handle) {
  case trace::StackFrame::HandleType::Name: text += "name: " + frame.name; break;
  case trace::StackFrame::HandleType::Index: text += "index: " + std::to_string(frame.index); break;
  default: Zantic::abort("Unknown trace::StackFrame::HandleType");
  }
  if (frame.has_type) text += ", type: " + frame.type_name;
  text += ")";
  return text;
}

std::string Trace<ZanticValidator>::pathString() const {
  std::string path;
  // Runs from root to innermost frame: a root "a" of type "T" holding index 2 gives "(name: a,
  // type: T) -> (index: 2)".
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) path += " -> ";
    path += frameToString(i);
  }
  return path;
}

const Context<ZanticContext>& Trace<ZanticValidator>::context() const {
  ZCHECK_S(m_context != nullptr, "the validator has no context attached");
  return *m_context;
}

std::optional<Zantic::IntegratorType> Trace<ZanticValidator>::scenarioIntegrator() {
  if (!m_integrator_looked_up) {
    // Set before the lookup so that a refusal is remembered too: its error is recorded once, and
    // later calls just return the empty optional.
    m_integrator_looked_up = true;
    std::string refusal;
    m_integrator = findIntegratorType(context().get<Zantic::AbstractScenarioDescriptor>(), refusal);
    if (!m_integrator) error(refusal);
  }
  return m_integrator;
}

} // namespace visitor
