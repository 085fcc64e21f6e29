// Unit conversion and copies of the material descriptors, checked against
// conversion factors worked out by hand from the SI sizes of the units.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/MaterialDescriptors.h"
#include "interface/StringConversion.h"

namespace {

using namespace Zantic;
using S = UnitSystemType;

// SI sizes: 1 lbf = 4.4482216152605 N, 1 ft = 0.3048 m, 1 degree R = 5/9 K.
constexpr double kLbf = 4.4482216152605;
constexpr double kFt = 0.3048;
constexpr double kRankine = 1.8; // degrees Rankine per kelvin

// The tolerance scales with the expected value, as results range from about 1e-9 to 1e5. An
// expected zero leaves no tolerance at all, so the zeros of a transform must match exactly.
void expectRelative(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::abs(expected)) << what;
}

// One row of the conversion table. make returns a descriptor with no units recorded, and read must
// list its values in the same order as expected, because the two are compared index by index.
struct ConversionCase {
  std::string name;
  std::function<std::shared_ptr<AbstractMaterialDescriptor>()> make;
  S target;
  // The values that matter, read back after conversion.
  std::function<std::vector<double>(const AbstractMaterialDescriptor&)> read;
  std::vector<double> expected;
};

// The cast is to a reference, so a reader paired with the wrong class throws std::bad_cast instead
// of reading unrelated memory.
template <class T>
const T& as(const AbstractMaterialDescriptor& m) {
  return dynamic_cast<const T&>(m);
}

