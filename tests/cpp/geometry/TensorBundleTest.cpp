// Tests of the tensor bundles: kind chosen by shape, the column-after-column
// storage order, the shape rules of the general kind, the operations that
// build new bundles, and functionToField.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <vtkDoubleArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "utils/FatalError.h"

namespace {

using Zantic::Tensor;

// Builds tensor bundles through the factories and compares the class, shape and stored values that
// come out with values worked out by hand. kindOf turns the runtime class into an enum value,
// while mat and iota supply expected matrices and ascending input values, so most tests read as
// input, call, expected numbers. Refusals come in two forms that must not be mixed up: fatal
// checks, whose text is compared exactly through fatalText, and standard exceptions, caught by
// type. The FiveVectors fixture gives the tests of slicing, appending and writing a common 3x1
// bundle.
enum class Kind { Dynamic, S11, S21, S31, S33, S66, Orientation };

// Tries the known classes one by one with dynamic_cast, so the answer depends on the object's
// runtime class and not on its rows and cols. An unlisted class records a test failure but still
// returns Dynamic, which lets the calling test run on; a new bundle class therefore needs a line
// here and an enum value.
Kind kindOf(const TensorBundle& b) {
  if (dynamic_cast<const DynamicTensorBundle*>(&b)) return Kind::Dynamic;
  if (dynamic_cast<const StaticTensorBundle<1, 1>*>(&b)) return Kind::S11;
  if (dynamic_cast<const StaticTensorBundle<2, 1>*>(&b)) return Kind::S21;
  if (dynamic_cast<const StaticTensorBundle<3, 1>*>(&b)) return Kind::S31;
  if (dynamic_cast<const StaticTensorBundle<3, 3>*>(&b)) return Kind::S33;
  if (dynamic_cast<const StaticTensorBundle<6, 6>*>(&b)) return Kind::S66;
  if (dynamic_cast<const OrientationTensorBundle*>(&b)) return Kind::Orientation;
  ADD_FAILURE() << "unknown bundle class " << typeid(b).name();
  return Kind::Dynamic;
}

// Takes the values in reading order, so an expected matrix can be typed as it looks. Writing
// through m(r, c) keeps this independent of Eigen's own column-major storage. The list must hold
// at least rows * cols values, because the iterator is not checked against the end.
Eigen::MatrixXd mat(int rows, int cols, std::initializer_list<double> rowMajor) {
  Eigen::MatrixXd m(rows, cols);
  auto it = rowMajor.begin();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m(r, c) = *it++;
  return m;
}

// Gives n values rising by one from start: iota(6) is 1 to 6 and iota(9, 10.0) is 10 to 18. As the
// values are distinct, a swapped row and column shows up in a comparison. n must not be negative;
// 0 gives an empty vector.
std::vector<double> iota(int n, double start = 1.0) {
  std::vector<double> v(n);
  for (int k = 0; k < n; ++k) v[k] = start + k;
  return v;
}

struct ShapeCase {
  int rows, cols;
  Kind kind;
};

// The table pairs shapes with their transposes where the kind differs: 3x1 and 4x1 have a class of
// their own, 1x3 and 1x4 fall to the general kind. 0x5 and 0x0 cover shapes without values.
const ShapeCase kShapes[] = {
    {1, 1, Kind::S11},     {2, 1, Kind::S21},         {3, 1, Kind::S31},     {3, 3, Kind::S33},
    {6, 6, Kind::S66},     {4, 1, Kind::Orientation}, {1, 3, Kind::Dynamic}, {2, 2, Kind::Dynamic},
    {4, 4, Kind::Dynamic}, {1, 4, Kind::Dynamic},     {3, 2, Kind::Dynamic}, {0, 5, Kind::Dynamic},
    {0, 0, Kind::Dynamic},
};

TEST(TensorBundleTest, FactoriesChooseTheKindByShape) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    // With a shape and no count, the bundle starts empty yet already reports the requested rows
    // and cols.
    const auto empty = TensorBundle::make(c.rows, c.cols);
    EXPECT_EQ(kindOf(*empty), c.kind);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->rows(), c.rows);
    EXPECT_EQ(empty->cols(), c.cols);

    const auto zeros = TensorBundle::make(std::size_t{4}, c.rows, c.cols);
    EXPECT_EQ(kindOf(*zeros), c.kind);
    EXPECT_EQ(zeros->rows(), c.rows);
    EXPECT_EQ(zeros->cols(), c.cols);
    // The 0x0 shape is the empty bundle whatever the count.
    ASSERT_EQ(zeros->size(), c.rows == 0 && c.cols == 0 ? 0u : 4u);
    // For 0x5 the bundle still holds four tensors, and each is compared with an empty vector since
    // 0 * 5 is 0. For 0x0 the loop does not run.
    for (std::size_t i = 0; i < zeros->size(); ++i)
      EXPECT_EQ(zeros->getData(i), std::vector<double>(c.rows * c.cols, 0.0));

    // Shapes without values stop here, as the routes below take the shape from actual tensors or
    // field values.
    if (c.rows * c.cols == 0) continue;
    const std::vector<Tensor> tensors(2, Tensor(iota(c.rows * c.cols), c.rows, c.cols));
    const auto fromTensors = TensorBundle::make(tensors);
    EXPECT_EQ(kindOf(*fromTensors), c.kind);
    EXPECT_EQ(fromTensors->size(), 2u);

    // No shape is passed here, so rows and cols can come only from the matrices the callback
    // returns. The three points coincide, which shows that the size follows the number of points
    // and not their positions.
    const auto fromField = TensorBundle::make(
        [&](const vec3&) { return Eigen::MatrixXd::Constant(c.rows, c.cols, 0.5); },
        std::vector<vec3>(3, vec3::Zero()));
    EXPECT_EQ(kindOf(*fromField), c.kind);
    EXPECT_EQ(fromField->size(), 3u);
    EXPECT_EQ(fromField->rows(), c.rows);
    EXPECT_EQ(fromField->cols(), c.cols);
  }
}

