// Storage of one domain's results on per-step VTK grids.
#include "fields/FieldGeometry.h"

#include <array>
#include <cmath>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "geometry/Representation.h"
#include "geometry/TensorBundle.h"
#include "geometry/VoxelGeometry.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/StringConversion.h"
#include "materials/Material.h"
#include "materials/OrthotropicMaterial.h"

namespace {

// Stores the sampled results of one material domain and writes them out as VTK or JSON. The
// domain's geometry is converted once to a grid, and each output step is a shallow copy of it that
// collects arrays named after their queries. addData creates steps on demand through the non-const
// findIndexedGridPointer, while the readers use the const overload and never create any. A query's
// type decides whether its array sits on points, cells or the step's field data, so storing and
// reading must both go through type(). The writers work on copies, leaving the stored steps
// without unit labels.
constexpr const char* kDiscreteIndex = "discrete_index";
constexpr const char* kContinuousIndex = "continuous_index";
constexpr const char* kUnitless = "(unitless)";
constexpr const char* kMixedSteps = "Cannot mix indexed results with static results.";

// Indices closer than this name the same step.
constexpr double kContinuousTolerance = 1e-20;

// Creates the container when the grid has none, so callers can add or search arrays without a null
// test.
vtkFieldData* fieldDataOf(vtkUnstructuredGrid* grid) {
  if (grid->GetFieldData() == nullptr) grid->SetFieldData(vtkSmartPointer<vtkFieldData>::New());
  return grid->GetFieldData();
}

// Only meaningful for steps made under a continuous index. A static or discrete step carries no
// such label and fails the check, which is how mixing the schemes is noticed.
bool continuousMatches(vtkUnstructuredGrid* grid, double value) {
  vtkFieldData* field_data = fieldDataOf(grid);
  ZCHECK(field_data->HasArray("continuous_index") == 1);
  return std::abs(field_data->GetArray(kContinuousIndex)->GetComponent(0, 0) - value) <
         kContinuousTolerance;
}

// Yields null for FieldData, so call it only once the result is known to belong to points or
// cells.
vtkDataSetAttributes* attributesFor(vtkUnstructuredGrid* grid, FieldGeometry::ResultType kind) {
  switch (kind) {
  case FieldGeometry::PointData: return grid->GetPointData();
  case FieldGeometry::CellData: return grid->GetCellData();
  default: return nullptr;
  }
}

// Point and cell data both derive from vtkFieldData, which lets hasData and getData search all
// three places through one pointer type.
vtkFieldData* dataFor(vtkUnstructuredGrid* grid, FieldGeometry::ResultType kind) {
  switch (kind) {
  case FieldGeometry::PointData: return grid->GetPointData();
  case FieldGeometry::CellData: return grid->GetCellData();
  case FieldGeometry::FieldData: return fieldDataOf(grid);
  }
  ZABORT("Result type not found");
}

// The tensor of point i: the domain's field at the point when it has one,
// else the representation's own tensor; values in stored (column) order.
Eigen::MatrixXd pointTensor(const Zantic::MaterialDomain& domain, std::size_t i) {
  const Representation& representation = domain.model().model();
  if (domain.tensor_field()) {
    const vec3 p = representation.projectionPoint(i);
    const Zantic::Tensor t = (*domain.tensor_field())({p.x(), p.y(), p.z()});
    // The map only views the local tensor's memory; returning a MatrixXd copies the values out
    // before t is destroyed. Column order means raw values 1, 2, 3, 4 of a 2 x 2 tensor have 1, 2
    // as their first column.
    return Eigen::Map<const Eigen::MatrixXd>(t.raw_data().data(), t.rows(), t.cols());
  }
  return representation.tensors().getTensor(i);
}

} // namespace

// m_grid is built from m_domain, so m_domain has to be declared before it in the class.
FieldGeometry::FieldGeometry(const Zantic::MaterialDomain& domain)
    : m_domain(domain), m_grid(m_domain.model().mutModel().toVTK()) {}

FieldGeometry::~FieldGeometry() = default;

// Steps share the points and cells of m_grid but have their own attribute containers, so an array
// added to one step does not show up in the others or in m_grid.
vtkSmartPointer<vtkUnstructuredGrid> FieldGeometry::newStepGrid() const {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->ShallowCopy(m_grid);
  return grid;
}