// Inputs are in SI, the system assumed when none is recorded. Going to millimetre, megagram and
// second leaves the newton as it is, since 1 Mg mm/s^2 = 1 N, so pressures scale by 1e-6 and
// densities by 1e-12.
std::vector<ConversionCase> conversionCases() {
  std::vector<ConversionCase> cases;

  // Density: 7850 kg/m^3 * 1e-12 = 7.85e-9 Mg/mm^3. Modulus: 2.1e11 Pa * 1e-6 = 2.1e5 N/mm^2.
  // Poisson's ratio has no unit and stays at 0.3.
  cases.push_back({"isotropic to MMS",
                   [] {
                     auto m = std::make_shared<IsotropicMaterialDescriptor>();
                     m->density = 7850;
                     m->youngs_modulus = 2.1e11;
                     m->poisson_ratio = 0.3;
                     m->yield_strength = 2.5e8;
                     m->tensile_strength = 4e8;
                     m->compressive_strength = 5e8;
                     return m;
                   },
                   S::MillimeterMegagramSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& i = as<IsotropicMaterialDescriptor>(m);
                     return std::vector<double>{i.density,          i.youngs_modulus,
                                                i.poisson_ratio,    i.yield_strength,
                                                i.tensile_strength, i.compressive_strength};
                   },
                   {7.85e-9, 2.1e5, 0.3, 250, 400, 500}});

  // The modulus has to convert in this class as well, 7e10 to 7e4, while the penalty is a plain
  // number and stays at 3.
  cases.push_back({"penalized keeps its penalty",
                   [] {
                     auto m = std::make_shared<PenalizedMaterialDescriptor>();
                     m->youngs_modulus = 7e10;
                     m->penalty = 3;
                     return m;
                   },
                   S::MillimeterMegagramSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& p = as<PenalizedMaterialDescriptor>(m);
                     return std::vector<double>{p.youngs_modulus, p.penalty};
                   },
                   {7e4, 3}});

  cases.push_back({"orthotropic moduli, not its ratios",
                   [] {
                     auto m = std::make_shared<OrthotropicMaterialDescriptor>();
                     // All the moduli differ, so a value that is swapped, skipped or converted
                     // twice shows up at its own index.
                     m->Ex = 1e9, m->Ey = 2e9, m->Ez = 3e9;
                     m->vxy = 0.1, m->vyz = 0.2, m->vxz = 0.3;
                     m->Gxy = 4e9, m->Gyz = 5e9, m->Gxz = 6e9;
                     m->transform = std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1};
                     return m;
                   },
                   S::MillimeterMegagramSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& o = as<OrthotropicMaterialDescriptor>(m);
                     std::vector<double> v{o.Ex,  o.Ey,  o.Ez,  o.vxy, o.vyz,
                                           o.vxz, o.Gxy, o.Gyz, o.Gxz};
                     // The nine transform entries are appended to the values read, so the table
                     // also proves that the conversion leaves the matrix alone.
                     v.insert(v.end(), o.transform->begin(), o.transform->end());
                     return v;
                   },
                   {1e3, 2e3, 3e3, 0.1, 0.2, 0.3, 4e3, 5e3, 6e3, 0, 1, 0, -1, 0, 0, 0, 0, 1}});

  cases.push_back({"anisotropic stiffness entries as pressures",
                   [] {
                     auto m = std::make_shared<AnisotropicMaterialDescriptor>();
                     // Entry i holds i + 1 GPa, so each value identifies its position: entry 17
                     // starts at 18e9 and must end at 18e3. Reading the first, a middle and the
                     // last entry shows that the loop covers the full range.
                     for (int i = 0; i < 36; ++i) m->stiffness[i] = (i + 1) * 1e9;
                     return m;
                   },
                   S::MillimeterMegagramSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& a = as<AnisotropicMaterialDescriptor>(m);
                     return std::vector<double>{a.stiffness[0], a.stiffness[17], a.stiffness[35]};
                   },
                   {1e3, 18e3, 36e3}});

  // Specific heat is an energy per temperature, with no mass term: J/K ->
  // N mm/K is 1000; W/(m K) -> (N mm/s)/(mm K) is 1.
  cases.push_back(
      {"thermal to MMS",
       [] {
         auto m = std::make_shared<ThermalMaterialDescriptor>();
         m->specific_heat = 1;
         m->conductivity = 50;
         m->expansion_coefficient = 1.2e-5;
         return m;
       },
       S::MillimeterMegagramSecond,
       [](const AbstractMaterialDescriptor& m) {
         const auto& t = as<ThermalMaterialDescriptor>(m);
         // Both systems measure temperature in kelvin, so the expansion coefficient keeps its
         // value.
         return std::vector<double>{t.specific_heat, t.conductivity, *t.expansion_coefficient};
       },
       {1000, 50, 1.2e-5}});

  // FPS: W/(m K) = (lbf ft/s)/(ft R) scaled by 1/(lbf_in_N * 1.8); J/K is
  // lbf ft / R scaled by 1/(lbf * ft * 1.8); 1/K is 1/(1.8 R).
  cases.push_back({"thermal penalized to FPS",
                   [] {
                     auto m = std::make_shared<ThermalPenalizedMaterialDescriptor>();
                     m->specific_heat = 1;
                     m->conductivity = 1;
                     // One kelvin spans 1.8 degrees Rankine, so 1.8 per kelvin becomes exactly 1.0
                     // per degree Rankine.
                     m->expansion_coefficient = 1.8;
                     m->penalty = 2;
                     return m;
                   },
                   S::FootPoundSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& t = as<ThermalPenalizedMaterialDescriptor>(m);
                     // The specific heat of 1 J/K comes out as 1 / (4.44822 * 0.3048 * 1.8), about
                     // 0.40976. The penalty again stays as it was.
                     return std::vector<double>{t.specific_heat, t.conductivity,
                                                *t.expansion_coefficient, t.penalty};
                   },
                   {1 / (kLbf * kFt * kRankine), 1 / (kLbf * kRankine), 1.0, 2}});

  cases.push_back(
      {"nonlinear thermal table to FPS",
       [] {
         auto m = std::make_shared<NonlinearThermalMaterialDescriptor>();
         m->specific_heat = 2;
         // Each row is a temperature followed by the conductivity at that temperature, and the two
         // need different factors. 300 K becomes 300 * 1.8 = 540 degrees Rankine, while 10 W/(m K)
         // is divided by kLbf * kRankine.
         m->conductivity = {{300, 10}, {400, 20}};
         return m;
       },
       S::FootPoundSecond,
       [](const AbstractMaterialDescriptor& m) {
         const auto& t = as<NonlinearThermalMaterialDescriptor>(m);
         return std::vector<double>{t.specific_heat, t.conductivity[0][0], t.conductivity[0][1],
                                    t.conductivity[1][0], t.conductivity[1][1]};
       },
       {2 / (kLbf * kFt * kRankine), 540, 10 / (kLbf * kRankine), 720, 20 / (kLbf * kRankine)}});

  // C^2/(s J): the coulomb and the second stay, 1 J = 1/(lbf ft) ft lbf.
  cases.push_back({"electric to FPS",
                   [] {
                     auto m = std::make_shared<ElectricMaterialDescriptor>();
                     // The joule is in the denominator, so the factor is the inverse of the one
                     // for an energy: the value grows by kLbf * kFt, about 1.356.
                     m->dielectric_constant = 1;
                     return m;
                   },
                   S::FootPoundSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     return std::vector<double>{
                         as<ElectricMaterialDescriptor>(m).dielectric_constant};
                   },
                   {kLbf * kFt}});

  cases.push_back({"fluid permeability as an area",
                   [] {
                     auto m = std::make_shared<FluidMaterialDescriptor>();
                     // Permeability is in square metres, so it scales by 1000^2: 2e-12 becomes
                     // 2e-6. The density is there to show that it converts along with it, 1000 to
                     // 1e-9.
                     m->permeability = 2e-12;
                     m->density = 1000;
                     return m;
                   },
                   S::MillimeterMegagramSecond,
                   [](const AbstractMaterialDescriptor& m) {
                     const auto& f = as<FluidMaterialDescriptor>(m);
                     return std::vector<double>{f.permeability, f.density};
                   },
                   {2e-6, 1e-9}});
  return cases;
}

