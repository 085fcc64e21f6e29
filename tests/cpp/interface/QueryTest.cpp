// Queries: text forms, parsing of field-query texts, the component check,
// and how queries hold their index schemes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FatalText.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/StringConversion.h"

namespace {

using namespace Zantic;

// A scheme of a type no query knows how to copy.
class ForeignIndex : public IndexScheme {
public:
  // The cast yields a number that the scheme copying does not recognise, which leads to the abort
  // expected in UnknownSchemeTypeIsRefused.
  IndexSchemeType type() const override { return static_cast<IndexSchemeType>(7); }
  bool operator==(const IndexScheme& other) const override { return other.type() == type(); }
};

// The text is the field name, then the component or norm, then the statistic, joined by dashes.
// The index scheme is not part of it: stress component 4 at DiscreteIndex(2) prints as stress-4.
TEST(Query, TextForms) {
  struct Case {
    // Held through the base class, so toString and type are checked as virtual calls on each
    // concrete query.
    std::unique_ptr<Query> query;
    std::string text;
    QueryType type;
  };
  std::vector<Case> cases;
  // A Case owns a unique_ptr and can only be moved. A braced initialiser list would have to copy
  // its elements, so the cases are pushed one at a time.
  auto add = [&cases](std::unique_ptr<Query> q, std::string text, QueryType type) {
    cases.push_back({std::move(q), std::move(text), type});
  };
  add(std::make_unique<FieldQuery>(FieldType::Displacement, false), "displacement",
      QueryType::Field);
  add(std::make_unique<FieldQuery>(FieldType::Displacement, 1), "displacement-1", QueryType::Field);
  // A negative component keeps its sign and prints two dashes in a row. The parser takes the
  // second dash as a separator, as stress--3 in the parsing table shows, so this form does not
  // read back as -1.
  add(std::make_unique<FieldQuery>(FieldType::Displacement, -1), "displacement--1",
      QueryType::Field);
  add(std::make_unique<FieldQuery>(FieldType::VonMisesStress, true), "von_mises_stress-norm",
      QueryType::Field);
  add(std::make_unique<FieldQuery>(FieldType::Stress, 4, DiscreteIndex(2)), "stress-4",
      QueryType::Field);
  add(std::make_unique<StatisticalQuery>(FieldType::Stress, StatisticalQueryType::Maximum, false),
      "stress-maximum", QueryType::Statistical);
  add(std::make_unique<StatisticalQuery>(FieldType::Displacement, 2, StatisticalQueryType::Mean),
      "displacement-2-mean", QueryType::Statistical);
  add(std::make_unique<StatisticalQuery>(FieldType::Displacement, StatisticalQueryType::Minimum,
                                         NullIndex(), true),
      "displacement-norm-minimum", QueryType::Statistical);
  add(std::make_unique<StatisticalQuery>(FieldType::Temperature, 0, StatisticalQueryType::Maximum,
                                         DiscreteIndex(1)),
      "temperature-0-maximum", QueryType::Statistical);
  add(std::make_unique<GlobalQuery>(GlobalQueryType::Frequency, DiscreteIndex(2)), "frequency",
      QueryType::Global);
  add(std::make_unique<GlobalQuery>(GlobalQueryType::TotalReactionMoment), "total_reaction_moment",
      QueryType::Global);
  add(std::make_unique<Sensitivity>(SensitivityType::ModalSensitivity, NullIndex()),
      "modal_sensitivity", QueryType::Sensitivity);
  add(std::make_unique<SensitivityStat>(SensitivityType::ComplianceSensitivity,
                                        StatisticalQueryType::Maximum, DiscreteIndex(0)),
      "compliance_sensitivity-maximum", QueryType::SensitivityStat);
  for (const auto& c : cases) {
    EXPECT_EQ(c.query->toString(), c.text);
    EXPECT_EQ(c.query->type(), c.type) << c.text;
  }
}

TEST(Query, ComponentAndNormTogetherPrintBoth) {
  FieldQuery q(FieldType::Stress, 2);
  // The constructor that takes a component leaves the norm off, so both can be set together only
  // by assigning the member afterwards or by parsing a text.
  q.norm = true;
  EXPECT_EQ(q.toString(), "stress-2-norm");
}

// A component must be below the dimension of its field: stress has 6, so 5 passes and 6 is
// refused. The check has no lower bound, so -1 is accepted.
TEST(Query, ComponentCheckAgainstFieldDimension) {
  struct Case {
    FieldType field;
    int component;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {FieldType::Displacement, 2, true},    {FieldType::Displacement, 3, false},
      {FieldType::Displacement, 9, false},   {FieldType::VonMisesStress, 0, true},
      {FieldType::VonMisesStress, 1, false}, {FieldType::Stress, 5, true},
      {FieldType::Stress, 6, false},         {FieldType::Displacement, -1, true},
  };
  for (const auto& c : cases) {
    const std::string name = toString(c.field) + " component " + std::to_string(c.component);
    // Field and statistical queries, each with and without an index scheme, so that the four
    // constructors taking a component are all held to the same check. The lambdas capture the case
    // by reference and run before the loop moves on.
    const std::vector<std::function<void()>> makes = {
        [&] { FieldQuery(c.field, c.component); },
        [&] { FieldQuery(c.field, c.component, DiscreteIndex(1)); },
        [&] { StatisticalQuery(c.field, c.component, StatisticalQueryType::Mean); },
        [&] { StatisticalQuery(c.field, c.component, StatisticalQueryType::Mean, NullIndex()); },
    };
    for (const auto& make : makes) {
      if (c.accepted)
        EXPECT_NO_THROW(make()) << name;
      else
        EXPECT_EQ(fatalText(make), "CHECK FAILED:  _component < dimension()  Sample component is "
                                   "greater than field dimension")
            << name;
    }
  }
}

TEST(Query, ComponentConstructorClearsNorm) {
  // The literal type chooses the constructor: an int such as 0 is a component, while a bool such
  // as false is the norm flag.
  const FieldQuery q(FieldType::Displacement, 0);
  EXPECT_FALSE(q.norm);
  // Component 0 is a set value and must stay distinct from an empty optional, which means that no
  // component was asked for.
  EXPECT_EQ(q._component, std::optional<std::int32_t>(0));
}

// The text is split at dashes. The first part names the field, and each later part is either a
// single digit, the word norm, or skipped. Their order does not matter: displacement-norm-2 and
// displacement-2-norm describe the same query.
TEST(Query, ParseFieldQueryText) {
  struct Case {
    std::string text;
    FieldType field;
    std::optional<std::int32_t> component;
    bool norm;
  };
  const std::vector<Case> cases = {
      {"displacement", FieldType::Displacement, std::nullopt, false},
      {"displacement-1", FieldType::Displacement, 1, false},
      {"displacement-norm", FieldType::Displacement, std::nullopt, true},
      {"displacement-1-norm", FieldType::Displacement, 1, true},
      {"displacement-norm-2", FieldType::Displacement, 2, true},
      // Not compared with the field's three components.
      {"displacement-9", FieldType::Displacement, 9, false},
      // A later component replaces an earlier one.
      {"stress-1-4", FieldType::Stress, 4, false},
      // Two digits, a statistic name, empty parts and a case change are skipped.
      {"stress-12", FieldType::Stress, std::nullopt, false},
      {"stress-maximum", FieldType::Stress, std::nullopt, false},
      {"stress--3", FieldType::Stress, 3, false},
      {"stress-", FieldType::Stress, std::nullopt, false},
      {"stress-Norm", FieldType::Stress, std::nullopt, false},
      {"von_mises_stress-0", FieldType::VonMisesStress, 0, false},
  };
  for (const auto& c : cases) {
    const FieldQuery q(c.text);
    EXPECT_EQ(q.field, c.field) << c.text;
    EXPECT_EQ(q._component, c.component) << c.text;
    EXPECT_EQ(q.norm, c.norm) << c.text;
    // The text has no place for an output step, so a parsed query gets the null scheme.
    EXPECT_EQ(q.index->type(), IndexSchemeType::Null) << c.text;
    EXPECT_EQ(q.type(), QueryType::Field) << c.text;
  }
}

// This holds for texts in the printed order, component before norm. A text such as
// displacement-norm-2 also parses, but it would print as displacement-2-norm.
TEST(Query, ParsedTextPrintsBackUnchanged) {
  for (const std::string text : {"displacement", "displacement-1", "displacement-norm",
                                 "stress-2-norm", "temperature-0", "von_mises_stress-norm"})
    EXPECT_EQ(FieldQuery(text).toString(), text);
}

TEST(Query, ParseRefusals) {
  // Four parts are one too many. The count is refused even though the first three would be
  // accepted by themselves.
  EXPECT_EQ(fatalText([] { FieldQuery("displacement-1-norm-x"); }),
            "CHECK FAILED:  tokens.size() <= 3  String description does not match expected format: "
            "displacement-1-norm-x");
  // Empty parts count as well: this splits into a, an empty part, b and another empty part. The
  // message is about the count and not about the unknown field a, so the count is checked before
  // the name.
  EXPECT_EQ(fatalText([] { FieldQuery("a--b-"); }),
            "CHECK FAILED:  tokens.size() <= 3  String description does not match expected format: "
            "a--b-");
  // The field name goes through the enumeration's parser, which refuses it.
  EXPECT_THROW(FieldQuery("displacements-1"), FatalError);
  // An empty text has no field name to look up, so it is refused and does not yield a default
  // query.
  EXPECT_THROW(FieldQuery(""), FatalError);
}

// A query clones the scheme it is given, keeping the concrete type and value. That is what allows
// callers to pass a temporary such as DiscreteIndex(2), which is gone once the statement ends.
TEST(Query, SchemesAreCopiedNotReferenced) {
  const DiscreteIndex mode(4);
  const GlobalQuery q(GlobalQueryType::Frequency, mode);
  // The pointer is dereferenced two lines below, so the test must stop here if it is null.
  ASSERT_TRUE(q.index);
  EXPECT_NE(q.index.get(), &mode);
  EXPECT_TRUE(*q.index == mode);

  const ContinuousIndex time(0.25);
  const FieldQuery f(FieldType::Temperature, time, false);
  EXPECT_NE(f.index.get(), &time);
  EXPECT_TRUE(*f.index == time);
  // The downcast relies on the clone being a ContinuousIndex, and reading the value shows that it
  // was carried over along with the type.
  EXPECT_DOUBLE_EQ(static_cast<const ContinuousIndex&>(*f.index).value, 0.25);

  const FieldQuery n(FieldType::Temperature, NullIndex(), false);
  EXPECT_EQ(n.index->type(), IndexSchemeType::Null);
}

// A query built without a scheme still has a non-null index, so its type can be read without a
// null test. The two queries hold separate objects, not one shared default.
TEST(Query, WithoutSchemeHoldsOwnNullIndex) {
  const GlobalQuery a(GlobalQueryType::Compliance);
  const GlobalQuery b(GlobalQueryType::Compliance);
  ASSERT_TRUE(a.index && b.index);
  EXPECT_EQ(a.index->type(), IndexSchemeType::Null);
  EXPECT_NE(a.index.get(), b.index.get());
}

TEST(Query, UnknownSchemeTypeIsRefused) {
  EXPECT_EQ(fatalText([] { GlobalQuery(GlobalQueryType::Frequency, ForeignIndex()); }),
            "ABORT: Index scheme not found");
}

// Copying a query shares the scheme object, in contrast to constructing one from a scheme, which
// clones it. Shared ownership keeps the scheme alive after the original is destroyed.
TEST(Query, CopiesShareSchemeAndOutliveOriginal) {
  auto original = std::make_unique<FieldQuery>(FieldType::Displacement, 1, DiscreteIndex(3));
  const FieldQuery copy(*original);
  EXPECT_EQ(copy.index.get(), original->index.get());
  original.reset();
  ASSERT_TRUE(copy.index);
  EXPECT_TRUE(*copy.index == DiscreteIndex(3));
  EXPECT_EQ(copy.toString(), "displacement-1");
}

// The text alone does not identify a query: mode 2 and mode 0 both print as frequency. Code that
// has to tell them apart must compare the index too.
TEST(Query, SameTextForDifferentModes) {
  const GlobalQuery mode2(GlobalQueryType::Frequency, DiscreteIndex(2));
  const GlobalQuery mode0(GlobalQueryType::Frequency, DiscreteIndex(0));
  EXPECT_EQ(mode2.toString(), mode0.toString());
  EXPECT_FALSE(*mode2.index == *mode0.index);
}

TEST(Query, FieldFacts) {
  const FieldQuery d(FieldType::Displacement, false);
  EXPECT_EQ(d.dimension(), 3);
  EXPECT_EQ(d.name(), "displacement");
  // The dimension belongs to the field and not to the extracted values, so it stays 6 although a
  // norm has one value per point.
  EXPECT_EQ(FieldQuery(FieldType::Stress, true).dimension(), 6);
  EXPECT_EQ(FieldQuery(FieldType::VonMisesStress, false).dimension(), 1);
}

} // namespace
