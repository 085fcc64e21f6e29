// Queries: the names of results a caller asks of a solved scenario (a field,
// a global quantity, a statistic, a sensitivity). The text form of a query is
// the name under which its data is stored; the index scheme, which is not
// part of the text, picks the output step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "interface/EnumTypes.h"
#include "interface/IndexScheme.h"
#include "utils/DimensionalValue.h"

namespace Zantic {

class Query {
public:
  /// A query without a scheme addresses the only result (a new NullIndex).
  Query();
  /// Holds a copy of the scheme, never the caller's object.
  explicit Query(const IndexScheme& scheme);
  /// Copies share the scheme: schemes are immutable.
  Query(const Query&) = default;
  Query& operator=(const Query&) = default;
  virtual ~Query() = default;

  virtual QueryType type() const = 0;
  virtual std::string toString() const = 0;

  /// Never empty.
  std::shared_ptr<IndexScheme> index;
};

/// A field sampled at the points of a part: all components, one component, or
/// the Euclidean norm of each point's tuple. A component wins over the norm.
class FieldQuery : public Query {
public:
  FieldQuery(const FieldType& f, bool norm);
  FieldQuery(const FieldType& f, int _component);
  FieldQuery(const FieldType& f, const IndexScheme& scheme, bool norm);
  FieldQuery(const FieldType& f, int _component, const IndexScheme& scheme);
  /// Inverse of toString(): "field[-digit][-norm]"; null index.
  explicit FieldQuery(std::string string_description);
  FieldQuery(const FieldQuery&) = default;
  FieldQuery& operator=(const FieldQuery&) = default;

  QueryType type() const override;
  std::string toString() const override;

  int dimension() const;
  CompoundUnit unit() const;
  std::string name() const;

  FieldType field;
  std::optional<std::int32_t> _component;
  bool norm;

private:
  void checkComponent() const;
};

/// Maximum, minimum or mean of a field query's values over all points.
class StatisticalQuery : public FieldQuery {
public:
  StatisticalQuery(const FieldType& f, const StatisticalQueryType& s, bool norm);
  StatisticalQuery(const FieldType& f, const int& component, const StatisticalQueryType& s);
  StatisticalQuery(const FieldType& f, const StatisticalQueryType& s, const IndexScheme& scheme,
                   bool norm);
  StatisticalQuery(const FieldType& f, const int& component, const StatisticalQueryType& s,
                   const IndexScheme& scheme);

  QueryType type() const override;
  std::string toString() const override;

  StatisticalQueryType statistic;
};

/// One quantity over the whole domain (a frequency, the compliance ...).
class GlobalQuery : public Query {
public:
  explicit GlobalQuery(const GlobalQueryType& f);
  GlobalQuery(const GlobalQueryType& f, const IndexScheme& scheme);

  QueryType type() const override;
  std::string toString() const override;

  GlobalQueryType quantity;
};

/// A sensitivity field of an optimisation goal.
class Sensitivity : public Query {
public:
  Sensitivity(const SensitivityType& s, const IndexScheme& scheme);

  QueryType type() const override;
  std::string toString() const override;

  SensitivityType sensitivity;
};

/// A statistic over a sensitivity field.
class SensitivityStat : public Sensitivity {
public:
  SensitivityStat(const SensitivityType& s, const StatisticalQueryType& statistic,
                  const IndexScheme& scheme);

  QueryType type() const override;
  std::string toString() const override;

  StatisticalQueryType statistic;
};

} // namespace Zantic
