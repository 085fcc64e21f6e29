// The linear buckling simulator: the factory builds the buckling scenario of
// the descriptor's one integrator type.
#include "LinearBucklingSimulator.h"

namespace Zantic {

LinearBucklingSimulator::LinearBucklingSimulator(const std::vector<MaterialDomain>& assembly,
                                                 LinearBucklingScenarioDescriptor& descriptor)
    : Simulator(assembly, descriptor) {}

LinearBucklingSimulator::~LinearBucklingSimulator() = default;

} // namespace Zantic
