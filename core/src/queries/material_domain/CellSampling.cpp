// Per-cell sampling shared by the shell, line, voxel and level-set domain
// queries.
#include "queries/material_domain/CellSampling.h"

#include <array>
#include <memory>
#include <mutex>

#include <openvdb/openvdb.h>

#include "geometry/VDBRepresentation.h"
#include "interface/Logging.h"
#include "moments/MomentFitter.h"

namespace Zantic::material_domain {

MomentVector ruleMoments(QuadratureRule rule, const interval::Interval<3>& box, unsigned order) {
  rule.map(box, MomentFitter::moment_reference_bounds);
  return MomentVector(rule, order);
}

bool voxelCellRange(const Grid& grid, const interval::Interval<3>& voxel, IndexTriplet& lo,
                    IndexTriplet& hi) {
  const double h = grid.m_cell_size;
  const double tol = touchTolerance(h);
  const IndexTriplet a = grid.positionToTriplet(voxel.min());
  const IndexTriplet b = grid.positionToTriplet(voxel.max());
  for (int k = 0; k < 3; ++k) {
    const double vlo = voxel.bounds()(k, 0);
    const double vhi = voxel.bounds()(k, 1);
    // The cell box as Grid::tripletToBounds makes it.
    auto overlap = [&](int t) {
      double const clo = t * h + grid.m_origin[k];
      double const chi = clo + h;
      return std::min(vhi, chi) - std::max(vlo, clo);
    };
    int first = a[k];
    int last = b[k];
    // A face on a cell face (or within rounding of it) reaches no further.
    while (last >= first && overlap(last) <= tol) --last;
    while (first <= last && overlap(first) <= tol) ++first;
    if (first > last) return false;
    lo[k] = static_cast<short>(first);
    hi[k] = static_cast<short>(last);
  }
  return true;
}

namespace {

// Orders of latticeMoments: powers up to this minus one on each axis.
constexpr unsigned kPowers = 16;

// alpha! / (|alpha| + 3)! per moment index alpha of an order: the
// integrals of the barycentric monomials over the unit tetrahedron, times 6.
const std::vector<double>& simplexFactors(unsigned order) {
  static std::array<std::once_flag, kPowers> made;
  static std::array<std::vector<double>, kPowers> factors;
  std::call_once(made[order], [order] {
    const unsigned m = order + 1;
    std::vector<double> factorial(3 * m + 3, 1.0);
    for (std::size_t n = 1; n < factorial.size(); ++n) factorial[n] = factorial[n - 1] * double(n);
    std::vector<double>& f = factors[order];
    f.resize(std::size_t(m) * m * m);
    for (unsigned i = 0; i < m; ++i)
      for (unsigned j = 0; j < m; ++j)
        for (unsigned k = 0; k < m; ++k)
          f[(i * m + j) * m + k] =
              factorial[i] * factorial[j] * factorial[k] / factorial[i + j + k + 3];
  });
  return factors[order];
}

// Adds sign * the moments of one tetrahedron (reference coordinates) to
// `acc`, in closed form:
//   integral of x^alpha = |det(p1 - p0, p2 - p0, p3 - p0)| alpha! / (|alpha| + 3)! S_alpha,
// S_alpha the coefficient of t^alpha in prod_v 1 / (1 - t . p_v) (the
// barycentric monomials' integrals summed). Multiplying a series by
// 1 / (1 - t . p) is the recursion S_alpha += sum_d p_d S_(alpha - e_d), in
// place in ascending order: three products per moment and vertex.
// The recursion and the sum for m = M (fixed, so that the compiler unrolls
// the short loops) or, for M = 0, any m.
template <unsigned M>
void addSeries(const vec3 (&p)[4], double scale, const double* factors, unsigned m_any, double* S,
               double* acc) {
  const std::size_t m = M > 0 ? M : m_any;
  // The series with a border of zeros below each axis, so that the
  // recursion needs no tests.
  const std::size_t n = m + 1, sx = n * n, sy = n;
  std::fill(S, S + n * n * n, 0.0);
  S[sx + sy + 1] = 1.0;
  for (const vec3& v : p) {
    const double x = v.x(), y = v.y(), z = v.z();
    for (std::size_t i = 1; i <= m; ++i)
      for (std::size_t j = 1; j <= m; ++j) {
        double* row = S + i * sx + j * sy;
        const double* below_x = row - sx;
        const double* below_y = row - sy;
        for (std::size_t k = 1; k <= m; ++k)
          row[k] += x * below_x[k] + y * below_y[k] + z * row[k - 1];
      }
  }
  for (std::size_t i = 1; i <= m; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const double* row = S + i * sx + j * sy;
      for (std::size_t k = 1; k <= m; ++k) *acc++ += scale * *factors++ * row[k];
    }
}

void addTetrahedron(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, double sign,
                    const std::vector<double>& factors, unsigned m, double* acc) {
  const double scale = sign * std::abs((p1 - p0).dot((p2 - p0).cross(p3 - p0)));
  if (scale == 0.0) return;
  const vec3 p[4] = {p0, p1, p2, p3};
  thread_local std::vector<double> series;
  series.resize(std::size_t(m + 1) * (m + 1) * (m + 1));
  const double* f = factors.data();
  switch (m) {
  case 2: addSeries<2>(p, scale, f, m, series.data(), acc); return;
  case 3: addSeries<3>(p, scale, f, m, series.data(), acc); return;
  case 4: addSeries<4>(p, scale, f, m, series.data(), acc); return;
  case 5: addSeries<5>(p, scale, f, m, series.data(), acc); return;
  default: addSeries<0>(p, scale, f, m, series.data(), acc); return;
  }
}

// Adds sign * the moments of the part of a tetrahedron where phi, linear
// through the vertex values, is negative (`negative`) or not (otherwise). The
// points where phi changes sign are the same for both, so the two parts make
// up the tetrahedron.
void addClipped(const vec3 (&p)[4], const double (&v)[4], bool negative, double sign,
                const std::vector<double>& tables, unsigned m, double* acc) {
  int in[4], out[4], ni = 0, no = 0;
  for (int a = 0; a < 4; ++a) {
    if ((v[a] < 0.0) == negative)
      in[ni++] = a;
    else
      out[no++] = a;
  }
  // Part of the tetrahedron but none of its volume: phi vanishes at every
  // vertex of that part and is negative at the others (a face of the solid
  // on a lattice plane).
  bool flat = ni < 4;
  for (int a = 0; a < ni && flat; ++a) flat = v[in[a]] == 0.0;
  if (flat) return;
  auto cut = [&](int a, int b) -> vec3 { return p[a] + (v[a] / (v[a] - v[b])) * (p[b] - p[a]); };
  switch (ni) {
  case 0: return;
  case 4: addTetrahedron(p[0], p[1], p[2], p[3], sign, tables, m, acc); return;
  case 1:
    addTetrahedron(p[in[0]], cut(in[0], out[0]), cut(in[0], out[1]), cut(in[0], out[2]), sign,
                   tables, m, acc);
    return;
  case 3:
    // The whole less the outside corner.
    addTetrahedron(p[0], p[1], p[2], p[3], sign, tables, m, acc);
    addTetrahedron(p[out[0]], cut(out[0], in[0]), cut(out[0], in[1]), cut(out[0], in[2]), -sign,
                   tables, m, acc);
    return;
  default: {
    // A prism between the triangles (a, ac, ad) and (b, bc, bd).
    const int a = in[0], b = in[1], c = out[0], d = out[1];
    const vec3 p0 = p[a], p1 = cut(a, c), p2 = cut(a, d);
    const vec3 q0 = p[b], q1 = cut(b, c), q2 = cut(b, d);
    addTetrahedron(p0, p1, p2, q2, sign, tables, m, acc);
    addTetrahedron(p0, p1, q1, q2, sign, tables, m, acc);
    addTetrahedron(p0, q0, q1, q2, sign, tables, m, acc);
  }
  }
}

// The Kuhn split of a cube: the paths from corner 0 to corner 7 along the
// edges, corner bits x + 2 y + 4 z.
constexpr int kKuhn[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                             {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};

} // namespace

MomentVector latticeMoments(const double* values, const SubCellPlanes& planes, unsigned order) {
  ZCHECK_S(order < kPowers,
           "level-set moments of order " << order << " (at most " << kPowers - 1 << ")");
  for (int a = 0; a < 3; ++a)
    ZCHECK_S(planes[a].size() >= 2, "level-set moments on " << planes[a].size() << " planes");
  const unsigned m = order + 1;
  const std::size_t nx = planes[0].size(), ny = planes[1].size(), nz = planes[2].size();
  const std::size_t count = nx * ny * nz;
  bool any_positive = false;
  for (std::size_t q = 0; q < count && !any_positive; ++q) any_positive = values[q] > 0.0;
  if (!any_positive) return MomentVector();

  // Integrals of x^i over each sub-cell's extent along each axis: the
  // closed form for whole sub-cells.
  thread_local std::array<std::vector<double>, 3> line;
  for (int a = 0; a < 3; ++a) {
    const std::vector<double>& x = planes[a];
    line[a].resize((x.size() - 1) * m);
    for (std::size_t c = 0; c + 1 < x.size(); ++c) {
      double lo = x[c], hi = x[c + 1];
      for (unsigned i = 0; i < m; ++i, lo *= x[c], hi *= x[c + 1])
        line[a][c * m + i] = (hi - lo) / double(i + 1);
    }
  }

  MomentVector moments(order);
  double* const acc = moments.moments.data();
  auto addBox = [&](std::size_t cx, std::size_t cy, std::size_t cz) {
    const double* ix = &line[0][cx * m];
    const double* iy = &line[1][cy * m];
    const double* iz = &line[2][cz * m];
    for (unsigned i = 0; i < m; ++i)
      for (unsigned j = 0; j < m; ++j) {
        const double ixy = ix[i] * iy[j];
        double* row = acc + (i * m + j) * m;
        for (unsigned k = 0; k < m; ++k) row[k] += ixy * iz[k];
      }
  };

  const std::vector<double>& tables = simplexFactors(order);
  for (std::size_t cz = 0; cz + 1 < nz; ++cz)
    for (std::size_t cy = 0; cy + 1 < ny; ++cy)
      for (std::size_t cx = 0; cx + 1 < nx; ++cx) {
        double v[8];
        int negative = 0, positive = 0;
        for (int corner = 0; corner < 8; ++corner) {
          const std::size_t x = cx + (corner & 1), y = cy + ((corner >> 1) & 1),
                            z = cz + ((corner >> 2) & 1);
          v[corner] = values[(z * ny + y) * nx + x];
          negative += v[corner] < 0.0;
          positive += v[corner] > 0.0;
        }
        if (negative == 0) continue;
        if (negative == 8) {
          addBox(cx, cy, cz);
          continue;
        }
        // Mostly inside: the whole sub-cell less its outside part, which
        // takes fewer tetrahedra. Corners on the surface (a face on a
        // lattice plane) then only make pieces of no volume.
        const bool less_outside = positive < negative;
        if (less_outside) addBox(cx, cy, cz);
        vec3 corners[8];
        for (int corner = 0; corner < 8; ++corner)
          corners[corner] = vec3(planes[0][cx + (corner & 1)], planes[1][cy + ((corner >> 1) & 1)],
                                 planes[2][cz + ((corner >> 2) & 1)]);
        for (const auto& tet : kKuhn) {
          const vec3 p[4] = {corners[tet[0]], corners[tet[1]], corners[tet[2]], corners[tet[3]]};
          const double w[4] = {v[tet[0]], v[tet[1]], v[tet[2]], v[tet[3]]};
          addClipped(p, w, !less_outside, less_outside ? -1.0 : 1.0, tables, m, acc);
        }
      }

  // A cell activated for a level set within a fraction of a voxel outside
  // it may hold no solid of the interpolation: a uniform floor keeps its
  // volume positive.
  constexpr double floor = 1e-8;
  if (acc[0] < floor * 8.0)
    for (unsigned i = 0; i < m; i += 2)
      for (unsigned j = 0; j < m; j += 2)
        for (unsigned k = 0; k < m; k += 2)
          acc[(i * m + j) * m + k] += floor * 8.0 / double((i + 1) * (j + 1) * (k + 1));
  return moments;
}

MomentVector levelSetMoments(const VDBRepresentation& level_set, const interval::Interval<3>& cell,
                             unsigned order) {
  const openvdb::math::Transform& xf = level_set.grid()->transform();
  const double voxel = xf.voxelSize()[0];
  const double h = cell.diagonal().x();
  const unsigned fewest = order + 1;
  auto world = [&xf](double x, double y, double z) {
    const openvdb::Vec3d w = xf.indexToWorld(openvdb::Vec3d(x, y, z));
    return vec3(w.x(), w.y(), w.z());
  };
  const vec3 origin = world(0.0, 0.0, 0.0);
  // Lattice planes only for an axis-aligned lattice of cubes.
  const bool aligned = world(1.0, 0.0, 0.0).isApprox(origin + voxel * vec3::UnitX()) &&
                       world(0.0, 1.0, 0.0).isApprox(origin + voxel * vec3::UnitY()) &&
                       world(0.0, 0.0, 1.0).isApprox(origin + voxel * vec3::UnitZ());
  if (!aligned || !(h / voxel < double(kMaxLevelSetSubCells)))
    return levelSetMoments(
        [&level_set](const vec3& p) { return level_set.ImplicitValue(p); }, cell, order,
        unsigned(std::min(std::ceil(h / voxel - 1e-6), double(kMaxLevelSetSubCells))));

  // On the planes of the voxel centres the interpolation is the grid's own
  // values; a sub-cell straddling one would cut the corners the trilinear
  // values keep (a box's edges lost 1e-3 of its volume so).
  const double gap = 1e-6 * h;
  thread_local SubCellPlanes planes;
  for (int a = 0; a < 3; ++a) {
    const double lo = cell.min()[a], hi = cell.max()[a];
    std::vector<double>& x = planes[a];
    x.assign(1, lo);
    for (double k = std::ceil((lo - origin[a]) / voxel); k * voxel + origin[a] < hi; ++k) {
      const double plane = k * voxel + origin[a];
      if (plane - x.back() > gap && hi - plane > gap) x.push_back(plane);
    }
    x.push_back(hi);
    // Too few: halve the widest sub-cells until there are p + 1.
    while (x.size() < fewest + 1) {
      std::size_t widest = 0;
      for (std::size_t c = 1; c + 1 < x.size(); ++c)
        if (x[c + 1] - x[c] > x[widest + 1] - x[widest]) widest = c;
      x.insert(x.begin() + std::ptrdiff_t(widest) + 1, 0.5 * (x[widest] + x[widest + 1]));
    }
  }
  return levelSetMoments([&level_set](const vec3& p) { return level_set.ImplicitValue(p); }, cell,
                         order, planes);
}

} // namespace Zantic::material_domain
