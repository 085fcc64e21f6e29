// The distance-function solution structure: a field component is written as
// u = omega * u_h + Phi, where omega vanishes on the component's fixed
// boundaries and Phi interpolates their prescribed values. SolutionStructure
// holds the boundaries of one component; VectorSolutionStructure holds one
// structure per component (three), or one shared by all components.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "boundary_conditions/OmegaSamples.h"
#include "coef/Coef.h"
#include "geometry/AutoDiffTypes.h"
#include "geometry/PolyMesh.h"

class QuadratureRule;
class vtkPointData;
class vtkUnstructuredGrid;

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
class FixedBoundaryDescriptor;
class FixedFlowPotentialDescriptor;
class FixedVectorDescriptor;
class SlidingBoundaryDescriptor;
} // namespace Zantic

class SolutionStructure {
public:
  struct Boundary {
    PolyMesh mesh; // owned copy, with its hierarchy
    double value = 0.0;
  };

  /// No cutoff: omega_i is the raw distance.
  SolutionStructure() = default;
  /// omega_i rises from 0 to 1 over the cutoff distance and stays 1 beyond.
  explicit SolutionStructure(double cutoff) : m_cutoff(cutoff) {}
  explicit SolutionStructure(std::optional<double> cutoff) : m_cutoff(cutoff) {}

  /// The mesh must carry its hierarchy already (the distance query is fatal
  /// otherwise).
  void addBoundary(const PolyMesh& mesh, double value);
  /// The descriptor's surface with a new hierarchy; its value, or 0 when unset.
  void addBoundary(const Zantic::FixedBoundaryDescriptor& descriptor);
  /// The descriptor's surface with a new hierarchy, value 0.
  void addBoundary(const Zantic::SlidingBoundaryDescriptor& descriptor);

  const std::vector<Boundary>& boundaries() const { return m_boundaries; }
  const std::optional<double>& cutoff() const { return m_cutoff; }
  /// No boundary with a non-zero value was ever added.
  bool isHomogeneous() const { return m_homogeneous; }

  /// One record per boundary, in boundary order; the nearest facet of
  /// boundary i goes to closest[i], whose earlier content serves as the
  /// search's first guess (a list too short is lengthened). A boundary
  /// without facets gives 1 with zero gradient. Fatal unless the cutoff, when
  /// present, is positive.
  OmegaSamples Omega(const Eigen::Vector3d& x, std::vector<size_t>& closest) const;
  /// Interpolant of the boundary values weighted by the other boundaries'
  /// samples: equals v_k on boundary k.
  ADScalar Phi(const OmegaSamples& samples) const;
  /// Component i of a field value (and of its gradient, three per component,
  /// when gradients is not null) becomes omega * u + Phi.
  void modifyFieldComponent(const OmegaSamples& samples, double* values, double* gradients,
                            int i) const;
  /// Whether a cell (its centre and diagonal length) reaches within the
  /// cutoff of a boundary; always without a cutoff, never without boundaries.
  bool isCellAffected(const Eigen::Vector3d& centre, double diagonal) const;
  std::vector<OmegaSamples> sampleOmega(const std::vector<Eigen::Vector3d>& points) const;
  /// "omega", "omega_gradient", "phi", "phi_gradient" at the grid's points.
  vtkSmartPointer<vtkPointData> toVTK(const vtkSmartPointer<vtkUnstructuredGrid>& grid) const;

private:
  std::vector<Boundary> m_boundaries;
  std::optional<double> m_cutoff;
  bool m_homogeneous = true;
};

class VectorSolutionStructure {
public:
  /// No component structures.
  VectorSolutionStructure() = default;
  /// `dimension` empty structures (1 or 3), each with the cutoff when given.
  explicit VectorSolutionStructure(int dimension, std::optional<double> cutoff = std::nullopt);
  /// From the scenario's boundary conditions, in their order: three
  /// structures when one of them is fixed_vector, else one. Three structures
  /// take fixed, fixed_vector, sliding and fixed_flow_potential conditions;
  /// one structure only fixed and fixed_flow_potential. Others are skipped.
  VectorSolutionStructure(
      const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>& conditions,
      std::optional<double> cutoff);

  std::size_t dimension() const { return m_solution_structures.size(); }
  const SolutionStructure& structure(std::size_t i) const { return m_solution_structures.at(i); }

  /// The index is the caller's to keep in range.
  void addBoundary(int component, const PolyMesh& mesh, double value);
  /// Every component structure adds the descriptor (its own copy each).
  void addBoundary(const Zantic::FixedBoundaryDescriptor& descriptor);
  /// A sliding surface restrains only the displacement normal to it, so each
  /// facet goes to the component of its normal's axis alone; fatal unless
  /// there are three components and `slidingComponents` accepts the surface.
  void addBoundary(const Zantic::SlidingBoundaryDescriptor& descriptor);
  /// The facets of a sliding surface by the axis of their normal (x, y, z);
  /// empty when a facet's normal leaves its axis by more than 1e-6 (a
  /// Cartesian component cannot restrain an oblique or curved surface's
  /// normal displacement alone). Degenerate facets are left out.
  static std::optional<std::array<std::vector<std::size_t>, 3>>
  slidingComponents(const PolyMesh& surface);
  /// One mesh and hierarchy, copied into every component with the value.
  void addBoundary(const Zantic::FixedFlowPotentialDescriptor& descriptor);
  /// Component k gets the surface only when its value is set; fatal unless
  /// there are three components.
  void addBoundary(const Zantic::FixedVectorDescriptor& descriptor);

  bool isHomogeneous() const;
  /// Entry i is Phi of structure i on sample entry i; throws std::out_of_range
  /// when the samples have fewer entries.
  std::vector<ADScalar> Phi(const VectorOmegaSamples& omega_vec) const;
  /// Rewrites n field components: with one structure every component through
  /// it and sample entry 0, otherwise component i through structure i.
  void modifyField(const VectorOmegaSamples& omega_vec, double* values, double* gradients,
                   int n) const;
  bool isCellAffected(const Eigen::Vector3d& centre, double diagonal) const;
  std::vector<std::shared_ptr<VectorOmegaSamples>>
  sampleOmega(const std::vector<Eigen::Vector3d>& points) const;
  /// One VectorOmegaSamples per point of the rule, in point order.
  std::unique_ptr<Zantic::integrators::LookupCoef<VectorOmegaSamples>>
  createOmegaSamplesCoef(const QuadratureRule& rule) const;
  /// Adds every component's arrays to the grid's point data, named with the
  /// suffix "_" and the component index.
  void toVTK(vtkSmartPointer<vtkUnstructuredGrid>& grid) const;

private:
  std::vector<VectorOmegaSamples> regroup(const std::vector<Eigen::Vector3d>& points) const;

  std::vector<SolutionStructure> m_solution_structures;
};
