// A steady heat-conduction bar for the thermal scenario tests: the box
// [0, L] x [0, W] x [0, W] of one thermal material, its end faces as
// boundary surfaces, and sampling of a solved scenario at points.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "solvers/Scenario.h"

namespace thermalfixtures {

inline std::shared_ptr<Zantic::ThermalMaterialDescriptor> conductor(double k) {
  auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  m->density = 2700.0;
  m->conductivity = k;
  m->specific_heat = 900.0;
  return m;
}

struct Bar {
  double L = 1.0, W = 0.1, k = 50.0;

  /// The face x = at, spanning the bar's cross-section.
  std::shared_ptr<Zantic::MeshModel> face(double at, const std::string& id = {}) const {
    return bcfixtures::rectangle({at, 0, 0}, {0, W, 0}, {0, 0, W}, id);
  }
  std::shared_ptr<Zantic::FixedBoundaryDescriptor> fixed(double at,
                                                         std::optional<double> value) const {
    auto c = bcfixtures::on<Zantic::FixedBoundaryDescriptor>(face(at));
    c->value = value;
    return c;
  }
  std::shared_ptr<Zantic::ConstantFluxDescriptor> flux(double at, double q) const {
    auto c = bcfixtures::on<Zantic::ConstantFluxDescriptor>(face(at));
    c->magnitude = q;
    return c;
  }
  std::shared_ptr<Zantic::ConvectionDescriptor> convection(double at, double h,
                                                           double ambient) const {
    auto c = bcfixtures::on<Zantic::ConvectionDescriptor>(face(at));
    c->coefficient = h;
    c->environment_temperature = ambient;
    return c;
  }
  static std::shared_ptr<Zantic::ConstantHeatDescriptor>
  source(double Q, std::optional<std::string> instance = std::nullopt) {
    auto s = std::make_shared<Zantic::ConstantHeatDescriptor>();
    s->magnitude = Q;
    s->instance_id = std::move(instance);
    return s;
  }

  std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> descriptor(double h,
                                                                      int order = 1) const {
    auto d = std::make_unique<Zantic::StaticThermalScenarioDescriptor>();
    d->materials["aluminium"] = conductor(k);
    d->metadata.cell_size = h;
    d->metadata.basis_order = order;
    return d;
  }
  Zantic::MaterialDomain domain(const std::string& id = "bar") const {
    Zantic::MeshModel model(PolyMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(L, W, W)));
    model.instance_id = id;
    return Zantic::MaterialDomain(model, conductor(k));
  }
  /// Points along the bar's axis at the given x.
  std::vector<Eigen::Vector3d> axis(const std::vector<double>& xs) const {
    std::vector<Eigen::Vector3d> points;
    for (double x : xs) points.emplace_back(x, 0.5 * W, 0.5 * W);
    return points;
  }
  /// A result over the points, with the bar's material.
  Zantic::QueryResult points(const std::vector<Eigen::Vector3d>& at) const {
    std::vector<vec3> vertices(at.begin(), at.end());
    Zantic::MeshModel model{PolyMesh(vertices)};
    return Zantic::QueryResult(Zantic::MaterialDomain(model, conductor(k)));
  }
};

/// Values of a field query at the points.
inline Zantic::VectorArray sampleAt(const Scenario& scenario, const Bar& bar,
                                    const std::vector<Eigen::Vector3d>& at,
                                    Zantic::FieldType field) {
  Zantic::QueryResult result = bar.points(at);
  return scenario.sample(Zantic::FieldQuery(field, false), result);
}

} // namespace thermalfixtures