TEST(TensorBundleTest, GeneralKindTakesTheShapeOfItsFirstTensor) {
  auto b = TensorBundle::make();
  EXPECT_EQ(b->size(), 0u);
  EXPECT_EQ(b->rows(), 0);
  EXPECT_EQ(b->cols(), 0);
  b->addTensor(Eigen::MatrixXd(Eigen::Vector3d(1, 2, 3)));
  // The kind is settled when the bundle is made: 3x1 data does not turn a general bundle into the
  // S31 class that make(3, 1) would give.
  EXPECT_EQ(kindOf(*b), Kind::Dynamic);
  EXPECT_EQ(b->rows(), 3);
  EXPECT_EQ(b->cols(), 1);
  EXPECT_EQ(b->size(), 1u);

  // The factory's shape yields to the first tensor, then binds.
  auto c = TensorBundle::make(3, 2);
  c->addTensor(Eigen::MatrixXd::Ones(2, 3));
  EXPECT_EQ(c->rows(), 2);
  EXPECT_EQ(c->cols(), 3);
  // The expected text is the failed condition as written in the code under test, then two spaces
  // and a message, empty here. Renaming a variable in such a condition therefore breaks these
  // comparisons.
  EXPECT_EQ(fatalText([&] { c->addTensor(Eigen::MatrixXd::Ones(3, 2)); }),
            "CHECK FAILED:  data.rows() == m_rows && data.cols() == m_cols  ");
  // The refused matrix must not have been stored before the check fired.
  EXPECT_EQ(c->size(), 1u);

  // A Zantic::Tensor sets the shape the same way; an empty one is refused.
  auto d = TensorBundle::make();
  EXPECT_EQ(fatalText([&] { d->addTensor(Tensor({}, 0, 3)); }),
            "CHECK FAILED:  tensor.rows() != 0 && tensor.cols() != 0  ");
  // The condition names data where the one above names tensor, which tells the matrix overload
  // from the Tensor overload.
  EXPECT_EQ(fatalText([&] { d->addTensor(Eigen::MatrixXd(0, 3)); }),
            "CHECK FAILED:  data.rows() != 0 && data.cols() != 0  ");
  // This also shows that the two refused 0x3 inputs left the shape open: had either set it, a 2x2
  // tensor would now fail the shape check.
  d->addTensor(Tensor({1, 2, 3, 4}, 2, 2));
  EXPECT_EQ(d->rows(), 2);
  EXPECT_EQ(d->cols(), 2);
  // A 4x1 tensor has the same four values as a 2x2 one, so comparing counts would let it through;
  // rows and cols have to be compared.
  EXPECT_EQ(fatalText([&] {
              d->addTensor(Tensor({1, 2, 3, 4}, 4, 1));
            }),
            "CHECK FAILED:  tensor.rows() == m_rows && tensor.cols() == m_cols  ");
}

