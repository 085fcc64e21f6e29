// Tests of Zantic::VectorArray: construction, checked and tuple access,
// concatenation and the text form.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FatalText.h"
#include "utils/FatalError.h"
#include "utils/VectorArray.h"

using Zantic::VectorArray;

namespace {

std::string text(const VectorArray& a) {
  std::ostringstream os;
  os << a;
  return os.str();
}

} // namespace

TEST(VectorArrayTest, DefaultIsEmptyWithDimensionZero) {
  const VectorArray a;
  EXPECT_EQ(a.dimension(), 0u);
  EXPECT_EQ(a.n_tuples(), 0u);
  EXPECT_TRUE(a.raw_data().empty());
  // Even the first position is out of range here, so access to an empty array throws instead of
  // reading from null storage.
  EXPECT_THROW(a.get(0, 0), std::out_of_range);
}

TEST(VectorArrayTest, SizedConstructorFillsZeros) {
  const VectorArray a(3, 2);
  EXPECT_EQ(a.n_tuples(), 3u);
  EXPECT_EQ(a.dimension(), 2u);
  EXPECT_EQ(a.raw_data(), std::vector<double>(6, 0.0));

  // Zero width: nothing stored and no division by zero.
  const VectorArray zero(5, 0);
  EXPECT_EQ(zero.n_tuples(), 0u);
  EXPECT_TRUE(zero.raw_data().empty());
}

TEST(VectorArrayTest, SizedConstructorRejectsOverflowingCount) {
  // 2^62 * 8 is 2^65, which wraps to 0 in a 64-bit size. An unchecked product would quietly give
  // an empty array in place of this exception.
  EXPECT_THROW(VectorArray(std::size_t(1) << 62, 8), std::length_error);
}

TEST(VectorArrayTest, GetReadsTupleMajorAndChecksBothCoordinates) {
  // Six values of width 3 make two tuples. Component c of tuple i sits at flat position 3 * i + c,
  // so get(1, 0) reads position 3, which holds 4.
  const VectorArray a({1, 2, 3, 4, 5, 6}, 3);
  ASSERT_EQ(a.n_tuples(), 2u);
  EXPECT_EQ(a.get(0, 0), 1);
  EXPECT_EQ(a.get(0, 2), 3);
  EXPECT_EQ(a.get(1, 0), 4);
  EXPECT_EQ(a.get(1, 2), 6);

  // The pairs step just past the width, just past the last tuple, and to the largest size_t, which
  // is what -1 turns into. Each coordinate has to be checked by itself, since a check on the flat
  // position alone would accept (0, 3).
  struct Out {
    std::size_t index, component;
  };
  // (0, 3) lies inside the data at flat position 3 but names no component.
  for (Out o :
       {Out{0, 3}, Out{1, 3}, Out{2, 0}, Out{0, std::size_t(-1)}, Out{std::size_t(-1), 0}}) {
    SCOPED_TRACE(std::to_string(o.index) + ", " + std::to_string(o.component));
    EXPECT_THROW(a.get(o.index, o.component), std::out_of_range);
  }
}

TEST(VectorArrayTest, NonConstGetAndSetTupleWriteInPlace) {
  VectorArray a(3, 2);
  // set_tuple receives a bare pointer with no length, so the source must hold at least dimension()
  // values, two in this case.
  const double t1[] = {7, 8};
  a.set_tuple(1, t1);
  a.get(2, 1) = -1.5;
  EXPECT_EQ(a.raw_data(), (std::vector<double>{0, 0, 7, 8, 0, -1.5}));
  // get_tuple points into the array's own storage: with width 2, tuple 1 begins at position 2.
  EXPECT_EQ(a.get_tuple(1), a.raw_data().data() + 2);
  EXPECT_EQ(a.get_tuple(2)[1], -1.5);
  // The throw comes from the access itself, before the assignment could touch the neighbouring
  // tuple.
  EXPECT_THROW(a.get(0, 2) = 1.0, std::out_of_range);

  VectorArray empty;
  empty.set_tuple(0, t1); // dimension 0 copies nothing
  EXPECT_TRUE(empty.raw_data().empty());
}

TEST(VectorArrayTest, DataNotAMultipleOfDimensionFailsTheCheck) {
  struct Case {
    std::vector<double> data;
    std::size_t dim;
    std::string numbers;
  };
  // The remainders are 5 % 2 = 1 and 2 % 3 = 2. Width 0 with data has to end in the same message,
  // so the check must not evaluate a remainder by zero.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4, 5}, 2, "(5) must be integer multiple of dimension (2)"},
      {{1, 2}, 3, "(2) must be integer multiple of dimension (3)"},
      {{1, 2, 3}, 0, "(3) must be integer multiple of dimension (0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatalText([&] { VectorArray a(c.data, c.dim); }),
              "CHECK FAILED:  m_data.size() % m_dimension == 0  Length of data " + c.numbers);
  }
  // Empty data fits every width, including 0.
  EXPECT_EQ(VectorArray(std::vector<double>{}, 0).n_tuples(), 0u);
  EXPECT_EQ(VectorArray(std::vector<double>{}, 4).dimension(), 4u);
}

TEST(VectorArrayTest, ConcatenateKeepsTuplesInOrder) {
  const VectorArray a({1, 2, 3, 4, 5, 6}, 3);
  const VectorArray b({7, 8, 9, 10, 11, 12, 13, 14, 15}, 3);
  // Holds no tuples but has the matching width, so it passes the dimension check and adds nothing
  // between a and b.
  const VectorArray none(0, 3);
  const VectorArray c = VectorArray::concatenate({a, none, b});
  EXPECT_EQ(c.n_tuples(), 5u);
  EXPECT_EQ(c.dimension(), 3u);
  EXPECT_EQ(c.raw_data(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  // An empty list offers no width to take over, so the result equals a default array.
  const VectorArray nothing = VectorArray::concatenate({});
  EXPECT_EQ(nothing.dimension(), 0u);
  EXPECT_EQ(nothing.n_tuples(), 0u);

  const VectorArray zeros = VectorArray::concatenate({VectorArray(), VectorArray()});
  EXPECT_EQ(zeros.dimension(), 0u);
  EXPECT_EQ(zeros.n_tuples(), 0u);
}

TEST(VectorArrayTest, ConcatenateRejectsMixedDimensions) {
  const VectorArray a(2, 3);
  // Has as many tuples as a and differs in width alone, which is the property concatenate must
  // refuse.
  const VectorArray b(2, 1);
  EXPECT_EQ(fatalText([&] {
              VectorArray::concatenate({a, b});
            }),
            "CHECK FAILED:  dim == array.dimension()  ");
}

TEST(VectorArrayTest, TextForm) {
  struct Case {
    VectorArray array;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {VectorArray({1, 2, 3, 4, 5, 6}, 3), "VectorArray [2 x 3] {[1, 2, 3],[4, 5, 6]}"},
      {VectorArray(0, 3), "VectorArray [0 x 3] {}"},
      {VectorArray(), "VectorArray [0 x 0] {}"},
      {VectorArray(std::vector<double>{0.5}, 1), "VectorArray [1 x 1] {[0.5]}"},
      // Default stream format: six significant digits, shorter notation.
      {VectorArray({1.0 / 3.0, 1e-7, 1234567.0}, 3),
       "VectorArray [1 x 3] {[0.333333, 1e-07, 1.23457e+06]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.array), c.expected);
}
