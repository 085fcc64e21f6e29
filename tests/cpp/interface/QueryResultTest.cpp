// Tests of the result container: components, norms and statistics derived
// from a stored field against hand-computed values, the statistics with NaN,
// sensitivities, output steps, what extraction stores, copies, and the
// failures (unsampled field, width mismatch, global queries, missing
// sensitivity, a parsed component past the data).
#include "interface/QueryResult.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/ResultFixtures.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "materials/MaterialDomain.h"
#include "utils/FatalError.h"

namespace {

using result_fixtures::tetrahedron;

using testing::HasSubstr;
using namespace Zantic;

// NaN compares unequal even to itself, so an expectation that involves this value has to go
// through std::isnan instead of an equality check.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each call builds a separate material and domain on the tetrahedron mesh. The tests compare only
// stored values and what is derived from them, so the elastic constants do not enter any expected
// number.
MaterialDomain domain() {
  auto m = std::make_shared<IsotropicMaterialDescriptor>();
  m->youngs_modulus = 1.0;
  m->poisson_ratio = 0.3;
  return MaterialDomain(tetrahedron(), m);
}

// Four points whose norms are 3, 0, 5 and 6.
const std::vector<double> kDisplacement = {1, 2, 2, 0, 0, 0, 3, 0, 4, -6, 0, 0};

// googletest constructs a new fixture for each test, so the arrays one test stores by extracting
// are not there when the next one starts.
class StoredDisplacement : public testing::Test {
protected:
  void SetUp() override {
    // Twelve values of width 3 make four points, which is the point count of the one domain in the
    // result.
    result.addData(FieldQuery(FieldType::Displacement, false), VectorArray(kDisplacement, 3));
  }
  QueryResult result{domain()};
};

// The cases share one result, so arrays stored by earlier cases are still present when later ones
// run. The norms come from whole points: the first is sqrt(1 + 4 + 4) = 3 and the last is sqrt(36)
// = 6. Component 0 picks entries 0, 3, 6 and 9 of the flat array, giving 1, 0, 3, -6.
TEST_F(StoredDisplacement, FieldExtractions) {
  struct Case {
    FieldQuery query;
    std::vector<double> values;
    // Components per point in the returned array: 1 for a component or a norm, 3 for the whole
    // vector.
    std::size_t width;
  };
  const std::vector<Case> cases = {
      {FieldQuery(FieldType::Displacement, 0), {1, 0, 3, -6}, 1},
      {FieldQuery(FieldType::Displacement, 2), {2, 0, 4, 0}, 1},
      {FieldQuery(FieldType::Displacement, true), {3, 0, 5, 6}, 1},
      {FieldQuery(FieldType::Displacement, false), kDisplacement, 3},
      // A component wins over the norm.
      {FieldQuery("displacement-1-norm"), {2, 0, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    // Extraction both returns the values and stores them under the query, so the checks below look
    // at the returned array first and at the stored one after it.
    const VectorArray out = result.extractFromQuery(c.query);
    EXPECT_EQ(out.raw_data(), c.values) << c.query.toString();
    EXPECT_EQ(out.dimension(), c.width) << c.query.toString();
    // This stops the test when nothing was stored, before getData is asked for the array.
    ASSERT_TRUE(result.hasData(c.query)) << c.query.toString();
    EXPECT_EQ(result.getData(c.query).raw_data(), c.values) << c.query.toString();
  }
}

// The twelve components add up to 6, so their plain mean is 0.5. With the norm the mean is (3 + 0
// + 5 + 6) / 4 = 3.5, and for component 0 it is (1 + 0 + 3 - 6) / 4 = -0.5. The plain minimum is
// -6 while the norm minimum is 0, which shows that the norm is taken before the statistic.
TEST_F(StoredDisplacement, StatisticalExtractions) {
  struct Case {
    StatisticalQuery query;
    double value;
  };
  const std::vector<Case> cases = {
      // Without component or norm: over every component of every point.
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Maximum, false), 4.0},
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Minimum, false), -6.0},
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Mean, false), 6.0 / 12.0},
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Maximum, true), 6.0},
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Minimum, true), 0.0},
      {StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Mean, true), 3.5},
      {StatisticalQuery(FieldType::Displacement, 0, StatisticalQueryType::Mean), -0.5},
      {StatisticalQuery(FieldType::Displacement, 0, StatisticalQueryType::Minimum), -6.0},
      {StatisticalQuery(FieldType::Displacement, 2, StatisticalQueryType::Maximum), 4.0},
  };
  for (const auto& c : cases) {
    const VectorArray out = result.extractFromQuery(c.query);
    // Has to be an assertion because the next line reads element 0.
    ASSERT_EQ(out.raw_data().size(), 1u) << c.query.toString();
    EXPECT_DOUBLE_EQ(out.raw_data()[0], c.value) << c.query.toString();
    // Stored as field data, read back once for the single domain.
    EXPECT_EQ(result.getData(c.query).raw_data(), out.raw_data()) << c.query.toString();
  }
}

