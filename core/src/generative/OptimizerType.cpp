// Text forms of the optimiser choice.
#include "generative/OptimizerType.h"

#include <stdexcept>

namespace Zantic {

// These words must match those in fromString exactly, or a written choice cannot be read back.
std::string toString(const OptimizerType& type) {
  switch (type) {
  case OptimizerType::Zantic: return "zantic_inhouse";
  case OptimizerType::NLOpt: return "zantic_nlopt";
  }
  return {};
}

// Sets out and returns the same value; on unknown text it throws first and leaves out unchanged.
OptimizerType fromString(const std::string& text, OptimizerType& out) {
  if (text == "zantic_inhouse")
    out = OptimizerType::Zantic;
  else if (text == "zantic_nlopt")
    out = OptimizerType::NLOpt;
  else
    throw std::invalid_argument("Expected an Optimizer type, found " + text);
  return out;
}

} // namespace Zantic
