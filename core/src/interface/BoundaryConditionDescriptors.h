// Boundary-condition descriptors: what holds on one surface of the part
// (restraints, loads, thermal, electric and flow conditions). Each carries
// its surface as a triangle mesh model, an optional unit system and its
// load-case membership, and converts its values to another unit system.
// Surfaces, directions, axes, origins and points are never converted.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/EnumTypes.h"

namespace Zantic {

class MeshModel;

class AbstractBoundaryConditionDescriptor {
public:
  /// An empty surface.
  AbstractBoundaryConditionDescriptor();
  /// The copy owns a deep copy of the surface.
  AbstractBoundaryConditionDescriptor(const AbstractBoundaryConditionDescriptor& other);
  AbstractBoundaryConditionDescriptor(AbstractBoundaryConditionDescriptor&& other) noexcept;
  AbstractBoundaryConditionDescriptor& operator=(const AbstractBoundaryConditionDescriptor& other);
  AbstractBoundaryConditionDescriptor&
  operator=(AbstractBoundaryConditionDescriptor&& other) noexcept;
  virtual ~AbstractBoundaryConditionDescriptor();

  virtual BoundaryConditionType type() const = 0;
  /// Converts the kind's own members from getUnits() to target. Leaves units
  /// alone, so a second call converts again.
  virtual void setUnitSystem(const UnitSystemType& target) = 0;

  /// units, or MeterKilogramSecond when unset.
  UnitSystemType getUnits() const;
  /// Converts the values to target and records target: idempotent.
  void setUnits(const UnitSystemType& target);

  std::shared_ptr<MeshModel> boundary;
  std::optional<UnitSystemType> units;
  /// Older single membership; load_case_ids supersedes it.
  std::optional<int> load_case_id;
  std::optional<std::vector<int>> load_case_ids;
};

/// The surface loads.
class TractionDescriptor : public AbstractBoundaryConditionDescriptor {};

class FixedBoundaryDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::Fixed; }
  void setUnitSystem(const UnitSystemType& target) override;

  /// A temperature where the solved field is one; absent means zero.
  std::optional<double> value;
};

/// Fixes the components that are given; an absent one is free.
class FixedVectorDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::FixedVector; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::optional<double> x_value;
  std::optional<double> y_value;
  std::optional<double> z_value;
};

/// No normal displacement; tangential displacement is free.
class SlidingBoundaryDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::Sliding; }
  void setUnitSystem(const UnitSystemType&) override {}
};

class VectorForceDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::VectorForce; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::array<double, 3> direction{};
  double magnitude = 0.0;
};

class PressureForceDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::PressureForce; }
  void setUnitSystem(const UnitSystemType& target) override;

  double magnitude = 0.0;
};

/// Pressure of a liquid of `density` rising to `height` above z = 0.
class HydrostaticForceDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::HydrostaticForce; }
  void setUnitSystem(const UnitSystemType& target) override;

  double density = 0.0;
  double height = 0.0;
};

class TorqueForceDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::TorqueForce; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::array<double, 3> origin{};
  std::array<double, 3> axis{};
  double magnitude = 0.0;
};

/// A total force whose contact pressure follows the angle to the force.
class BearingForceDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::BearingForce; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::array<double, 3> direction{};
  double magnitude = 0.0;
};

/// A force and a moment applied at remote_point and carried by a deformable
/// surface; finalisation of the structural scenarios turns it into vector
/// loads on the facets of the surface.
class FlexibleRemoteLoadDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::FlexibleRemoteLoad; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::array<double, 3> direction{};
  double force = 0.0;
  std::array<double, 3> axis{};
  double moment = 0.0;
  std::array<double, 3> remote_point{};
};

class ConstantFluxDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::ConstantFlux; }
  void setUnitSystem(const UnitSystemType& target) override;

  /// Per unit area.
  double magnitude = 0.0;
};

class ConvectionDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::Convection; }
  void setUnitSystem(const UnitSystemType& target) override;

  double coefficient = 0.0;
  double environment_temperature = 0.0;
};

class ElectricFluxDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::ElectricFlux; }
  void setUnitSystem(const UnitSystemType& target) override;

  double magnitude = 0.0;
};

class FlowVelocityDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::FlowVelocity; }
  void setUnitSystem(const UnitSystemType& target) override;

  double magnitude = 0.0;
  double permeability = 0.0;
};

class FixedFlowPotentialDescriptor : public AbstractBoundaryConditionDescriptor {
public:
  BoundaryConditionType type() const override { return BoundaryConditionType::FixedFlowPotential; }
  void setUnitSystem(const UnitSystemType&) override {}

  std::optional<double> value;
};

/// A variable pressure on a body known only implicitly; its boundary stays
/// empty.
class ImplicitSurfacePressureDescriptor : public TractionDescriptor {
public:
  BoundaryConditionType type() const override {
    return BoundaryConditionType::ImplicitSurfacePressure;
  }
  void setUnitSystem(const UnitSystemType&) override {}

  std::string structural_implicit_file;
  /// Triangles whose centroid has a negative mask value receive the pressure.
  std::string mask_file;
  std::string pressure_field_file;
  /// Cell size of the local surface reconstruction and snap tolerance.
  double tolerance = 0.001;
};

} // namespace Zantic
