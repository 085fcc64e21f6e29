// FieldGeometryCollection: the results of an assembly, one FieldGeometry per
// material domain in assembly order. Point and cell arrays added here are
// split across the domains in that order; field arrays go whole to each.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <vtkSmartPointer.h>

#include <string>

#include "fields/FieldGeometry.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"
#include "utils/vtkIO.h"

class Material;
class vtkUnstructuredGrid;

namespace Zantic {
class IndexScheme;
class MaterialDomain;
class Query;
} // namespace Zantic

class FieldGeometryCollection {
public:
  /// The appended grid is the domain's base grid itself.
  explicit FieldGeometryCollection(const Zantic::MaterialDomain& domain);
  /// The appended grid joins the domains' base grids in order, points and
  /// cells unmerged, so global point ids run domain after domain.
  explicit FieldGeometryCollection(const std::vector<Zantic::MaterialDomain>& assembly);
  /// Copies the geometries (and their domains); grids and schemes are shared.
  FieldGeometryCollection(const FieldGeometryCollection&) = default;
  ~FieldGeometryCollection();

  std::size_t n_geometries() const { return m_geometries.size(); }

  /// The first geometry answers for all: addData always writes every one.
  bool hasData(const Zantic::Query& query) const;
  /// Every geometry's array, joined in assembly order.
  Zantic::VectorArray getData(const Zantic::Query& query) const;
  void addData(const Zantic::Query& query, const Zantic::VectorArray& data);

  /// The material at a global point id of the appended grid.
  std::shared_ptr<Material> material_pointer(const std::size_t& point_id) const;

  /// One file series per domain, after the path's stem (everything before
  /// its last ".") and the domain model's instance id.
  void writeVTK(const std::string& filename, const Zantic::UnitSystemType& unit_system) const;

  /// All domains joined into one grid per output step, and those grids
  /// written as one file or a series; the mode file holds every step's
  /// displacement side by side (fields/MergedVTKOutput.cpp).
  std::vector<vtkSmartPointer<vtkUnstructuredGrid>>
  mergeGeometrySteps(const Zantic::UnitSystemType& unit_system) const;
  void writeMergedVTK(const std::string& filename, const Zantic::UnitSystemType& unit_system) const;
  void writeMergedModesVTK(const std::string& filename,
                           const Zantic::UnitSystemType& unit_system) const;
  void writeLegacyVTK(const std::string& filename, const Zantic::UnitSystemType& unit_system) const;
  std::vector<vtk::GridReport> gridReports() const;

  /// The results document: one object per output step, each field keyed by
  /// the domains' instance ids.
  nlohmann::json toJSON(const std::vector<Zantic::FieldType>& fields,
                        const Zantic::UnitSystemType& unit_system) const;
  /// The interchange document: {"samples": one list of step objects per domain}.
  nlohmann::json toJSONInterchange(const std::vector<Zantic::FieldType>& fields,
                                   const Zantic::UnitSystemType& unit_system) const;

  const std::vector<FieldGeometry>& geometries() const { return m_geometries; }
  const vtkSmartPointer<vtkUnstructuredGrid>& appendedPoints() const { return m_appended_points; }
  /// The output steps in the order data was first added for them.
  const std::vector<std::shared_ptr<Zantic::IndexScheme>>& indexSchemes() const {
    return m_index_schemes;
  }

private:
  std::vector<FieldGeometry> m_geometries;
  vtkSmartPointer<vtkUnstructuredGrid> m_appended_points;
  std::vector<std::shared_ptr<Zantic::IndexScheme>> m_index_schemes;
};
