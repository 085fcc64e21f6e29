// The material factory: one model class per descriptor kind, their parameter
// shapes and flattening, and which kinds take per-point parameters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FatalText.h"
#include "interface/MaterialDescriptors.h"
#include "materials/AnisotropicMaterial.h"
#include "materials/ElectricMaterial.h"
#include "materials/FluidMaterial.h"
#include "materials/IsotropicMaterial.h"
#include "materials/Material.h"
#include "materials/NonlinearThermalMaterial.h"
#include "materials/OrthotropicMaterial.h"
#include "materials/PenalizedMaterial.h"
#include "materials/ThermalMaterial.h"
#include "materials/ThermalPenalizedMaterial.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;
using Type = AbstractMaterialType;

std::shared_ptr<AbstractMaterialDescriptor> isotropic() {
  auto d = std::make_shared<IsotropicMaterialDescriptor>();
  d->youngs_modulus = 1, d->poisson_ratio = 0.25;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> penalized() {
  auto d = std::make_shared<PenalizedMaterialDescriptor>();
  d->youngs_modulus = 1, d->poisson_ratio = 0.25, d->penalty = 3;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> orthotropic() {
  auto d = std::make_shared<OrthotropicMaterialDescriptor>();
  // The three Young's moduli and three shear moduli must be set, since an orthotropic descriptor
  // with zero moduli is refused; the Poisson ratios keep their defaults.
  d->Ex = d->Ey = d->Ez = 1;
  d->Gxy = d->Gyz = d->Gxz = 0.4;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> anisotropic() {
  auto d = std::make_shared<AnisotropicMaterialDescriptor>();
  // Each value equals its own index, so a swapped row and column shows up at once in the
  // flattening test. The matrix is not symmetric, and the factory accepts it all the same.
  for (int k = 0; k < 36; ++k) d->stiffness[k] = k;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> thermal() {
  auto d = std::make_shared<ThermalMaterialDescriptor>();
  // The specific heat and the conductivity appear in the flattened vector; the expansion
  // coefficient does not and is read through its own accessor.
  d->conductivity = 40, d->specific_heat = 900, d->expansion_coefficient = 1.2e-5;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> nonlinearThermal() {
  auto d = std::make_shared<NonlinearThermalMaterialDescriptor>();
  // Pairs of temperature and conductivity. The first pair supplies the 10 that the flattening test
  // expects.
  d->specific_heat = 900, d->conductivity = {{300, 10}, {400, 20}};
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> thermalPenalized() {
  auto d = std::make_shared<ThermalPenalizedMaterialDescriptor>();
  d->conductivity = 40, d->specific_heat = 900, d->penalty = 2;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> electric() {
  auto d = std::make_shared<ElectricMaterialDescriptor>();
  d->dielectric_constant = 8.85e-12;
  return d;
}
std::shared_ptr<AbstractMaterialDescriptor> fluid() {
  auto d = std::make_shared<FluidMaterialDescriptor>();
  d->permeability = 1e-9;
  return d;
}

struct KindCase {
  // Also used to build the expected kindName, so "Fluid" has to match "Fluid material" exactly.
  const char* name;
  std::function<std::shared_ptr<AbstractMaterialDescriptor>()> make;
  std::function<bool(const Material&)> is_class;
  std::pair<int, int> dims;
  bool supports_parameters;
};

// The cast is made on a pointer, so a wrong class gives null and a plain false; a cast to a
// reference would throw instead.
template <class T>
bool is(const Material& m) {
  return dynamic_cast<const T*>(&m) != nullptr;
}

// is<IsotropicMaterial> also holds for a penalised one; the type code tells them apart.
const KindCase kKinds[] = {
    {"Orthotropic", orthotropic, is<OrthotropicMaterial>, {9, 1}, true},
    {"Isotropic", isotropic, is<IsotropicMaterial>, {2, 1}, true},
    {"Penalized", penalized, is<PenalizedMaterial>, {1, 1}, true},
    {"Anisotropic", anisotropic, is<AnisotropicMaterial>, {6, 6}, false},
    {"Thermal", thermal, is<ThermalMaterial>, {2, 1}, false},
    {"NonlinearThermal", nonlinearThermal, is<NonlinearThermalMaterial>, {2, 1}, false},
    {"ThermalPenalized", thermalPenalized, is<ThermalPenalizedMaterial>, {1, 1}, true},
    {"Electric", electric, is<ElectricMaterial>, {1, 1}, false},
    {"Fluid", fluid, is<FluidMaterial>, {1, 1}, false},
};

TEST(Material, FactoryBuildsTheClassOfEachKind) {
  for (const KindCase& c : kKinds) {
    // Adds the kind's name to any failure in the loop, which would otherwise not show which row
    // was being tested.
    SCOPED_TRACE(c.name);
    const auto descriptor = c.make();
    const auto m = Material::fromDescriptor(descriptor);
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), descriptor->type());
    EXPECT_TRUE(c.is_class(*m));
    EXPECT_EQ(m->parameterDimensions(), c.dims);
    EXPECT_EQ(m->supportsParameters(), c.supports_parameters);
    EXPECT_EQ(m->kindName(), std::string(c.name) + " material");

    // One value in each entry, so the test needs no knowledge of the parameter order. It is not
    // zero, because a zero modulus is refused, and 0.2 also serves as a Poisson ratio and as a
    // density.
    const Eigen::MatrixXd p = Eigen::MatrixXd::Constant(c.dims.first, c.dims.second, 0.2);
    if (c.supports_parameters) {
      // The updated material must keep its kind: a penalized one has to stay penalized although
      // its class is also an isotropic one.
      EXPECT_EQ(m->updateParameters(p)->type(), m->type());
    } else {
      // Refused even with a parameter matrix of the kind's own shape.
      EXPECT_THAT(fatalText([&] { m->updateParameters(p); }),
                  testing::HasSubstr("Not implemented"));
    }
  }
}

TEST(Material, UnknownKindIsFatal) {
  // Inherits a known descriptor and changes the type code alone, which shows that the factory
  // decides by type() and not by the C++ class.
  struct Unknown : IsotropicMaterialDescriptor {
    AbstractMaterialType type() const override { return static_cast<AbstractMaterialType>(12); }
  };
  EXPECT_THAT(fatalText([&] { Material::fromDescriptor(std::make_shared<Unknown>()); }),
              testing::HasSubstr("Material type not found"));
}

TEST(Material, FlatteningPerKind) {
  // The anisotropic stiffness is stored column after column: entry (r, c) is
  // value r + 6 c, and flattening gives the values back in that order.
  const auto aniso = Material::fromDescriptor(anisotropic());
  // The cast is made on a reference, so a material that is not structural throws std::bad_cast
  // here. The pointer in aniso keeps the object alive while the reference is in use.
  const auto& a = dynamic_cast<const StructuralMaterial&>(*aniso);
  EXPECT_EQ(a.stiffness()(1, 0), 1);
  EXPECT_EQ(a.stiffness()(0, 1), 6);
  std::vector<double> ramp(36);
  for (int k = 0; k < 36; ++k) ramp[k] = k;
  EXPECT_EQ(aniso->toVector(), ramp);

  // The order is specific heat first, then conductivity, although the descriptor sets them the
  // other way round.
  EXPECT_EQ(Material::fromDescriptor(thermal())->toVector(), (std::vector<double>{900, 40}));
  EXPECT_EQ(Material::fromDescriptor(nonlinearThermal())->toVector(),
            (std::vector<double>{900, 10}));
  EXPECT_EQ(Material::fromDescriptor(electric())->toVector(), (std::vector<double>{8.85e-12}));
  EXPECT_EQ(Material::fromDescriptor(fluid())->toVector(), (std::vector<double>{1e-9}));
  // Held here: a reference into the temporary pointer would outlive it.
  const std::shared_ptr<Material> held = Material::fromDescriptor(thermal());
  const auto& t = dynamic_cast<const ThermalMaterial&>(*held);
  EXPECT_EQ(t.expansionCoefficient(), 1.2e-5);
  // The conductivity is constant for this kind, so its gradient is zero; 500 is just a sample
  // temperature.
  EXPECT_EQ(t.conductivityGradient(500), 0.0);
}

TEST(Material, DescriptorsWithoutAStiffnessAreRefusedWhenBuilt) {
  // An empty isotropic descriptor has E = 0; an empty orthotropic one has
  // zero moduli; a NaN anisotropic entry would poison every element.
  auto aniso = std::make_shared<AnisotropicMaterialDescriptor>();
  // Index 7 is the diagonal entry (1, 1), as 1 + 6 * 1 = 7.
  aniso->stiffness[7] = std::nan("");
  for (const auto& d : std::vector<std::shared_ptr<AbstractMaterialDescriptor>>{
           std::make_shared<IsotropicMaterialDescriptor>(),
           std::make_shared<PenalizedMaterialDescriptor>(),
           std::make_shared<OrthotropicMaterialDescriptor>(), aniso}) {
    // These refusals are std::invalid_argument, not the fatal error that an unknown kind raises,
    // so a caller has to handle the two separately.
    EXPECT_THROW(Material::fromDescriptor(d), std::invalid_argument);
  }
  // Builds the class directly from a matrix and a density, without a descriptor. The identity is a
  // valid stiffness, and both values must come back unchanged.
  const StructuralMaterial::StiffnessMatrix c = StructuralMaterial::StiffnessMatrix::Identity();
  EXPECT_EQ(AnisotropicMaterial(c, 2.0).stiffness(), c);
  EXPECT_EQ(AnisotropicMaterial(c, 2.0).density(), 2.0);
}

} // namespace
