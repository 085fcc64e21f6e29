// Zantic::QueryResult: the container a caller hands to a scenario to collect
// the results of its queries over one material domain or an assembly, and
// the derivation of components, norms and statistics from stored fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface/EnumTypes.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"

class FieldGeometryCollection;

namespace Zantic {

class MaterialDomain;
class Query;

/// The results of a run, stored per query over one domain or an assembly:
///
///   Zantic::QueryResult result(domain);                // or (std::vector<MaterialDomain>)
///   const Zantic::FieldQuery displacement(Zantic::FieldType::Displacement, false);
///   result.addData(displacement, Zantic::VectorArray(values, 3)); // one tuple per point
///   const Zantic::VectorArray stored = result.getData(displacement);
///   result.writeVTK("bracket", Zantic::UnitSystemType::MillimeterMegagramSecond);
class QueryResult {
public:
  explicit QueryResult(const MaterialDomain& domain);
  explicit QueryResult(const std::vector<MaterialDomain>& assembly);
  /// The copy has its own domains but shares the stored arrays of the
  /// output steps that exist at the time of copying.
  QueryResult(const QueryResult& other);
  QueryResult& operator=(const QueryResult&) = delete;
  ~QueryResult();

  const FieldGeometryCollection& fields() const { return *m_fields; }

  bool hasData(const Query& query) const;
  /// Fails the check "No such data: ..." when nothing is stored for query.
  VectorArray getData(const Query& query) const;
  /// Replaces earlier data of the query; an empty array is skipped.
  void addData(const Query& query, const VectorArray& data);

  /// One file series per domain and output step, unit labels in unit_system
  /// (values are written as stored).
  void writeVTK(const std::string& filename, const UnitSystemType& unit_system) const;
  void writeLegacyVTK(const std::string& filename, const UnitSystemType& unit_system) const;
  /// The fields of every output step as one compact JSON document: keyed by
  /// instance id (writeJSON) or as per-domain step lists (interchange). A
  /// file that cannot be opened is left unwritten.
  void writeJSON(const std::string& filename, const std::vector<FieldType>& queries,
                 const UnitSystemType& unit_system) const;
  void writeJSONInterchange(const std::string& filename, const std::vector<FieldType>& queries,
                            const UnitSystemType& unit_system) const;

  /// Derives the query's values from the stored field (or sensitivity),
  /// stores them under the query (a plain sensitivity is stored already)
  /// and returns a copy. Nothing stored gives a warning and empty data.
  VectorArray extractFromQuery(const Query& query);

private:
  std::unique_ptr<FieldGeometryCollection> m_fields;
};

/// Maximum, minimum (NaN never replaces a running value, a leading NaN
/// stays) or mean; an unknown type counts as maximum. No values give NaN.
double calculateStatistics(const StatisticalQueryType& type, const std::vector<double>& values);

} // namespace Zantic
