// Index schemes: which of several results of one kind a query addresses
// (the only result of a static analysis, the i-th mode, a result keyed by a
// real number). Schemes are immutable, so queries may share them.
#pragma once

#include <cstdint>

#include "interface/EnumTypes.h"

namespace Zantic {

class IndexScheme {
public:
  virtual ~IndexScheme() = default;
  virtual IndexSchemeType type() const = 0;
  /// Schemes of different types are never equal, whatever their values.
  virtual bool operator==(const IndexScheme& other) const = 0;
  bool operator!=(const IndexScheme& other) const { return !(*this == other); }

protected:
  IndexScheme() = default;
  IndexScheme(const IndexScheme&) = default;
  IndexScheme& operator=(const IndexScheme&) = delete;
};

/// A result keyed by a real number; values closer than 1e-20 count as equal.
class ContinuousIndex : public IndexScheme {
public:
  explicit ContinuousIndex(double value);
  IndexSchemeType type() const override;
  bool operator==(const IndexScheme& other) const override;

  const double value;
};

/// Result number i of a collection, counted from 0 (a mode, an eigenvalue).
class DiscreteIndex : public IndexScheme {
public:
  explicit DiscreteIndex(unsigned int i);
  IndexSchemeType type() const override;
  bool operator==(const IndexScheme& other) const override;

  const std::uint32_t i;
};

/// The only result of an analysis that has one.
class NullIndex : public IndexScheme {
public:
  NullIndex() = default;
  IndexSchemeType type() const override;
  bool operator==(const IndexScheme& other) const override;
};

} // namespace Zantic
