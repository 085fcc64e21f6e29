// Internal-condition descriptors: loads and sources acting throughout the
// volume of the part (uniform heat, linear acceleration, rotation), with
// their unit conversion. Directions, axes and origins are never converted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "interface/EnumTypes.h"

namespace Zantic {

class AbstractInternalConditionDescriptor {
public:
  AbstractInternalConditionDescriptor() = default;
  AbstractInternalConditionDescriptor(const AbstractInternalConditionDescriptor&) = default;
  AbstractInternalConditionDescriptor(AbstractInternalConditionDescriptor&&) = default;
  AbstractInternalConditionDescriptor&
  operator=(const AbstractInternalConditionDescriptor&) = default;
  AbstractInternalConditionDescriptor& operator=(AbstractInternalConditionDescriptor&&) = default;
  virtual ~AbstractInternalConditionDescriptor();

  virtual InternalConditionType type() const = 0;
  /// Converts the kind's own members from getUnits() to target; units stays.
  virtual void setUnitSystem(const UnitSystemType& target) = 0;

  /// units, or MeterKilogramSecond when unset.
  UnitSystemType getUnits() const;
  /// Converts the values to target and records target: idempotent.
  void setUnits(const UnitSystemType& target);

  /// The model instance the condition acts on; empty means every instance.
  std::optional<std::string> instance_id;
  /// Older single membership; load_case_ids supersedes it.
  std::optional<int> load_case_id;
  std::optional<std::vector<int>> load_case_ids;
  std::optional<UnitSystemType> units;
};

/// Heat generated per unit volume.
class ConstantHeatDescriptor : public AbstractInternalConditionDescriptor {
public:
  InternalConditionType type() const override { return InternalConditionType::ConstantHeat; }
  void setUnitSystem(const UnitSystemType& target) override;

  double magnitude = 0.0;
};

/// A uniform linear acceleration such as gravity.
class BodyLoadDescriptor : public AbstractInternalConditionDescriptor {
public:
  InternalConditionType type() const override { return InternalConditionType::BodyLoad; }
  void setUnitSystem(const UnitSystemType& target) override;

  std::array<double, 3> direction{};
  double magnitude = 0.0;
};

class RotationalLoadDescriptor : public AbstractInternalConditionDescriptor {
public:
  InternalConditionType type() const override { return InternalConditionType::RotationalLoad; }
  void setUnitSystem(const UnitSystemType&) override {}

  std::array<double, 3> origin{};
  std::array<double, 3> axis{};
  double angular_velocity = 0.0;
  double angular_acceleration = 0.0;
};

} // namespace Zantic
