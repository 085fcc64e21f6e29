// Tests of the JSON result documents: both layouts of a worked two-domain
// result byte for byte, modal steps in the order first stored, the empty
// result, shared and missing instance ids, three-tuple global values, number
// forms, and the file writers.
#include "FatalText.h"
#include "fields/FieldGeometryCollection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "interface/IndexScheme.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "utils/FatalError.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using namespace Zantic;

// JSON has no notation for NaN, and nlohmann::json dumps it as null. The bracket's last
// displacement component uses this value, so the expected documents end that tuple in null.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The order here does not set the order in the documents: nlohmann::json keeps object keys sorted
// by default, so "displacement" comes before "von_mises_stress" however the fields are requested.
const std::vector<FieldType> kFields = {FieldType::Displacement, FieldType::VonMisesStress};

// n points along x, joined by one facet when there are three.
MaterialDomain pointsDomain(std::size_t n, const std::string& id) {
  // With n = 3 the points are (0,0,0), (1,0,0) and (2,1,0); with n = 2 the model has points but no
  // facets. The number of points decides how many tuples of an added array the domain takes up.
  std::vector<double> x, y, z;
  for (std::size_t i = 0; i < n; ++i) {
    x.push_back(static_cast<double>(i));
    // The third point is lifted off the x axis. Left at y = 0, the three points would be collinear
    // and the facet would have no area.
    y.push_back(i == 2 ? 1.0 : 0.0);
    z.push_back(0.0);
  }
  std::vector<std::array<size_t, 3>> facets;
  if (n == 3) facets.push_back({0, 1, 2});
  MeshModel model(x, y, z, facets);
  model.instance_id = id;
  auto m = std::make_shared<IsotropicMaterialDescriptor>();
  m->youngs_modulus = 1.0;
  m->poisson_ratio = 0.3;
  return MaterialDomain(model, m);
}

// Reads the whole file as it stands, so it can be compared byte for byte. A file that cannot be
// opened gives an empty string, which then fails the comparison in the test.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two domains with 3 + 2 = 5 points share each field array. The domains take their tuples in the
// order in which they were passed: tuples 0-2 go to the bracket and tuples 3-4 to the plate.
class WorkedExample : public testing::Test {
protected:
  void SetUp() override {
    // One value for the whole result, not one per domain. The results document writes it once per
    // step, while the interchange document repeats it in both components.
    result.addData(GlobalQuery(GlobalQueryType::Compliance),
                   VectorArray(std::vector<double>{0.125}, 1));
    // Fifteen numbers at dimension 3 make five tuples, one per point. The tuple {0.001, 0.0,
    // -0.002} therefore belongs to the bracket's second point.
    result.addData(FieldQuery(FieldType::Displacement, false),
                   VectorArray({0.0, 0.0, 0.0, 0.001, 0.0, -0.002, 0.0015, 0.0, kNaN, // bracket
                                0.0, 0.0, 0.0, 0.0, 0.0005, 0.0},                     // plate
                               3));
    result.addData(
        FieldQuery(FieldType::VonMisesStress, false),
        VectorArray(std::vector<double>{1500000.0, 2250000.0, 900000.0, 0.0, 120000.0}, 1));
  }
  QueryResult result{
      std::vector<MaterialDomain>{pointsDomain(3, "bracket"), pointsDomain(2, "plate")}};
};

TEST_F(WorkedExample, ResultsDocument) {
  // The expected text depends on sorted keys: "units" follows "plate" because it sits in the same
  // object as the instance ids. Whole numbers stored as double keep their ".0", scalar fields are
  // flat lists, and vector fields are lists of triples.
  EXPECT_EQ(
      result.fields().toJSON(kFields, UnitSystemType::MeterKilogramSecond).dump(),
      R"([{"compliance":0.125,"fields":{"displacement":{"bracket":[[0.0,0.0,0.0],[0.001,0.0,-0.002],)"
      R"([0.0015,0.0,null]],"plate":[[0.0,0.0,0.0],[0.0,0.0005,0.0]],"units":"m"},"von_mises_stress":)"
      R"({"bracket":[1500000.0,2250000.0,900000.0],"plate":[0.0,120000.0],"units":"Pa"}}}])");
}

