// The material factory and the defaults of the material interface.
#include "materials/Material.h"

#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/StringConversion.h"
#include "materials/AnisotropicMaterial.h"
#include "materials/ElectricMaterial.h"
#include "materials/FluidMaterial.h"
#include "materials/IsotropicMaterial.h"
#include "materials/NonlinearThermalMaterial.h"
#include "materials/OrthotropicMaterial.h"
#include "materials/PenalizedMaterial.h"
#include "materials/ThermalMaterial.h"
#include "materials/ThermalPenalizedMaterial.h"

#include <stdexcept>

namespace {

// Turns a descriptor into the matching material and supplies the behaviour that material classes
// inherit unless they override it. fromDescriptor chooses the class by the descriptor's type(),
// and the cast used there is not checked at run time, so type() must agree with the object's real
// class. Overrides of updateParameters can call checkParameterShape before they read entries, as
// IsotropicMaterial does.
template <class Descriptor>
const Descriptor& as(const Zantic::AbstractMaterialDescriptor& descriptor) {
  return static_cast<const Descriptor&>(descriptor);
}

} // namespace

std::shared_ptr<Material>
Material::fromDescriptor(const std::shared_ptr<Zantic::AbstractMaterialDescriptor>& descriptor) {
  using Zantic::AbstractMaterialType;
  if (!descriptor)
    throw std::invalid_argument("Material::fromDescriptor: no material descriptor given");
  const auto& d = *descriptor;
  // There is no default case, so a type without a case of its own ends in the abort below. A new
  // material type needs an entry here.
  switch (d.type()) {
  case AbstractMaterialType::Orthotropic:
    return std::make_shared<OrthotropicMaterial>(as<Zantic::OrthotropicMaterialDescriptor>(d));
  case AbstractMaterialType::Isotropic:
    return std::make_shared<IsotropicMaterial>(as<Zantic::IsotropicMaterialDescriptor>(d));
  case AbstractMaterialType::Penalized:
    return std::make_shared<PenalizedMaterial>(as<Zantic::PenalizedMaterialDescriptor>(d));
  case AbstractMaterialType::Anisotropic:
    return std::make_shared<AnisotropicMaterial>(as<Zantic::AnisotropicMaterialDescriptor>(d));
  case AbstractMaterialType::Thermal:
    return std::make_shared<ThermalMaterial>(as<Zantic::ThermalMaterialDescriptor>(d));
  case AbstractMaterialType::NonlinearThermal:
    return std::make_shared<NonlinearThermalMaterial>(
        as<Zantic::NonlinearThermalMaterialDescriptor>(d));
  case AbstractMaterialType::ThermalPenalized:
    return std::make_shared<ThermalPenalizedMaterial>(
        as<Zantic::ThermalPenalizedMaterialDescriptor>(d));
  case AbstractMaterialType::Electric:
    return std::make_shared<ElectricMaterial>(as<Zantic::ElectricMaterialDescriptor>(d));
  case AbstractMaterialType::Fluid:
    return std::make_shared<FluidMaterial>(as<Zantic::FluidMaterialDescriptor>(d));
  }
  ZABORT("Material type not found");
}

// Reached by classes without an override, such as ElectricMaterial and FluidMaterial, so new
// parameters are refused and not silently ignored.
std::shared_ptr<Material> Material::updateParameters(const Eigen::MatrixXd&) const {
  ZABORT("Not implemented");
}

// Does nothing by default, so a class whose properties depend on direction has to override it.
void Material::updateOrientation(const Eigen::AngleAxis<double>&) {}

std::string Material::kindName() const { return Zantic::toString(type()) + " material"; }

// parameterDimensions is that of the actual class: IsotropicMaterial accepts 2 x 1, and a 1 x 2
// matrix fails although it also holds two values.
void Material::checkParameterShape(const Eigen::MatrixXd& parameters) const {
  ZCHECK(parameters.rows() == parameterDimensions().first &&
         parameters.cols() == parameterDimensions().second);
}
