// Distance functions of fixed boundaries, their boundary-value interpolant
// and the modified field values built from them.
#include "boundary_conditions/SolutionStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/QuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"

namespace {

// Turns the distances from a point to the fixed boundaries into the weight omega and the
// interpolant Phi, and rewrites field values as omega * u + Phi. Boundaries are added first; Omega
// then yields one record per boundary, and Phi and modifyFieldComponent rely on that order to
// match records with values. Derivatives come from automatic differentiation, seeded at the point.
// VectorSolutionStructure distributes boundary conditions over one or three such structures and
// regroups their samples by point for lookup during integration.
ADScalar constantRecord(double value) { return ADScalar(value, Eigen::Vector3d::Zero()); }

// x seeded with the unit vectors, so that everything computed from it
// carries its gradient with respect to x.
ADVec3 seeded(const Eigen::Vector3d& x) {
  ADVec3 xs;
  for (int k = 0; k < 3; ++k) xs[k] = ADScalar(x[k], Eigen::Vector3d::Unit(k));
  return xs;
}

// A descriptor's surface with a hierarchy of its own.
PolyMesh surfaceOf(const Zantic::AbstractBoundaryConditionDescriptor& descriptor) {
  ZCHECK_S(descriptor.boundary != nullptr, "boundary condition without a surface");
  // Copied so that the hierarchy is built here and the descriptor's mesh stays unchanged.
  PolyMesh mesh = descriptor.boundary->model();
  mesh.generateBVH();
  return mesh;
}

} // namespace

// ------------------------------------------------------ SolutionStructure

void SolutionStructure::addBoundary(const PolyMesh& mesh, double value) {
  m_boundaries.push_back(Boundary{mesh, value});
  // The flag is never set back: one non-zero value is enough to make modifyFieldComponent evaluate
  // Phi from then on.
  if (std::abs(value) > 0.0) m_homogeneous = false;
}

void SolutionStructure::addBoundary(const Zantic::FixedBoundaryDescriptor& descriptor) {
  addBoundary(surfaceOf(descriptor), descriptor.value.value_or(0.0));
}

void SolutionStructure::addBoundary(const Zantic::SlidingBoundaryDescriptor& descriptor) {
  addBoundary(surfaceOf(descriptor), 0.0);
}

// Each boundary is searched independently, and its record is either the raw distance or, with a
// cutoff, a smooth ramp from 0 to 1. Passing the same closest list for successive points starts
// each search at the facet found for the previous point.
OmegaSamples SolutionStructure::Omega(const Eigen::Vector3d& x,
                                      std::vector<size_t>& closest) const {
  OmegaSamples samples(static_cast<int>(m_boundaries.size()));
  // The entries are also the searches' starting guesses: a list too short,
  // or holding another mesh's facet, must not send a search astray.
  if (closest.size() < m_boundaries.size()) closest.resize(m_boundaries.size(), 0);
  const ADVec3 xs = seeded(x);
  for (std::size_t i = 0; i < m_boundaries.size(); ++i) {
    const PolyMesh& mesh = m_boundaries[i].mesh;
    ADScalar& record = samples[static_cast<int>(i)];
    if (mesh.facetCount() == 0) {
      // An empty boundary still fills its slot, so that record i keeps belonging to boundary i.
      record = constantRecord(1.0);
      continue;
    }
    if (closest[i] >= mesh.facetCount()) closest[i] = 0;
    const ADScalar d = mesh.distance(xs, closest[i]);
    // The distance is unsigned, so every sample (and the cutoff blend
    // t + t^2 - t^3 of it, t in [0, 1)) is at least zero; a NaN fails too.
    ZCHECK_DBG(d.value() >= 0.0);
    if (!m_cutoff) {
      record = d;
      continue;
    }
    const double cutoff = *m_cutoff;
    ZCHECK(cutoff > 0);
    // The ramp reaches 1 with zero slope at the cutoff, so this constant continues both its value
    // and its gradient.
    if (d.value() >= cutoff) {
      record = constantRecord(1.0);
      continue;
    }
    // t + t^2 - t^3: slope 1 at the boundary, joins 1 with slope 0 at the
    // cutoff.
    const ADScalar s = (cutoff - d) / cutoff;
    // This is d / cutoff, so the unit slope in t is a slope of 1 / cutoff in distance.
    const ADScalar t = 1.0 - s;
    const ADScalar t2 = t * t;
    const ADScalar t3 = t * t2;
    // The terms add up to t + t^2 - t^3. With cutoff 2 and distance 1, t = 0.5 and the record is
    // 0.5 - 0.375 + 0.5 = 0.625.
    record = t + (t3 - 2.0 * t2) + (3.0 * t2 - 2.0 * t3);
  }
  return samples;
}

