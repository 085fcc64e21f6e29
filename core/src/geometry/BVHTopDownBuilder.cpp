// Top-down construction of the compact hierarchy: the objects are sorted
// along a Morton curve of their centroids, and every node is split where
// the highest bit of the codes in its range changes, which halves its box of
// centroids across one axis. Sorting is the only step that sees all objects
// at once, so building costs little more than a sort.
#include "geometry/BVHTopDownBuilder.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "interface/Logging.h"

namespace bvh {

namespace {

constexpr std::int64_t kParallelCount = 4096;
constexpr int kBitsPerAxis = 21;
constexpr double kHuge = std::numeric_limits<double>::max();

// The low 21 bits of v, spread to every third bit.
std::uint64_t spread(std::uint64_t v) {
  v &= 0x1FFFFF;
  v = (v | v << 32) & 0x1F00000000FFFFULL;
  v = (v | v << 16) & 0x1F0000FF0000FFULL;
  v = (v | v << 8) & 0x100F00F00F00F00FULL;
  v = (v | v << 4) & 0x10C30C30C30C30C3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

struct Keyed {
  std::uint64_t code;
  std::uint32_t index;
};

// Least-significant-digit radix sort by code; equal codes keep their order.
void radixSort(std::vector<Keyed>& keys) {
  std::vector<Keyed> scratch(keys.size());
  constexpr int kDigit = 16;
  for (int shift = 0; shift < 64; shift += kDigit) {
    constexpr std::size_t kValues = std::size_t(1) << kDigit;
    std::vector<std::size_t> count(kValues + 1, 0);
    for (const Keyed& k : keys) ++count[((k.code >> shift) & (kValues - 1)) + 1];
    // A digit that is the same for all keys leaves the order as it is.
    if (std::find(count.begin(), count.end(), keys.size()) != count.end()) continue;
    for (std::size_t d = 0; d < kValues; ++d) count[d + 1] += count[d];
    for (const Keyed& k : keys) scratch[count[(k.code >> shift) & (kValues - 1)]++] = k;
    keys.swap(scratch);
  }
}

} // namespace

TopDownBuilder::TopDownBuilder(std::size_t max_objects_per_leaf)
    : m_max_objects(max_objects_per_leaf) {
  ZCHECK_F(max_objects_per_leaf > 0, "a leaf must be able to hold an object");
}

FlatTree TopDownBuilder::build(const std::vector<nodes::Object<3>>& objects) const {
  FlatTree flat;
  std::size_t const n = objects.size();
  if (n == 0) return flat;
  ZCHECK_F(n < (std::size_t(1) << 31), "too many objects for one hierarchy: %zu", n);
  std::int64_t const count = static_cast<std::int64_t>(n);
  const bool parallel = count > kParallelCount && !omp_in_parallel();

  // Morton codes of the centroids (lo + hi, twice the centre) over their
  // box; a coordinate that is not a number counts as the lowest.
  double clo[3], chi[3];
  for (int a = 0; a < 3; ++a) {
    clo[a] = kHuge;
    chi[a] = -kHuge;
  }
  for (const auto& o : objects)
    for (int a = 0; a < 3; ++a) {
      const double c = o.interval.bounds()(a, 0) + o.interval.bounds()(a, 1);
      clo[a] = std::min(clo[a], c);
      chi[a] = std::max(chi[a], c);
    }
  double scale[3];
  for (int a = 0; a < 3; ++a) {
    const double extent = chi[a] - clo[a];
    scale[a] = extent > 0.0 ? double(1 << kBitsPerAxis) / extent : 0.0;
  }
  std::vector<Keyed> keys(n);
#pragma omp parallel for schedule(static) if (parallel)
  for (std::int64_t k = 0; k < count; ++k) {
    std::uint64_t code = 0;
    for (int a = 0; a < 3; ++a) {
      const double c = objects[k].interval.bounds()(a, 0) + objects[k].interval.bounds()(a, 1);
      const double q = (c - clo[a]) * scale[a];
      std::uint64_t const cell =
          q > 0.0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(q), (1u << kBitsPerAxis) - 1)
                  : 0;
      code |= spread(cell) << (2 - a);
    }
    keys[k] = {code, static_cast<std::uint32_t>(k)};
  }
  radixSort(keys);

