// Per-point coefficients: constant and lookup forms, compound forwarding over
// ranges of points, and the two builders that compose a cell's coefficient
// from one coefficient per sub-rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "FatalText.h"
#include "QuietLog.h"
#include "coef/Coef.h"
#include "coef/CoefBuilder.h"
#include "coef/RefCoefBuilder.h"
#include "interface/Logging.h"

namespace {

using namespace Zantic::integrators;
using Eigen::Vector3d;
using Matrix6d = Eigen::Matrix<double, 6, 6>;
using Vector6d = Eigen::Matrix<double, 6, 1>;

// Part k answers (k, j, 0) at its own index j, so a reading tells which part
// answered and at which index.
std::unique_ptr<Coef<Vector3d>> tagged(int part, int count = 16) {
  // With the default 16 values per part, each local index read in these tests (5 at most) lies
  // well inside the table.
  std::vector<Vector3d> values;
  for (int j = 0; j < count; ++j) values.emplace_back(part, j, 0.0);
  return std::make_unique<LookupCoef<Vector3d>>(values);
}

class CoefTest : public ::testing::Test {
protected:
  QuietLog quiet_; // failed checks are expected
};

TEST_F(CoefTest, ConstantAnswersTheSameValueAtEveryIndex) {
  const ConstantCoef<Vector3d> force(Vector3d(1.0, -2.0, 3.5));
  EXPECT_EQ(force.value(0), Vector3d(1.0, -2.0, 3.5));
  // An index far beyond any cell's point count shows that a constant has no range to overrun.
  EXPECT_EQ(force.value(1000000), Vector3d(1.0, -2.0, 3.5));

  const ConstantCoef<std::string> name("part-7");
  EXPECT_EQ(name.value(42), "part-7");

  // Random entries rule out a pass by a matrix that was merely zeroed or set to identity.
  const Matrix6d c = Matrix6d::Random();
  // With a reference as template argument, value() returns a reference, so the checks below can
  // compare addresses as well as contents.
  const auto stiffness = std::make_unique<RefConstantCoef<const Matrix6d&>>(c);
  // A reference into the coefficient itself, not into the caller's matrix.
  EXPECT_EQ(&stiffness->value(0), &stiffness->value(999));
  // Equal contents at a different address mean the coefficient holds its own copy and stays valid
  // after the caller's matrix is gone.
  EXPECT_NE(&stiffness->value(0), &c);
  EXPECT_EQ(stiffness->value(3), c);
}

TEST_F(CoefTest, LookupAnswersTheValueStoredForThePoint) {
  const LookupCoef<Vector3d> force({Vector3d(1, 0, 0), Vector3d(0, 2, 0), Vector3d(0, 0, 3)});
  EXPECT_EQ(force.value(0), Vector3d(1, 0, 0));
  EXPECT_EQ(force.value(2), Vector3d(0, 0, 3));

  std::vector<Vector6d> stresses;
  // Record i is filled with 10 i, so a reading from the wrong record shows up as a wrong number.
  for (int i = 0; i < 4; ++i) stresses.push_back(Vector6d::Constant(10.0 * i));
  const RefLookupCoef<const Vector6d&> stress(stresses);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stress.value(i), Vector6d::Constant(10.0 * i));
  // Distinct per-point storage, one record after the other.
  EXPECT_EQ(&stress.value(1), &stress.value(0) + 1);
}

// Eigen may use aligned vector instructions on fixed-size matrices such as this one, and those can
// crash on a misaligned address. Both ways of storing the matrix, singly and in an array,
// therefore have to respect alignof(Matrix6d).
TEST_F(CoefTest, FixedSizeMatricesKeepTheirAlignment) {
  // make_unique puts this coefficient on the heap, where the alignment has to come from the
  // allocation and not from the stack layout.
  const auto constant = std::make_unique<RefConstantCoef<const Matrix6d&>>(Matrix6d::Identity());
  const RefLookupCoef<const Matrix6d&> lookup(std::vector<Matrix6d>(5, Matrix6d::Identity()));
  // The address is taken as an integer; a remainder of zero means it is a multiple of the required
  // alignment.
  auto aligned = [](const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(Matrix6d) == 0;
  };
  EXPECT_TRUE(aligned(&constant->value(0)));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(aligned(&lookup.value(i)));
}