// Computes N / S, where S sums the weights P_i, N sums v_i P_i, and P_i is the product of all
// samples except the i-th. Values 10 and 20 with samples 1 and 3 give weights 3 and 1, so Phi = 50
// / 4 = 12.5, closer to the nearer boundary's value. Where sample 0 is zero only P_0 remains and
// Phi is exactly 10.
ADScalar SolutionStructure::Phi(const OmegaSamples& samples) const {
  const int n = samples.nOmegaFunctions();
  if (n == 0) return constantRecord(0.0);
  // On two boundaries at once no value is preferred.
  if (samples.nZero() >= 2) return samples.min();

  // With two zero samples every product would contain a zero and S would vanish, which is why that
  // case has returned already.
  ADScalar S = constantRecord(0.0);
  ADScalar N = constantRecord(0.0);
  for (int i = 0; i < n; ++i) {
    // With a single boundary the product stays empty and Phi is that boundary's value everywhere.
    ADScalar P = constantRecord(1.0);
    for (int j = 0; j < n; ++j)
      if (j != i) P = ADScalar(P * samples[j]);
    S = ADScalar(S + P);
    // Throws std::out_of_range when the samples hold more records than there are boundaries.
    N = ADScalar(N + m_boundaries.at(i).value * P);
  }
  const double s = S.value();
  // Quotient rule for N / S, written out from the values and gradients of both sums.
  const Eigen::Vector3d gradient =
      (s * N.derivatives() - N.value() * S.derivatives()) * (1.0 / (s * s));
  return ADScalar(N.value() / s, gradient);
}

void SolutionStructure::modifyFieldComponent(const OmegaSamples& samples, double* values,
                                             double* gradients, int i) const {
  const ADScalar w = samples.combine();
  // Without a non-zero value the interpolant is zero everywhere, so its products are skipped.
  const ADScalar phi = m_homogeneous ? constantRecord(0.0) : Phi(samples);
  // Product rule for omega * u + Phi. It needs the old u, so the gradient must be updated before
  // values[i] is overwritten. With w = 0.5, u = 4, a slope of 2 in w and 1 in u, and constant Phi,
  // the result is 0.5 + 8 = 8.5.
  if (gradients != nullptr)
    for (int k = 0; k < 3; ++k)
      gradients[3 * i + k] =
          w.value() * gradients[3 * i + k] + values[i] * w.derivatives()[k] + phi.derivatives()[k];
  values[i] = w.value() * values[i] + phi.value();
}

bool SolutionStructure::isCellAffected(const Eigen::Vector3d& centre, double diagonal) const {
  // The raw distance has no range beyond which it is constant, so every cell counts.
  if (!m_cutoff) return true;
  const ADVec3 xs = seeded(centre);
  // Stays at the largest double when no boundary has facets, which makes the comparison below
  // false.
  double d_min = std::numeric_limits<double>::max();
  for (const Boundary& boundary : m_boundaries)
    if (boundary.mesh.facetCount() > 0) d_min = std::min(d_min, boundary.mesh.distance(xs).value());
  // Half the diagonal bounds the distance from the centre to the cell's points. With diagonal 2
  // and cutoff 3, a cell counts when its centre is closer than 4.
  return 0.5 * diagonal + *m_cutoff > d_min;
}

