// Small scenarios for the query tests: a linear elastic or thermal
// descriptor with one material, and material domains of box and sphere
// meshes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "geometry/PolyMesh.h"
#include "interface/EnumTypes.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace queryfixtures {

inline std::shared_ptr<Zantic::IsotropicMaterialDescriptor> steel() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  return m;
}

// Linear elastic, distance-function integrator (no uniform-background
// rules), one material "steel".
inline std::unique_ptr<Zantic::LinearElasticScenarioDescriptor>
elastic(std::optional<double> cell_size, std::optional<int> resolution = std::nullopt,
        Zantic::IntegratorType integrator = Zantic::IntegratorType::ZanticLinearElasticity) {
  auto d = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  d->materials["steel"] = steel();
  d->metadata.cell_size = cell_size;
  d->metadata.resolution = resolution;
  d->metadata.integrator_override = integrator;
  return d;
}

inline Zantic::MaterialDomain
domain(const PolyMesh& mesh, const std::string& id,
       std::shared_ptr<Zantic::AbstractMaterialDescriptor> material = steel()) {
  Zantic::MeshModel model(mesh);
  model.instance_id = id;
  return Zantic::MaterialDomain(model, material);
}

inline PolyMesh box(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
  return PolyMesh(lo, hi);
}

// Volume and first moments of a closed, outward-oriented mesh from signed
// tetrahedra on the origin.
inline Eigen::Vector4d meshMoments(const PolyMesh& mesh) {
  Eigen::Vector4d m = Eigen::Vector4d::Zero();
  for (std::size_t f = 0; f < mesh.facetCount(); ++f) {
    const auto& facet = mesh.facet(f);
    Eigen::Vector3d const a = mesh.vertices()[facet.vertices[0]];
    Eigen::Vector3d const b = mesh.vertices()[facet.vertices[1]];
    Eigen::Vector3d const c = mesh.vertices()[facet.vertices[2]];
    const double v = a.dot(b.cross(c)) / 6.0;
    m[0] += v;
    m.tail<3>() += v * (a + b + c) / 4.0;
  }
  return m;
}

} // namespace queryfixtures
