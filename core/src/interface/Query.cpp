// Construction, text forms and parsing of the queries.
#include "interface/Query.h"

#include <vector>

#include "interface/Logging.h"
#include "interface/StringConversion.h"

namespace Zantic {

namespace {

// The query's own copy of a scheme, so that no caller object is referenced.
std::shared_ptr<IndexScheme> copyScheme(const IndexScheme& scheme) {
  // Starting from a NullIndex means the pointer is set on every path, so the Null case has nothing
  // to do. The casts below are unchecked static_casts and rely on type() naming the real class of
  // the scheme.
  std::shared_ptr<IndexScheme> copy = std::make_shared<NullIndex>();
  switch (scheme.type()) {
  case IndexSchemeType::Discrete:
    copy = std::make_shared<DiscreteIndex>(static_cast<const DiscreteIndex&>(scheme).i);
    break;
  case IndexSchemeType::Continuous:
    copy = std::make_shared<ContinuousIndex>(static_cast<const ContinuousIndex&>(scheme).value);
    break;
  case IndexSchemeType::Null: break;
  default: ZABORT("Index scheme not found");
  }
  return copy;
}

// Every part between "-" separators, empty ones included.
std::vector<std::string> splitAtDashes(const std::string& text) {
  // The result has at least one part, which lets the text constructor of FieldQuery read tokens[0]
  // without a test. "" gives one empty part, "a-1" gives "a" and "1", and "a--b" gives "a", "" and
  // "b".
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  for (;;) {
    const auto dash = text.find('-', begin);
    if (dash == std::string::npos) {
      parts.push_back(text.substr(begin));
      return parts;
    }
    parts.push_back(text.substr(begin, dash - begin));
    // After a trailing dash begin equals the text length. find() then reports npos and substr() at
    // that position yields an empty string instead of throwing, so "a-" ends with an empty part.
    begin = dash + 1;
  }
}

} // namespace

Query::Query() : index(std::make_shared<NullIndex>()) {}

Query::Query(const IndexScheme& scheme) : index(copyScheme(scheme)) {}

FieldQuery::FieldQuery(const FieldType& f, bool norm) : Query(), field(f), norm(norm) {}

FieldQuery::FieldQuery(const FieldType& f, int _component)
    : Query(), field(f), _component(_component), norm(false) {
  // The check sits in the body because dimension() reads field, which has to be initialised by
  // then.
  checkComponent();
}

FieldQuery::FieldQuery(const FieldType& f, const IndexScheme& scheme, bool norm)
    : Query(scheme), field(f), norm(norm) {}

FieldQuery::FieldQuery(const FieldType& f, int _component, const IndexScheme& scheme)
    : Query(scheme), field(f), _component(_component), norm(false) {
  checkComponent();
}

// Displacement only gives field a defined value until the first part is parsed. checkComponent()
// is not called here, so the digit is first tested against real data when values are read.
FieldQuery::FieldQuery(std::string string_description)
    : Query(), field(FieldType::Displacement), norm(false) {
  const std::vector<std::string> tokens = splitAtDashes(string_description);
  // Three parts are the longest text toString() of a field query builds, as in "field-2-norm".
  ZCHECK_S(tokens.size() <= 3,
           "String description does not match expected format: " << string_description);
  fromString(tokens[0], field);
  // The parts after the name may come in either order, and a later digit replaces an earlier one:
  // "field-1-2" ends with component 2.
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    const std::string& part = tokens[k];
    if (part.size() == 1 && part[0] >= '0' && part[0] <= '9')
      _component = part[0] - '0';
    else if (part == "norm")
      norm = true;
    // Anything else (a statistic name, a longer number) is not part of a
    // field query's text and is skipped.
  }
}

// For a field of dimension 3, components 0 to 2 pass and 3 fails. An empty optional compares less
// than any int, so a query without a component would pass as well.
void FieldQuery::checkComponent() const {
  // Signed on purpose: a negative component passes, as it always has.
  ZCHECK_S(_component < dimension(), "Sample component is greater than field dimension");
}

QueryType FieldQuery::type() const { return QueryType::Field; }

// Component comes before norm, and this order must stay fixed because the text is the storage
// name. The namespace prefix is needed since the member toString hides the free function.
std::string FieldQuery::toString() const {
  std::string text = Zantic::toString(field);
  if (_component) text += "-" + std::to_string(*_component);
  if (norm) text += "-norm";
  return text;
}

int FieldQuery::dimension() const { return Zantic::dimension(field); }

CompoundUnit FieldQuery::unit() const { return Zantic::unit(field); }

std::string FieldQuery::name() const { return Zantic::toString(field); }

StatisticalQuery::StatisticalQuery(const FieldType& f, const StatisticalQueryType& s, bool norm)
    : FieldQuery(f, norm), statistic(s) {}

StatisticalQuery::StatisticalQuery(const FieldType& f, const int& component,
                                   const StatisticalQueryType& s)
    : FieldQuery(f, component), statistic(s) {}

StatisticalQuery::StatisticalQuery(const FieldType& f, const StatisticalQueryType& s,
                                   const IndexScheme& scheme, bool norm)
    : FieldQuery(f, scheme, norm), statistic(s) {}

StatisticalQuery::StatisticalQuery(const FieldType& f, const int& component,
                                   const StatisticalQueryType& s, const IndexScheme& scheme)
    : FieldQuery(f, component, scheme), statistic(s) {}

QueryType StatisticalQuery::type() const { return QueryType::Statistical; }

// The base version is called by its qualified name; an unqualified call would dispatch back here
// and recurse without end. Component 1 gives "field-1-statistic", a name apart from that of the
// component's own values.
std::string StatisticalQuery::toString() const {
  return FieldQuery::toString() + "-" + Zantic::toString(statistic);
}

GlobalQuery::GlobalQuery(const GlobalQueryType& f) : Query(), quantity(f) {}

GlobalQuery::GlobalQuery(const GlobalQueryType& f, const IndexScheme& scheme)
    : Query(scheme), quantity(f) {}

QueryType GlobalQuery::type() const { return QueryType::Global; }

std::string GlobalQuery::toString() const { return Zantic::toString(quantity); }

Sensitivity::Sensitivity(const SensitivityType& s, const IndexScheme& scheme)
    : Query(scheme), sensitivity(s) {}

QueryType Sensitivity::type() const { return QueryType::Sensitivity; }

std::string Sensitivity::toString() const { return Zantic::toString(sensitivity); }

SensitivityStat::SensitivityStat(const SensitivityType& s, const StatisticalQueryType& statistic,
                                 const IndexScheme& scheme)
    : Sensitivity(s, scheme), statistic(statistic) {}

QueryType SensitivityStat::type() const { return QueryType::SensitivityStat; }

// The suffix keeps the statistic from being stored under the name of the sensitivity field it is
// computed from.
std::string SensitivityStat::toString() const {
  return Sensitivity::toString() + "-" + Zantic::toString(statistic);
}

} // namespace Zantic
