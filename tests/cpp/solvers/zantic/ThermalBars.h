// Steady heat conduction in a bar along x (length 1, square section 0.1),
// conductivity 50, with conditions on its end faces, for the thermal scenario
// tests; and a point-set result along the bar's axis.
#pragma once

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
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryFixtures.h"

namespace thermalbars {

constexpr double L = 1.0, W = 0.1, k = 50.0;

inline std::shared_ptr<Zantic::ThermalMaterialDescriptor> material(double conductivity = k,
                                                                   double expansion = 0.0) {
  auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  m->density = 1.0;
  m->conductivity = conductivity;
  m->specific_heat = 1.0;
  if (expansion != 0.0) m->expansion_coefficient = expansion;
  return m;
}

/// The end face at x (0 or L) as a boundary surface, `margin` wider than the
/// section on every side (a load surface must match the face it loads).
inline std::shared_ptr<Zantic::MeshModel> end(double x, const std::string& id,
                                              double margin = 0.0) {
  return bcfixtures::rectangle(Eigen::Vector3d(x, -margin, -margin),
                               Eigen::Vector3d(0, W + 2 * margin, 0),
                               Eigen::Vector3d(0, 0, W + 2 * margin), id);
}

inline std::shared_ptr<Zantic::FixedBoundaryDescriptor> fixed(double x, std::optional<double> T) {
  auto f = bcfixtures::on<Zantic::FixedBoundaryDescriptor>(end(x, x == 0.0 ? "x0" : "xL", 0.01));
  f->value = T;
  return f;
}

inline std::shared_ptr<Zantic::ConstantFluxDescriptor> flux(double x, double q) {
  auto f = bcfixtures::on<Zantic::ConstantFluxDescriptor>(end(x, "flux"));
  f->magnitude = q;
  return f;
}

inline std::shared_ptr<Zantic::ConvectionDescriptor> convection(double x, double h, double Tinf) {
  auto c = bcfixtures::on<Zantic::ConvectionDescriptor>(end(x, "film"));
  c->coefficient = h;
  c->environment_temperature = Tinf;
  return c;
}

inline std::shared_ptr<Zantic::ConstantHeatDescriptor> heat(double Q,
                                                            std::optional<std::string> id) {
  auto h = std::make_shared<Zantic::ConstantHeatDescriptor>();
  h->magnitude = Q;
  h->instance_id = std::move(id);
  return h;
}

inline std::unique_ptr<Zantic::StaticThermalScenarioDescriptor>
scenario(Zantic::IntegratorType integrator, double cellSize = 0.05) {
  auto d = std::make_unique<Zantic::StaticThermalScenarioDescriptor>();
  d->materials["m"] = material();
  d->metadata.cell_size = cellSize;
  d->metadata.integrator_override = integrator;
  return d;
}

inline Zantic::MaterialDomain
bar(std::shared_ptr<Zantic::AbstractMaterialDescriptor> m = material(),
    const std::string& id = "bar") {
  return queryfixtures::domain(PolyMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(L, W, W)), id,
                               std::move(m));
}

/// Points on the bar's axis at the given x, as a result over a bar material.
inline Zantic::QueryResult
axis(const std::vector<double>& xs,
     std::shared_ptr<Zantic::AbstractMaterialDescriptor> m = material()) {
  Zantic::MeshModel model;
  for (double x : xs) model.addVertex({x, 0.5 * W, 0.5 * W});
  return Zantic::QueryResult(Zantic::MaterialDomain(model, std::move(m)));
}

} // namespace thermalbars