// Pure lookup: a step that does not exist yet gives nullopt, and nothing is stored.
std::optional<vtkUnstructuredGrid*>
FieldGeometry::findIndexedGridPointer(const Zantic::IndexScheme& scheme) const {
  switch (scheme.type()) {
  case Zantic::IndexSchemeType::Discrete: {
    // Discrete steps are found by position in m_indexed_data; the label array is not consulted.
    const auto i = static_cast<const Zantic::DiscreteIndex&>(scheme).i;
    if (i < m_indexed_data.size()) return m_indexed_data[i].Get();
    return std::nullopt;
  }
  case Zantic::IndexSchemeType::Null:
    // Static results occupy a single step, so two or more stored steps mean indexed results are
    // already present.
    ZCHECK_S(m_indexed_data.size() < 2, kMixedSteps);
    if (!m_indexed_data.empty()) return m_indexed_data.front().Get();
    return std::nullopt;
  case Zantic::IndexSchemeType::Continuous: {
    const double value = static_cast<const Zantic::ContinuousIndex&>(scheme).value;
    for (const auto& grid : m_indexed_data)
      if (continuousMatches(grid, value)) return grid.Get();
    return std::nullopt;
  }
  }
  ZABORT("IndexSchemeType not recognized");
}

// Same search as the const overload, except that a missing step is created and a grid is always
// returned.
vtkUnstructuredGrid* FieldGeometry::findIndexedGridPointer(const Zantic::IndexScheme& scheme) {
  switch (scheme.type()) {
  case Zantic::IndexSchemeType::Discrete: {
    const auto i = static_cast<const Zantic::DiscreteIndex&>(scheme).i;
    // Gaps are filled so that position and index stay equal. With one step stored, asking for
    // index 3 appends steps labelled 1, 2 and 3, and those in between hold no results until they
    // are given some.
    while (m_indexed_data.size() <= i) {
      auto grid = newStepGrid();
      auto label = vtkSmartPointer<vtkIntArray>::New();
      label->SetName(kDiscreteIndex);
      label->SetNumberOfComponents(1);
      label->InsertNextValue(static_cast<int>(m_indexed_data.size()));
      fieldDataOf(grid)->AddArray(label);
      m_indexed_data.push_back(grid);
    }
    return m_indexed_data[i].Get();
  }
  case Zantic::IndexSchemeType::Null:
    ZCHECK_S(m_indexed_data.size() < 2, kMixedSteps);
    // The static step gets no index label, unlike the other two kinds.
    if (m_indexed_data.empty()) m_indexed_data.push_back(newStepGrid());
    return m_indexed_data.front().Get();
  case Zantic::IndexSchemeType::Continuous: {
    const double value = static_cast<const Zantic::ContinuousIndex&>(scheme).value;
    // A value already stored returns its step, so several queries at one value gather on the same
    // grid. New values are appended in order of arrival and are not sorted.
    for (const auto& grid : m_indexed_data)
      if (continuousMatches(grid, value)) return grid.Get();
    auto grid = newStepGrid();
    auto label = vtkSmartPointer<vtkDoubleArray>::New();
    label->SetName(kContinuousIndex);
    label->SetNumberOfComponents(1);
    label->InsertNextValue(value);
    fieldDataOf(grid)->AddArray(label);
    m_indexed_data.push_back(grid);
    return grid.Get();
  }
  }
  ZABORT("IndexSchemeType not recognized");
}

FieldGeometry::ResultType FieldGeometry::type(const Zantic::Query& query) const {
  switch (query.type()) {
  case Zantic::QueryType::Field: {
    const auto* field_query = dynamic_cast<const Zantic::FieldQuery*>(&query);
    ZCHECK(field_query != nullptr);
    // A norm reduces the field to global values, which have no place on points or cells.
    return field_query->norm ? FieldData : PointData;
  }
  case Zantic::QueryType::Sensitivity:
    // Voxel results live on the voxel centres, which are the grid's points.
    return m_domain.model().type() == Zantic::GeometryType::Voxel ? PointData : CellData;
  case Zantic::QueryType::Global:
  case Zantic::QueryType::Statistical:
  case Zantic::QueryType::SensitivityStat: return FieldData;
  }
  ZABORT("Result type not found");
}

// Tells how far addData moves the offset for this query. Global results give 0 because they are
// read from the start of their array and leave the offset alone.
std::size_t FieldGeometry::tuplesConsumed(const Zantic::Query& query) const {
  switch (type(query)) {
  case PointData: return static_cast<std::size_t>(m_grid->GetNumberOfPoints());
  case CellData: return static_cast<std::size_t>(m_grid->GetNumberOfCells());
  case FieldData: return 0;
  }
  ZABORT("Result type not found");
}

