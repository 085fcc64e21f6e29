// Small fixtures shared by the result tests: a unit tetrahedron, two
// materials and arrays of consecutive numbers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "utils/VectorArray.h"

namespace result_fixtures {

inline Zantic::MeshModel tetrahedron() {
  return Zantic::MeshModel({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                           {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

inline std::shared_ptr<Zantic::AbstractMaterialDescriptor> isotropic() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->youngs_modulus = 1.0;
  m->poisson_ratio = 0.3;
  return m;
}

inline std::shared_ptr<Zantic::OrthotropicMaterialDescriptor> orthotropic() {
  auto m = std::make_shared<Zantic::OrthotropicMaterialDescriptor>();
  m->Ex = 3.0;
  m->Ey = 2.0;
  m->Ez = 1.0;
  m->vxy = m->vyz = m->vxz = 0.2;
  m->Gxy = m->Gyz = m->Gxz = 0.5;
  return m;
}

// n tuples of width dim holding start, start + 1, ...
inline Zantic::VectorArray iota(std::size_t n, std::size_t dim, double start = 0.0) {
  std::vector<double> v(n * dim);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<double>(i);
  return Zantic::VectorArray(v, dim);
}

} // namespace result_fixtures
