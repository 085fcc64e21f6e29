// Result container and statistic extraction.
#include "interface/QueryResult.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fields/FieldGeometryCollection.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/StringConversion.h"
#include "materials/MaterialDomain.h"
#include "utils/FileAccess.h"

namespace Zantic {

namespace {

// Bounds-tested read: a component parsed from text may point past the data.
double valueAt(const std::vector<double>& values, long long index) {
  // A component of -1, which the query constructors let through, gives index -1 at tuple 0 and is
  // stopped here. A component that is too large is stopped by the last tuple at the latest:
  // component 5 on two tuples of width 3 reads index 5 first, then fails at index 8 of 6 values.
  if (index < 0 || static_cast<unsigned long long>(index) >= values.size())
    throw std::out_of_range("Value " + std::to_string(index) + " is outside the " +
                            std::to_string(values.size()) + " stored values");
  return values[static_cast<std::size_t>(index)];
}

// The values a field or statistical query asks for: one component, the
// per-tuple norm, or every stored value flattened.
std::vector<double> fieldValues(const QueryResult& result, const FieldQuery& query) {
  // Component, norm and statistic are dropped for the lookup, so one stored copy of the whole
  // field serves every query derived from it. The index is kept, so the values come from the same
  // output step.
  const FieldQuery base(query.field, *query.index, false);
  if (!result.hasData(base)) {
    warn("Data is being extracted before it is computed. Field: " + base.toString());
    return {};
  }
  const VectorArray data = result.getData(base);
  const int dimension = Zantic::dimension(query.field);
  const auto n_components = static_cast<int>(data.dimension());
  // The loops below step through the flat values with the field's dimension as stride, so the
  // stored tuple width has to be the same number or components would be mixed up.
  ZCHECK_F(dimension == n_components, "Field '%s' dimension %i must match VTK dimension %i",
           toString(query.field).c_str(), dimension, n_components);

  const std::vector<double>& stored = data.raw_data();
  const auto d = static_cast<long long>(dimension);
  // A dimension of zero gives no tuples instead of a division by zero. The integer division
  // ignores an incomplete last tuple: 7 values of width 3 count as 2 tuples.
  const long long n_tuples = d > 0 ? static_cast<long long>(stored.size()) / d : 0;
  std::vector<double> values;
  // Testing the component first is what makes it win over the norm. Component 1 of a field of
  // width 3 picks the flat indices 1, 4, 7 and so on.
  if (query._component) {
    values.reserve(static_cast<std::size_t>(n_tuples));
    for (long long t = 0; t < n_tuples; ++t)
      values.push_back(valueAt(stored, t * d + *query._component));
  } else if (query.norm) {
    values.reserve(static_cast<std::size_t>(n_tuples));
    for (long long t = 0; t < n_tuples; ++t) {
      // The sum restarts for each tuple, so (3, 4, 0) contributes the single value 5.
      double sum = 0.0;
      for (long long c = 0; c < d; ++c) {
        const double v = valueAt(stored, t * d + c);
        sum += v * v;
      }
      values.push_back(std::sqrt(sum));
    }
  } else {
    // With neither component nor norm, a statistic runs over all components together: the maximum
    // of (1, 2, 3) and (4, 5, 6) is 6.
    values.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
      values.push_back(valueAt(stored, static_cast<long long>(i)));
  }
  return values;
}

std::vector<double> sensitivityValues(const QueryResult& result, const Sensitivity& query) {
  // A SensitivityStat is reduced to its plain Sensitivity here, so the lookup uses the field's
  // name without the statistic. Unlike fieldValues(), nothing tests hasData() first; a missing
  // entry is left to getData().
  const Sensitivity base(query.sensitivity, *query.index);
  // Returning by value copies the numbers out before the temporary array is destroyed.
  return result.getData(base).raw_data();
}

} // namespace

QueryResult::QueryResult(const MaterialDomain& domain)
    : m_fields(std::make_unique<FieldGeometryCollection>(domain)) {}

QueryResult::QueryResult(const std::vector<MaterialDomain>& assembly)
    : m_fields(std::make_unique<FieldGeometryCollection>(assembly)) {}

// The copy gets a collection of its own, so data added to one result does not appear in the other.
QueryResult::QueryResult(const QueryResult& other)
    : m_fields(std::make_unique<FieldGeometryCollection>(*other.m_fields)) {}

QueryResult::~QueryResult() = default;

bool QueryResult::hasData(const Query& query) const { return m_fields->hasData(query); }

VectorArray QueryResult::getData(const Query& query) const { return m_fields->getData(query); }

void QueryResult::addData(const Query& query, const VectorArray& data) {
  m_fields->addData(query, data);
}

void QueryResult::writeVTK(const std::string& filename, const UnitSystemType& unit_system) const {
  m_fields->writeVTK(filename, unit_system);
}

void QueryResult::writeLegacyVTK(const std::string& filename,
                                 const UnitSystemType& unit_system) const {
  m_fields->writeLegacyVTK(filename, unit_system);
}

namespace {

// A result file that cannot be created is skipped without a word, as
// callers expect; a write that fails part way raises, and leaves the old file.
void writeResultFile(const std::string& filename, const std::string& text) {
  // Starting with true means that a FileError raised without the message callback having run
  // counts as a failed write and is passed on, not swallowed.
  bool opened = true;
  try {
    files::replaceFile(
        filename, [&text](std::ostream& out) { out << text; },
        [&](files::WriteStage stage, const std::string& reason) {
          // The stage is seen only in this callback, so it is noted here for the catch block
          // below.
          opened = stage != files::WriteStage::Open;
          return "Could not write result file " + filename + ": " + reason;
        },
        files::ReplaceOptions{false, /*log_failure=*/false});
  } catch (const FileError& e) {
    // Logging is switched off in the options and done here instead, because only at this point is
    // it known whether the failure is one to pass over in silence. The bare throw passes on the
    // original exception.
    if (!opened) return;
    logging::log(logging::Fatal, e.what());
    throw;
  }
}

} // namespace

void QueryResult::writeJSON(const std::string& filename, const std::vector<FieldType>& queries,
                            const UnitSystemType& unit_system) const {
  info("Writing results (JSON format) to file: " + filename);
  // The whole document is built in memory before the file is touched, so an exception during the
  // conversion leaves an existing file as it was.
  writeResultFile(filename, m_fields->toJSON(queries, unit_system).dump());
}

void QueryResult::writeJSONInterchange(const std::string& filename,
                                       const std::vector<FieldType>& queries,
                                       const UnitSystemType& unit_system) const {
  info("Writing results (JSON format for interchange) to file: " + filename);
  writeResultFile(filename, m_fields->toJSONInterchange(queries, unit_system).dump());
}

// type() selects the case and the dynamic_cast to a reference confirms it, throwing std::bad_cast
// if the two disagree. Field, Statistical and SensitivityStat results are also stored under the
// query's own name, so this call changes the result object.
VectorArray QueryResult::extractFromQuery(const Query& query) {
  switch (query.type()) {
  case QueryType::Field: {
    const auto& field_query = dynamic_cast<const FieldQuery&>(query);
    const std::vector<double> values = fieldValues(*this, field_query);
    // A component or norm leaves one value per tuple. Otherwise the field's dimension restores the
    // tuples, so 12 values of a field of width 3 become 4 tuples.
    const std::size_t width = field_query._component || field_query.norm
                                  ? 1
                                  : static_cast<std::size_t>(field_query.dimension());
    VectorArray result(values, width);
    addData(query, result);
    return result;
  }
  case QueryType::Statistical: {
    const auto& stat_query = dynamic_cast<const StatisticalQuery&>(query);
    const std::vector<double> values = fieldValues(*this, stat_query);
    // Nothing sampled: no statistic to store or return.
    VectorArray result =
        values.empty()
            ? VectorArray()
            : VectorArray(std::vector<double>{calculateStatistics(stat_query.statistic, values)},
                          1);
    addData(query, result);
    return result;
  }
  case QueryType::Sensitivity:
    // Each raw value becomes a tuple of width 1. Nothing is added to the store, since these values
    // were just read from it under the same name.
    return VectorArray(sensitivityValues(*this, dynamic_cast<const Sensitivity&>(query)), 1);
  case QueryType::SensitivityStat: {
    const auto& stat_query = dynamic_cast<const SensitivityStat&>(query);
    const std::vector<double> values = sensitivityValues(*this, stat_query);
    VectorArray result =
        values.empty()
            ? VectorArray()
            : VectorArray(std::vector<double>{calculateStatistics(stat_query.statistic, values)},
                          1);
    addData(query, result);
    return result;
  }
  // A global quantity has no sampled values to extract from, so it leaves the switch and reaches
  // the abort.
  case QueryType::Global: break;
  }
  ZABORT("Extraction not supported on this query type");
}

double calculateStatistics(const StatisticalQueryType& type, const std::vector<double>& values) {
  // extractFromQuery() tests for empty values itself; this covers other callers, since front()
  // needs an element and the mean would divide by zero.
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  switch (type) {
  case StatisticalQueryType::Minimum: {
    // Starting from the first value instead of zero keeps the result among the inputs: {3, 5}
    // gives 3.
    double running = values.front();
    for (std::size_t i = 1; i < values.size(); ++i)
      if (values[i] < running) running = values[i];
    return running;
  }
  case StatisticalQueryType::Mean: {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
  }
  case StatisticalQueryType::Maximum:
  // A statistic without a case of its own is treated as the maximum. The start from the first
  // value matters for negative data: {-4, -2} gives -2, not 0.
  default: {
    double running = values.front();
    for (std::size_t i = 1; i < values.size(); ++i)
      if (values[i] > running) running = values[i];
    return running;
  }
  }
}

} // namespace Zantic
