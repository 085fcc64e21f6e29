// Distance-function samples and their R-conjunction.
#include "boundary_conditions/OmegaSamples.h"

#include <cmath>
#include <utility>

#include "interface/Logging.h"

namespace {

// Reduces the distance records of one point to a single value with gradient. combine() folds them
// pairwise through conjunction(), but takes min() when there is one record or when one is exactly
// zero. VectorOmegaSamples repeats this for each component and keeps only the values.
const ADScalar kZeroRecord(0.0, Eigen::Vector3d::Zero());

// R(a, b) = (a + b) - sqrt(a^2 + b^2): zero where either is, smaller than
// both where both are positive, smooth elsewhere.
ADScalar conjunction(const ADScalar& a, const ADScalar& b) {
  using std::sqrt;
  // Example: a = 3 and b = 4 give 7 - sqrt(25) = 2, below both.
  const ADScalar squares = a * a + b * b;
  return ADScalar((a + b) - sqrt(squares));
}

} // namespace

OmegaSamples::OmegaSamples(int n) : m_samples(n) {
  // An Eigen autodiff scalar is not initialised by its default constructor, so value and gradient
  // are set here.
  for (int i = 0; i < n; ++i) m_samples[i] = kZeroRecord;
}

ADScalar& OmegaSamples::operator[](int w_index) {
  ZCHECK_S(w_index < nOmegaFunctions(), w_index << " >= " << nOmegaFunctions());
  return m_samples[w_index];
}

const ADScalar& OmegaSamples::operator[](int w_index) const {
  ZCHECK_S(w_index < nOmegaFunctions(), w_index << " >= " << nOmegaFunctions());
  return m_samples[w_index];
}

ADScalar OmegaSamples::min() const {
  ZCHECK(nOmegaFunctions() > 0);
  int best = 0;
  for (int i = 1; i < nOmegaFunctions(); ++i)
    if (!(m_samples[i].value() > m_samples[best].value())) best = i;
  return m_samples[best];
}

int OmegaSamples::nZero() const {
  int count = 0;
  for (int i = 0; i < nOmegaFunctions(); ++i)
    if (m_samples[i].value() == 0.0) ++count;
  return count;
}

ADScalar OmegaSamples::combine() const {
  const int n = nOmegaFunctions();
  if (n == 0) return ADScalar(1.0, Eigen::Vector3d::Zero());

  ADScalar interpolated_omega;
  if (n == 1 || nZero() > 0) {
    // On a boundary the fold would divide by zero in the root's derivative.
    interpolated_omega = min();
  } else {
    interpolated_omega = m_samples[0];
    // The operation is not associative, so the order of the records affects the value away from
    // the boundaries, though not where it vanishes.
    for (int i = 1; i < n; ++i) interpolated_omega = conjunction(interpolated_omega, m_samples[i]);
  }
  ZCHECK(!interpolated_omega.derivatives().array().isNaN().any());
  return interpolated_omega;
}

VectorOmegaSamples::VectorOmegaSamples(std::vector<OmegaSamples> samples)
    : m_samples(std::move(samples)) {}

std::vector<double> VectorOmegaSamples::toVector() const {
  std::vector<double> values;
  values.reserve(m_samples.size());
  // Components stay separate: entry i is the combined value of component i.
  for (const OmegaSamples& s : m_samples) values.push_back(s.combine().value());
  return values;
}
