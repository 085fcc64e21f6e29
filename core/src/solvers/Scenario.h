// Choice of the scenario implementation of a problem: the integrator type of
// a scenario descriptor from its physics and its metadata override, and the
// two classifications of integrator types that the scenario factory, the
// query interface and the validation branch on.
//
// The integrators of the MFEM family exist in the enumeration but not in this
// build, so integratorType never returns one.
#pragma once

#include <optional>
#include <string>

#include "interface/EnumTypes.h"

namespace Zantic {
class AbstractScenarioDescriptor;
}

// The override of the metadata when it fits the physics, otherwise the
// physics' default. A misfit or a physics without an integrator here is a
// fatal error (Zantic::FatalError).
Zantic::IntegratorType integratorType(const Zantic::AbstractScenarioDescriptor& descriptor);

// integratorType without the fatal error: no result, and the reason in
// `refusal`, where integratorType would fail.
std::optional<Zantic::IntegratorType>
findIntegratorType(const Zantic::AbstractScenarioDescriptor& descriptor, std::string& refusal);

bool usesMFEM(const Zantic::IntegratorType& type);

// True when fixed conditions are imposed through the distance-function
// solution structure, which the query interface then builds.
bool usesSolutionStructure(const Zantic::IntegratorType& type);