// A second extraction of the same query must reuse or replace the stored array. If it added
// another one, the count below would be 3.
TEST_F(StoredDisplacement, ExtractingTwiceKeepsOneArray) {
  const FieldQuery q(FieldType::Displacement, 1);
  result.extractFromQuery(q);
  result.extractFromQuery(q);
  // First domain, first output step: the fixture stores its field without an index, and it lands
  // in this grid.
  vtkUnstructuredGrid* step = result.fields().geometries()[0].indexedData()[0];
  EXPECT_EQ(step->GetPointData()->GetNumberOfArrays(), 2); // displacement and displacement-1
}

TEST_F(StoredDisplacement, ComponentPastTheDataIsOutOfRange) {
  // Parsed from text, the component is not checked against the dimension.
  EXPECT_THROW(result.extractFromQuery(FieldQuery("displacement-9")), std::out_of_range);
}

TEST_F(StoredDisplacement, ReturnedArrayIsACopy) {
  VectorArray out = result.extractFromQuery(FieldQuery(FieldType::Displacement, 0));
  // get hands out a writable reference into the returned array. Point 0, component 0 was 1, and
  // the stored array must still say so afterwards.
  out.get(0, 0) = 99.0;
  EXPECT_EQ(result.getData(FieldQuery(FieldType::Displacement, 0)).raw_data()[0], 1.0);
}

// A copied result shares its field data with the source in both directions. The copy reads what
// was stored before it was made, and the norm extracted through the copy becomes visible in the
// original. A deep copy would fail the last expectation.
TEST_F(StoredDisplacement, CopiesSeeExistingResults) {
  QueryResult copy(result);
  EXPECT_EQ(copy.getData(FieldQuery(FieldType::Displacement, false)).raw_data(), kDisplacement);
  copy.extractFromQuery(FieldQuery(FieldType::Displacement, true));
  EXPECT_TRUE(result.hasData(FieldQuery(FieldType::Displacement, true)));
}

TEST(QueryResultExtraction, UnsampledFieldWarnsAndGivesNothing) {
  QueryResult result{domain()};
  // The verbosity must let the message through to stderr, and the capture must begin before the
  // extraction, or the log text would be missing.
  logging::setStderrVerbosity(logging::Info);
  testing::internal::CaptureStderr();
  const StatisticalQuery q(FieldType::VonMisesStress, StatisticalQueryType::Maximum, false);
  const VectorArray out = result.extractFromQuery(q);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log,
              HasSubstr("Data is being extracted before it is computed. Field: von_mises_stress"));
  EXPECT_TRUE(out.raw_data().empty());
  EXPECT_FALSE(result.hasData(q));
  // A failed extraction leaves no output step behind, so asking too early does not alter the
  // result.
  EXPECT_TRUE(result.fields().indexSchemes().empty());
}

TEST(QueryResultExtraction, StatisticOverAnAssemblyIsStoredOncePerDomain) {
  // Two domains of four points each, so the eight values added below split into 0 to 1.5 for the
  // first and 2 to 3.5 for the second.
  QueryResult result{std::vector<MaterialDomain>{domain(), domain()}};
  std::vector<double> stress(8);
  for (int i = 0; i < 8; ++i) stress[i] = i * 0.5; // 0 ... 3.5
  result.addData(FieldQuery(FieldType::VonMisesStress, false), VectorArray(stress, 1));
  const StatisticalQuery q(FieldType::VonMisesStress, StatisticalQueryType::Mean, false);
  // The eight values add up to 14, and 14 / 8 = 1.75. Multiples of 0.5 are exact in binary, so the
  // vectors can be compared for equality.
  EXPECT_EQ(result.extractFromQuery(q).raw_data(), (std::vector<double>{1.75}));
  // The extraction returns the statistic once, but reading it back joins the entry of each domain,
  // which gives it twice here.
  EXPECT_EQ(result.getData(q).raw_data(), (std::vector<double>{1.75, 1.75}));
  // Over both domains: the maximum comes from the second.
  EXPECT_EQ(result
                .extractFromQuery(StatisticalQuery(FieldType::VonMisesStress,
                                                   StatisticalQueryType::Maximum, false))
                .raw_data(),
            (std::vector<double>{3.5}));
}