// addTensor(Zantic::Tensor) reads row after row; every other route column after column.
TEST(TensorBundleTest, StorageOrderOfTensorValues) {
  const Tensor t(iota(6), 2, 3);

  auto added = TensorBundle::make();
  added->addTensor(t);
  // Read row after row, 1 to 6 become the rows 1 2 3 and 4 5 6.
  EXPECT_EQ(Eigen::MatrixXd(added->getTensor(0)), mat(2, 3, {1, 2, 3, 4, 5, 6}));
  // Reading back goes down the columns, (1, 4), (2, 5), (3, 6). A Tensor that goes in through
  // addTensor and comes out through operator[] thus has its raw values reordered.
  EXPECT_EQ((*added)[0].raw_data(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ((*added)[0].rows(), 2);
  EXPECT_EQ((*added)[0].cols(), 3);

  const auto listed = TensorBundle::make(std::vector<Tensor>{t});
  // The list factory fills the columns (1, 2), (3, 4), (5, 6), so the first row is 1 3 5. Input
  // and output order agree on this route, and the raw values come back unchanged below.
  EXPECT_EQ(Eigen::MatrixXd(listed->getTensor(0)), mat(2, 3, {1, 3, 5, 2, 4, 6}));
  EXPECT_EQ((*listed)[0].raw_data(), iota(6));
  EXPECT_EQ(listed->getData(0), iota(6));

  // The fixed kinds follow the same rules.
  const Tensor nine(iota(9), 3, 3);
  const auto fixedListed = TensorBundle::make(std::vector<Tensor>{nine});
  ASSERT_EQ(kindOf(*fixedListed), Kind::S33);
  EXPECT_EQ(Eigen::MatrixXd(fixedListed->getTensor(0)), mat(3, 3, {1, 4, 7, 2, 5, 8, 3, 6, 9}));
  // The same nine values added one tensor at a time give the transpose of the matrix from the list
  // above.
  auto fixedAdded = TensorBundle::make(3, 3);
  fixedAdded->addTensor(nine);
  EXPECT_EQ(Eigen::MatrixXd(fixedAdded->getTensor(0)), mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(fixedAdded->getData(0), (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));

  // Value lists and data arrays are read column after column too.
  const auto fromLists =
      TensorBundle::make_impl(2, 3, std::vector<std::vector<double>>{iota(6)}, 2, 3);
  EXPECT_EQ(Eigen::MatrixXd(fromLists->getTensor(0)), mat(2, 3, {1, 3, 5, 2, 4, 6}));
  vtkNew<vtkDoubleArray> array;
  // The component count has to be set before the inserts, since it decides how many values
  // InsertNextTuple reads from the pointer. The temporary vectors live until the end of their
  // statements, and VTK copies the values by then.
  array->SetNumberOfComponents(9);
  array->InsertNextTuple(iota(9).data());
  array->InsertNextTuple(iota(9, 10.0).data());
  const auto fromArray = TensorBundle::make_impl(3, 3, static_cast<vtkDataArray*>(array), 3, 3);
  ASSERT_EQ(kindOf(*fromArray), Kind::S33);
  ASSERT_EQ(fromArray->size(), 2u);
  // Tensor 1 comes from the second tuple, 10 to 18: its first column is 10 11 12, so its first row
  // is 10 13 16.
  EXPECT_EQ(Eigen::MatrixXd(fromArray->getTensor(1)),
            mat(3, 3, {10, 13, 16, 11, 14, 17, 12, 15, 18}));
}

TEST(TensorBundleTest, ScalarBundles) {
  const auto b = TensorBundle::make(std::vector<double>{2.5, 7.0});
  EXPECT_EQ(kindOf(*b), Kind::S11);
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(b->getTensor(1)(0, 0), 7.0);
  EXPECT_EQ((*b)[0].raw_data(), std::vector<double>{2.5});

  // A list of doubles means 1x1 tensors even when it is empty, unlike an empty point list for a
  // field, which leaves the shape at 0x0.
  const auto none = TensorBundle::make(std::vector<double>{});
  EXPECT_EQ(kindOf(*none), Kind::S11);
  EXPECT_EQ(none->size(), 0u);
  EXPECT_TRUE(none->scalar());

  auto s = TensorBundle::make(1, 1);
  s->addTensor(2.0);
  EXPECT_EQ(s->getData(0), std::vector<double>{2.0});

  const std::string refused =
      "CHECK FAILED:  scalar()  Attempt to add scalar datum to non-scalar valued TensorBundle";
  // The 0x0 case matters most: a general bundle whose shape is still open accepts a first matrix
  // of its own shape, but a plain number does not make it 1x1.
  for (auto [rows, cols] : {std::pair{3, 1}, std::pair{0, 0}, std::pair{2, 2}}) {
    auto v = TensorBundle::make(rows, cols);
    EXPECT_EQ(fatalText([&] { v->addTensor(2.0); }), refused) << rows << "x" << cols;
    EXPECT_EQ(v->size(), 0u);
  }
}

// Inputs of mixed shapes or short value lists are refused before any value is read.
TEST(TensorBundleTest, FactoriesRefuseMixedShapesAndShortInputs) {
  struct MixedCase {
    Tensor first, second;
  };
  const MixedCase mixed[] = {
      {Tensor(iota(3), 3, 1), Tensor(iota(2), 2, 1)}, // fixed kind, smaller second tensor
      {Tensor(iota(3), 3, 1), Tensor(iota(3), 1, 3)}, // same count, other shape
      {Tensor(iota(4), 2, 2), Tensor(iota(9), 3, 3)}, // general kind
      {Tensor(iota(4), 4, 1), Tensor(iota(3), 3, 1)}, // orientation kind
      {Tensor({}, 0, 0), Tensor(iota(3), 3, 1)},      // the empty shape would hide the rest
  };
  // The odd tensor stands last, after two that agree, so the message must name index 2. For the
  // first row of the table it contains "tensor 2 is 2x1".
  for (const MixedCase& c : mixed) {
    const std::vector<Tensor> list{c.first, c.first, c.second};
    const std::string text = thrownText<std::invalid_argument>([&] { TensorBundle::make(list); });
    EXPECT_NE(text.find("tensor 2 is " + std::to_string(c.second.rows()) + "x" +
                        std::to_string(c.second.cols())),
              std::string::npos)
        << text;
  }

  // A fixed kind built directly keeps its own shape.
  using Vector3Bundle = StaticTensorBundle<3, 1>;
  // The list is uniform, so the mismatch is with the class's own 3x1 shape. Nine values would be
  // enough to fill three, but the shape still has to match.
  EXPECT_THROW(Vector3Bundle(std::vector<Tensor>{Tensor(iota(9), 3, 3)}), std::invalid_argument);

  using Lists = std::vector<std::vector<double>>;
  // Too short for the shape, or unequal lengths.
  EXPECT_NE(thrownText<std::invalid_argument>([] {
              // List numbers in the message count from 0, so the second list, with two values for
              // a 3x1 shape, is list 1.
              TensorBundle::make_impl(3, 1, Lists{{1, 2, 3}, {1, 2}}, 3, 1);
            }).find("list 1 holds 2"),
            std::string::npos);
  EXPECT_NE(thrownText<std::invalid_argument>([] {
              TensorBundle::make_impl(2, 2, Lists{{1, 2, 3}}, 2, 2);
            }).find("needs 4 values"),
            std::string::npos);
  // Both lists are long enough for 3x1 here; the refusal comes from their unequal lengths alone.
  EXPECT_NE(thrownText<std::invalid_argument>([] {
              TensorBundle::make_impl(3, 1, Lists{{1, 2, 3}, {1, 2, 3, 4}}, 3, 1);
            }).find("as long as the first"),
            std::string::npos);
  // Equally long lists beyond the shape give their leading values.
  const auto longer = TensorBundle::make_impl(2, 1, Lists{{1, 2, 9}, {3, 4, 9}}, 2, 1);
  // From {3, 4, 9} the 2x1 shape takes 3 and 4 and drops the 9.
  EXPECT_EQ(longer->getData(1), (std::vector<double>{3, 4}));

  // Two components per tuple cannot fill a 3x1 tensor, and the factory must refuse instead of
  // reading on into the next tuple.
  vtkNew<vtkDoubleArray> narrow;
  narrow->SetNumberOfComponents(2);
  narrow->InsertNextTuple2(1, 2);
  EXPECT_NE(thrownText<std::invalid_argument>([&] {
              TensorBundle::make_impl(3, 1, static_cast<vtkDataArray*>(narrow), 3, 1);
            }).find("needs 3 values per tuple"),
            std::string::npos);
  // The cast gives the null its array pointer type. A null array is reported as an invalid
  // argument.
  EXPECT_THROW(TensorBundle::make_impl(3, 1, static_cast<vtkDataArray*>(nullptr), 3, 1),
               std::invalid_argument);

  // A field whose shape changes from point to point.
  int calls = 0;
  // Calls 1 and 2 return 2x2 and call 3 returns 2x1, yet the message names field value 1, the
  // second point. One call is thus spent before the values are gathered, so a callback must not
  // count on one call per point.
  const TensorField changing = [&](const vec3&) {
    return ++calls < 3 ? Eigen::MatrixXd::Zero(2, 2) : Eigen::MatrixXd::Zero(2, 1);
  };
  EXPECT_NE(thrownText<std::invalid_argument>([&] {
              TensorBundle::make(changing, std::vector<vec3>(3, vec3::Zero()));
            }).find("field value 1 is 2x1"),
            std::string::npos);
}

TEST(TensorBundleTest, DataArraysOfAnyNumericTypeGiveOneTensorPerTuple) {
  vtkNew<vtkIntArray> ints;
  ints->SetNumberOfComponents(3);
  ints->InsertNextTuple3(1, 2, 3);
  ints->InsertNextTuple3(-4, 5, 6);
  // Integer components are converted to double, with the sign kept, and the two tuples give two
  // tensors.
  const auto b = TensorBundle::make_impl(3, 1, static_cast<vtkDataArray*>(ints), 3, 1);
  EXPECT_EQ(kindOf(*b), Kind::S31);
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(b->getData(1), (std::vector<double>{-4, 5, 6}));
}

TEST(TensorBundleTest, FieldFunctionSampledAtEveryPoint) {
  int calls = 0;
  const TensorField f = [&](const vec3& p) {
    ++calls;
    Eigen::MatrixXd m(2, 2);
    // Eigen's comma initialiser fills row after row, so point (1, 2, 3) gives the rows 1 2 and 3
    // 1, matching the order mat expects below.
    m << p.x(), p.y(), p.z(), 1.0;
    return m;
  };
  // Without points the callback is not run, so its 2x2 shape stays unknown and the result is a
  // general 0x0 bundle.
  const auto none = TensorBundle::make(f, {});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(kindOf(*none), Kind::Dynamic);
  EXPECT_EQ(none->rows(), 0);
  EXPECT_EQ(none->cols(), 0);

  const std::vector<vec3> points{vec3(1, 2, 3), vec3(4, 5, 6)};
  const auto b = TensorBundle::make(f, points);
  EXPECT_EQ(kindOf(*b), Kind::Dynamic);
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ(Eigen::MatrixXd(b->getTensor(0)), mat(2, 2, {1, 2, 3, 1}));
  EXPECT_EQ(Eigen::MatrixXd(b->getTensor(1)), mat(2, 2, {4, 5, 6, 1}));

  const TensorField throwing = [](const vec3& p) -> Eigen::MatrixXd {
    if (p.x() > 2) throw std::domain_error("callback failed");
    return Eigen::Vector3d::Zero();
  };
  // The first point has x = 1 and gives a value; the second has x = 4 and throws. The callback's
  // own exception type must reach the caller unchanged.
  EXPECT_THROW(TensorBundle::make(throwing, points), std::domain_error);
  EXPECT_THROW(TensorBundle::make(TensorField(), points), std::bad_function_call);
}

TEST(TensorBundleTest, FunctionToFieldReadsTensorValuesColumnAfterColumn) {
  std::array<double, 3> seen{};
  const auto field = functionToField([&](const std::array<double, 3>& p) {
    seen = p;
    return Tensor({1, 2, 3, 4}, 2, 2);
  });
  // The callback's Tensor is read down the columns, (1, 2) then (3, 4), so the first row is 1 3.
  // The check of seen below makes sure that x, y and z arrive in that order.
  EXPECT_EQ(field(vec3(0.5, -1.5, 2.0)), mat(2, 2, {1, 3, 2, 4}));
  EXPECT_EQ(seen, (std::array<double, 3>{0.5, -1.5, 2.0}));

  // Through the factory, the shape of the callback's tensors picks the kind.
  const auto vectors = TensorBundle::make(functionToField([](const std::array<double, 3>& p) {
                                            return Tensor({p[0], p[1], p[2]}, 3, 1);
                                          }),
                                          {vec3(1, 2, 3)});
  EXPECT_EQ(kindOf(*vectors), Kind::S31);
  EXPECT_EQ(vectors->getData(0), (std::vector<double>{1, 2, 3}));

  // Wrapping an empty callback is accepted; the error appears when the field is called.
  const auto empty = functionToField({});
  EXPECT_THROW(empty(vec3::Zero()), std::bad_function_call);
}

TEST(TensorBundleTest, InterpolationIsLinearAndUnclamped) {
  const auto s = TensorBundle::make(std::vector<double>{0.0, 4.0, 10.0});
  struct Case {
    std::size_t i, j;
    double t, expected;
  };
  // The result is (1 - t) * a + t * b. With t = 1.5 between 0 and 4 it is 6, beyond the second
  // value; with t = -0.5 between 4 and 10 it is 4 - 3 = 1. Clamping t would give 4 in both cases.
  // Equal indices give back the tensor itself.
  for (const Case& c : {Case{0, 1, 0.25, 1.0}, Case{0, 1, 1.5, 6.0}, Case{1, 2, -0.5, 1.0},
                        Case{2, 2, 0.3, 10.0}}) {
    const Eigen::MatrixXd r = s->interpolate(c.i, c.j, c.t);
    ASSERT_EQ(r.rows(), 1);
    ASSERT_EQ(r.cols(), 1);
    EXPECT_DOUBLE_EQ(r(0, 0), c.expected) << c.i << " " << c.j << " " << c.t;
  }
  // Both indices are checked, so the bad one is tried in either place; 3 is one past the last of
  // three tensors.
  EXPECT_THROW(s->interpolate(3, 0, 0.5), std::out_of_range);
  EXPECT_THROW(s->interpolate(0, 3, 0.5), std::out_of_range);

  auto m = TensorBundle::make(2, 2);
  m->addTensor(mat(2, 2, {0, 2, 4, 6}));
  m->addTensor(mat(2, 2, {4, 2, 0, -2}));
  m->addTensor(mat(2, 2, {1, 1, 1, 1}));
  // Halfway, the entries average to (0 + 4) / 2, (2 + 2) / 2, (4 + 0) / 2 and (6 - 2) / 2, which
  // are all 2.
  EXPECT_TRUE(m->interpolate(0, 1, 0.5).isApprox(mat(2, 2, {2, 2, 2, 2})));
  // Weights are taken as given, not normalised.
  EXPECT_TRUE(m->interpolateBarycentric(0, 1, 2, vec3(0.25, 0.25, 0.5))
                  .isApprox(mat(2, 2, {1.5, 1.5, 1.5, 1.5})));
  // The weights sum to 2, so the first tensor comes back doubled; dividing by the sum would return
  // it as it was.
  EXPECT_TRUE(m->interpolateBarycentric(0, 1, 2, vec3(2, 0, 0)).isApprox(mat(2, 2, {0, 4, 8, 12})));
  // The third index is out of range although its weight is 0, so indices are checked whatever the
  // weights.
  EXPECT_THROW(m->interpolateBarycentric(0, 1, 3, vec3(1, 0, 0)), std::out_of_range);
}

// Tensor i is (i, 10i, 100i), so a value tells which tensor and row it came from, and interpolated
// results can be read off directly. GoogleTest builds a new fixture for each test, so a test may
// change the bundle freely.
class FiveVectors : public ::testing::Test {
protected:
  void SetUp() override {
    bundle = TensorBundle::make(3, 1);
    for (int i = 0; i < 5; ++i)
      bundle->addTensor(Eigen::MatrixXd(Eigen::Vector3d(i, 10 * i, 100 * i)));
  }
  std::unique_ptr<TensorBundle> bundle;
};

TEST_F(FiveVectors, SliceCopiesTheIndexedTensors) {
  // The result follows the order of the index list, and a repeated index gives a repeated tensor.
  const auto s = bundle->slice({2, 0, 2});
  EXPECT_EQ(kindOf(*s), Kind::S31);
  ASSERT_EQ(s->size(), 3u);
  EXPECT_EQ(s->getData(0), (std::vector<double>{2, 20, 200}));
  EXPECT_EQ(s->getData(1), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(s->getData(2), (std::vector<double>{2, 20, 200}));
  EXPECT_THROW(bundle->slice({1, 5}), std::out_of_range);

  // An empty source is not indexed at all; the general kind keeps its shape.
  const auto empty = TensorBundle::make(2, 3)->slice({5});
  EXPECT_EQ(kindOf(*empty), Kind::Dynamic);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->rows(), 2);
  EXPECT_EQ(empty->cols(), 3);
}

TEST_F(FiveVectors, InterpolateSliceAppendsOneTensorPerEntry) {
  // Entries are first index, second index and t. A quarter of the way from tensor 0 to tensor 4
  // equals tensor 1; halfway from 3 back to 1 equals tensor 2.
  const auto s = bundle->interpolateSlice({{0, 4, 0.25}, {3, 1, 0.5}});
  EXPECT_EQ(kindOf(*s), Kind::S31);
  ASSERT_EQ(s->size(), 2u);
  EXPECT_TRUE(
      Eigen::MatrixXd(s->getTensor(0)).isApprox(Eigen::MatrixXd(Eigen::Vector3d(1, 10, 100))));
  EXPECT_TRUE(
      Eigen::MatrixXd(s->getTensor(1)).isApprox(Eigen::MatrixXd(Eigen::Vector3d(2, 20, 200))));
  EXPECT_THROW(bundle->interpolateSlice({{0, 5, 0.5}}), std::out_of_range);
  // As with slice, an empty source gives an empty result before indices 7 and 8 are looked at.
  EXPECT_EQ(TensorBundle::make(3, 1)->interpolateSlice({{7, 8, 0.5}})->size(), 0u);
}

TEST_F(FiveVectors, AppendAcceptsAnyKindOfTheSameShape) {
  auto general = TensorBundle::make();
  general->addTensor(Eigen::MatrixXd(Eigen::Vector3d(-1, -2, -3)));
  general->append(*bundle);
  EXPECT_EQ(kindOf(*general), Kind::Dynamic);
  ASSERT_EQ(general->size(), 6u);
  // Index 5 is the last tensor of the appended bundle, shifted by the one already there.
  EXPECT_EQ(general->getData(5), (std::vector<double>{4, 40, 400}));

  // append does not adopt a shape the way a first addTensor does: a fresh general bundle is 0x0,
  // so appending 3x1 tensors to it is refused.
  EXPECT_EQ(fatalText([&] { TensorBundle::make()->append(*bundle); }),
            "CHECK FAILED:  rows() == other.rows() && cols() == other.cols()  ");

  // Appending a bundle to itself doubles it once.
  bundle->append(*bundle);
  ASSERT_EQ(bundle->size(), 10u);
  EXPECT_EQ(bundle->getData(9), (std::vector<double>{4, 40, 400}));
}

TEST_F(FiveVectors, WritesThroughViewsSetTensorAndFill) {
  // getTensor on a non-const bundle gives a view into the storage, so assigning to an entry
  // changes the bundle itself.
  bundle->getTensor(1)(2, 0) = -7.0;
  EXPECT_EQ(bundle->getData(1), (std::vector<double>{1, 10, -7}));
  EXPECT_THROW(bundle->getTensor(5), std::out_of_range);
  // std::as_const selects the const overload, which needs its own range check.
  EXPECT_THROW(std::as_const(*bundle).getTensor(5), std::out_of_range);
  EXPECT_THROW((*bundle)[5], std::out_of_range);
  EXPECT_THROW(bundle->getData(5), std::out_of_range);

  bundle->setTensor(4, Eigen::MatrixXd(Eigen::Vector3d(9, 8, 7)));
  EXPECT_EQ(bundle->getData(4), (std::vector<double>{9, 8, 7}));
  // A bad index in setTensor ends in a fatal check, not in the std::out_of_range that the reading
  // methods throw, so callers cannot handle the two alike.
  EXPECT_EQ(fatalText([&] { bundle->setTensor(5, Eigen::MatrixXd::Zero(3, 1)); }),
            "CHECK FAILED:  m_tensors.size() > index  ");
  EXPECT_EQ(fatalText([&] { bundle->setTensor(0, Eigen::MatrixXd::Zero(1, 3)); }),
            "CHECK FAILED:  data.rows() == m_rows && data.cols() == m_cols  ");

  // fill overwrites the tensors present and leaves their number at five; on the empty bundle below
  // it therefore adds nothing.
  bundle->fill(Eigen::MatrixXd(Eigen::Vector3d(1, 1, 2)));
  ASSERT_EQ(bundle->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bundle->getData(i), (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(fatalText([&] { bundle->fill(Eigen::MatrixXd::Zero(3, 3)); }),
            "CHECK FAILED:  value.rows() == rows() && value.cols() == cols()  ");

  auto empty = TensorBundle::make(2, 2);
  empty->fill(Eigen::MatrixXd::Ones(2, 2));
  EXPECT_EQ(empty->size(), 0u);
}

TEST_F(FiveVectors, TransformAndCloneGiveIndependentCopies) {
  Eigen::Matrix3d m;
  m << 0, -2, 0, 3, 0, 0, 0, 0, -1;
  const auto t = bundle->transform(m);
  EXPECT_EQ(kindOf(*t), Kind::S31);
  ASSERT_EQ(t->size(), 5u);
  // Applying m would turn (1, 10, 100) into (-20, 3, -100). The data must equal the source
  // instead, so transform acts as a copy for this kind.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t->getData(i), bundle->getData(i));

  const auto c = bundle->clone();
  EXPECT_EQ(kindOf(*c), Kind::S31);
  // Tensor 0 of both copies is overwritten with ones; the source must keep its zeros, which fails
  // if storage is shared.
  c->setTensor(0, Eigen::MatrixXd::Ones(3, 1));
  t->setTensor(0, Eigen::MatrixXd::Ones(3, 1));
  EXPECT_EQ(bundle->getData(0), (std::vector<double>{0, 0, 0}));
}

TEST(TensorBundleTest, WriteOutListsValuesRowAfterRow) {
  auto v = TensorBundle::make(2, 1);
  v->addTensor(Eigen::MatrixXd(Eigen::Vector2d(1, 2)));
  v->addTensor(Eigen::MatrixXd(Eigen::Vector2d(3, 4)));
  std::ostringstream out;
  // The same stream has to come back, so that calls can be chained.
  EXPECT_EQ(&v->writeOut(out), &out);
  // The first line holds rows and cols, not the number of tensors. Then comes one line per tensor,
  // with a space after the last value too.
  EXPECT_EQ(out.str(), "2 1\n1 2 \n3 4 \n");

  auto m = TensorBundle::make();
  m->addTensor(mat(2, 2, {1, 2, 3.5, 4}));
  std::ostringstream mout;
  m->writeOut(mout);
  EXPECT_EQ(mout.str(), "2 2\n1 2 3.5 4 \n");
}

TEST(TensorBundleTest, NegativeShapesAreRefused) {
  // A negative row or column count gives an exception rather than a fatal check, both with and
  // without a tensor count.
  EXPECT_THROW(TensorBundle::make(-1, 2), std::invalid_argument);
  EXPECT_THROW(TensorBundle::make(std::size_t{3}, 2, -2), std::invalid_argument);
}

} // namespace
