// bvh::TopDownBuilder: builds the hierarchy over a set of boxes known in
// advance at once, top-down: the boxes are sorted by their centroids along a
// Morton curve and each node is split where the curve leaves one half of the
// node's centroid box for the other. It gives the compact form of the tree
// (geometry/MeshBVH.h); the tree does not depend on the number of threads.
//
//   bvh::FlatTree tree = bvh::TopDownBuilder(3).build(objects);
//
// The incremental bvh::InsertBuilder remains the way to grow an existing tree.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/BVHNodes.h"
#include "geometry/MeshBVH.h"

namespace bvh {

class TopDownBuilder {
public:
  explicit TopDownBuilder(std::size_t max_objects_per_leaf);

  /// Object slots name the objects by their position in `objects`. Leaves
  /// hold at most the maximum number of objects; each parent two children,
  /// the lower side of its split first. Empty without objects.
  FlatTree build(const std::vector<nodes::Object<3>>& objects) const;

private:
  std::size_t m_max_objects;
};

} // namespace bvh