TEST(MaterialDescriptors, SetUnitsConvertsEveryValueOnceAndRecordsTheTarget) {
  for (const ConversionCase& c : conversionCases()) {
    SCOPED_TRACE(c.name);
    auto material = c.make();
    // With no system recorded, resolvedUnits falls back to metre, kilogram and second, and the
    // conversion starts from there. A factory that set units would make the expected values wrong,
    // so the test stops here in that case.
    ASSERT_FALSE(material->units);
    EXPECT_EQ(material->resolvedUnits(), S::MeterKilogramSecond);
    material->setUnits(c.target);
    EXPECT_EQ(material->units, c.target);
    std::vector<double> got = c.read(*material);
    // The loop below indexes both vectors, so a difference in length has to end the test first.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      expectRelative(c.expected[i], got[i], "value " + std::to_string(i));

    // A second setUnits to the same system changes nothing, bit for bit.
    material->setUnits(c.target);
    // The comparison is exact. The first call recorded the target, so a repeat must not scale
    // again; a second pass over a pressure would shrink it by another 1e-6.
    EXPECT_EQ(c.read(*material), got);
  }
}

TEST(MaterialDescriptors, SetUnitsStartsFromTheRecordedSystem) {
  IsotropicMaterialDescriptor m;
  // This is the isotropic case run backwards. If the recorded system were ignored and SI assumed,
  // source and target would be the same and the modulus would stay at 2.1e5.
  m.units = S::MillimeterMegagramSecond;
  m.youngs_modulus = 2.1e5;
  m.density = 7.85e-9;
  m.setUnits(S::MeterKilogramSecond);
  expectRelative(2.1e11, m.youngs_modulus, "E");
  expectRelative(7850, m.density, "density");
}

TEST(MaterialDescriptors, SetUnitSystemAloneConvertsAgainEachTimeAndLeavesDensity) {
  IsotropicMaterialDescriptor m;
  m.youngs_modulus = 1e12;
  m.density = 7850;
  // setUnitSystem does not record its target, so every call scales from the same assumed source:
  // 1e12 * 1e-6 * 1e-6 = 1. Code that needs a repeatable conversion, density included, has to go
  // through setUnits.
  m.setUnitSystem(S::MillimeterMegagramSecond);
  m.setUnitSystem(S::MillimeterMegagramSecond);
  expectRelative(1.0, m.youngs_modulus, "E converted twice");
  EXPECT_EQ(m.density, 7850);
  EXPECT_FALSE(m.units);
}

