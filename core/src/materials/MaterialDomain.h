// Zantic::MaterialDomain: one part of an assembly, a geometry model paired
// with its material descriptor, plus whether the material varies over the
// part (per-point parameters) or follows per-point orientations. Also the
// expansion of a geometry descriptor's assembly tree into named domains.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/Tensor.h"

namespace Zantic {

class Model;
class AbstractMaterialDescriptor;
class AbstractScenarioDescriptor;
class AssemblyNodeDescriptor;
class InstanceDescriptor;
struct GeometryDescriptor;

/// A geometry model made of one material:
///
///   auto steel = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
///   steel->youngs_modulus = 210e9;
///   steel->poisson_ratio = 0.3;
///   const Zantic::MaterialDomain domain(Zantic::MeshModel("bracket.stl"), steel);
///   // or the scenario's material by name: MaterialDomain(model, "steel", scenario)
class MaterialDomain {
public:
  using TensorField = std::function<Tensor(const std::array<double, 3>&)>;
  using AssemblyVisitor = std::function<void(std::string, const InstanceDescriptor&)>;

  /// Every constructor keeps its own clone of the model and a deep copy of the
  /// material, so later changes to the caller's objects do not reach the
  /// domain. A null material is a failed check.
  MaterialDomain(const Model& model, const std::shared_ptr<AbstractMaterialDescriptor>& material);
  /// field gives the per-point tensor; it is evaluated once at the origin to
  /// decide whether it drives the material parameters or the orientation.
  MaterialDomain(const Model& model, const std::shared_ptr<AbstractMaterialDescriptor>& material,
                 const TensorField& field);
  /// The material is the scenario's material of that name, converted to the
  /// scenario's unit system. An unknown name is a failed check.
  MaterialDomain(const Model& model, const std::string& material_name,
                 const AbstractScenarioDescriptor& scenario_descriptor);

  /// Clones model and material and keeps the flags as they are, silently.
  MaterialDomain(const MaterialDomain& other);
  /// Leaves other without a model: it may then only be destroyed or assigned.
  MaterialDomain(MaterialDomain&& other) noexcept;
  /// Clones model and material, then recomputes the flags and logs the summary.
  MaterialDomain& operator=(const MaterialDomain& other);
  ~MaterialDomain();

  const Model& model() const { return *m_model; }
  Model& model() { return *m_model; }
  const std::shared_ptr<AbstractMaterialDescriptor>& materialDescriptor() const {
    return m_material_descriptor;
  }
  const std::optional<TensorField>& tensor_field() const { return m_tensor_field; }
  /// True when this domain's material was copied from `material` (the very
  /// object, still alive): the one to use for points said to be of it.
  bool isCopyOf(const std::shared_ptr<AbstractMaterialDescriptor>& material) const {
    return material != nullptr && m_material_source.lock() == material;
  }
  bool isSpatiallyVariable() const { return m_spatially_variable; }
  bool isOrientationDependent() const { return m_orientation_dependent; }

  /// Recomputes both flags from the material's parameter shape and the
  /// model's (or the field's) tensor shape, and logs a summary of the domain.
  /// Per-point parameters for a material kind that cannot take them are fatal
  /// here rather than in the middle of a solve.
  void checkMaterialCompatibility();

  /// Depth first, in vector order: visit(path prefix, instance) for each leaf;
  /// a sub-assembly extends the prefix by its id and ":".
  static void traverseAssembly(const std::vector<std::shared_ptr<AssemblyNodeDescriptor>>& nodes,
                               const AssemblyVisitor& visit, const std::string& prefix = "");

  /// One domain per placed instance of the assembly, in walk order, named by
  /// its path ("car:frame:bracket") and with the scenario's material of its
  /// component. Every component file is read, placed or not.
  static std::vector<MaterialDomain> fromDescriptor(const GeometryDescriptor& geometry,
                                                    const AbstractScenarioDescriptor& scenario);

private:
  std::unique_ptr<Model> m_model;
  std::shared_ptr<AbstractMaterialDescriptor> m_material_descriptor;
  // The caller's descriptor the copy was taken from, never read for values.
  std::weak_ptr<AbstractMaterialDescriptor> m_material_source;
  std::optional<TensorField> m_tensor_field;
  bool m_spatially_variable = false;
  bool m_orientation_dependent = false;
};

} // namespace Zantic