// Compounds built from parts tagged by their number: (starts, index read,
// part expected, index within the part).
TEST_F(CoefTest, CompoundForwardsToTheLastPartStartingAtOrBeforeTheIndex) {
  struct Case {
    std::vector<std::size_t> starts;
    std::size_t i;
    int part;
    int local;
  };
  // Example: with starts {0, 4, 10} and i = 9, part 1 is the last to start at or before 9, so the
  // reading comes from its index 9 - 4 = 5 and equals (1, 5, 0). Where two parts share a start,
  // the later one answers, which makes the earlier one empty.
  const std::vector<Case> cases = {
      {{0, 4, 10}, 0, 0, 0},  {{0, 4, 10}, 3, 0, 3},  {{0, 4, 10}, 4, 1, 0}, {{0, 4, 10}, 9, 1, 5},
      {{0, 4, 10}, 10, 2, 0}, {{0, 4, 10}, 12, 2, 2}, // past the end: last part
      {{0, 4, 4}, 3, 0, 3},   {{0, 4, 4}, 4, 2, 0},   {{0, 4, 4}, 5, 2, 1}, // part 1 is empty
      {{0, 0, 2}, 0, 1, 0},   {{0, 0, 2}, 2, 2, 0},                         // part 0 is empty
  };
  for (const auto& c : cases) {
    CoefBuilder<Vector3d> owning;
    // Declared before the referring builder, so the parts are destroyed after it. The vector holds
    // pointers, so when it grows the coefficients stay where they are and references to them
    // remain valid.
    std::vector<std::unique_ptr<Coef<Vector3d>>> parts;
    RefCoefBuilder<Vector3d> referring;
    for (std::size_t k = 0; k < c.starts.size(); ++k) {
      // Each builder gets its own part k with the same tag, because the owning one takes its
      // coefficient over and the referring one needs one that lives elsewhere.
      owning.add(tagged(static_cast<int>(k)), c.starts[k]);
      parts.push_back(tagged(static_cast<int>(k)));
      referring.add(*parts.back(), c.starts[k]);
    }
    const auto composed = owning.get();
    const Vector3d expected(c.part, c.local, 0.0);
    EXPECT_EQ(composed->value(c.i), expected) << "owning, i = " << c.i;
    EXPECT_EQ(referring.get().value(c.i), expected) << "referring, i = " << c.i;
  }
}

TEST_F(CoefTest, OwningBuilderGivesASingleCoefficientItself) {
  CoefBuilder<double> builder;
  auto density = std::make_unique<ConstantCoef<double>>(7.85);
  // The address has to be noted before the move, which leaves density null.
  const Coef<double>* const added = density.get();
  builder.add(std::move(density), 0);
  const auto composed = builder.get();
  // The same address comes back, so a lone coefficient is not wrapped in a compound and its reads
  // cost no lookup of a part.
  EXPECT_EQ(composed.get(), added);
  EXPECT_EQ(composed->value(5), 7.85);
}

TEST_F(CoefTest, OwningBuilderComposesSubRulesInTheOrderAdded) {
  // Three boundary conditions crossing one cell: 8, 3 and 5 points.
  CoefBuilder<Vector3d> builder;
  // Each start is the number of points added before it: 0, then 8, then 8 + 3 = 11.
  builder.add(std::make_unique<ConstantCoef<Vector3d>>(Vector3d(5, 5, 5)), 0);
  builder.add(tagged(1), 8);
  builder.add(std::make_unique<ConstantCoef<Vector3d>>(Vector3d(0, 0, -9)), 11);
  const auto composed = builder.get();
  // The composed object is seen through its base class, so the cast both proves that it is a
  // compound and gives access to its starts.
  const auto* compound = dynamic_cast<const CompoundCoef<Vector3d>*>(composed.get());
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->starts(), (std::vector<std::size_t>{0, 8, 11}));
  EXPECT_EQ(composed->value(7), Vector3d(5, 5, 5));
  EXPECT_EQ(composed->value(8), Vector3d(1, 0, 0)); // part 1 at its index 0
  // Point 10 falls to part 1, which starts at 8, so its local index is 2.
  EXPECT_EQ(composed->value(10), Vector3d(1, 2, 0));
  EXPECT_EQ(composed->value(11), Vector3d(0, 0, -9));
  // Point 15 is the last of the 8 + 3 + 5 = 16 points.
  EXPECT_EQ(composed->value(15), Vector3d(0, 0, -9));
}

TEST_F(CoefTest, CompoundPartsMayThemselvesBeCompound) {
  CoefBuilder<double> inner;
  inner.add(std::make_unique<ConstantCoef<double>>(1.0), 0);
  inner.add(std::make_unique<ConstantCoef<double>>(2.0), 2);
  CoefBuilder<double> outer;
  // The inner result is handed straight to the outer builder, which then owns the whole nested
  // tree.
  outer.add(inner.get(), 0); // points 0-3: 1, 1, 2, 2
  outer.add(std::make_unique<ConstantCoef<double>>(3.0), 4);
  const auto composed = outer.get();
  std::vector<double> read;
  // Each level subtracts its own start. Point 3 goes to the outer part 0 at index 3, then to the
  // inner part 1 at 3 - 2 = 1, which gives 2. Point 5 goes to the outer part 1 and gives 3.
  for (std::size_t i = 0; i < 6; ++i) read.push_back(composed->value(i));
  EXPECT_EQ(read, (std::vector<double>{1, 1, 2, 2, 3, 3}));
}