TEST(MaterialDescriptors, PlasticityConvertsOnlyTheDataOfItsHardeningModel) {
  // Every modulus and stress starts at 1e9, so a result of 1e3 means converted and 1e9 means left
  // alone. The model selects which one field is converted.
  struct Case {
    PlasticHardeningModelType hardening;
    bool with_strains;
    double isotropic, kinematic, stress; // expected after conversion to MMS
  };
  // The last two rows differ only in the strains: the stress table of the piecewise model is
  // converted only when its plastic strains are present too.
  const std::vector<Case> cases = {
      {PlasticHardeningModelType::None, true, 1e9, 1e9, 1e9},
      {PlasticHardeningModelType::LinearIsotropic, true, 1e3, 1e9, 1e9},
      {PlasticHardeningModelType::LinearKinematic, true, 1e9, 1e3, 1e9},
      {PlasticHardeningModelType::PiecewiseLinearIsotropic, true, 1e9, 1e9, 1e3},
      {PlasticHardeningModelType::PiecewiseLinearIsotropic, false, 1e9, 1e9, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.hardening) + (c.with_strains ? " with strains" : " without strains"));
    IsotropicMaterialDescriptor m;
    PlasticityDescriptor p;
    p.hardening = c.hardening;
    // All fields are filled whatever the model, so converting one that the model does not use is
    // caught as well.
    p.isotropic_hardening_modulus = 1e9;
    p.kinematic_hardening_modulus = 1e9;
    p.stresses = std::vector<double>{1e9, 1e9};
    if (c.with_strains) p.plastic_strains = std::vector<double>{0.0, 0.1};
    m.plasticity = p;
    m.setUnits(S::MillimeterMegagramSecond);
    expectRelative(c.isotropic, *m.plasticity->isotropic_hardening_modulus, "isotropic");
    expectRelative(c.kinematic, *m.plasticity->kinematic_hardening_modulus, "kinematic");
    for (double s : *m.plasticity->stresses) expectRelative(c.stress, s, "stress");
    // Strains are dimensionless and must come back exactly as they were set.
    if (c.with_strains) EXPECT_EQ(*m.plasticity->plastic_strains, (std::vector<double>{0.0, 0.1}));
  }
}

TEST(MaterialDescriptors, CopyIsIndependentAndOfTheSameClass) {
  auto table = std::make_shared<NonlinearThermalMaterialDescriptor>();
  table->conductivity = {{300, 10}};
  // The copy is made and returned through the base class, yet it must keep its concrete type. The
  // type is asserted first, because the cast below would throw on any other class.
  std::shared_ptr<AbstractMaterialDescriptor> copy = table->copy();
  ASSERT_EQ(copy->type(), AbstractMaterialType::NonlinearThermal);
  auto& copied = dynamic_cast<NonlinearThermalMaterialDescriptor&>(*copy);
  // One write changes an existing row and the next adds a row. If the two objects shared the
  // table, the original would show 99 or a size of 2.
  copied.conductivity[0][1] = 99;
  copied.conductivity.push_back({400, 20});
  EXPECT_EQ(table->conductivity.size(), 1u);
  EXPECT_EQ(table->conductivity[0][1], 10);

  auto plastic = std::make_shared<PenalizedMaterialDescriptor>();
  plastic->plasticity = PlasticityDescriptor{};
  // The stresses are nested two levels down, in an optional vector inside the optional plasticity,
  // so this checks that the copy reaches that deep.
  plastic->plasticity->stresses = std::vector<double>{1.0};
  auto plastic_copy = plastic->copy();
  EXPECT_EQ(plastic_copy->type(), AbstractMaterialType::Penalized);
  // Writing 2.0 through the copy must leave the original stress at 1.0.
  dynamic_cast<PenalizedMaterialDescriptor&>(*plastic_copy).plasticity->stresses->at(0) = 2.0;
  EXPECT_EQ(plastic->plasticity->stresses->at(0), 1.0);
}

} // namespace
