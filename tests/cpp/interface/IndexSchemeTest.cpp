// Equality of index schemes: by type first, then by value.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/IndexScheme.h"

namespace {

using namespace Zantic;

using Make = std::function<std::unique_ptr<IndexScheme>()>;

// Each factory captures its value and builds a new object whenever it is called, so a table row
// can pair different index classes behind the same base pointer.
Make cont(double v) {
  return [v] { return std::make_unique<ContinuousIndex>(v); };
}
Make disc(unsigned int i) {
  return [i] { return std::make_unique<DiscreteIndex>(i); };
}
Make null() {
  return [] { return std::make_unique<NullIndex>(); };
}

struct EqualityCase {
  std::string name;
  Make a;
  Make b;
  bool equal;
};

TEST(IndexScheme, Equality) {
  // The first two rows bracket the tolerance: 1.0e-20 and 1.1e-20 lie 1e-21 apart and count as
  // equal, while 0 and 1e-20 lie a full 1e-20 apart and do not. The mixed rows use matching
  // numbers, so only the type can make them unequal.
  const std::vector<EqualityCase> cases = {
      {"continuous closer than 1e-20", cont(1.0e-20), cont(1.1e-20), true},
      {"continuous 1e-20 apart", cont(0.0), cont(1.0e-20), false},
      {"continuous same value", cont(2.5), cont(2.5), true},
      {"continuous different values", cont(2.5), cont(2.75), false},
      {"discrete same i", disc(3), disc(3), true},
      {"discrete different i", disc(0), disc(1), false},
      {"two null", null(), null(), true},
      {"discrete 0 vs null", disc(0), null(), false},
      {"null vs discrete 0", null(), disc(0), false},
      {"continuous 1 vs discrete 1", cont(1.0), disc(1), false},
      {"discrete 0 vs continuous 0", disc(0), cont(0.0), false},
      {"continuous 0 vs null", cont(0.0), null(), false},
  };
  for (const auto& c : cases) {
    const auto a = c.a();
    const auto b = c.b();
    // Both operators are checked through base references, in both orders for some mixed pairs, so
    // changing one operator without the other fails here.
    EXPECT_EQ(*a == *b, c.equal) << c.name;
    EXPECT_EQ(*a != *b, !c.equal) << c.name;
  }
}

TEST(IndexScheme, TypesAndValues) {
  EXPECT_EQ(ContinuousIndex(0.5).type(), IndexSchemeType::Continuous);
  EXPECT_EQ(DiscreteIndex(7).type(), IndexSchemeType::Discrete);
  EXPECT_EQ(NullIndex().type(), IndexSchemeType::Null);
  // The number itself is pinned, so putting another enumerator ahead of Discrete breaks this line.
  EXPECT_EQ(static_cast<int>(IndexSchemeType::Discrete), 1);
  EXPECT_EQ(DiscreteIndex(7).i, 7u);
  EXPECT_DOUBLE_EQ(ContinuousIndex(0.5).value, 0.5);
  // The largest unsigned index survives unchanged.
  EXPECT_EQ(DiscreteIndex(4294967295u).i, 4294967295u);
}

} // namespace