TEST_F(CoefTest, OwningBuilderWithNothingAddedGivesNothing) {
  CoefBuilder<double> builder;
  // An empty owning builder reports itself by a null pointer and not by an error, so a caller has
  // to test the result before reading from it.
  EXPECT_EQ(builder.get(), nullptr);
}

// With a first start above 0, the points before it would belong to no part, so both builders
// refuse it at add() and not later at a read.
TEST_F(CoefTest, FirstCoefficientMustStartAtPointZero) {
  CoefBuilder<double> owning;
  const std::string what =
      fatalText([&] { owning.add(std::make_unique<ConstantCoef<double>>(1.0), 3); });
  EXPECT_NE(what.find("CHECK FAILED:  start_index == 0"), std::string::npos) << what;
  const ConstantCoef<double> part(1.0);
  // The referring builder keeps the same rule; here the type of the exception is enough.
  RefCoefBuilder<double> referring;
  EXPECT_THROW(referring.add(part, 3), Zantic::FatalError);
}

TEST_F(CoefTest, ReferringBuilderGivesASingleCoefficientItself) {
  const RefLookupCoef<const Matrix6d&> stiffness(std::vector<Matrix6d>(3, Matrix6d::Identity()));
  RefCoefBuilder<const Matrix6d&> builder;
  builder.add(stiffness, 0);
  // With one part the builder returns the caller's own object, so that object has to outlive its
  // use.
  EXPECT_EQ(&builder.get(), &stiffness);
}

TEST_F(CoefTest, ReferringBuilderForwardsReferencesIntoTheParts) {
  // Two material domains in one cell: 8 points of the first, then the second.
  const RefConstantCoef<const Matrix6d&> steel(2.0 * Matrix6d::Identity());
  std::vector<Matrix6d> graded;
  // Matrix i is filled with the value i, so the contents also tell which point was read.
  for (int i = 0; i < 4; ++i) graded.push_back(double(i) * Matrix6d::Ones());
  const RefLookupCoef<const Matrix6d&> foam(graded);
  RefCoefBuilder<const Matrix6d&> builder;
  builder.add(steel, 0);
  builder.add(foam, 8);
  const Coef<const Matrix6d&>& composed = builder.get();
  const auto* compound = dynamic_cast<const RefCompoundCoef<const Matrix6d&>*>(&composed);
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->starts(), (std::vector<std::size_t>{0, 8}));
  // Equal addresses show that the compound passes on the part's reference without copying the
  // matrix.
  EXPECT_EQ(&composed.value(7), &steel.value(0));
  EXPECT_EQ(&composed.value(8), &foam.value(0));
  // Point 10 is 2 past the start at 8, hence the part's matrix 2, which is filled with 2.
  EXPECT_EQ(&composed.value(10), &foam.value(2));
  EXPECT_EQ(composed.value(10), 2.0 * Matrix6d::Ones());

  // The same builder also works for coefficients that return by value; what it refers to is the
  // coefficient, not the value.
  const ConstantCoef<std::string> a("domain-a"), b("domain-b");
  RefCoefBuilder<std::string> names;
  names.add(a, 0);
  names.add(b, 8);
  EXPECT_EQ(names.get().value(7), "domain-a");
  EXPECT_EQ(names.get().value(8), "domain-b");
}

TEST_F(CoefTest, ReferringBuilderIsEmptyAgainAfterReset) {
  const ConstantCoef<double> first(1.0), second(2.0), third(3.0);
  RefCoefBuilder<double> builder;
  // get() returns a reference and so has no null to give; an empty builder throws instead, unlike
  // the owning one.
  EXPECT_THROW(builder.get(), std::bad_optional_access);

  builder.add(first, 0);
  builder.add(second, 4);
  // Two parts are added first, so the reset has to clear a list of several parts and not just a
  // single one.
  builder.reset();
  EXPECT_THROW(builder.get(), std::bad_optional_access);

  // The next cell starts afresh: its first coefficient at 0 again, single.
  builder.add(third, 0);
  EXPECT_EQ(&builder.get(), &third);
  // Index 6 would have fallen to the second of the old parts, so reading 3 shows that nothing of
  // the previous cell is left.
  EXPECT_EQ(builder.get().value(6), 3.0);
}

} // namespace
