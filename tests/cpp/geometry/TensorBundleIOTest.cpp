// Tests of how tensor bundles travel through files: labels and their parse,
// VTK arrays and PLY list properties, the order of the values, which array
// is chosen, and the errors of malformed input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"

namespace {

struct Shape {
  int rows;
  int cols;
};

// A bundle of n tensors whose values are all different and not round in
// binary. Orientations get unit axes, which their kind keeps as they are.
std::unique_ptr<TensorBundle> sampleBundle(size_t n, Shape s) {
  auto bundle = TensorBundle::make(n, s.rows, s.cols);
  for (size_t t = 0; t < n; ++t) {
    Eigen::MatrixXd m(s.rows, s.cols);
    // A 4x1 tensor is an axis followed by an angle: t = 0 gives (1, 0, 0, 0.1) and t = 1 gives (0,
    // 0, 1, 0.8). Arbitrary values here would not have a unit axis.
    if (s.rows == 4 && s.cols == 1) {
      m << (t % 2 == 0 ? 1.0 : 0.0), 0.0, (t % 2 == 0 ? 0.0 : 1.0), 0.1 + 0.7 * t;
    } else {
      // k runs down the columns: in a 2x2 tensor k = 1 is row 1, column 0, and k = 2 is row 0,
      // column 1. Adding 100 per tensor keeps the values of different tensors apart, since the
      // largest shape used has 36 entries.
      for (int k = 0; k < s.rows * s.cols; ++k)
        m(k % s.rows, k / s.rows) = t * 100.0 + k + 1.0 / 3.0;
    }
    bundle->setTensor(t, m);
  }
  return bundle;
}

// Shapes and sizes are asserted before the values because equal flat data could belong to
// different shapes, such as 1x3 and 3x1, and because the loop indexes both bundles. Values are
// compared exactly, so a carrier may not round.
void expectSameTensors(const TensorBundle& actual, const TensorBundle& expected) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual.getData(i), expected.getData(i)) << "tensor " << i;
}

// The positions don't matter; they create the vertex element that tensor properties are attached
// to. n has to equal the number of tensors, as a PLY property holds one entry per element.
ply::PlyDocument documentWithVertices(size_t n) {
  ply::PlyDocument doc;
  doc.addVertexPositions(std::vector<std::array<double, 3>>(n, {0.0, 0.0, 0.0}));
  return doc;
}

vtkSmartPointer<vtkDoubleArray> namedArray(const char* name, int components,
                                           const std::vector<double>& values) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  // A null name leaves the array unnamed, which the test of skipped arrays relies on.
  if (name) array->SetName(name);
  array->SetNumberOfComponents(components);
  // The component count must be set first, as it determines how much storage the tuples get, and
  // SetValue below does not allocate. The number of values has to be a multiple of `components`;
  // the division would otherwise drop the incomplete tuple from the allocation.
  array->SetNumberOfTuples(static_cast<vtkIdType>(values.size() / components));
  for (size_t i = 0; i < values.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), values[i]);
  return array;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // The search resumes one character after the last hit, so overlapping hits would be counted too:
  // "aa" occurs twice in "aaa".
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++count;
  return count;
}

TEST(TensorBundleIOTest, LabelEncodesTheShapeAndParsesBack) {
  const std::vector<std::pair<Shape, std::string>> cases = {
      {{1, 1}, "tensors-(1x1)"}, {{3, 1}, "tensors-(3x1)"},     {{1, 3}, "tensors-(1x3)"},
      {{3, 3}, "tensors-(3x3)"}, {{4, 1}, "tensors-(4x1)"},     {{6, 6}, "tensors-(6x6)"},
      {{2, 5}, "tensors-(2x5)"}, {{12, 10}, "tensors-(12x10)"},
  };
  // Unequal pairs such as 3x1 and 1x3 reveal swapped rows and columns, and 12x10 shows that counts
  // of more than one digit are read whole.
  for (const auto& [shape, label] : cases) {
    EXPECT_EQ(TensorBundle::make(shape.rows, shape.cols)->str_rep(), label);
    EXPECT_EQ(TensorBundle::dim_from_label(label), std::make_pair(shape.rows, shape.cols));
  }
  // Only the parentheses matter to the parse.
  EXPECT_EQ(TensorBundle::dim_from_label("stiffness(6x6)"), std::make_pair(6, 6));
  EXPECT_EQ(TensorBundle::dim_from_label("(2x3)"), std::make_pair(2, 3));
  EXPECT_EQ(TensorBundle::dim_from_label("a-tensors-(3x1)-b"), std::make_pair(3, 1));
}

