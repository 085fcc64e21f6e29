// Material domains: construction, the variability flags and the expansion of
// an assembly tree into one named domain per placed instance.
#include "materials/MaterialDomain.h"

#include <map>
#include <sstream>
#include <utility>

#include "geometry/Representation.h"
#include "geometry/TensorBundle.h"
#include "interface/GeometryDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "interface/VDBModel.h"
#include "materials/Material.h"

namespace Zantic {

namespace {

// Builds domains that each own a cloned model and a copied material descriptor, then works out
// from tensor shapes how the material behaves over the part. For a whole assembly, the component
// ids are checked, each component file is loaded once, and the tree walk hands every placed
// instance to a callback that clones the loaded model, names and places it, and constructs a
// domain from it. The constructors that take a model end in checkMaterialCompatibility, which
// needs the model, the material and any tensor field already in place; copying a domain carries
// its flags over instead.
std::unique_ptr<Model> cloneModel(const Model& model) { return model.copy_unique(); }

// A moved-from domain has no model to clone.
std::unique_ptr<Model> cloneModel(const std::unique_ptr<Model>& model) {
  ZCHECK_S(model != nullptr, "Cannot copy a material domain that was moved from");
  return model->copy_unique();
}

std::shared_ptr<AbstractMaterialDescriptor>
copyMaterial(const std::shared_ptr<AbstractMaterialDescriptor>& material) {
  ZCHECK_S(material != nullptr, "A material domain needs a material descriptor");
  return material->copy();
}

// The copy is taken before setUnits, so the conversion touches only the domain's descriptor and
// the scenario's shared one keeps its own units for later lookups.
std::shared_ptr<AbstractMaterialDescriptor>
scenarioMaterial(const std::string& material_name,
                 const AbstractScenarioDescriptor& scenario_descriptor) {
  const auto material_it = scenario_descriptor.materials.find(material_name);
  ZCHECK_S(material_it != scenario_descriptor.materials.end(),
           "Cannot find material " << material_name);
  ZCHECK_S(material_it->second != nullptr,
           "The scenario's material " << material_name << " is empty");
  auto copy = material_it->second->copy();
  copy->setUnits(scenario_descriptor.getUnitSystem());
  return copy;
}

// The geometry type alone picks the model class; the file name is not inspected. The abort after
// the switch catches a value that matches none of the enumerators.
std::unique_ptr<Model> loadModel(const ComponentDescriptor& component) {
  switch (component.geometry_type) {
  case GeometryType::Mesh: return std::make_unique<MeshModel>(component.file);
  case GeometryType::Voxel: return std::make_unique<VoxelModel>(component.file);
  case GeometryType::Line: return std::make_unique<LineModel>(component.file);
  case GeometryType::Surface: return std::make_unique<SurfaceModel>(component.file);
  case GeometryType::VDB: return std::make_unique<VDBModel>(component.file);
  case GeometryType::ROroImplicit: ZABORT("rOro implicit geometry is not supported.");
  }
  ZABORT("Geometry type not found");
}

} // namespace

// The source is held through a weak pointer, so isCopyOf can recognise the caller's descriptor by
// identity without keeping it alive.
MaterialDomain::MaterialDomain(const Model& model,
                               const std::shared_ptr<AbstractMaterialDescriptor>& material)
    : m_model(cloneModel(model)), m_material_descriptor(copyMaterial(material)),
      m_material_source(material) {
  checkMaterialCompatibility();
}

// The optional is filled here whatever the function holds, so the field's shape, not the model's
// tensors, decides whether the material is spatially variable.
MaterialDomain::MaterialDomain(const Model& model,
                               const std::shared_ptr<AbstractMaterialDescriptor>& material,
                               const TensorField& field)
    : m_model(cloneModel(model)), m_material_descriptor(copyMaterial(material)),
      m_material_source(material), m_tensor_field(field) {
  checkMaterialCompatibility();
}

MaterialDomain::MaterialDomain(const Model& model, const std::string& material_name,
                               const AbstractScenarioDescriptor& scenario_descriptor)
    : m_model(cloneModel(model)),
      m_material_descriptor(scenarioMaterial(material_name, scenario_descriptor)) {
  // scenarioMaterial returns only the converted copy, so the lookup is repeated to remember the
  // scenario's own descriptor. Without it isCopyOf would be false for that descriptor.
  if (const auto found = scenario_descriptor.materials.find(material_name);
      found != scenario_descriptor.materials.end())
    m_material_source = found->second;
  checkMaterialCompatibility();
}

// The source is taken over from the other domain rather than set to its descriptor, so a copy of a
// copy still answers isCopyOf for the original caller's object.
MaterialDomain::MaterialDomain(const MaterialDomain& other)
    : m_model(cloneModel(other.m_model)),
      m_material_descriptor(copyMaterial(other.m_material_descriptor)),
      m_material_source(other.m_material_source), m_tensor_field(other.m_tensor_field),
      m_spatially_variable(other.m_spatially_variable),
      m_orientation_dependent(other.m_orientation_dependent) {}

// Being noexcept lets a growing std::vector move its domains; otherwise it would use the copy
// constructor and clone every model and material again.
MaterialDomain::MaterialDomain(MaterialDomain&& other) noexcept = default;

MaterialDomain& MaterialDomain::operator=(const MaterialDomain& other) {
  // Clone before replacing anything, so self-assignment and a failed clone
  // leave this domain intact.
  auto model = cloneModel(other.m_model);
  auto material = copyMaterial(other.m_material_descriptor);
  std::optional<TensorField> field = other.m_tensor_field;
  m_model = std::move(model);
  m_material_descriptor = std::move(material);
  m_material_source = other.m_material_source;
  m_tensor_field = std::move(field);
  m_spatially_variable = other.m_spatially_variable;
  m_orientation_dependent = other.m_orientation_dependent;
  checkMaterialCompatibility();
  return *this;
}

// Defined here because the header only forward-declares Model, and unique_ptr needs the complete
// type to delete it.
MaterialDomain::~MaterialDomain() = default;

void MaterialDomain::checkMaterialCompatibility() {
  // This solver-side material is built only to be asked for its parameter shape, kind and name,
  // and is dropped on return. Constants it refuses therefore make the domain's construction throw.
  const std::shared_ptr<Material> material = Material::fromDescriptor(m_material_descriptor);
  const auto [parameter_rows, parameter_cols] = material->parameterDimensions();

  const Representation& representation = m_model->model();
  // A shape of 0 by 0 stands for a model without tensors in the tests below.
  int tensor_rows = 0;
  int tensor_cols = 0;
  if (representation.hasTensors()) {
    tensor_rows = representation.tensors().rows();
    tensor_cols = representation.tensors().cols();
  }

  // A 4 by 1 tensor is read as an orientation. For an orthotropic material, whose parameters are 9
  // by 1, a 4 by 1 tensor sets only this flag, while a 9 by 1 tensor sets only the spatial one.
  m_orientation_dependent = tensor_rows == 4 && tensor_cols == 1;
  // The shape that would drive the parameters, for the message below.
  int driving_rows = tensor_rows;
  int driving_cols = tensor_cols;

  // A field takes precedence over the model's tensors for the spatial flag. With neither present,
  // both branches are skipped and that flag keeps its earlier value, which is false in a newly
  // constructed domain.
  if (m_tensor_field) {
    // Only the shape of this sample is used, so the flags hold only if the field returns the same
    // shape at other points. A std::function without a target throws here.
    const Tensor value = (*m_tensor_field)(std::array<double, 3>{0.0, 0.0, 0.0});
    driving_rows = value.rows();
    driving_cols = value.cols();
    m_spatially_variable = value.rows() == parameter_rows && value.cols() == parameter_cols;
    // This can only switch the flag on. A model with 4 by 1 tensors stays orientation dependent
    // when the field supplies 9 by 1 parameters, so both flags can be true together.
    if (value.rows() == 4 && value.cols() == 1) m_orientation_dependent = true;
  } else if (tensor_rows != 0 || tensor_cols != 0) {
    if (m_model->type() != GeometryType::Mesh) {
      m_spatially_variable = tensor_rows == parameter_rows && tensor_cols == parameter_cols;
    } else {
      ZLOG(logging::Warning) << "Geometry-driven material models are not supported for meshes. "
                                "Using non-spatially-variable material model instead.";
      m_spatially_variable = false;
    }
  }

  // A per-point material is derived at every quadrature point during the
  // solve; refuse kinds that cannot derive one now, while the cause is clear.
  if (m_spatially_variable && !material->supportsParameters()) {
    ZABORT(material->kindName()
           << " cannot vary over a part: component with instance identifier \""
           << m_model->instance_id << "\" carries per-point parameters of shape " << driving_rows
           << " x " << driving_cols
           << ", but this material kind takes no per-point parameters. Remove the per-point "
              "tensors or use a material kind that accepts them.");
  }

  ZLOG(logging::Info) << "For component with instance identifier: " << m_model->instance_id;
  ZLOG(logging::Info) << "  Geometry type: " << toString(m_model->type());
  ZLOG(logging::Info) << "  Material type: " << toString(material->type());
  ZLOG(logging::Info) << "  Spatially variable: " << (m_spatially_variable ? 1 : 0);
  ZLOG(logging::Info) << "  Orientation dependent: " << (m_orientation_dependent ? 1 : 0);
}

// The visitor receives the prefix without the instance's own id. For a bracket inside "frame"
// inside "car", the prefix grows from "" to "car:" to "car:frame:", and the caller appends
// "bracket". An empty node list makes no visits.
void MaterialDomain::traverseAssembly(
    const std::vector<std::shared_ptr<AssemblyNodeDescriptor>>& nodes, const AssemblyVisitor& visit,
    const std::string& prefix) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& node = nodes[i];
    ZCHECK_S(node != nullptr,
             "Empty assembly node at position " << i << " under \"" << prefix << "\"");
    switch (node->type()) {
    case AssemblyNodeType::Component:
      // The static_cast relies on type() agreeing with the node's real class; a new node type
      // needs its own case here.
      visit(prefix, static_cast<const InstanceDescriptor&>(*node));
      break;
    case AssemblyNodeType::SubAssembly: {
      const auto& sub = static_cast<const SubAssemblyDescriptor&>(*node);
      const std::string path = prefix + sub.id + ":";
      if (sub.transform) {
        ZLOG(logging::Warning) << "Ignoring the transform of sub-assembly \"" << prefix << sub.id
                               << "\": sub-assembly transforms do not move their members";
      }
      traverseAssembly(sub.assembly, visit, path);
      break;
    }
    default: ZABORT("Assembly node type not found");
    }
  }
}