TEST_F(WorkedExample, InterchangeDocument) {
  // Here the outer list runs over domains and the inner one over steps, the reverse of the results
  // document. The instance id moves into "component_id", so the numbers can sit under a fixed
  // "values" key beside "units".
  EXPECT_EQ(
      result.fields().toJSONInterchange(kFields, UnitSystemType::MeterKilogramSecond).dump(),
      R"({"samples":[[{"compliance":0.125,"component_id":"bracket","fields":{"displacement":{"units":"m",)"
      R"("values":[[0.0,0.0,0.0],[0.001,0.0,-0.002],[0.0015,0.0,null]]},"von_mises_stress":{"units":"Pa",)"
      R"("values":[1500000.0,2250000.0,900000.0]}}}],[{"compliance":0.125,"component_id":"plate",)"
      R"("fields":{"displacement":{"units":"m","values":[[0.0,0.0,0.0],[0.0,0.0005,0.0]]},)"
      R"("von_mises_stress":{"units":"Pa","values":[0.0,120000.0]}}}]]})");
}

TEST_F(WorkedExample, FilesHoldTheDocumentsAndUnitsFollowTheSystem) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("zantic-json-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  result.writeJSON((dir / "r.json").string(), kFields, UnitSystemType::MillimeterMegagramSecond);
  result.writeJSONInterchange((dir / "i.json").string(), kFields,
                              UnitSystemType::MillimeterMegagramSecond);
  const auto doc = nlohmann::json::parse(readFile(dir / "r.json"));
  // In this system a force unit is 1 Mg mm/s^2 = 1000 kg x 0.001 m/s^2 = 1 N, so stress comes out
  // in N/mm^2, which is MPa.
  EXPECT_EQ(doc[0]["fields"]["displacement"]["units"], "mm");
  EXPECT_EQ(doc[0]["fields"]["von_mises_stress"]["units"], "MPa");
  // The second plate value was added as 120000.0 and comes back unchanged. The unit system picks
  // the labels and does not scale the numbers.
  EXPECT_EQ(doc[0]["fields"]["von_mises_stress"]["plate"][1], 120000.0); // values as stored
  // Comparing raw text also fixes the file's form: compact, as dump() gives it without an indent,
  // with nothing after the closing brace.
  EXPECT_EQ(
      readFile(dir / "i.json"),
      result.fields().toJSONInterchange(kFields, UnitSystemType::MillimeterMegagramSecond).dump());
  // A file that cannot be opened is silently skipped.
  EXPECT_NO_THROW(result.writeJSON((dir / "missing" / "r.json").string(), kFields,
                                   UnitSystemType::MeterKilogramSecond));
  fs::remove_all(dir);
}

TEST_F(WorkedExample, RequestingAFieldTwiceWritesItOnce) {
  // The two documents are compared as JSON values. Field names are object keys, so a repeated
  // request has no second place to go.
  const auto once =
      result.fields().toJSON({FieldType::VonMisesStress}, UnitSystemType::MeterKilogramSecond);
  const auto twice = result.fields().toJSON({FieldType::VonMisesStress, FieldType::VonMisesStress},
                                            UnitSystemType::MeterKilogramSecond);
  EXPECT_EQ(once, twice);
}

TEST_F(WorkedExample, UnsampledFieldIsRefused) {
  // The fixture stores displacement and von Mises stress but no Stress array. Asking for it raises
  // an error instead of leaving the field out of the document.
  EXPECT_THROW(result.fields().toJSON({FieldType::Stress}, UnitSystemType::MeterKilogramSecond),
               FatalError);
}

TEST(ResultJSON, EmptyResult) {
  // Nothing was added, so there are no steps. The results document is then an empty list, while
  // the interchange document still has one empty list per domain. The fields in kFields were not
  // sampled either, yet no error is raised, because there is no step to read them from.
  FieldGeometryCollection collection{
      std::vector<MaterialDomain>{pointsDomain(2, "a"), pointsDomain(2, "b")}};
  EXPECT_EQ(collection.toJSON(kFields, UnitSystemType::MeterKilogramSecond).dump(), "[]");
  EXPECT_EQ(collection.toJSONInterchange(kFields, UnitSystemType::MeterKilogramSecond).dump(),
            R"({"samples":[[],[]]})");
}

TEST(ResultJSON, ModalStepsInOrderFirstStoredWithoutTheirIndex) {
  // Index 1 is stored before index 0, so 40.0 has to come out ahead of 12.5. Sorting the steps by
  // index would swap them, and since the document does not carry the index, a reader has nothing
  // but the position to go by.
  FieldGeometryCollection collection{pointsDomain(2, "p")};
  collection.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(1)),
                     VectorArray(std::vector<double>{40.0}, 1));
  collection.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0)),
                     VectorArray(std::vector<double>{12.5}, 1));
  // An empty field list still gives each step a "fields" object. Global values are written without
  // being requested.
  EXPECT_EQ(collection.toJSON({}, UnitSystemType::MeterKilogramSecond).dump(),
            R"([{"fields":{},"frequency":40.0},{"fields":{},"frequency":12.5}])");
}