TEST(TensorBundleIOTest, MalformedLabelsAreErrorsNamingTheLabel) {
  // The kind depends on how far the parse gets. A missing '(', 'x' or ')' is a FatalError; a count
  // that is no number or not positive is std::invalid_argument; a number too large for an int is
  // std::out_of_range.
  enum class Kind { Fatal, Invalid, OutOfRange };
  struct Case {
    std::string label;
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"tensors-3x1)", Kind::Fatal, "no '('"},
      {"tensors", Kind::Fatal, "no '('"},
      {"tensors-(31)", Kind::Fatal, "no 'x'"},
      {"tensors-(3x1", Kind::Fatal, "no ')'"},
      {"tensors-(ax3)", Kind::Invalid, "row count 'a' is not a number."},
      {"tensors-(3x)", Kind::Invalid, "column count '' is not a number."},
      {"tensors-(-1x3)", Kind::Invalid, "row count -1 must be positive."},
      {"tensors-(0x5)", Kind::Invalid, "row count 0 must be positive."},
      {"tensors-(3x0)", Kind::Invalid, "column count 0 must be positive."},
      {"tensors-(99999999999x1)", Kind::OutOfRange, "row count '99999999999' is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parse = [&] { TensorBundle::dim_from_label(c.label); };
    // An exception of another kind than the case's escapes the helper and fails the test.
    const std::string message = c.kind == Kind::Fatal     ? fatalText(parse)
                                : c.kind == Kind::Invalid ? thrownText<std::invalid_argument>(parse)
                                                          : thrownText<std::out_of_range>(parse);
    // The message has to quote the complete label as well as the reason, so that a user can find
    // the faulty array in a file.
    EXPECT_NE(message.find("'" + c.label + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
  }
}

TEST(TensorBundleIOTest, ThreeByThreeTravelsColumnAfterColumn) {
  Eigen::Matrix3d m;
  // Eigen's comma initializer fills row by row, so the first column is 1, 4, 7. The carriers must
  // therefore hold 1, 4, 7, 2, 5, 8, 3, 6, 9.
  m << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  auto bundle = TensorBundle::make(3, 3);
  bundle->addTensor(Eigen::MatrixXd(m));
  bundle->addTensor(Eigen::MatrixXd(10.0 * m));
  const std::vector<double> column_order = {1, 4, 7, 2, 5, 8, 3, 6, 9};

  auto data = vtkSmartPointer<vtkPointData>::New();
  bundle->toVTK(data);
  vtkDataArray* array = data->GetArray("tensors-(3x3)");
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(vtkDoubleArray::SafeDownCast(array) != nullptr);
  ASSERT_EQ(array->GetNumberOfComponents(), 9);
  ASSERT_EQ(array->GetNumberOfTuples(), 2);
  // The raw components are checked because a round trip alone can't show the order: a writer and a
  // reader that both went row by row would agree with each other and still produce different
  // files.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(array->GetComponent(0, k), column_order[k]);
    EXPECT_EQ(array->GetComponent(1, k), 10.0 * column_order[k]);
  }
  expectSameTensors(*TensorBundle::make(vtkSmartPointer<vtkFieldData>(data)), *bundle);

  ply::PlyDocument doc = documentWithVertices(2);
  bundle->toPLY(doc);
  const auto lists = doc.element("vertex").getListProperty<double>("tensors-(3x3)");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], column_order);
  expectSameTensors(*TensorBundle::make(doc), *bundle);
}

TEST(TensorBundleIOTest, EveryKindSurvivesBothCarriers) {
  // Shapes with unequal rows and columns, such as 5x4, would come back altered if a carrier
  // swapped the two.
  const std::vector<Shape> shapes = {{1, 1}, {2, 1}, {3, 1}, {3, 3}, {4, 1},
                                     {6, 6}, {1, 3}, {2, 2}, {5, 4}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.cols));
    const auto bundle = sampleBundle(3, s);

    auto data = vtkSmartPointer<vtkPointData>::New();
    bundle->toVTK(data);
    const auto from_vtk = TensorBundle::make(vtkSmartPointer<vtkFieldData>(data));
    expectSameTensors(*from_vtk, *bundle);
    // typeid of the dereferenced pointer gives the dynamic type. Equal shapes and values would not
    // show it if a bundle came back as a different TensorBundle class.
    EXPECT_EQ(typeid(*from_vtk), typeid(*bundle));

    ply::PlyDocument doc = documentWithVertices(3);
    bundle->toPLY(doc);
    const auto from_ply = TensorBundle::make(doc);
    expectSameTensors(*from_ply, *bundle);
    EXPECT_EQ(typeid(*from_ply), typeid(*bundle));
  }
}