TEST(QueryResultExtraction, UsesTheQuerysOutputStep) {
  QueryResult result{domain()};
  // The index in the query selects the step that receives the field, here step 1 and not the first
  // one.
  result.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(1), false),
                 VectorArray(kDisplacement, 3));
  EXPECT_EQ(result
                .extractFromQuery(StatisticalQuery(
                    FieldType::Displacement, StatisticalQueryType::Maximum, DiscreteIndex(1), true))
                .raw_data(),
            (std::vector<double>{6.0}));
  // Step 0 exists (created below step 1) but holds no displacement.
  EXPECT_TRUE(result.extractFromQuery(FieldQuery(FieldType::Displacement, 0, DiscreteIndex(0)))
                  .raw_data()
                  .empty());
}

// Storing three components under a field of dimension 6 is accepted by addData. The mismatch is
// reported when the norm is extracted, which is why only that call sits inside fatalText.
TEST(QueryResultExtraction, WidthMismatchFailsTheCheck) {
  QueryResult result{domain()};
  result.addData(FieldQuery(FieldType::Stress, false), VectorArray(kDisplacement, 3));
  const std::string text =
      fatalText([&] { result.extractFromQuery(FieldQuery(FieldType::Stress, true)); });
  EXPECT_THAT(text, HasSubstr("dimension == n_components"));
  EXPECT_THAT(text, HasSubstr("Field 'stress' dimension 6 must match VTK dimension 3"));
}

TEST(QueryResultExtraction, GlobalQueriesAreNotExtracted) {
  QueryResult result{domain()};
  EXPECT_THAT(fatalText([&] { result.extractFromQuery(GlobalQuery(GlobalQueryType::Compliance)); }),
              HasSubstr("ABORT: Extraction not supported on this query type"));
}

TEST(QueryResultExtraction, Sensitivities) {
  QueryResult result{domain()};
  const Sensitivity sensitivity(SensitivityType::ComplianceSensitivity, NullIndex());
  // A missing sensitivity is fatal, unlike a missing field, which logs a warning and returns an
  // empty array.
  EXPECT_THAT(fatalText([&] { result.extractFromQuery(sensitivity); }),
              HasSubstr("No such data: compliance_sensitivity"));

  result.addData(sensitivity, VectorArray(std::vector<double>{4, -1, 2, 7}, 1)); // one per cell
  EXPECT_EQ(result.extractFromQuery(sensitivity).raw_data(), (std::vector<double>{4, -1, 2, 7}));
  const SensitivityStat minimum(SensitivityType::ComplianceSensitivity,
                                StatisticalQueryType::Minimum, NullIndex());
  // The statistic is taken over the four cell values: the minimum is -1, and the mean further down
  // is (4 - 1 + 2 + 7) / 4 = 3.
  EXPECT_EQ(result.extractFromQuery(minimum).raw_data(), (std::vector<double>{-1}));
  EXPECT_EQ(result.getData(minimum).raw_data(), (std::vector<double>{-1}));
  const SensitivityStat mean(SensitivityType::ComplianceSensitivity, StatisticalQueryType::Mean,
                             NullIndex());
  EXPECT_EQ(result.extractFromQuery(mean).raw_data(), (std::vector<double>{3}));
}

// Comparisons with NaN are false, so for the extremes its position decides: {NaN, 1, 2} gives NaN
// but {1, NaN, 2} gives 2. A mean becomes NaN wherever the NaN stands. Empty input gives NaN and
// does not fail.
TEST(CalculateStatistics, Table) {
  struct Case {
    StatisticalQueryType type;
    std::vector<double> values;
    double expected; // NaN expects NaN
  };
  // The cast produces a value that matches none of the three statistics used here, to reach the
  // fallback: {1, 5, 3} then gives 5.
  const auto unknown = static_cast<StatisticalQueryType>(7);
  const std::vector<Case> cases = {
      {StatisticalQueryType::Maximum, {kNaN, 1, 2}, kNaN}, // a leading NaN stays
      {StatisticalQueryType::Maximum, {1, kNaN, 2}, 2},    // a later NaN never wins
      {StatisticalQueryType::Minimum, {3, kNaN, -1}, -1},
      {StatisticalQueryType::Minimum, {kNaN, -5}, kNaN},
      {StatisticalQueryType::Mean, {1, 2, 3, 6}, 3},
      {StatisticalQueryType::Mean, {1, kNaN}, kNaN},
      {StatisticalQueryType::Maximum, {-2}, -2},
      {unknown, {1, 5, 3}, 5}, // treated as maximum
      {StatisticalQueryType::Maximum, {}, kNaN},
      {StatisticalQueryType::Mean, {}, kNaN},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double got = calculateStatistics(cases[i].type, cases[i].values);
    // EXPECT_DOUBLE_EQ fails for two NaNs, so those cases need their own branch.
    if (std::isnan(cases[i].expected))
      EXPECT_TRUE(std::isnan(got)) << "case " << i << " gave " << got;
    else
      EXPECT_DOUBLE_EQ(got, cases[i].expected) << "case " << i;
  }
}

} // namespace
