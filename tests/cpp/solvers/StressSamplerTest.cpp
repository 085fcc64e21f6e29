// The probing stress sampler and the shared point formulas: stress from a
// uniform strain equals D ε, von Mises stress of known states, one probe per
// result, the materials taken in the scenario's units, and the dispatch of
// global and sensitivity queries with its refusals.
#include "solvers/StressSampler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>

#include "../FatalText.h"
#include "LinearFieldFixture.h"
#include "boundary_conditions/SolutionStructure.h"
#include "fields/FieldGeometryCollection.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Query.h"
#include "solvers/StressPointFields.h"

namespace {

using namespace linearfield;
using Zantic::FieldQuery;
using Zantic::FieldType;

// Compliance 42 and one sensitivity value per geometry point.
class Sampler : public Zantic::StressSampler {
public:
  std::optional<Zantic::UnitSystemType> units;
  double compliance() const override { return 42.0; }
  Eigen::VectorXd maxStressSensitivity(const Zantic::MaterialDomain&) const override {
    return Eigen::VectorXd::Constant(2, -1.0);
  }
  Eigen::VectorXd complianceSensitivity(const Zantic::MaterialDomain&) const override {
    return Eigen::VectorXd::LinSpaced(3, 1.0, 3.0);
  }
  std::optional<Zantic::UnitSystemType> scenarioUnits() const override { return units; }
};

// Three component structures without conditions: the field as it stands.
const VectorSolutionStructure noStructure(3);

TEST(StressPointFields, VonMisesOfKnownStates) {
  using V = Zantic::StressPointFields::Voigt;
  struct Case {
    V stress;
    double expected;
  };
  const double s = 3.0e6, t = 2.0e6;
  for (const Case& c : {Case{(V() << s, 0, 0, 0, 0, 0).finished(), s},
                        Case{(V() << -s, 0, 0, 0, 0, 0).finished(), s},
                        Case{(V() << 0, 0, 0, 0, 0, t).finished(), std::sqrt(3.0) * t},
                        Case{(V() << 0, 0, 0, t, 0, 0).finished(), std::sqrt(3.0) * t},
                        Case{(V() << s, s, s, 0, 0, 0).finished(), 0.0},
                        Case{(V() << s, -s, 0, 0, 0, 0).finished(), std::sqrt(3.0) * s}})
    EXPECT_NEAR(Zantic::StressPointFields::vonMises(c.stress), c.expected, 1e-9 * s)
        << c.stress.transpose();
}

// Given the derivatives along a face, the gradient with a given traction on
// it: an isotropic free face's in-plane stress is the plane-stress law's; an
// anisotropic or a pressed face carries its traction too; the derivatives
// along the face are kept; the unknown column may lean off the normal (a
// fitted face tilted against the frame), and one across it is refused.
TEST(StressPointFields, FaceGradientCarriesTheFacesTraction) {
  const Vector3d n = Vector3d(1.0, 2.0, 2.0) / 3.0;
  const Vector3d t1 = Vector3d(2.0, -1.0, 0.0).normalized();
  const Vector3d t2 = n.cross(t1);
  Eigen::Matrix<double, 3, 2> T;
  T << t1, t2;
  const Matrix3d along = A * T * T.transpose(); // no derivative along n
  auto anisotropic = std::make_shared<Zantic::AnisotropicMaterialDescriptor>();
  Eigen::Map<Eigen::Matrix<double, 6, 6>> C(anisotropic->stiffness.data());
  C = Eigen::Matrix<double, 6, 6>::Identity() * 8e10;
  C.topLeftCorner<3, 3>() += Matrix3d::Constant(4e10);
  C(0, 4) = C(4, 0) = 1e10;
  C(1, 5) = C(5, 1) = -2e10;
  anisotropic->density = 7800.0;
  struct Case {
    const char* name;
    std::shared_ptr<Zantic::AbstractMaterialDescriptor> material;
    Vector3d column;
    Vector3d traction;
  };
  const Vector3d none = Vector3d::Zero(), pressed = -3e6 * n, sheared(1e6, -2e6, 5e5);
  for (const Case& c :
       {Case{"isotropic", queryfixtures::steel(), n, none},
        Case{"isotropic, leaning column", queryfixtures::steel(), n + 0.3 * t1, none},
        Case{"isotropic, pressed", queryfixtures::steel(), n, pressed},
        Case{"anisotropic, sheared", anisotropic, n + 0.2 * t2, sheared},
        Case{"anisotropic", anisotropic, n, none}}) {
    SCOPED_TRACE(c.name);
    Zantic::QueryResult result = resultAt({{0.4, 0.2, 0.2}}, c.material);
    Zantic::StressPointFields fields(result, std::nullopt, std::nullopt);
    const std::optional<Matrix3d> G = fields.faceGradient(0, along, c.column, n, c.traction);
    ASSERT_TRUE(G.has_value());
    EXPECT_TRUE(
        (*G - along)
            .isApprox((*G - along) * c.column.normalized() * c.column.normalized().transpose(),
                      1e-12)); // only the column's part is added
    fields.evaluate(0, Vector3d::Zero(), *G);
    fields.store(result, std::nullopt);
    const auto s = tuple(result.getData(FieldQuery(FieldType::Stress, false)), 0);
    Matrix3d S;
    S << s[0], s[5], s[4], s[5], s[1], s[3], s[4], s[3], s[2];
    EXPECT_LT((S * n - c.traction).norm(), 1e-9 * S.norm());
    if (c.column == n) {
      for (const Vector3d& t : {t1, t2}) EXPECT_TRUE((*G * t).isApprox(along * t, 1e-12));
      if (c.material->type() == Zantic::AbstractMaterialType::Isotropic && c.traction == none) {
        // s_ab = E / (1 - nu^2) ((1 - nu) e_ab + nu d_ab e_cc) in the face.
        const Eigen::Matrix2d e = 0.5 * T.transpose() * (along + along.transpose()) * T;
        const Eigen::Matrix2d expected =
            E / (1 - nu * nu) * ((1 - nu) * e + nu * e.trace() * Eigen::Matrix2d::Identity());
        EXPECT_TRUE((T.transpose() * S * T).isApprox(expected, 1e-9));
      }
    }
  }
  Zantic::QueryResult result = resultAt({{0.4, 0.2, 0.2}});
  const Zantic::StressPointFields fields(result, std::nullopt, std::nullopt);
  EXPECT_FALSE(fields.faceGradient(0, along, t1, n, Vector3d::Zero()).has_value());
}

TEST(StressSampler, UniformStrainGivesDTimesStrainAtEveryProbedPoint) {
  const Fixture f = make(1, true);
  Zantic::QueryResult result = resultAt({{0.37, 0.21, 0.13}, {0.8, 0.1, 0.4}});
  Sampler sampler;
  const Zantic::VectorArray stress = sampler.sampleGrids(
      FieldQuery(FieldType::Stress, false), result, f.source, noStructure, std::nullopt, true);
  ASSERT_EQ(stress.n_tuples(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(tuple(stress, i).isApprox(exactStress(), 1e-9));
    const double vm = result.getData(FieldQuery(FieldType::VonMisesStress, false)).get(i, 0);
    EXPECT_NEAR(vm, Zantic::StressPointFields::vonMises(exactStress()), 1e-6);
    // Isotropic steel: a danger level is computed (positive under load).
    EXPECT_GT(result.getData(FieldQuery(FieldType::DangerLevel, false)).get(i, 0), 0.0);
  }
  // A sampled result is not probed again: a grid without any field changes nothing.
  const Zantic::VectorArray again =
      sampler.sampleGrids(FieldQuery(FieldType::Strain, false), result, f.basis->toVTK(),
                          noStructure, std::nullopt, false);
  EXPECT_TRUE(tuple(again, 1).isApprox(exactStrain(), 1e-9));
}

TEST(StressSampler, MaterialIsConvertedToTheScenarioUnits) {
  // A domain whose steel is given in MPa samples like the scenario's own
  // (metre-kilogram-second) steel once the scenario's units are known.
  const Fixture f = make(1, true);
  auto mmgs = queryfixtures::steel();
  mmgs->setUnits(Zantic::UnitSystemType::MillimeterMegagramSecond);
  Zantic::QueryResult result = resultAt({{0.4, 0.2, 0.2}}, mmgs);
  Sampler sampler;
  sampler.units = Zantic::UnitSystemType::MeterKilogramSecond;
  const Zantic::VectorArray stress = sampler.sampleGrids(
      FieldQuery(FieldType::Stress, false), result, f.source, noStructure, std::nullopt, false);
  EXPECT_TRUE(tuple(stress, 0).isApprox(exactStress(), 1e-9));
}

TEST(StressSampler, GlobalAndSensitivityDispatch) {
  const Fixture f = make(1, true);
  Sampler sampler;
  Zantic::QueryResult result = resultAt({{0.4, 0.2, 0.2}});
  const Zantic::GlobalQuery compliance(Zantic::GlobalQueryType::Compliance);
  EXPECT_EQ(
      sampler.sampleGrids(compliance, result, f.source, noStructure, std::nullopt, true).raw_data(),
      std::vector<double>{42.0});
  EXPECT_TRUE(result.hasData(compliance));
  EXPECT_EQ(fatalText([&] {
              sampler.sampleGrids(Zantic::GlobalQuery(Zantic::GlobalQueryType::Frequency), result,
                                  f.source, noStructure, std::nullopt, true);
            }),
            "ABORT: This query type not supported for this scenario");

  Zantic::MeshModel a, b;
  a.addVertex({0.1, 0.1, 0.1});
  b.addVertex({0.2, 0.1, 0.1});
  Zantic::QueryResult two(
      std::vector<Zantic::MaterialDomain>{Zantic::MaterialDomain(a, queryfixtures::steel()),
                                          Zantic::MaterialDomain(b, queryfixtures::steel())});
  const Zantic::Sensitivity maxStress(Zantic::SensitivityType::MaxStressSensitivity,
                                      Zantic::NullIndex());
  EXPECT_THAT(
      fatalText(
          [&] { sampler.sampleGrids(maxStress, two, f.source, noStructure, std::nullopt, true); }),
      testing::HasSubstr("Sensitivity queries only supported for single-geometry QueryResults."));
}

} // namespace
