// The validation run: a context pass and a validation pass over the scenario
// and the geometry, the two presence checks of the geometry, the report.
#include "interface/ValidateDescriptors.h"

#include "interface/Logging.h"
#include "interface/ValidationError.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"

void validateDescriptors(const std::unique_ptr<Zantic::AbstractScenarioDescriptor>& scenario,
                         const Zantic::GeometryDescriptor& geometry) {
  // The rules look the scenario up in the context, so it is complete before
  // the first rule runs.
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::Context<visitor::ZanticContext> context;
  trace.attach(context);

  context.visitRoot(scenario);
  context.visitRoot(geometry);

  trace.visitRoot(scenario);
  trace.visitRoot(geometry);

  if (geometry.assembly.empty()) trace.error("Did not specify an assembly");
  if (geometry.components.empty()) trace.error("Did not specify any components");

  if (!trace.warnings.empty()) {
    ZLOG(Zantic::logging::Warning) << "Warnings found in Descriptors";
    for (const auto& note : trace.warnings)
      ZLOG(Zantic::logging::Warning) << note.message << " at " << note.path;
  }
  if (!trace.errors.empty()) {
    ZLOG(Zantic::logging::Error) << "Errors found in Descriptors";
    for (const auto& note : trace.errors)
      ZLOG(Zantic::logging::Error) << note.message << " at " << note.path;
    throw Zantic::ValidationError(trace.warnings, trace.errors);
  }
}
