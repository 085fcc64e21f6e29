// The validation report and the exception that carries it.
#include "interface/ValidationError.h"

#include <utility>

namespace Zantic {

namespace {

// Builds one block of the report. Nothing is written for an empty list, and the separating newline
// goes in only when text already holds a block, so two empty lists give an empty report and
// neither block leaves a blank line or a trailing newline.
void appendBlock(std::string& text, const char* heading,
                 const std::vector<visitor::trace::Note>& notes) {
  if (notes.empty()) return;
  if (!text.empty()) text += "\n";
  text += heading;
  for (const auto& note : notes) text += "\n" + note.message + " at " + note.path;
}

} // namespace

// The base class is initialised before the members, so report() reads both vectors while they are
// still full; the moves come after it.
ValidationError::ValidationError(std::vector<visitor::trace::Note> warnings,
                                 std::vector<visitor::trace::Note> errors)
    : std::invalid_argument(report(warnings, errors)), m_warnings(std::move(warnings)),
      m_errors(std::move(errors)) {}

std::vector<visitor::trace::Note> ValidationError::findings() const {
  std::vector<visitor::trace::Note> all = m_warnings;
  all.insert(all.end(), m_errors.begin(), m_errors.end());
  return all;
}

std::string ValidationError::report(const std::vector<visitor::trace::Note>& warnings,
                                    const std::vector<visitor::trace::Note>& errors) {
  std::string text;
  appendBlock(text, "Warnings found in Descriptors", warnings);
  appendBlock(text, "Errors found in Descriptors", errors);
  return text;
}

} // namespace Zantic
