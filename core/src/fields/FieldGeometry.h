// FieldGeometry: the results held for one material domain. The domain's own
// points (its representation converted to VTK) form the base grid; every
// output step gets a shallow copy of it that carries that step's result
// arrays, each named by the text of the query that stored it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <vtkSmartPointer.h>

#include "interface/EnumTypes.h"
#include "materials/MaterialDomain.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"
#include "utils/vtkIO.h"

class Material;
class vtkStringArray;
class vtkUnstructuredGrid;

namespace Zantic {
class IndexScheme;
class Query;
} // namespace Zantic

class FieldGeometry {
public:
  /// Where a query's values live on a step grid.
  enum ResultType : int { PointData = 0, CellData = 1, FieldData = 2 };

  explicit FieldGeometry(const Zantic::MaterialDomain& domain);
  /// Copies the domain; the grids are shared with the source.
  FieldGeometry(const FieldGeometry&) = default;
  FieldGeometry(FieldGeometry&&) noexcept = default;
  FieldGeometry& operator=(const FieldGeometry&) = default;
  ~FieldGeometry();

  /// The step grid of the scheme, if it exists.
  std::optional<vtkUnstructuredGrid*>
  findIndexedGridPointer(const Zantic::IndexScheme& scheme) const;
  /// The step grid of the scheme, created (with any steps below a discrete
  /// index) when missing.
  vtkUnstructuredGrid* findIndexedGridPointer(const Zantic::IndexScheme& scheme);

  ResultType type(const Zantic::Query& query) const;
  bool hasData(const Zantic::Query& query) const;
  Zantic::VectorArray getData(const Zantic::Query& query) const;
  /// Stores this domain's share of data, starting at tuple `offset`, and
  /// advances `offset` past the tuples taken (field data takes the whole array
  /// and leaves `offset` alone).
  void addData(const Zantic::Query& query, const Zantic::VectorArray& data, std::size_t& offset);
  /// Tuples that addData takes from an array stored under `query`.
  std::size_t tuplesConsumed(const Zantic::Query& query) const;

  /// The material at point `point_id` of the base grid, with per-point
  /// parameters or orientation applied.
  std::shared_ptr<Material> material(const std::size_t& point_id) const;

  vtk::GridReport gridReport() const;

  /// Every output step as an XML file (image data for a dense voxel domain,
  /// whose point samples become voxel values), numbered after `prefix` when
  /// there are several; field data carries the "units" labels.
  void writeVTK(const std::string& prefix, const Zantic::UnitSystemType& unit_system) const;
  /// The same as legacy files; voxel domains throw std::invalid_argument.
  void writeLegacyVTK(const std::string& prefix, const Zantic::UnitSystemType& unit_system) const;

  /// Adds this domain's values of `fields` and the global values of every
  /// step to the results document, step k of `document` being `schemes[k]`.
  void toJSON(nlohmann::json& document, const std::vector<Zantic::FieldType>& fields,
              const std::vector<std::shared_ptr<Zantic::IndexScheme>>& schemes,
              const Zantic::UnitSystemType& unit_system) const;
  /// This domain's list of step objects of the interchange document.
  nlohmann::json toJSONInterchange(const std::vector<Zantic::FieldType>& fields,
                                   const std::vector<std::shared_ptr<Zantic::IndexScheme>>& schemes,
                                   const Zantic::UnitSystemType& unit_system) const;

  /// "units": the unit of each point array of `grid`, by array index;
  /// geometry arrays are "(unitless)". A name that is no field-query text is
  /// fatal.
  static vtkSmartPointer<vtkStringArray> unitsArray(vtkUnstructuredGrid* grid,
                                                    const Zantic::UnitSystemType& unit_system);

  /// Names of arrays that describe the geometry rather than results.
  static bool is_metadata_label(const std::string& label);

  const vtkSmartPointer<vtkUnstructuredGrid>& grid() const { return m_grid; }
  const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& indexedData() const {
    return m_indexed_data;
  }
  const Zantic::MaterialDomain& domain() const { return m_domain; }

private:
  vtkSmartPointer<vtkUnstructuredGrid> newStepGrid() const;

  std::vector<vtkSmartPointer<vtkUnstructuredGrid>> m_indexed_data;
  Zantic::MaterialDomain m_domain;
  vtkSmartPointer<vtkUnstructuredGrid> m_grid;
};