TEST(TensorBundleIOTest, EmptyBundleWritesNothingAndNothingReadsAsEmpty) {
  // Both shapes read back as 0x0: an empty 3x3 bundle writes no array, so there is no label left
  // to restore its shape from.
  for (const Shape s : {Shape{0, 0}, Shape{3, 3}}) {
    const auto empty = TensorBundle::make(s.rows, s.cols);
    auto data = vtkSmartPointer<vtkPointData>::New();
    empty->toVTK(data);
    EXPECT_EQ(data->GetNumberOfArrays(), 0);

    // Nothing is added, so not even a vertex element is needed.
    ply::PlyDocument bare;
    // An empty bundle must return before it looks up the vertex element. For a non-empty bundle
    // the same document is an error, as UnusableCarriersAreErrors checks.
    EXPECT_NO_THROW(empty->toPLY(bare));
    ply::PlyDocument doc = documentWithVertices(2);
    empty->toPLY(doc);
    EXPECT_EQ(doc.element("vertex").propertyNames(), (std::vector<std::string>{"x", "y", "z"}));

    std::vector<std::unique_ptr<TensorBundle>> read_back;
    read_back.push_back(TensorBundle::make(vtkSmartPointer<vtkFieldData>(data)));
    read_back.push_back(TensorBundle::make(doc));
    for (const auto& read : read_back) {
      EXPECT_EQ(read->size(), 0u);
      EXPECT_EQ(read->rows(), 0);
      EXPECT_EQ(read->cols(), 0);
      // With no matching array the reader still returns a bundle rather than a null pointer, and
      // its kind is the dynamic one.
      EXPECT_TRUE(dynamic_cast<DynamicTensorBundle*>(read.get()) != nullptr);
    }
  }
}

TEST(TensorBundleIOTest, LastMatchingArrayWinsWithOneWarningPerExtraMatch) {
  auto data = vtkSmartPointer<vtkPointData>::New();
  data->AddArray(namedArray("tensors-(1x1)", 1, {7, 8}));
  data->AddArray(namedArray("density", 1, {1, 2}));
  data->AddArray(namedArray("tensors-(3x1)", 3, {1, 2, 3, 4, 5, 6}));
  // GoogleTest allows one stderr capture at a time, so each CaptureStderr needs its
  // GetCapturedStderr before the next one starts.
  testing::internal::CaptureStderr();
  const auto from_vtk = TensorBundle::make(vtkSmartPointer<vtkFieldData>(data));
  const std::string vtk_log = testing::internal::GetCapturedStderr();
  // "density" does not match, so two matches remain and give one warning, which names the later
  // array. That array supplies the result: six values in tuples of three make two tensors, the
  // second being 4, 5, 6.
  EXPECT_EQ(occurrences(vtk_log, "Multiple matching vertex properties: "), 1u) << vtk_log;
  EXPECT_NE(vtk_log.find("Multiple matching vertex properties: tensors-(3x1)"), std::string::npos);
  ASSERT_EQ(from_vtk->rows(), 3);
  ASSERT_EQ(from_vtk->size(), 2u);
  EXPECT_EQ(from_vtk->getData(1), (std::vector<double>{4, 5, 6}));

  ply::PlyDocument doc = documentWithVertices(1);
  doc.element("vertex").addListProperty<double>("tensors-(2x1)", {{1, 2}});
  doc.element("vertex").addListProperty<double>("old-tensors-(1x1)", {{3}});
  doc.element("vertex").addListProperty<double>("tensors-(1x2)", {{4, 5}});
  testing::internal::CaptureStderr();
  const auto from_ply = TensorBundle::make(doc);
  const std::string ply_log = testing::internal::GetCapturedStderr();
  // Three matches give two warnings. "old-tensors-(1x1)" counts as a match, so the label need not
  // stand at the start of the property name.
  EXPECT_EQ(occurrences(ply_log, "Multiple matching vertex properties: "), 2u) << ply_log;
  ASSERT_EQ(from_ply->rows(), 1);
  ASSERT_EQ(from_ply->cols(), 2);
  EXPECT_EQ(from_ply->getData(0), (std::vector<double>{4, 5}));
}

