// Material: the solver-side model of one material, built from its descriptor,
// and the factory that picks the model class from the descriptor's kind.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "interface/EnumTypes.h"
#include "queries/Property.h"

namespace Zantic {
class AbstractMaterialDescriptor;
}

class Material : public Property {
public:
  explicit Material(double density) : m_density(density) {}
  ~Material() override = default;

  /// Builds the model class matching descriptor->type(). Constants that give no
  /// usable model throw std::invalid_argument.
  static std::shared_ptr<Material>
  fromDescriptor(const std::shared_ptr<Zantic::AbstractMaterialDescriptor>& descriptor);

  std::vector<double> toVector() const override = 0;
  virtual Zantic::AbstractMaterialType type() const = 0;

  /// A new material from per-point parameters of shape parameterDimensions();
  /// the receiver is unchanged. Kinds without per-point parameters fail:
  /// ask supportsParameters() before relying on it.
  virtual std::shared_ptr<Material> updateParameters(const Eigen::MatrixXd& parameters) const;
  /// Re-orients the material axes; materials without axes ignore it.
  virtual void updateOrientation(const Eigen::AngleAxis<double>& rotation);
  virtual std::pair<int, int> parameterDimensions() const = 0;
  /// Whether updateParameters is available for this kind.
  virtual bool supportsParameters() const { return false; }

  double density() const { return m_density; }
  /// The kind's name for messages, e.g. "Isotropic material".
  std::string kindName() const;

protected:
  /// Fatal check shared by every updateParameters.
  void checkParameterShape(const Eigen::MatrixXd& parameters) const;

  double m_density;
};
