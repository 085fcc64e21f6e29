// PolyMesh: whether a closed mesh bounds a solid. The cell classification
// counts crossings, so a surface that is closed but inside out in places,
// listed twice or overlapping itself gives the solve another part than the
// one the mesh describes, while its volume by the divergence theorem tells
// yet another.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <Eigen/Geometry>

#include "geometry/MeshSearch.h"
#include "geometry/PolyMesh.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

// Vertex ids after welding equal positions, so that a triangle soup counts
// as the surface it describes.
std::vector<std::size_t> weldedIds(const std::vector<vec3>& vertices) {
  std::vector<std::size_t> order(vertices.size());
  for (std::size_t v = 0; v < order.size(); ++v) order[v] = v;
  const auto key = [&](std::size_t v) {
    const vec3 p = vertices[v] + vec3::Zero(); // one key for 0 and -0
    return std::make_tuple(p.x(), p.y(), p.z());
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return key(a) < key(b) || (key(a) == key(b) && a < b);
  });
  std::vector<std::size_t> id(vertices.size());
  std::size_t next = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && key(order[k]) != key(order[k - 1])) ++next;
    id[order[k]] = next;
  }
  return id;
}

// Facets of at most this share of the surface may have their sides wrong.
constexpr double kOverlapAreaFraction = 1e-3;

struct EdgeUse {
  std::size_t lo, hi; // welded ends, lo < hi
  bool forward;       // the facet runs lo -> hi
  std::size_t facet;
  bool operator<(const EdgeUse& o) const {
    return std::tie(lo, hi, facet, forward) < std::tie(o.lo, o.hi, o.facet, o.forward);
  }
};

} // namespace

std::vector<std::string> PolyMesh::solidFaults() const {
  std::vector<std::string> faults;
  const std::size_t facets = m_facets.size();
  if (facets == 0) return faults;
  for (const vec3& v : m_vertices)
    if (!v.allFinite()) return faults; // refused by the measures, naming the vertex
  const std::vector<std::size_t> id = weldedIds(m_vertices);

  std::vector<EdgeUse> uses;
  uses.reserve(3 * facets);
  for (std::size_t f = 0; f < facets; ++f) {
    const auto& v = m_facets[f].vertices;
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = id[v[k]], b = id[v[(k + 1) % 3]];
      if (a == b) continue;
      uses.push_back({std::min(a, b), std::max(a, b), a < b, f});
    }
  }
  std::sort(uses.begin(), uses.end());
  std::size_t misoriented = 0, first_a = 0, first_b = 0;
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i;
    while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) ++j;
    // An edge of one facet: the mesh is open, which the classification
    // warns about; the tests below presume a closed surface.
    if (j - i == 1) return faults;
    if (j - i == 2 && uses[i].forward == uses[i + 1].forward) {
      if (misoriented++ == 0) {
        first_a = uses[i].facet;
        first_b = uses[i + 1].facet;
      }
    }
    i = j;
  }

  // Facets over the same three welded corners, in either orientation.
  std::vector<std::pair<std::array<std::size_t, 3>, std::size_t>> corners(facets);
  for (std::size_t f = 0; f < facets; ++f) {
    const auto& v = m_facets[f].vertices;
    std::array<std::size_t, 3> c{id[v[0]], id[v[1]], id[v[2]]};
    std::sort(c.begin(), c.end());
    corners[f] = {c, f};
  }
  std::sort(corners.begin(), corners.end());
  std::size_t repeated = 0, repeat_of = 0, repeat = 0;
  for (std::size_t f = 1; f < facets; ++f)
    if (corners[f].first == corners[f - 1].first && corners[f].first[0] != corners[f].first[1] &&
        corners[f].first[1] != corners[f].first[2]) {
      // Named by the first facet that repeats an earlier one.
      const std::size_t later = std::max(corners[f - 1].second, corners[f].second);
      if (repeated++ == 0 || later < repeat) {
        repeat_of = std::min(corners[f - 1].second, corners[f].second);
        repeat = later;
      }
    }

  // The signed volume against the unsigned sum of its terms: a flat part, or
  // one whose facets cancel, leaves only rounding of that sum.
  double volume = 0.0, terms = 0.0;
  for (const facet_struct& f : m_facets) {
    const vec3& a = m_vertices[f.vertices[0]];
    const vec3& b = m_vertices[f.vertices[1]];
    const vec3& c = m_vertices[f.vertices[2]];
    const double term = a.dot(b.cross(c)) / 6.0;
    volume += term;
    terms += std::abs(term);
  }
  const double diagonal = bounds().diagonalSize();
  const double flat = 1e-10 * terms;

  std::ostringstream os;
  if (volume < -flat) {
    os << "it encloses a negative volume (" << volume
       << " by the divergence theorem): its facets face inward";
    faults.push_back(os.str());
    os.str("");
  } else if (!(volume > flat)) {
    os << "it encloses no volume (" << volume
       << " by the divergence theorem): it is flat, or its facets cancel";
    faults.push_back(os.str());
    os.str("");
  }
  if (misoriented > 0) {
    os << misoriented << (misoriented == 1 ? " edge joins" : " edges join")
       << " facets of opposite orientation (facets " << first_a << " and " << first_b
       << " run the same way along their shared edge): some facets are turned inside out";
    faults.push_back(os.str());
    os.str("");
  }
  if (repeated > 0) {
    os << repeated << (repeated == 1 ? " facet repeats" : " facets repeat") << " another (facet "
       << repeat << " has the corners of facet " << repeat_of << ")";
    faults.push_back(os.str());
    os.str("");
  }
  if (!faults.empty()) return faults;

  // Every facet must have the solid just behind it and space just in front:
  // one inside another shell, or one of two overlapping shells, has not.
  std::unique_ptr<MeshBVH> own;
  const MeshBVH* tree = m_bvh.get();
  if (!tree) {
    own = std::make_unique<MeshBVH>(bvh::fromPolyMesh(*this));
    tree = own.get();
  }
  const interval::Interval<3> box = bounds();
  const vec3 far = 1.5 * box.max() - 0.5 * box.min() + vec3::Constant(1.0);
  std::vector<char> wrong(facets, 0);
  Zantic::OmpExceptionCatcher catcher;
  const auto count = static_cast<std::int64_t>(facets);