std::vector<MaterialDomain>
MaterialDomain::fromDescriptor(const GeometryDescriptor& geometry,
                               const AbstractScenarioDescriptor& scenario) {
  // The descriptor pointers refer into geometry.components, so that container must not change
  // while the domains are being built.
  struct LoadedComponent {
    const ComponentDescriptor* descriptor;
    std::unique_ptr<Model> model;
  };

  // Ids are checked before any file is read, so a clash costs no I/O.
  std::map<int, const ComponentDescriptor*> by_id;
  for (const auto& component : geometry.components) {
    // On a clash emplace leaves the first entry in place, so the iterator still leads to the
    // earlier component and the message can name both files.
    const auto [it, inserted] = by_id.emplace(component.id, &component);
    if (!inserted)
      ZABORT("Component id " << component.id << " is defined more than once (files \""
                             << it->second->file << "\" and \"" << component.file << "\")");
  }

  std::map<int, LoadedComponent> components;
  for (const auto& component : geometry.components)
    components.emplace(component.id, LoadedComponent{&component, loadModel(component)});

  std::vector<MaterialDomain> domains;
  // This counts top-level nodes only, so it is a hint: a sub-assembly with several instances can
  // push the vector past it and make it reallocate.
  domains.reserve(geometry.assembly.size());

  traverseAssembly(geometry.assembly, [&](std::string prefix, const InstanceDescriptor& instance) {
    const std::string path = prefix + instance.instance_id;
    const auto component = components.find(instance.component);
    ZCHECK_S(component != components.end(), "Instance \"" << path << "\" places component "
                                                          << instance.component
                                                          << ", which is not defined");

    const std::string& material_name = component->second.descriptor->material;
    // The log entry names the component and the instance before the check below stops the run. As
    // this happens during the walk, a component that is never placed may lack a material.
    if (material_name.empty()) {
      ZLOG(logging::Error) << "Component " << instance.component << " placed as instance \"" << path
                           << "\" has no material";
    }
    ZCHECK_S(!material_name.empty(), "All models must have materials defined.");

    // One component may be placed many times, so each instance works on its own clone.
    // Transforming the loaded model directly would carry one placement into the next.
    std::unique_ptr<Model> clone = component->second.model->copy_unique();
    clone->instance_id = path;
    if (instance.transform) {
      if (clone->type() == GeometryType::Mesh) {
        static_cast<MeshModel&>(*clone).transform(*instance.transform);
      } else {
        ZLOG(logging::Warning) << "Ignoring the transform of instance \"" << path
                               << "\": only mesh components are placed by a transform, and "
                                  "component "
                               << instance.component << " is of geometry type "
                               << toString(clone->type());
      }
    }
    // The domain clones the model again and logs its instance id while being constructed, so the
    // id and the transform must be set before this call.
    domains.emplace_back(*clone, material_name, scenario);
  });

  return domains;
}

} // namespace Zantic
