// Tests of the map from unordered vertex pairs to vertex indices.
#include "geometry/VertexPairMap.h"

#include <gtest/gtest.h>

namespace {

TEST(VertexPairMap, PairsAreUnorderedAndAbsentPairsReadAsZero) {
  VertexPairMap map;
  EXPECT_FALSE(map.contains(3, 7));
  map.insert(7, 3, 11);
  EXPECT_TRUE(map.contains(3, 7));
  EXPECT_EQ(map.get(3, 7), 11u);
  map.insert(3, 7, 12); // replaces
  EXPECT_EQ(map.get(7, 3), 12u);

  EXPECT_EQ(map.get(1, 2), 0u); // entered with 0
  EXPECT_TRUE(map.contains(2, 1));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_FALSE(map.contains(3, 3));
}

} // namespace