bool FieldGeometry::hasData(const Zantic::Query& query) const {
  const auto maybe_grid = findIndexedGridPointer(*query.index);
  // Determined before the missing-step test, so an unrecognized query type aborts even when
  // nothing is stored.
  const ResultType kind = type(query);
  if (!maybe_grid) return false;
  vtkFieldData* data = dataFor(*maybe_grid, kind);
  return data->HasArray(query.toString().c_str()) == 1;
}

// The step and the array must exist already; test with hasData first if that is uncertain, because
// a missing one fails a check.
Zantic::VectorArray FieldGeometry::getData(const Zantic::Query& query) const {
  const std::string name = query.toString();
  const auto maybe_grid = findIndexedGridPointer(*query.index);
  ZCHECK(maybe_grid.has_value());
  auto* array = vtkDoubleArray::SafeDownCast(
      dataFor(*maybe_grid, type(query))->GetAbstractArray(name.c_str()));
  ZCHECK_F(array != nullptr, "No double array named %s", name.c_str());

  const auto width = static_cast<std::size_t>(array->GetNumberOfComponents());
  const auto n = static_cast<std::size_t>(array->GetNumberOfTuples());
  Zantic::VectorArray result(n, width);
  for (std::size_t t = 0; t < n; ++t)
    result.set_tuple(t, array->GetTuple(static_cast<vtkIdType>(t)));
  return result;
}

// One array can hold the results of several domains back to back, with offset marking where this
// domain's share begins. For domains of 8 and 5 points the offset goes from 0 to 8 to 13.
void FieldGeometry::addData(const Zantic::Query& query, const Zantic::VectorArray& data,
                            std::size_t& offset) {
  const std::string name = query.toString();
  vtkUnstructuredGrid* grid = findIndexedGridPointer(*query.index);
  const std::size_t width = data.dimension();

  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name.c_str());
  array->SetNumberOfComponents(static_cast<int>(width));

  const ResultType kind = type(query);
  switch (kind) {
  case PointData:
  case CellData: {
    const std::size_t n = kind == PointData ? static_cast<std::size_t>(grid->GetNumberOfPoints())
                                            : static_cast<std::size_t>(grid->GetNumberOfCells());
    // Never read past the caller's array.
    ZCHECK_S(offset + n <= data.n_tuples(), "Data array of " << data.n_tuples()
                                                             << " tuples is too short for '" << name
                                                             << "': needs " << offset + n);
    array->SetNumberOfTuples(static_cast<vtkIdType>(n));
    for (std::size_t t = 0; t < n; ++t)
      array->SetTuple(static_cast<vtkIdType>(t), data.get_tuple(offset + t));
    // VTK replaces an array of the same name, so adding a query's result again overwrites the
    // earlier one.
    attributesFor(grid, kind)->AddArray(array);
    offset += n;
    return;
  }
  case FieldData: {
    // Global values are stored whole, whatever the offset, and the offset does not advance.
    const std::size_t n = data.n_tuples();
    array->SetNumberOfTuples(static_cast<vtkIdType>(n));
    for (std::size_t t = 0; t < n; ++t)
      array->SetTuple(static_cast<vtkIdType>(t), data.get_tuple(t));
    fieldDataOf(grid)->AddArray(array);
    return;
  }
  }
  ZABORT("Result type not found");
}

// Gives the material as it is at one grid point. A spatially variable domain takes precedence: its
// tensor updates the parameters, and the orientation branch is then not reached.
std::shared_ptr<Material> FieldGeometry::material(const std::size_t& point_id) const {
  std::shared_ptr<Material> mat = Material::fromDescriptor(m_domain.materialDescriptor());
  if (m_domain.isSpatiallyVariable()) return mat->updateParameters(pointTensor(m_domain, point_id));
  if (m_domain.isOrientationDependent() &&
      mat->type() == Zantic::AbstractMaterialType::Orthotropic) {
    const Eigen::MatrixXd tensor = pointTensor(m_domain, point_id);
    // The four values are an axis in the first three places and a rotation angle in the fourth, so
    // a shorter tensor would be read past its end.
    ZCHECK_F(tensor.size() >= 4, "Orientation tensor needs 4 values, has %ld",
             static_cast<long>(tensor.size()));
    const Eigen::Vector3d axis(tensor.data()[0], tensor.data()[1], tensor.data()[2]);
    // The orientation is set on a copy, leaving the material obtained from the descriptor as it
    // was.
    auto oriented =
        std::make_shared<OrthotropicMaterial>(static_cast<const OrthotropicMaterial&>(*mat));
    // Eigen takes the angle in radians and expects a unit axis, so the stored tensor must hold
    // them in that form: 0, 0, 1, 1.5708 is a quarter turn about z.
    oriented->updateOrientation(Eigen::AngleAxisd(tensor.data()[3], axis));
    return oriented;
  }
  return mat;
}

