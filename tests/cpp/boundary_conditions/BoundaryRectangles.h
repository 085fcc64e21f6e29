// Boundary surfaces for condition tests: a rectangle as two triangles, and a
// condition of some descriptor type placed on a boundary.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "geometry/PolyMesh.h"
#include "interface/Models.h"

namespace bcfixtures {

/// Two triangles of the rectangle spanned by `corner` and the edges a, b, as a
/// boundary model with the given instance id.
inline std::shared_ptr<Zantic::MeshModel> rectangle(const Eigen::Vector3d& corner,
                                                    const Eigen::Vector3d& a,
                                                    const Eigen::Vector3d& b,
                                                    const std::string& id = {}) {
  PolyMesh mesh({corner, corner + a, corner + a + b, corner + b});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  if (!id.empty()) model->instance_id = id;
  return model;
}

/// A default condition of type T on the given boundary.
template <class T>
std::shared_ptr<T> on(std::shared_ptr<Zantic::MeshModel> boundary) {
  auto c = std::make_shared<T>();
  c->boundary = std::move(boundary);
  return c;
}

} // namespace bcfixtures
