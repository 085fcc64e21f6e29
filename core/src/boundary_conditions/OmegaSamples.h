// Distance-function samples at one point: one value-with-gradient record per
// fixed boundary of a solution component (OmegaSamples), reduced to the one
// function that vanishes on all of them, and the records of all components
// at that point (VectorOmegaSamples), kept per quadrature point.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "geometry/AutoDiffTypes.h"
#include "queries/Property.h"

class OmegaSamples {
public:
  /// n records, each 0 with zero gradient.
  explicit OmegaSamples(int n = 0);

  int nOmegaFunctions() const { return static_cast<int>(m_samples.size()); }

  /// Fatal at or beyond nOmegaFunctions().
  ADScalar& operator[](int w_index);
  const ADScalar& operator[](int w_index) const;

  /// The record of smallest value; of equal ones the last, and a NaN value
  /// takes the place of the current minimum. Fatal without records.
  ADScalar min() const;
  /// Records whose value is exactly zero (-0.0 counts, NaN does not).
  int nZero() const;
  /// The R-conjunction of all records, folded from the left: zero on every
  /// boundary, positive and below each record between them; 1 without
  /// records. Fatal when the gradient comes out NaN.
  ADScalar combine() const;

private:
  Eigen::Matrix<ADScalar, Eigen::Dynamic, 1> m_samples;
};

/// The samples of every solution component (one or three) at one point.
class VectorOmegaSamples : public Property {
public:
  VectorOmegaSamples() = default;
  explicit VectorOmegaSamples(std::vector<OmegaSamples> samples);

  std::size_t dimension() const { return m_samples.size(); }
  /// Throws std::out_of_range at or beyond dimension().
  const OmegaSamples& operator[](std::size_t i) const { return m_samples.at(i); }
  OmegaSamples& operator[](std::size_t i) { return m_samples.at(i); }
  const std::vector<OmegaSamples>& samples() const { return m_samples; }

  /// The combined value of every component, gradients dropped.
  std::vector<double> toVector() const override;

private:
  std::vector<OmegaSamples> m_samples;
};