// Reports on the first stored step alone, and at least one step must exist.
vtk::GridReport FieldGeometry::gridReport() const {
  ZCHECK_S(m_indexed_data.size() > 0, "Cannot generate report on empty FieldGeometry");
  return vtk::gridReport(m_indexed_data.front());
}

// Entry k is the unit of point array k, so the order of the arrays matters. Metadata arrays still
// get an entry, which keeps later ones in line.
vtkSmartPointer<vtkStringArray>
FieldGeometry::unitsArray(vtkUnstructuredGrid* grid, const Zantic::UnitSystemType& unit_system) {
  auto units = vtkSmartPointer<vtkStringArray>::New();
  units->SetName("units");
  vtkPointData* point_data = grid->GetPointData();
  for (int k = 0; k < point_data->GetNumberOfArrays(); ++k) {
    const char* raw_name = point_data->GetArrayName(k);
    const std::string name = raw_name ? raw_name : "";
    if (is_metadata_label(name)) {
      units->InsertNextValue(kUnitless);
      continue;
    }
    // A component array ("displacement-1") carries its field's unit.
    const Zantic::FieldQuery query(name);
    units->InsertNextValue(Zantic::unit(query.field).toString(unit_system));
  }
  return units;
}

namespace {

// Step grids of a voxel domain sample the voxel centres: those samples are
// written as the values of the voxel cells of `target`.
template <class DataSet>
vtkSmartPointer<DataSet> voxelStep(DataSet* voxels, vtkUnstructuredGrid* step,
                                   vtkStringArray* units) {
  auto out = vtkSmartPointer<DataSet>::New();
  out->ShallowCopy(voxels);
  vtkPointData* point_data = step->GetPointData();
  for (int k = 0; k < point_data->GetNumberOfArrays(); ++k) {
    const char* name = point_data->GetArrayName(k);
    if (name == nullptr) continue;
    // Arrays of other types fail the downcast and are left out of the written cells. Samples and
    // cells are matched by position, so voxel centres and voxel cells must be in the same order.
    if (auto* values = vtkDoubleArray::SafeDownCast(point_data->GetAbstractArray(name)))
      out->GetCellData()->AddArray(values);
  }
  // A new container takes the step's global values plus the units, so neither the stored step nor
  // the shared voxel grid gains the label.
  auto field_data = vtkSmartPointer<vtkFieldData>::New();
  field_data->ShallowCopy(step->GetFieldData());
  field_data->AddArray(units);
  out->SetFieldData(field_data);
  return out;
}

std::vector<vtkSmartPointer<vtkUnstructuredGrid>>
labelledCopies(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& steps,
               vtkStringArray* units) {
  std::vector<vtkSmartPointer<vtkUnstructuredGrid>> out;
  out.reserve(steps.size());
  for (const auto& step : steps) {
    auto copy = vtkSmartPointer<vtkUnstructuredGrid>::New();
    copy->ShallowCopy(step);
    // ShallowCopy gives the copy its own field-data container, so the
    // stored step never gains the labels.
    fieldDataOf(copy)->AddArray(units);
    out.push_back(copy);
  }
  return out;
}

} // namespace