TEST(ResultJSON, SharedAndMissingInstanceIds) {
  // Same id: the later domain overwrites point by point and grows the array.
  FieldGeometryCollection shared{
      std::vector<MaterialDomain>{pointsDomain(2, "x"), pointsDomain(3, "x")}};
  shared.addData(FieldQuery(FieldType::VonMisesStress, false),
                 VectorArray(std::vector<double>{1, 2, 3, 4, 5}, 1));
  EXPECT_EQ(shared.toJSON({FieldType::VonMisesStress}, UnitSystemType::MeterKilogramSecond).dump(),
            R"([{"fields":{"von_mises_stress":{"units":"Pa","x":[3.0,4.0,5.0]}}}])");
  // The same data with the larger domain first: 1, 2, 3 is stored, then 4, 5 overwrites points 0
  // and 1. The array does not shrink, so the 3 from the first domain stays at the end.
  FieldGeometryCollection tail{
      std::vector<MaterialDomain>{pointsDomain(3, "x"), pointsDomain(2, "x")}};
  tail.addData(FieldQuery(FieldType::VonMisesStress, false),
               VectorArray(std::vector<double>{1, 2, 3, 4, 5}, 1));
  EXPECT_EQ(tail.toJSON({FieldType::VonMisesStress}, UnitSystemType::MeterKilogramSecond).dump(),
            R"([{"fields":{"von_mises_stress":{"units":"Pa","x":[4.0,5.0,3.0]}}}])");

  FieldGeometryCollection anonymous{pointsDomain(2, "")};
  // The value 1e-7 pins the exponent form of the number output, which is 1e-07 with two exponent
  // digits.
  anonymous.addData(FieldQuery(FieldType::VonMisesStress, false),
                    VectorArray(std::vector<double>{1e-7, 2.0}, 1));
  EXPECT_EQ(
      anonymous.toJSON({FieldType::VonMisesStress}, UnitSystemType::MeterKilogramSecond).dump(),
      R"([{"fields":{"von_mises_stress":{"":[1e-07,2.0],"units":"Pa"}}}])");
  // The von Mises array is stored but not requested, so "fields" stays empty while the component's
  // entry is still written.
  EXPECT_EQ(anonymous.toJSONInterchange({}, UnitSystemType::MeterKilogramSecond).dump(),
            R"({"samples":[[{"component_id":"","fields":{}}]]})");
}

TEST(ResultJSON, ThreeTupleGlobalArrays) {
  FieldGeometryCollection collection{pointsDomain(2, "p")};
  // Nine numbers at dimension 3 are three tuples. The results document keeps the first, [1,2,3].
  // The interchange document adds them by component: 1+4+7 = 12, 2+5+8 = 15, 3+6+9 = 18.
  collection.addData(GlobalQuery(GlobalQueryType::ReactionForce),
                     VectorArray({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3));
  collection.addData(GlobalQuery(GlobalQueryType::TotalAppliedForce),
                     VectorArray({1, 2, 3, 4, 5, 6}, 3));
  EXPECT_EQ(
      collection.toJSON({}, UnitSystemType::MeterKilogramSecond).dump(),
      R"([{"fields":{},"reaction_force":[1.0,2.0,3.0],"total_applied_force":[1.0,2.0,3.0]}])");
  // Interchange: sums over three tuples, zeros for two.
  EXPECT_EQ(collection.toJSONInterchange({}, UnitSystemType::MeterKilogramSecond).dump(),
            R"({"samples":[[{"component_id":"p","fields":{},"reaction_force":[12.0,15.0,18.0],)"
            R"("total_applied_force":[0.0,0.0,0.0]}]]})");
}

// Storing a static value and then one at index 1 is accepted; the refusal comes when the document
// is built. That is why fatalText wraps toJSON and not the two addData calls.
TEST(ResultJSON, StaticAndIndexedStepsTogetherAreRefused) {
  FieldGeometryCollection collection{pointsDomain(2, "p")};
  collection.addData(GlobalQuery(GlobalQueryType::Compliance),
                     VectorArray(std::vector<double>{1.0}, 1));
  collection.addData(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(1)),
                     VectorArray(std::vector<double>{2.0}, 1));
  EXPECT_THAT(fatalText([&] { collection.toJSON({}, UnitSystemType::MeterKilogramSecond); }),
              HasSubstr("Cannot mix indexed results with static results."));
}

} // namespace