std::vector<OmegaSamples>
SolutionStructure::sampleOmega(const std::vector<Eigen::Vector3d>& points) const {
  std::vector<OmegaSamples> result;
  result.reserve(points.size());
  if (m_boundaries.empty()) {
    // Empty samples combine to 1 and have a Phi of 0, so the field is left unchanged.
    result.assign(points.size(), OmegaSamples(0));
    return result;
  }
  // Shared by all points, so neighbouring points in the list profit from each other's facets.
  std::vector<size_t> closest(m_boundaries.size(), 0);
  for (const Eigen::Vector3d& p : points) result.push_back(Omega(p, closest));
  return result;
}

vtkSmartPointer<vtkPointData>
SolutionStructure::toVTK(const vtkSmartPointer<vtkUnstructuredGrid>& grid) const {
  const vtkIdType n = grid->GetNumberOfPoints();
  auto makeArray = [n](const char* name, int components) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name);
    array->SetNumberOfComponents(components);
    // Allocates all tuples up front; the loop below writes by index and does not extend the
    // arrays.
    array->SetNumberOfTuples(n);
    return array;
  };
  auto omega = makeArray("omega", 1);
  auto omega_gradient = makeArray("omega_gradient", 3);
  auto phi = makeArray("phi", 1);
  auto phi_gradient = makeArray("phi_gradient", 3);

  std::vector<size_t> closest(m_boundaries.size(), 0);
  for (vtkIdType p = 0; p < n; ++p) {
    double x[3];
    grid->GetPoint(p, x);
    const OmegaSamples samples = Omega(Eigen::Vector3d(x[0], x[1], x[2]), closest);
    const ADScalar f = Phi(samples);
    const ADScalar w = samples.combine();
    omega->SetValue(p, w.value());
    phi->SetValue(p, f.value());
    for (int k = 0; k < 3; ++k) {
      omega_gradient->SetComponent(p, k, w.derivatives()[k]);
      phi_gradient->SetComponent(p, k, f.derivatives()[k]);
    }
  }

  // The arrays are returned in a separate object and the grid is only read, which lets the caller
  // rename them before attaching them.
  auto data = vtkSmartPointer<vtkPointData>::New();
  data->AddArray(omega);
  data->AddArray(omega_gradient);
  data->AddArray(phi);
  data->AddArray(phi_gradient);
  return data;
}

// ------------------------------------------------ VectorSolutionStructure

VectorSolutionStructure::VectorSolutionStructure(int dimension, std::optional<double> cutoff)
    : m_solution_structures(static_cast<std::size_t>(dimension), SolutionStructure(cutoff)) {}

VectorSolutionStructure::VectorSolutionStructure(
    const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>& conditions,
    std::optional<double> cutoff) {
  using Zantic::BoundaryConditionType;
  // The number of structures must be known before any boundary is added, so a first pass looks for
  // a fixed_vector condition wherever it stands in the list.
  bool vector_kind = false;
  for (const auto& condition : conditions)
    if (condition && condition->type() == BoundaryConditionType::FixedVector) vector_kind = true;
  m_solution_structures.assign(vector_kind ? 3 : 1, SolutionStructure(cutoff));

  for (const auto& condition : conditions) {
    if (!condition) continue;
    switch (condition->type()) {
    case BoundaryConditionType::Fixed:
      // The cast selects the overload, and throws std::bad_cast if type() does not match the
      // object's class.
      addBoundary(dynamic_cast<const Zantic::FixedBoundaryDescriptor&>(*condition));
      break;
    case BoundaryConditionType::FixedFlowPotential:
      addBoundary(dynamic_cast<const Zantic::FixedFlowPotentialDescriptor&>(*condition));
      break;
    case BoundaryConditionType::FixedVector:
      addBoundary(dynamic_cast<const Zantic::FixedVectorDescriptor&>(*condition));
      break;
    case BoundaryConditionType::Sliding:
      // A sliding surface restrains components only where each component
      // has its own structure.
      if (vector_kind)
        addBoundary(dynamic_cast<const Zantic::SlidingBoundaryDescriptor&>(*condition));
      break;
    default: break;
    }
  }
}