void FieldGeometry::writeVTK(const std::string& prefix,
                             const Zantic::UnitSystemType& unit_system) const {
  if (m_indexed_data.empty()) {
    Zantic::warn("Attempted to convert empty FieldGeometry to VTK, was anything sampled?");
    return;
  }
  // Units are read from the first step and attached to all of them, which presumes that the steps
  // carry the same point arrays in the same order.
  const auto units = unitsArray(m_indexed_data.front(), unit_system);

  if (m_domain.model().type() == Zantic::GeometryType::Voxel) {
    const auto& voxels = dynamic_cast<const VoxelGeometry&>(m_domain.model().model());
    // A dense block of voxels can be written as a regular image; a sparse one needs explicit
    // cells.
    if (voxels.isDense()) {
      const vtkSmartPointer<vtkImageData> image = voxels.toUniformGrid();
      std::vector<vtkSmartPointer<vtkImageData>> images;
      for (const auto& step : m_indexed_data)
        images.push_back(voxelStep<vtkImageData>(image, step, units));
      vtk::writeDynamicImages(images, prefix);
    } else {
      const vtkSmartPointer<vtkUnstructuredGrid> mesh = voxels.toVTKMesh();
      std::vector<vtkSmartPointer<vtkUnstructuredGrid>> grids;
      for (const auto& step : m_indexed_data)
        grids.push_back(voxelStep<vtkUnstructuredGrid>(mesh, step, units));
      vtk::writeDynamicGrid(grids, prefix);
    }
    return;
  }
  vtk::writeDynamicGrid(labelledCopies(m_indexed_data, units), prefix);
}

void FieldGeometry::writeLegacyVTK(const std::string& prefix,
                                   const Zantic::UnitSystemType& unit_system) const {
  // Comes before the voxel test, so an empty voxel geometry only warns, while one with results
  // throws.
  if (m_indexed_data.empty()) {
    Zantic::warn("Attempted to convert empty FieldGeometry to VTK, was anything sampled?");
    return;
  }
  const auto units = unitsArray(m_indexed_data.front(), unit_system);
  if (m_domain.model().type() == Zantic::GeometryType::Voxel)
    throw std::invalid_argument("Cannot write legacy VTK format for voxel geometry type.");
  vtk::writeLegacyDynamicGrid(labelledCopies(m_indexed_data, units), prefix);
}

namespace {

// Index labels share the field data with the global results and must be filtered out before
// export.
bool isIndexLabel(const char* name) {
  return name != nullptr &&
         (std::string(name) == kDiscreteIndex || std::string(name) == kContinuousIndex);
}

// The step's global values (its field data, index labels aside) as members
// of `step`. `interchange` sums a three-tuple array component by component.
void addGlobalValues(nlohmann::json& step, vtkUnstructuredGrid* grid, bool interchange) {
  vtkFieldData* field_data = fieldDataOf(grid);
  for (int k = 0; k < field_data->GetNumberOfArrays(); ++k) {
    const char* name = field_data->GetArrayName(k);
    auto* array = vtkDataArray::SafeDownCast(field_data->GetAbstractArray(k));
    // Arrays without a name, without numbers or without tuples have nothing to export, and reading
    // component 0 of an empty array would be out of range.
    if (name == nullptr || isIndexLabel(name) || array == nullptr ||
        array->GetNumberOfTuples() == 0)
      continue;
    const int components = array->GetNumberOfComponents();
    if (components == 1) {
      step[name] = array->GetComponent(0, 0);
      continue;
    }
    nlohmann::json values = nlohmann::json::array();
    if (!interchange) {
      // The plain layout takes the first tuple only.
      for (int c = 0; c < components; ++c) values.push_back(array->GetComponent(0, c));
    } else {
      const vtkIdType tuples = array->GetNumberOfTuples();
      for (int c = 0; c < components; ++c) {
        double v = 0.0;
        // Three tuples (1, 0, 0), (0, 2, 0) and (0, 0, 3) become [1, 2, 3]. The leading 0.0 makes
        // a sum of negative zeros come out as 0 instead of -0.
        if (tuples == 1)
          v = array->GetComponent(0, c);
        else if (tuples == 3)
          v = 0.0 + array->GetComponent(0, c) + array->GetComponent(1, c) +
              array->GetComponent(2, c);
        values.push_back(v);
      }
    }
    step[name] = values;
  }
}

// A requested field must have been sampled under its plain name on the points of this step;
// otherwise the check names the missing field.
vtkDoubleArray* requestedField(vtkUnstructuredGrid* grid, Zantic::FieldType field) {
  const std::string name = Zantic::toString(field);
  auto* array = vtkDoubleArray::SafeDownCast(grid->GetPointData()->GetAbstractArray(name.c_str()));
  ZCHECK_F(array != nullptr, "Field '%s' was not sampled for this output step", name.c_str());
  return array;
}

// Point p's values into entry p of `target`, which grows with nulls as needed.
void fillValues(nlohmann::json& target, vtkDoubleArray* array, std::size_t n_points) {
  // One component gives a flat list of numbers, more give a list per point. zeros has to build the
  // same shape, since these writes go into its result.
  const int components = array->GetNumberOfComponents();
  for (std::size_t p = 0; p < n_points; ++p) {
    const auto t = static_cast<vtkIdType>(p);
    if (components < 2)
      target[p] = array->GetComponent(t, 0);
    else
      for (int c = 0; c < components; ++c)
        target[p][static_cast<std::size_t>(c)] = array->GetComponent(t, c);
  }
}

// For two points, one component gives [0, 0] and three give [[0, 0, 0], [0, 0, 0]]. With no points
// the result is still an empty array, not null.
nlohmann::json zeros(std::size_t n_points, int components) {
  if (components < 2) return nlohmann::json(std::vector<double>(n_points, 0.0));
  return nlohmann::json(
      std::vector<std::vector<double>>(n_points, std::vector<double>(components, 0.0)));
}

} // namespace

