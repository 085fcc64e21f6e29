// The report texts of unreadable scenario documents.
#include "interface/ScenarioReadError.h"

#include <utility>

namespace Zantic {
namespace {

// Builds the what() text by joining the reports of the findings in reading order with line breaks;
// no findings give an empty text.
std::string joinedReports(const std::vector<ScenarioReadError::Finding>& findings) {
  std::string text;
  for (const auto& finding : findings) {
    if (!text.empty()) text += '\n';
    text += finding.report();
  }
  return text;
}

} // namespace

std::string ScenarioReadError::Finding::report() const {
  return "There was an Error converting from Json:\nmessage: " + message + "\nprimitive: " + path +
         value;
}

// The base class is initialised before m_findings, so the reports are joined before the vector is
// moved from.
ScenarioReadError::ScenarioReadError(std::vector<Finding> findings)
    : std::invalid_argument(joinedReports(findings)), m_findings(std::move(findings)) {}

} // namespace Zantic
