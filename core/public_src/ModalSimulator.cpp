// The modal simulator: the mode-index guard and the two shortcuts.
#include "ModalSimulator.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/ScenarioDescriptors.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/ModalScenario.h"

namespace Zantic {

namespace {

// The discrete index of a mode the scenario holds. The index is checked as
// the unsigned value the caller gave, before it is narrowed to the 32 bits
// of a discrete index, so that no large index wraps onto a computed mode.
DiscreteIndex modeIndex(const Scenario& scenario, std::uint64_t mode) {
  const auto* modal = dynamic_cast<const ModalScenario*>(&scenario);
  const std::uint64_t count = modal != nullptr ? modal->modeCount() : 0;
  if (mode >= count || mode > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("Mode " + std::to_string(mode) + " not computed!");
  return DiscreteIndex(static_cast<unsigned int>(mode));
}

} // namespace

ModalSimulator::ModalSimulator(const std::vector<MaterialDomain>& assembly,
                               ModalScenarioDescriptor& descriptor)
    : Simulator(assembly, descriptor) {}

ModalSimulator::~ModalSimulator() = default;

VectorArray ModalSimulator::displacement(QueryResult& result, std::uint64_t mode) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling displacement");
  return checkedSample(FieldQuery(FieldType::Displacement, modeIndex(*m_scenario, mode), false),
                       result);
}

VectorArray ModalSimulator::frequency(QueryResult& result, std::uint64_t mode) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling frequency");
  return checkedSample(GlobalQuery(GlobalQueryType::Frequency, modeIndex(*m_scenario, mode)),
                       result);
}

double ModalSimulator::modalMass(std::uint64_t mode) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling the modal mass");
  modeIndex(*m_scenario, mode);
  return static_cast<const ModalScenario&>(*m_scenario).modalMass(mode);
}

} // namespace Zantic
