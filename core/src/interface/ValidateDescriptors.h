// Validation of a problem read from a scenario document: its scenario and
// geometry descriptors are checked as a whole before anything is built.
#pragma once

#include <memory>

namespace Zantic {
class AbstractScenarioDescriptor;
struct GeometryDescriptor;
} // namespace Zantic

/// Walks both descriptors, logs every warning under "Warnings found in
/// Descriptors" and every error under "Errors found in Descriptors" (one line
/// each: message, " at ", path) and, when there was an error, throws
/// Zantic::ValidationError carrying all findings. With warnings only it
/// returns. An empty scenario pointer skips the scenario's checks.
void validateDescriptors(const std::unique_ptr<Zantic::AbstractScenarioDescriptor>& scenario,
                         const Zantic::GeometryDescriptor& geometry);
