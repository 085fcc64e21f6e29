// Debug output of hierarchies: node boxes as PLY line sets.
//
// Written directly rather than through the PLY module, whose writer always adds
// its own comment line and classic type names: these dumps keep one fixed,
// minimal header and the stream's default number formatting.
#include "geometry/BVH.h"

#include <fstream>

namespace bvh {

void writePLY(const std::string& path, const std::vector<Eigen::Vector3d>& points,
              const std::vector<std::pair<std::size_t, std::size_t>>& segments) {
  std::ofstream out(path);
  if (!out) ZABORT("Could not open file for writing: " << path);
  out << "ply\n"
      << "format ascii 1.0\n"
      << "element vertex " << points.size() << "\n"
      << "property float32 x\n"
      << "property float32 y\n"
      << "property float32 z\n"
      << "element face " << segments.size() << "\n"
      << "property list uint8 int32 vertex_indices\n"
      << "end_header\n";
  for (const Eigen::Vector3d& p : points) out << p.x() << " " << p.y() << " " << p.z() << "\n";
  for (const auto& s : segments) out << "2 " << s.first << " " << s.second << "\n";
  out.flush();
  if (!out) ZABORT("Could not write file: " << path);
}

void write3DPLY(const nodes::NodeStore<3>& store, const std::string& path) {
  std::size_t const node_count = store.parentCount() + store.leafCount();
  std::vector<Eigen::Vector3d> points;
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  points.reserve(8 * node_count);
  segments.reserve(12 * node_count);
  for (nodes::NodeId const id : nodes::NodeIdRange(store.nodeRange())) {
    const interval::Interval<3>& box = store.getNode(id).m_interval;
    std::size_t const first = points.size();
    // Corner k takes the upper x for bit 2, the upper y for bit 1, the upper z for bit 0.
    for (int k = 0; k < 8; ++k) {
      points.emplace_back(box.bounds()(0, (k >> 2) & 1), box.bounds()(1, (k >> 1) & 1),
                          box.bounds()(2, k & 1));
    }
    // An edge joins two corners that differ in one bit.
    for (int k = 0; k < 8; ++k)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(k & bit)) segments.emplace_back(first + k, first + (k | bit));
  }
  writePLY(path, points, segments);
}

void write2DPLY(const nodes::NodeStore<2>& store, nodes::NodeId root, const std::string& path) {
  DepthTraverseHandler<2> depths(store);
  BVH<2, const nodes::NodeStore<2>&>(store, root).breadthFirstTraverse(depths);

  std::size_t const node_count = store.parentCount() + store.leafCount();
  std::vector<Eigen::Vector3d> points;
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  points.reserve(4 * node_count);
  segments.reserve(4 * node_count);
  for (nodes::NodeId const id : nodes::NodeIdRange(store.nodeRange())) {
    const auto& b = store.getNode(id).m_interval.bounds();
    const double z = 0.2 * depths.depths()[id];
    std::size_t const first = points.size();
    // Counter-clockwise, so consecutive corners share an edge.
    points.emplace_back(b(0, 0), b(1, 0), z);
    points.emplace_back(b(0, 1), b(1, 0), z);
    points.emplace_back(b(0, 1), b(1, 1), z);
    points.emplace_back(b(0, 0), b(1, 1), z);
    for (std::size_t k = 0; k < 4; ++k) segments.emplace_back(first + k, first + (k + 1) % 4);
  }
  writePLY(path, points, segments);
}

} // namespace bvh
