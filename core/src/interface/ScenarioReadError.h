// The exception of a scenario or geometry document that could not be read:
// it carries every problem found in the document, each with the key path of
// the offending value, so that one reading reports all of them.
//
// It is a std::invalid_argument, so that Python sees a ValueError; what() is
// the reports of all problems, one after the other.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Zantic {

class ScenarioReadError : public std::invalid_argument {
public:
  /// One problem of the document.
  struct Finding {
    std::string message;
    /// Key frames and [index] frames from "Root", each followed by " -> ".
    std::string path;
    /// The offending value as compact JSON.
    std::string value;

    /// The three-line report: the fixed heading, the message, and the path
    /// with the value appended.
    std::string report() const;
  };

  explicit ScenarioReadError(std::vector<Finding> findings);

  /// In the order in which the document was read.
  const std::vector<Finding>& findings() const { return m_findings; }

private:
  std::vector<Finding> m_findings;
};

} // namespace Zantic