TEST(TensorBundleIOTest, UnnamedArraysAreSkippedWithAWarning) {
  auto data = vtkSmartPointer<vtkPointData>::New();
  data->AddArray(namedArray(nullptr, 1, {1, 2}));
  testing::internal::CaptureStderr();
  const auto none = TensorBundle::make(vtkSmartPointer<vtkFieldData>(data));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Skipping unnamed data array 0"), std::string::npos) << log;
  EXPECT_EQ(none->size(), 0u);
  EXPECT_EQ(none->rows(), 0);

  // The unnamed array stays at index 0, so this read has to pass over it and still find the array
  // behind it.
  data->AddArray(namedArray("tensors-(2x1)", 2, {1, 2, 3, 4}));
  const auto found = TensorBundle::make(vtkSmartPointer<vtkFieldData>(data));
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->getData(1), (std::vector<double>{3, 4}));
}

TEST(TensorBundleIOTest, OtherNumericArraysAndFloatListsReadAsDoubles) {
  auto floats = vtkSmartPointer<vtkFloatArray>::New();
  floats->SetName("tensors-(2x1)");
  floats->SetNumberOfComponents(2);
  // The float values here and in the PLY list below are sums of powers of two, so widening them to
  // double is exact and the results can be compared without a tolerance.
  floats->InsertNextTuple2(0.25, -1.5);
  auto ints = vtkSmartPointer<vtkIntArray>::New();
  ints->SetName("tensors-(1x1)");
  ints->InsertNextValue(-3);
  for (vtkDataArray* array :
       {static_cast<vtkDataArray*>(floats), static_cast<vtkDataArray*>(ints)}) {
    auto data = vtkSmartPointer<vtkPointData>::New();
    data->AddArray(array);
    const auto bundle = TensorBundle::make(vtkSmartPointer<vtkFieldData>(data));
    ASSERT_EQ(bundle->size(), 1u);
    // The pointer tells which of the two arrays this pass reads and so which values to expect; the
    // integer -3 must arrive as -3.0.
    EXPECT_EQ(bundle->getData(0), array == floats.Get() ? (std::vector<double>{0.25, -1.5})
                                                        : (std::vector<double>{-3}));
  }

  ply::PlyDocument doc = documentWithVertices(2);
  doc.element("vertex").addListProperty<float>("tensors-(3x1)",
                                               {{0.25f, -1.5f, 3.0f}, {1.0f, 2.0f, 0.125f}});
  const auto bundle = TensorBundle::make(doc);
  ASSERT_EQ(bundle->size(), 2u);
  EXPECT_EQ(bundle->getData(0), (std::vector<double>{0.25, -1.5, 3.0}));
  EXPECT_EQ(bundle->getData(1), (std::vector<double>{1.0, 2.0, 0.125}));
}

TEST(TensorBundleIOTest, UnusableCarriersAreErrors) {
  // Integer lists are refused in PLY files.
  ply::PlyDocument ints = documentWithVertices(1);
  // The refusal depends on the carrier: an integer array in VTK data is converted to doubles, as
  // the previous test checks, but an integer list in PLY is an error.
  ints.element("vertex").addListProperty<int>("tensors-(1x1)", {{4}});
  EXPECT_THROW(TensorBundle::make(ints), std::runtime_error);

  // No vertex element: neither reading nor writing a non-empty bundle works.
  ply::PlyDocument bare;
  // Reading and writing are wrapped as callables so that both are held to the same message. The
  // bundle written has one tensor, since an empty one would never look for the vertex element.
  for (const auto& call : std::vector<std::function<void()>>{[&] { TensorBundle::make(bare); },
                                                             [&] {
                                                               sampleBundle(1, {3, 1})->toPLY(bare);
                                                             }}) {
    EXPECT_EQ(thrownText<std::runtime_error>([&] { call(); }),
              "PLY parser: no element with name: vertex");
  }

  // Tuples shorter than the labelled shape.
  auto data = vtkSmartPointer<vtkPointData>::New();
  // One tuple of four components can't fill the nine entries that the label promises.
  data->AddArray(namedArray("tensors-(3x3)", 4, {1, 2, 3, 4}));
  EXPECT_THROW(TensorBundle::make(vtkSmartPointer<vtkFieldData>(data)), std::invalid_argument);

  // A malformed label found in a file is reported, not ignored.
  auto bad = vtkSmartPointer<vtkPointData>::New();
  // The name has the form of a tensor label but zero rows. Treating it as no match would return an
  // empty bundle and hide the damaged file, so the error of the label parse has to reach the
  // caller.
  bad->AddArray(namedArray("tensors-(0x5)", 1, {1}));
  EXPECT_THROW(TensorBundle::make(vtkSmartPointer<vtkFieldData>(bad)), std::invalid_argument);
}

} // namespace
