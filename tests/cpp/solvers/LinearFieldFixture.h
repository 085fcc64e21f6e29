// A known linear displacement field u(x) = A x + b set on the nodes of the
// basis grid of a small bar, with its exact strain and isotropic stress, for
// the sampler tests; and a result over points given as a vertex-only mesh.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisGrid.h"
#include "interface/QueryResult.h"
#include "queries/CellComplex.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"

namespace linearfield {

using Eigen::Matrix3d;
using Eigen::Vector3d;

inline constexpr double E = 2e11, nu = 0.3;

// u(x) = A x + b: strain and stress are uniform and known in closed form.
inline const Matrix3d A =
    (Matrix3d() << 1e-4, 2e-5, -3e-5, 4e-5, -5e-5, 6e-5, -1e-5, 3e-5, 2e-4).finished();
inline const Vector3d b(1e-3, -2e-3, 5e-4);

inline Vector3d field(const Vector3d& x) { return A * x + b; }

struct Fixture {
  std::shared_ptr<QueryInterface> qi;
  std::unique_ptr<BasisGrid> basis;
  vtkSmartPointer<vtkUnstructuredGrid> source;
  double xmax = 0.0; // upper x face of the active cells
};

inline Fixture make(int order, bool smoothing, bool derivatives = true) {
  auto d = queryfixtures::elastic(0.25, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = order;
  d->metadata.use_gradient_smoothing = smoothing;
  Fixture s;
  s.qi = buildQueryInterface(
      std::move(d),
      {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.5, 0.5)), "bar")});
  s.basis = std::make_unique<BasisGrid>(s.qi->cellComplex(), order);
  s.source = s.basis->toVTK();
  auto u = vtkSmartPointer<vtkDoubleArray>::New();
  u->SetName("displacement");
  u->SetNumberOfComponents(3);
  auto g = vtkSmartPointer<vtkDoubleArray>::New();
  g->SetName("displacement_derivatives");
  g->SetNumberOfComponents(9);
  const std::vector<double> xyz = s.basis->pointData();
  const Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rowMajor = A;
  for (std::size_t n = 0; n < s.basis->nodeCount(); ++n) {
    const Vector3d value = field(Vector3d(xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]));
    u->InsertNextTuple(value.data());
    g->InsertNextTuple(rowMajor.data());
  }
  s.source->GetPointData()->AddArray(u);
  if (derivatives) s.source->GetPointData()->AddArray(g);
  const CellComplex& cells = s.qi->cellComplex();
  s.xmax = -1e300;
  for (std::size_t i = 0; i < cells.activeCellCount(); ++i)
    s.xmax = std::max(s.xmax, cells.cellBounds(i).max()[0]);
  return s;
}

inline Zantic::QueryResult
resultAt(const std::vector<Vector3d>& points,
         std::shared_ptr<Zantic::AbstractMaterialDescriptor> material = queryfixtures::steel()) {
  Zantic::MeshModel model;
  for (const Vector3d& p : points) model.addVertex({p.x(), p.y(), p.z()});
  model.instance_id = "samples";
  return Zantic::QueryResult(Zantic::MaterialDomain(model, material));
}

inline Eigen::Matrix<double, 6, 1> tuple(const Zantic::VectorArray& a, std::size_t i) {
  Eigen::Matrix<double, 6, 1> v = Eigen::Matrix<double, 6, 1>::Zero();
  for (std::size_t c = 0; c < a.dimension(); ++c) v[Eigen::Index(c)] = a.get(i, c);
  return v;
}

// Strain (engineering shears) and isotropic stress of the field, by hand.
inline Eigen::Matrix<double, 6, 1> exactStrain() {
  Eigen::Matrix<double, 6, 1> e;
  e << A(0, 0), A(1, 1), A(2, 2), A(1, 2) + A(2, 1), A(0, 2) + A(2, 0), A(0, 1) + A(1, 0);
  return e;
}

inline Eigen::Matrix<double, 6, 1> exactStress() {
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const Eigen::Matrix<double, 6, 1> e = exactStrain();
  const double tr = e[0] + e[1] + e[2];
  Eigen::Matrix<double, 6, 1> s;
  s << lam * tr + 2 * mu * e[0], lam * tr + 2 * mu * e[1], lam * tr + 2 * mu * e[2], mu * e[3],
      mu * e[4], mu * e[5];
  return s;
}

} // namespace linearfield