  // Splits, depth first: a node's two children take the next two places.
  struct Range {
    std::uint32_t begin, count;
  };
  std::vector<Range> range;
  range.reserve(2 * n / std::max<std::size_t>(1, m_max_objects) + 2);
  flat.nodes.reserve(range.capacity());
  range.push_back({0, static_cast<std::uint32_t>(n)});
  flat.nodes.emplace_back();
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    std::uint32_t const id = stack.back();
    stack.pop_back();
    const Range r = range[id];
    if (r.count <= m_max_objects) {
      flat.nodes[id].leaf = true;
      flat.nodes[id].first = r.begin;
      flat.nodes[id].count = r.count;
      continue;
    }
    std::uint32_t const end = r.begin + r.count;
    std::uint64_t const first = keys[r.begin].code, last = keys[end - 1].code;
    std::uint32_t middle = r.begin + r.count / 2;
    if (first != last) {
      const int bit = 63 - __builtin_clzll(first ^ last);
      std::uint64_t const mask = std::uint64_t(1) << bit;
      const auto at = std::partition_point(keys.begin() + r.begin, keys.begin() + end,
                                           [mask](const Keyed& k) { return (k.code & mask) == 0; });
      middle = static_cast<std::uint32_t>(at - keys.begin());
    }
    std::uint32_t const child = static_cast<std::uint32_t>(flat.nodes.size());
    flat.nodes[id].leaf = false;
    flat.nodes[id].first = child;
    flat.nodes[id].count = 2;
    range.push_back({r.begin, middle - r.begin});
    range.push_back({middle, end - middle});
    flat.nodes.emplace_back();
    flat.nodes.emplace_back();
    stack.push_back(child + 1);
    stack.push_back(child);
  }

  flat.items.resize(n);
  for (std::size_t i = 0; i < n; ++i) flat.items[i] = keys[i].index;

  // Exact boxes: leaves from their objects' own boxes, then parents from
  // their children (which always come later in the list).
  std::int64_t const total = static_cast<std::int64_t>(flat.nodes.size());
#pragma omp parallel for schedule(static) if (parallel)
  for (std::int64_t i = 0; i < total; ++i) {
    FlatNode& f = flat.nodes[i];
    if (!f.leaf) continue;
    for (int a = 0; a < 3; ++a) {
      f.lo[a] = kHuge;
      f.hi[a] = -kHuge;
    }
    for (std::uint32_t s = f.first; s < f.first + f.count; ++s) {
      const auto& b = objects[flat.items[s]].interval.bounds();
      for (int a = 0; a < 3; ++a) {
        f.lo[a] = std::min(f.lo[a], b(a, 0));
        f.hi[a] = std::max(f.hi[a], b(a, 1));
      }
    }
  }
  for (std::int64_t i = total; i-- > 0;) {
    FlatNode& f = flat.nodes[i];
    if (f.leaf) continue;
    const FlatNode& l = flat.nodes[f.first];
    const FlatNode& r = flat.nodes[f.first + 1];
    for (int a = 0; a < 3; ++a) {
      f.lo[a] = std::min(l.lo[a], r.lo[a]);
      f.hi[a] = std::max(l.hi[a], r.hi[a]);
    }
  }

  // Ranks in breadth-first order.
  flat.ranks.resize(n);
  std::vector<std::uint32_t> queue{0};
  queue.reserve(flat.nodes.size());
  std::uint32_t rank = 0;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const FlatNode& f = flat.nodes[queue[q]];
    if (f.leaf) {
      for (std::uint32_t s = f.first; s < f.first + f.count; ++s) flat.ranks[s] = rank++;
    } else {
      queue.push_back(f.first);
      queue.push_back(f.first + 1);
    }
  }
  return flat;
}

} // namespace bvh
