// Assembly-wide result storage over per-domain FieldGeometry objects.
#include "fields/FieldGeometryCollection.h"

#include <numeric>

#include <nlohmann/json.hpp>
#include <vtkAppendFilter.h>
#include <vtkUnstructuredGrid.h>

#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"

namespace {

// The "." may lie in a directory name: "out.d/result" gives "out".
std::string fileStem(const std::string& filename) {
  // Only the last dot counts, so "run.v2.vtu" gives "run.v2"; a name without a dot is kept whole.
  const auto dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(0, dot);
}

// Stem "out" with id "a" gives "out_a", while an empty id adds no underscore. The ids must differ
// for the domains' file series to stay apart.
std::string domainPrefix(const std::string& stem, const FieldGeometry& geometry) {
  const std::string& id = geometry.domain().model().instance_id;
  return id.empty() ? stem : stem + "_" + id;
}

} // namespace

FieldGeometryCollection::FieldGeometryCollection(const Zantic::MaterialDomain& domain) {
  m_geometries.emplace_back(domain);
  // With a single domain, global point ids equal the domain's own, so its grid is shared instead
  // of being run through the append filter.
  m_appended_points = m_geometries.front().grid();
}

FieldGeometryCollection::FieldGeometryCollection(
    const std::vector<Zantic::MaterialDomain>& assembly) {
  m_geometries.reserve(assembly.size());
  for (const auto& domain : assembly) m_geometries.emplace_back(domain);

  if (m_geometries.empty()) {
    // The append filter wants at least one input.
    m_appended_points = vtkSmartPointer<vtkUnstructuredGrid>::New();
    // The empty grid keeps m_appended_points non-null, so material_pointer can still ask it for
    // its point count, which is 0.
    return;
  }
  auto append = vtkSmartPointer<vtkAppendFilter>::New();
  // Coincident points on faces between domains must stay separate: material_pointer finds the
  // domain by subtracting each grid's point count, and merging would shift the global ids.
  append->MergePointsOff();
  for (const auto& geometry : m_geometries) append->AddInputData(geometry.grid());
  append->Update();
  m_appended_points = append->GetOutput();
}

FieldGeometryCollection::~FieldGeometryCollection() = default;

bool FieldGeometryCollection::hasData(const Zantic::Query& query) const {
  // The emptiness test has to come first, as front() on an empty vector is undefined.
  return !m_geometries.empty() && m_geometries.front().hasData(query);
}

Zantic::VectorArray FieldGeometryCollection::getData(const Zantic::Query& query) const {
  // This also stops an empty assembly, for which hasData is false.
  ZCHECK_F(hasData(query), "No such data: %s", query.toString().c_str());
  std::vector<Zantic::VectorArray> parts;
  parts.reserve(m_geometries.size());
  for (const auto& geometry : m_geometries) parts.push_back(geometry.getData(query));
  return Zantic::VectorArray::concatenate(parts);
}

void FieldGeometryCollection::addData(const Zantic::Query& query, const Zantic::VectorArray& data) {
  // A width-0 array holds no tuples at all; it is as empty as one without values.
  if (data.raw_data().size() < data.dimension() || data.dimension() == 0) {
    // Returning here leaves the step unrecorded too, so an empty array adds no entry to the JSON
    // documents.
    ZLOG(0) << "Skipping empty data array: " << query.toString();
    return;
  }

  // Refuse a short array before anything is stored, so no domain is left
  // with a partial result.
  std::size_t needed = 0;
  // For point data on domains of 4 and 6 points this gives 10. A longer array passes the check,
  // and its surplus tuples stay unread.
  for (const auto& geometry : m_geometries) needed += geometry.tuplesConsumed(query);
  ZCHECK_S(needed <= data.n_tuples(), "Data array for '" << query.toString() << "' holds "
                                                         << data.n_tuples()
                                                         << " tuples, the domains need " << needed);

  // Each geometry advances the shared offset: with 4 and 6 points, the first takes tuples 0 to 3
  // and the second starts at 4. getData joins the parts in the same order.
  std::size_t offset = 0;
  for (auto& geometry : m_geometries) geometry.addData(query, data, offset);

  // Recorded once the step exists, so a refused step is never listed.
  bool known = false;
  // Schemes are compared by value, not by pointer, so queries holding separate but equal scheme
  // objects count as one step. query.index must not be null.
  for (const auto& scheme : m_index_schemes)
    if (*query.index == *scheme) {
      known = true;
      break;
    }
  // The position in this list becomes the step's index in the toJSON document. The scheme object
  // stays shared with the query.
  if (!known) m_index_schemes.push_back(query.index);
}

std::shared_ptr<Material>
FieldGeometryCollection::material_pointer(const std::size_t& point_id) const {
  ZCHECK(point_id < static_cast<size_t>(m_appended_points->GetNumberOfPoints()));
  std::size_t remaining = point_id;
  // With domains of 4 and 6 points, id 7 is not below 4, leaves 3 and selects point 3 of the
  // second domain. Id 4 becomes its point 0, and a domain without points is passed over.
  for (const auto& geometry : m_geometries) {
    const auto count = static_cast<std::size_t>(geometry.grid()->GetNumberOfPoints());
    if (remaining < count) return geometry.material(remaining);
    remaining -= count;
  }
  ZABORT("Point id invalid: " << point_id);
}

void FieldGeometryCollection::writeVTK(const std::string& filename,
                                       const Zantic::UnitSystemType& unit_system) const {
  const std::string stem = fileStem(filename);
  for (const auto& geometry : m_geometries)
    geometry.writeVTK(domainPrefix(stem, geometry), unit_system);
}

void FieldGeometryCollection::writeLegacyVTK(const std::string& filename,
                                             const Zantic::UnitSystemType& unit_system) const {
  const std::string stem = fileStem(filename);
  for (const auto& geometry : m_geometries)
    geometry.writeLegacyVTK(domainPrefix(stem, geometry), unit_system);
}

std::vector<vtk::GridReport> FieldGeometryCollection::gridReports() const {
  std::vector<vtk::GridReport> reports;
  reports.reserve(m_geometries.size());
  for (const auto& geometry : m_geometries) reports.push_back(geometry.gridReport());
  return reports;
}

nlohmann::json FieldGeometryCollection::toJSON(const std::vector<Zantic::FieldType>& fields,
                                               const Zantic::UnitSystemType& unit_system) const {
  // The step objects must exist before the loop over the domains, because each geometry adds its
  // values to the same document, where entry k belongs to m_index_schemes[k].
  nlohmann::json document = nlohmann::json::array();
  for (std::size_t k = 0; k < m_index_schemes.size(); ++k)
    document.push_back({{"fields", nlohmann::json::object()}});
  for (const auto& geometry : m_geometries)
    geometry.toJSON(document, fields, m_index_schemes, unit_system);
  return document;
}

nlohmann::json
FieldGeometryCollection::toJSONInterchange(const std::vector<Zantic::FieldType>& fields,
                                           const Zantic::UnitSystemType& unit_system) const {
  // Here the domain is the outer level and the step the inner one, the reverse of toJSON. Starting
  // from an explicit array makes an empty assembly give an empty list, not null.
  nlohmann::json document = {{"samples", nlohmann::json::array()}};
  for (const auto& geometry : m_geometries)
    document["samples"].push_back(geometry.toJSONInterchange(fields, m_index_schemes, unit_system));
  return document;
}