#pragma omp parallel for schedule(dynamic, 256)
  for (std::int64_t k = 0; k < count; ++k) {
    catcher.run([&] {
      const facet_struct& f = m_facets[static_cast<std::size_t>(k)];
      const vec3& a = m_vertices[f.vertices[0]];
      const vec3& b = m_vertices[f.vertices[1]];
      const vec3& c = m_vertices[f.vertices[2]];
      const vec3 normal = (b - a).cross(c - a);
      const double twice_area = normal.norm();
      const double perimeter = (b - a).norm() + (c - b).norm() + (a - c).norm();
      if (!(twice_area > 1e-12 * perimeter * perimeter)) return; // a sliver tells nothing
      // Steps far inside the facet's inscribed circle (radius twice_area /
      // perimeter) and the part's size; a facet is wrong when neither finds
      // the sides right, so that a mesher's folded sliver a vanishing step
      // across does not count.
      const double inradius = twice_area / perimeter;
      const vec3 centre = (a + b + c) / 3.0;
      const vec3 n = normal / twice_area;
      bool right = false;
      for (const double step : {std::min(1e-6 * diagonal, 1e-3 * inradius),
                                std::min(1e-3 * diagonal, 0.25 * inradius)}) {
        const bool behind = bvh::PMC(*this, *tree, centre - step * n, far);
        const bool before = bvh::PMC(*this, *tree, centre + step * n, far);
        right = right || (behind && !before);
        if (right) break;
      }
      wrong[static_cast<std::size_t>(k)] = right ? 0 : 1;
    });
  }
  catcher.rethrow();
  std::size_t overlapping = 0, first = 0;
  double wrong_area = 0.0, area = 0.0;
  for (std::size_t f = 0; f < facets; ++f) {
    const double a = facetArea(f);
    area += a;
    if (!wrong[f]) continue;
    wrong_area += a;
    if (overlapping++ == 0) first = f;
  }
  // A level-set mesher leaves the odd folded sliver; an overlap is no sliver.
  if (wrong_area > kOverlapAreaFraction * area) {
    const vec3 c = facetCentroid(first);
    os << overlapping << " of its " << facets << " facets do not have the solid behind them and "
       << "space in front (facet " << first << " at (" << c.x() << ", " << c.y() << ", " << c.z()
       << ")): the surface overlaps itself, or one of its shells lies inside another";
    faults.push_back(os.str());
  }
  return faults;
}
