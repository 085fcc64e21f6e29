// Geometry descriptors: the components of a problem (geometry files with a
// material key) and the assembly tree whose leaves place them and whose
// inner nodes group them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/EnumTypes.h"

namespace Zantic {

struct ComponentDescriptor {
  std::string file;
  /// Named by the instances that place this component.
  int id = 0;
  /// Key into the scenario's materials.
  std::string material;
  GeometryType geometry_type = GeometryType::Mesh;
};

class AssemblyNodeDescriptor {
public:
  AssemblyNodeDescriptor() = default;
  AssemblyNodeDescriptor(const AssemblyNodeDescriptor&) = default;
  AssemblyNodeDescriptor(AssemblyNodeDescriptor&&) = default;
  AssemblyNodeDescriptor& operator=(const AssemblyNodeDescriptor&) = default;
  AssemblyNodeDescriptor& operator=(AssemblyNodeDescriptor&&) = default;
  virtual ~AssemblyNodeDescriptor();

  virtual AssemblyNodeType type() const = 0;

  /// A 4x4 homogeneous placement, row by row; only placed meshes use it.
  std::optional<std::array<double, 16>> transform;
};

/// A leaf: one placed component.
class InstanceDescriptor : public AssemblyNodeDescriptor {
public:
  AssemblyNodeType type() const override { return AssemblyNodeType::Component; }

  int component = 0;
  std::string instance_id;
};

/// A named group; its id prefixes the names of the instances below it.
class SubAssemblyDescriptor : public AssemblyNodeDescriptor {
public:
  AssemblyNodeType type() const override { return AssemblyNodeType::SubAssembly; }

  std::string id;
  /// Shared with any copy of this node.
  std::vector<std::shared_ptr<AssemblyNodeDescriptor>> assembly;
};

struct GeometryDescriptor {
  std::vector<std::shared_ptr<AssemblyNodeDescriptor>> assembly;
  std::vector<ComponentDescriptor> components;
};

} // namespace Zantic