void VectorSolutionStructure::addBoundary(int component, const PolyMesh& mesh, double value) {
  m_solution_structures[static_cast<std::size_t>(component)].addBoundary(mesh, value);
}

void VectorSolutionStructure::addBoundary(const Zantic::FixedBoundaryDescriptor& descriptor) {
  for (SolutionStructure& s : m_solution_structures) s.addBoundary(descriptor);
}

// Splits the surface by facet normal: of a floor normal to z and a wall normal to x, the floor
// goes to component 2 and the wall to component 0, which leaves motion along each plane free.
void VectorSolutionStructure::addBoundary(const Zantic::SlidingBoundaryDescriptor& descriptor) {
  ZCHECK(m_solution_structures.size() == 3);
  ZCHECK_S(descriptor.boundary != nullptr, "boundary condition without a surface");
  const PolyMesh& surface = descriptor.boundary->model();
  const auto components = slidingComponents(surface);
  ZCHECK_S(components, "A sliding surface must lie in planes normal to the coordinate axes");
  for (std::size_t k = 0; k < 3; ++k) {
    if ((*components)[k].empty()) continue;
    PolyMesh part = surface.subMesh((*components)[k]);
    // The distance query needs a hierarchy that matches the selected facets, so each part builds
    // its own.
    part.generateBVH();
    m_solution_structures[k].addBoundary(part, 0.0);
  }
}

std::optional<std::array<std::vector<std::size_t>, 3>>
VectorSolutionStructure::slidingComponents(const PolyMesh& surface) {
  constexpr double kOffAxis = 1e-6;
  std::array<std::vector<std::size_t>, 3> components;
  for (std::size_t f = 0; f < surface.facetCount(); ++f) {
    const Eigen::Vector3d& n = surface.facet(f).normal;
    // A zero normal has no dominant axis to assign the facet to.
    if (n.squaredNorm() == 0.0) continue;
    Eigen::Index axis = 0;
    // Only the magnitude counts, so a normal of (0, 0, -1) belongs to component 2 just like (0, 0,
    // 1).
    n.cwiseAbs().maxCoeff(&axis);
    // One tilted facet rejects the whole surface: (0, 0.001, 1) exceeds the tolerance in y. The
    // negated comparison also rejects NaN off the axis.
    for (Eigen::Index k = 0; k < 3; ++k)
      if (k != axis && !(std::abs(n[k]) <= kOffAxis)) return std::nullopt;
    components[static_cast<std::size_t>(axis)].push_back(f);
  }
  return components;
}

void VectorSolutionStructure::addBoundary(const Zantic::FixedFlowPotentialDescriptor& descriptor) {
  // The hierarchy is built once, and each structure then copies the finished mesh.
  const PolyMesh mesh = surfaceOf(descriptor);
  const double value = descriptor.value.value_or(0.0);
  for (SolutionStructure& s : m_solution_structures) s.addBoundary(mesh, value);
}

void VectorSolutionStructure::addBoundary(const Zantic::FixedVectorDescriptor& descriptor) {
  ZCHECK(m_solution_structures.size() == 3);
  const PolyMesh mesh = surfaceOf(descriptor);
  // An unset value leaves its component unrestrained, whereas a value of 0 fixes it at zero.
  const std::optional<double> values[3] = {descriptor.x_value, descriptor.y_value,
                                           descriptor.z_value};
  for (int k = 0; k < 3; ++k)
    if (values[k]) addBoundary(k, mesh, *values[k]);
}

bool VectorSolutionStructure::isHomogeneous() const {
  for (const SolutionStructure& s : m_solution_structures)
    if (!s.isHomogeneous()) return false;
  return true;
}

