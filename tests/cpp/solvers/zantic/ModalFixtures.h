// A steel cantilever for the modal tests: the box [0, L] x [0, L/10] x
// [0, L/10], clamped on its face x = 0, with stiffness, density and all
// lengths open to scaling.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryFixtures.h"

namespace modalfixtures {

struct Cantilever {
  double length = 1.0;
  double youngs = 2e11;
  double density = 7850.0;
  /// In units of the length.
  double relativeCell = 0.05;
  int order = 2;
  int modes = 4;
  bool clamped = true;

  std::shared_ptr<Zantic::IsotropicMaterialDescriptor> steel() const {
    auto m = queryfixtures::steel();
    m->youngs_modulus = youngs;
    m->density = density;
    return m;
  }

  std::unique_ptr<Zantic::ModalScenarioDescriptor> descriptor() const {
    auto d = std::make_unique<Zantic::ModalScenarioDescriptor>();
    d->materials["steel"] = steel();
    const double t = length / 10.0;
    if (clamped) {
      auto root = std::make_shared<Zantic::FixedBoundaryDescriptor>();
      root->boundary = bcfixtures::rectangle(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, t, 0),
                                             Eigen::Vector3d(0, 0, t), "root");
      d->boundary_conditions = {root};
    }
    d->metadata.cell_size = relativeCell * length;
    d->metadata.basis_order = order;
    d->modal_metadata.desired_eigenvalues = modes;
    return d;
  }

  PolyMesh mesh() const {
    const double t = length / 10.0;
    return PolyMesh(Eigen::Vector3d::Zero(), Eigen::Vector3d(length, t, t));
  }

  std::vector<Zantic::MaterialDomain> assembly() const {
    return {queryfixtures::domain(mesh(), "beam", steel())};
  }
};

} // namespace modalfixtures
