// Problem and descriptor checks, logging and the volume gradient shared by
// the level-set optimisation scenarios.
#include "solvers/zantic/LevelOptSupport.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "generative/FunctionalRepresentation.h"
#include "interface/EnumTypes.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/ValidateZantic.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"

namespace Zantic {
namespace levelopt {

void logUnder(int scenario_verbosity, int verbosity, const std::string& message) {
  const int before = logging::stderrVerbosity();
  logging::setStderrVerbosity(scenario_verbosity);
  if (logging::verbosityCutoff() >= verbosity) logging::log(verbosity, message);
  logging::setStderrVerbosity(before);
}

void validateProblem(const QueryInterface& qi, std::size_t load_case_count, const Logger& log) {
  for (const auto& domain : qi.assembly()) {
    if (domain.model().instance_id.empty()) {
      log(logging::Error,
          "All models used to define material domains must have an instance_id defined");
      throw std::invalid_argument("Model instance_id not defined");
    }
  }
  const auto& metadata = qi.optimizationMetadata();
  if (static_cast<long>(load_case_count) != metadata.num_load_cases.value_or(1)) {
    log(logging::Error, "Number of load cases defined in metadata is not equal to the "
                        "number of load cases from the groups of boundary conditions");
    throw std::invalid_argument("Number of load cases does not match boundary conditions");
  }
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::ValidateZantic<visitor::ZanticValidator>::visit(trace, metadata);
  if (!trace.warnings.empty()) {
    log(logging::Warning, "Warnings found in LevelOpt metadata");
    for (const auto& note : trace.warnings)
      log(logging::Warning, note.message + " at " + note.path);
  }
  if (!trace.errors.empty()) {
    log(logging::Error, "Errors found in LevelOpt metadata");
    for (const auto& note : trace.errors) log(logging::Error, note.message + " at " + note.path);
    throw std::invalid_argument("Errors found in LevelOpt metadata");
  }
}

void validateAnalysisDescriptor(const std::unique_ptr<AbstractScenarioDescriptor>& descriptor,
                                const std::string& kind, const Logger& log) {
  if (!descriptor) throw std::invalid_argument("No scenario descriptor to validate");
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::Context<visitor::ZanticContext> context;
  trace.attach(context);
  context.visitRoot(descriptor);
  trace.visitRoot(descriptor);
  if (!trace.warnings.empty()) {
    log(logging::Warning, "Warnings found in " + kind);
    for (const auto& note : trace.warnings)
      log(logging::Warning, note.message + " at " + note.path);
  }
  if (!trace.errors.empty()) {
    log(logging::Error, "Errors found in " + kind);
    for (const auto& note : trace.errors) log(logging::Error, note.message + " at " + note.path);
    throw std::invalid_argument("Errors found in " + kind);
  }
}

std::vector<double> volumeGradient(const FRep& design, double h) {
  const std::size_t n = design.m_points.size();
  ZCHECK(design.m_point_areas.size() == n);
  std::vector<double> gradient(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) gradient[i] = design.m_point_areas[i] / (h * h);
  return gradient;
}

void requireUsable(double value, const std::string& where, const std::string& quantity) {
  if (std::isnan(value)) throw std::runtime_error(where + ": the " + quantity + " is NaN");
  if (value == 0.0) throw std::runtime_error(where + ": the " + quantity + " is zero");
  if (!std::isfinite(value)) throw std::runtime_error(where + ": the " + quantity + " is infinite");
}

double statistic(const std::vector<double>& values, StatisticalQueryType type, int iteration) {
  if (values.empty())
    throw std::runtime_error("No boundary values of iteration " + std::to_string(iteration) +
                             " to take a statistic of");
  switch (type) {
  case StatisticalQueryType::Maximum: return *std::max_element(values.begin(), values.end());
  case StatisticalQueryType::Minimum: return *std::min_element(values.begin(), values.end());
  case StatisticalQueryType::Mean:
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  }
  throw std::invalid_argument("Unknown statistic");
}

} // namespace levelopt
} // namespace Zantic