std::vector<ADScalar> VectorSolutionStructure::Phi(const VectorOmegaSamples& omega_vec) const {
  std::vector<ADScalar> result;
  result.reserve(m_solution_structures.size());
  for (std::size_t i = 0; i < m_solution_structures.size(); ++i)
    result.push_back(m_solution_structures[i].Phi(omega_vec[i]));
  return result;
}

void VectorSolutionStructure::modifyField(const VectorOmegaSamples& omega_vec, double* values,
                                          double* gradients, int n) const {
  // Samples must come from a structure of the same dimension, since entry i is paired with
  // structure i.
  ZCHECK(omega_vec.dimension() == dimension());
  if (m_solution_structures.size() == 1) {
    for (int i = 0; i < n; ++i)
      m_solution_structures[0].modifyFieldComponent(omega_vec[0], values, gradients, i);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(i);
    // With three structures, n may be at most 3; a larger index throws std::out_of_range.
    m_solution_structures.at(c).modifyFieldComponent(omega_vec[c], values, gradients, i);
  }
}

bool VectorSolutionStructure::isCellAffected(const Eigen::Vector3d& centre, double diagonal) const {
  // One affected component is enough, because a cell's components are rewritten together.
  for (const SolutionStructure& s : m_solution_structures)
    if (s.isCellAffected(centre, diagonal)) return true;
  return false;
}

// Samples one component over all points, which keeps the search guesses useful, and then
// transposes the result from [component][point] to [point][component].
std::vector<VectorOmegaSamples>
VectorSolutionStructure::regroup(const std::vector<Eigen::Vector3d>& points) const {
  std::vector<std::vector<OmegaSamples>> per_component;
  per_component.reserve(m_solution_structures.size());
  for (const SolutionStructure& s : m_solution_structures)
    per_component.push_back(s.sampleOmega(points));

  std::vector<VectorOmegaSamples> result;
  result.reserve(points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    std::vector<OmegaSamples> entries;
    entries.reserve(per_component.size());
    // Moving is possible because each sample is used exactly once.
    for (auto& component : per_component) entries.push_back(std::move(component[p]));
    result.emplace_back(std::move(entries));
  }
  return result;
}

std::vector<std::shared_ptr<VectorOmegaSamples>>
VectorSolutionStructure::sampleOmega(const std::vector<Eigen::Vector3d>& points) const {
  std::vector<VectorOmegaSamples> grouped = regroup(points);
  std::vector<std::shared_ptr<VectorOmegaSamples>> result;
  result.reserve(grouped.size());
  for (VectorOmegaSamples& samples : grouped)
    result.push_back(std::make_shared<VectorOmegaSamples>(std::move(samples)));
  return result;
}

std::unique_ptr<Zantic::integrators::LookupCoef<VectorOmegaSamples>>
VectorSolutionStructure::createOmegaSamplesCoef(const QuadratureRule& rule) const {
  // The table has one entry per quadrature point in the rule's order, so lookups must use the same
  // rule.
  return std::make_unique<Zantic::integrators::LookupCoef<VectorOmegaSamples>>(
      regroup(rule.positions()));
}

void VectorSolutionStructure::toVTK(vtkSmartPointer<vtkUnstructuredGrid>& grid) const {
  for (std::size_t i = 0; i < m_solution_structures.size(); ++i) {
    vtkSmartPointer<vtkPointData> data = m_solution_structures[i].toVTK(grid);
    for (int a = 0; a < data->GetNumberOfArrays(); ++a) {
      vtkAbstractArray* array = data->GetAbstractArray(a);
      // VTK replaces an array of the same name when one is added, so the component suffix, as in
      // "omega_0" and "omega_1", must be set before attaching.
      const std::string name = std::string(array->GetName()) + "_" + std::to_string(i);
      array->SetName(name.c_str());
      grid->GetPointData()->AddArray(array);
    }
  }
}