// The document must already hold one entry per step, because its size drives the loop; too few
// schemes throw through at(). Values are filed under the model's instance id, so several domains
// can add to the same document in turn.
void FieldGeometry::toJSON(nlohmann::json& document, const std::vector<Zantic::FieldType>& fields,
                           const std::vector<std::shared_ptr<Zantic::IndexScheme>>& schemes,
                           const Zantic::UnitSystemType& unit_system) const {
  const auto n_points = static_cast<std::size_t>(m_grid->GetNumberOfPoints());
  const std::string& id = m_domain.model().instance_id;
  for (std::size_t k = 0; k < document.size(); ++k) {
    const auto maybe_grid = findIndexedGridPointer(*schemes.at(k));
    ZCHECK(maybe_grid.has_value());
    nlohmann::json& step = document[k];
    addGlobalValues(step, *maybe_grid, false);
    for (const Zantic::FieldType field : fields) {
      vtkDoubleArray* array = requestedField(*maybe_grid, field);
      nlohmann::json& field_object = step["fields"][Zantic::toString(field)];
      field_object["units"] = Zantic::unit(field).toString(unit_system);
      // An entry already present under this id is kept and overwritten point by point.
      if (!field_object.contains(id))
        field_object[id] = zeros(n_points, array->GetNumberOfComponents());
      fillValues(field_object[id], array, n_points);
    }
  }
}

// Unlike toJSON, builds its own array with one step per scheme for this domain alone, so the
// values need no id key and the id is stored once per step.
nlohmann::json
FieldGeometry::toJSONInterchange(const std::vector<Zantic::FieldType>& fields,
                                 const std::vector<std::shared_ptr<Zantic::IndexScheme>>& schemes,
                                 const Zantic::UnitSystemType& unit_system) const {
  const auto n_points = static_cast<std::size_t>(m_grid->GetNumberOfPoints());
  nlohmann::json steps = nlohmann::json::array();
  for (std::size_t k = 0; k < schemes.size(); ++k) {
    // Starting with an empty object keeps "fields" in the output even when no field is requested.
    nlohmann::json step = {{"fields", nlohmann::json::object()}};
    step["component_id"] = m_domain.model().instance_id;
    const auto maybe_grid = findIndexedGridPointer(*schemes[k]);
    ZCHECK(maybe_grid.has_value());
    addGlobalValues(step, *maybe_grid, true);
    for (const Zantic::FieldType field : fields) {
      vtkDoubleArray* array = requestedField(*maybe_grid, field);
      nlohmann::json& field_object = step["fields"][Zantic::toString(field)];
      field_object["units"] = Zantic::unit(field).toString(unit_system);
      field_object["values"] = zeros(n_points, array->GetNumberOfComponents());
      fillValues(field_object["values"], array, n_points);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Marks arrays whose names are not fields, so that unitsArray does not try to parse them as a
// field query. The listed names must match in full, while "tensors" counts anywhere in the label.
bool FieldGeometry::is_metadata_label(const std::string& label) {
  static const std::array<const char*, 8> kLabels = {
      "vtkValidPointMask", "vtkOriginalCellIds",     "vtkEdgeFlags",          "weight", "normal",
      "thickness",         "compliance_sensitivity", "max_stress_sensitivity"};
  for (const char* known : kLabels)
    if (label == known) return true;
  return label.find("tensors") != std::string::npos;
}
