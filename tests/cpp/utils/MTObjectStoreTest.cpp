// Tests of MTObjectStore: one list per thread of the sizing team, objects
// that stay in place while others are added from every thread.
#include "utils/MTObjectStore.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <vector>

namespace {

TEST(MTObjectStoreTest, ObjectsAddedFromEveryThreadStayInPlace) {
  omp_set_num_threads(4);
  Zantic::utils::MTObjectStore<std::vector<int>> store;
  ASSERT_EQ(store.threadCount(), 4u);
  std::vector<const std::vector<int>*> where(400, nullptr);
#pragma omp parallel for schedule(dynamic, 7)
  for (int i = 0; i < 400; ++i)
    where[static_cast<std::size_t>(i)] = &store.emplace(std::vector<int>(3, i));
  EXPECT_EQ(store.size(), 400u);
  for (int i = 0; i < 400; ++i)
    EXPECT_EQ(*where[static_cast<std::size_t>(i)], std::vector<int>(3, i));
}

} // namespace
