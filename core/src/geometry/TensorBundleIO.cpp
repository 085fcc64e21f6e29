// How tensor bundles travel through files: the label "tensors-(RxC)" that
// names a bundle and encodes its shape, one VTK double array per bundle, and
// one list property of the PLY "vertex" element per bundle. Values of a tensor
// always travel column after column, so a bundle read back equals the one
// written.
#include <stdexcept>
#include <string>
#include <vector>

#include <vtkAbstractArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkSmartPointer.h>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"

namespace {

const char* const kLabelMarker = "tensors-";

// A row or column count of a label. Any number the integer conversion takes
// is read as it does; what it refuses, and counts below 1 (no bundle of that
// shape is ever written), are reported against the whole label.
int parseCount(const std::string& label, const std::string& text, const char* what) {
  int count = 0;
  try {
    count = std::stoi(text);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("Malformed tensor label '" + label + "': " + what + " count '" +
                                text + "' is not a number.");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("Malformed tensor label '" + label + "': " + what + " count '" + text +
                            "' is out of range.");
  }
  if (count < 1)
    throw std::invalid_argument("Malformed tensor label '" + label + "': " + what + " count " +
                                std::to_string(count) + " must be positive.");
  return count;
}

bool isTensorLabel(const std::string& name) { return name.find(kLabelMarker) != std::string::npos; }

} // namespace

std::string TensorBundle::str_rep() const {
  return std::string(kLabelMarker) + "(" + std::to_string(rows()) + "x" + std::to_string(cols()) +
         ")";
}

std::pair<int, int> TensorBundle::dim_from_label(const std::string& label) {
  const size_t pos = label.find('(');
  ZCHECK_S(pos != std::string::npos, "Malformed tensor label '" << label << "': no '('");
  const std::string shape = label.substr(pos + 1);

  const size_t ipos = shape.find('x');
  ZCHECK_S(ipos != std::string::npos, "Malformed tensor label '" << label << "': no 'x' after '('");
  const std::string rows_text = shape.substr(0, ipos);
  const std::string rest = shape.substr(ipos + 1);

  const size_t end_pos = rest.find(')');
  ZCHECK_S(end_pos != std::string::npos,
           "Malformed tensor label '" << label << "': no ')' after 'x'");
  const std::string cols_text = rest.substr(0, end_pos);

  const int rows = parseCount(label, rows_text, "row");
  const int cols = parseCount(label, cols_text, "column");
  return {rows, cols};
}

void TensorBundle::toVTK(vtkFieldData* data) const {
  if (size() == 0) return;
  ZCHECK_S(data != nullptr, "no VTK field data to add " << str_rep() << " to");

  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(str_rep().c_str());
  array->SetNumberOfComponents(rows() * cols());
  array->SetNumberOfTuples(static_cast<vtkIdType>(size()));
  for (size_t i = 0; i < size(); ++i) {
    const std::vector<double> values = getData(i);
    array->SetTuple(static_cast<vtkIdType>(i), values.data());
  }
  data->AddArray(array);
}

void TensorBundle::toPLY(ply::PlyDocument& ply) const {
  if (size() == 0) return;
  std::vector<std::vector<double>> lists;
  lists.reserve(size());
  for (size_t i = 0; i < size(); ++i) lists.push_back(getData(i));
  ply.element("vertex").addListProperty(str_rep(), lists);
}

std::unique_ptr<TensorBundle> TensorBundle::make(const vtkSmartPointer<vtkFieldData>& data) {
  ZCHECK_S(data != nullptr, "no VTK field data to read tensors from");

  // The last matching array wins; its index is kept rather than its name so
  // that an array of the same name earlier on cannot stand in for it.
  int match = -1;
  std::string label;
  for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
    vtkAbstractArray* array = data->GetAbstractArray(i);
    const char* name = array ? array->GetName() : nullptr;
    if (name == nullptr) {
      ZLOG(-1) << "Skipping unnamed data array " << i << " while looking for tensors";
      continue;
    }
    const std::string candidate(name);
    if (!isTensorLabel(candidate)) continue;
    if (match >= 0) {
      ZLOG(-1) << "Multiple matching vertex properties: " << candidate;
    }
    match = i;
    label = candidate;
  }
  if (match < 0) return make();

  const auto [rows, cols] = dim_from_label(label);
  vtkDataArray* values = data->GetArray(match);
  if (values == nullptr) ZABORT("Tensor array " << label << " does not hold numbers");
  return make_impl(rows, cols, values, rows, cols);
}

std::unique_ptr<TensorBundle> TensorBundle::make(ply::PlyDocument& ply) {
  const ply::Element& vertex = ply.element("vertex");

  std::string label;
  bool found = false;
  for (const std::string& name : vertex.propertyNames()) {
    if (!isTensorLabel(name)) continue;
    if (found) {
      ZLOG(-1) << "Multiple matching vertex properties: " << name;
    }
    label = name;
    found = true;
  }
  if (!found) return make();

  const auto [rows, cols] = dim_from_label(label);
  // Doubles as stored, floats widened; integers are refused.
  const std::vector<std::vector<double>> lists =
      vertex.getListProperty<double>(label, ply::Conversion::Widening);
  return make_impl(rows, cols, lists, rows, cols);
}
