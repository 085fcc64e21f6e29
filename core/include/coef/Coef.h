// Per-point coefficients of element integrals, read as value(point index):
// one value for every point, one stored value per point, and the
// concatenation of coefficients over consecutive ranges of points (a cell's
// rule is the concatenation of one sub-rule per domain or condition). Each
// form exists as a copy-returning and a reference-returning variant; the
// latter keeps 6 x 6 elasticity matrices out of the per-point copies.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Zantic::integrators {

template <typename T>
class CoefBuilder;
template <typename T>
class RefCoefBuilder;

/// T is a value type (answered by copy) or `X const&` (a reference into the
/// coefficient's storage, valid while the coefficient lives).
template <typename T>
class Coef {
public:
  virtual ~Coef() = default;
  virtual T value(std::size_t i) const = 0;
};

template <typename T>
class ConstantCoef : public Coef<T> {
public:
  explicit ConstantCoef(T value) : m_value(std::move(value)) {}
  T value(std::size_t) const override { return m_value; }

private:
  T m_value;
};

/// values[i] for point i; the index is not verified.
template <typename T>
class LookupCoef : public Coef<T> {
public:
  explicit LookupCoef(std::vector<T> values) : m_values(std::move(values)) {}
  T value(std::size_t i) const override { return m_values[i]; }
  std::size_t size() const { return m_values.size(); }

private:
  std::vector<T> m_values;
};

namespace detail {

/// Part k covers the points from starts[k] on; searched from the last part so
/// that the later of two parts with the same start (an empty part between)
/// answers, and an index past the end goes to the last part.
inline std::size_t findPart(const std::vector<std::size_t>& starts, std::size_t i) {
  for (std::size_t k = starts.size() - 1; k > 0; --k)
    if (starts[k] <= i) return k;
  return 0;
}

} // namespace detail

/// Owns its parts. Filled only through CoefBuilder.
template <typename T>
class CompoundCoef : public Coef<T> {
public:
  T value(std::size_t i) const override {
    std::size_t const k = detail::findPart(m_starts, i);
    return m_coefs[k]->value(i - m_starts[k]);
  }
  const std::vector<std::size_t>& starts() const { return m_starts; }

private:
  friend class CoefBuilder<T>;
  void append(std::size_t start, std::unique_ptr<Coef<T>> coef) {
    m_starts.push_back(start);
    m_coefs.push_back(std::move(coef));
  }

  std::vector<std::size_t> m_starts;
  std::vector<std::unique_ptr<Coef<T>>> m_coefs;
};

/// Only the `X const&` instances exist: the value lives inside the object.
template <typename T>
class RefConstantCoef;
template <typename T>
class RefLookupCoef;

template <typename X>
class RefConstantCoef<const X&> : public Coef<const X&> {
public:
  explicit RefConstantCoef(X const& value) : m_value(value) {}
  X const& value(std::size_t) const override { return m_value; }

private:
  X m_value;
};

template <typename X>
class RefLookupCoef<const X&> : public Coef<const X&> {
public:
  explicit RefLookupCoef(std::vector<X> values) : m_values(std::move(values)) {}
  X const& value(std::size_t i) const override { return m_values[i]; }
  std::size_t size() const { return m_values.size(); }

private:
  std::vector<X> m_values;
};

/// Refers to parts owned elsewhere (the coefficient providers), which outlive
/// it. Filled only through RefCoefBuilder.
template <typename T>
class RefCompoundCoef : public Coef<T> {
public:
  T value(std::size_t i) const override {
    std::size_t const k = detail::findPart(m_starts, i);
    return m_coefs[k]->value(i - m_starts[k]);
  }
  const std::vector<std::size_t>& starts() const { return m_starts; }

private:
  friend class RefCoefBuilder<T>;
  void append(std::size_t start, const Coef<T>* coef) {
    m_starts.push_back(start);
    m_coefs.push_back(coef);
  }

  std::vector<std::size_t> m_starts;
  std::vector<const Coef<T>*> m_coefs;
};

} // namespace Zantic::integrators
