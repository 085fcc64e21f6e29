// The domain-query base: the factory by geometry kind, the moment-fitted
// cell rules and the per-point materials.
#include "queries/material_domain/Query.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "materials/AnisotropicMaterial.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "materials/OrthotropicMaterial.h"
#include "moments/MomentFitter.h"
#include "moments/MomentTensors.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "queries/material_domain/Line.h"
#include "queries/material_domain/Mesh.h"
#include "queries/material_domain/Shell.h"
#include "queries/material_domain/VDB.h"
#include "queries/material_domain/Voxel.h"

namespace Zantic::material_domain {

namespace {

constexpr double kFlatExtent = std::numeric_limits<double>::epsilon();

bool isFlat(const interval::Interval<3>& box) {
  return (box.diagonal().array() <= kFlatExtent).any();
}

// The order p of a rule of (p+1)^3 points; rounded, so that a cube root of
// 27 that comes out as 2.9999999999999996 still gives 2.
unsigned ruleOrder(std::size_t points) {
  return static_cast<unsigned>(std::lround(std::cbrt(static_cast<double>(points)))) - 1u;
}

} // namespace

Query::Query(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
             CellComplex& cell_complex)
    : m_domain(domain), m_material(Material::fromDescriptor(domain.materialDescriptor())),
      m_query_interface(query_interface), m_cell_complex(cell_complex) {}

Query::~Query() = default;

void Query::prepareSurfaceQueries() {}

std::optional<vec3> Query::surfaceOffset(const vec3&, double) const { return std::nullopt; }

std::optional<bool> Query::contains(const vec3&) const { return std::nullopt; }

std::vector<vec3> Query::interiorSamples(double, std::size_t) const { return {}; }

std::unique_ptr<Query> Query::fromInstance(const Zantic::MaterialDomain& domain,
                                           const QueryInterface& query_interface,
                                           CellComplex& cell_complex) {
  Zantic::GeometryType const type = domain.model().type();
  switch (type) {
  case Zantic::GeometryType::Mesh:
    return std::make_unique<Mesh>(domain, query_interface, cell_complex);
  case Zantic::GeometryType::Voxel:
    return std::make_unique<Voxel>(domain, query_interface, cell_complex);
  case Zantic::GeometryType::Line:
    return std::make_unique<Line>(domain, query_interface, cell_complex);
  case Zantic::GeometryType::Surface:
    return std::make_unique<Shell>(domain, query_interface, cell_complex);
  case Zantic::GeometryType::VDB:
    return std::make_unique<VDB>(domain, query_interface, cell_complex);
  case Zantic::GeometryType::ROroImplicit:
    ZABORT("ROro implicit not supported with this build of Zantic");
  }
  ZABORT("Unknown GeometryType");
}

void Query::setActiveCellsEstimate() { setActiveCells(); }

std::size_t Query::resolutionEstimate() const {
  const double h = m_cell_complex.grid().cellSize();
  const double estimate = std::round(m_domain.model().volume() / (h * h * h));
  // Saturates rather than overflowing the conversion at tiny cell sizes.
  if (!(estimate < 1.8e19)) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(estimate);
}

QuadratureRule Query::tensorRule(const IndexTriplet&, const QuadratureRule&) const {
  ZABORT("Not implemented");
}

void Query::fit(std::size_t order, const IndexTriplet& triplet, const interval::Interval<3>& box,
                QuadratureRule& rule, unsigned& order_used, std::vector<double>& weights,
                double& volume) const {

  const std::optional<MomentVector> maybe_moment_vector =
      momentVector(triplet, static_cast<unsigned>(order));
  ZCHECK_F(maybe_moment_vector.has_value(), "Cell at index %s has no geometry %i",
           ::toString(triplet).c_str(), m_cell_complex.isActive(triplet) ? 1 : 0);
  const MomentVector& moments = *maybe_moment_vector;

  const MomentFitter& fitter = m_query_interface.momentFitter();
  const unsigned p = static_cast<unsigned>(m_query_interface.basisOrder());
  // With exact moments only a share of the cell (or of its compact box) at
  // the moments' rounding is not fitted. The fitted rule of any larger sliver
  // is exact for the element integrands, and the fictitious-domain stiffness
  // keeps its bases regular: a scaled full rule there (as below 1e-4 of the
  // cell) cannot balance the tractions on the sliver's surface, which put
  // 0.4 % of a uniform stress into the surface points of such cells.
  // Estimated moments are not fitted in slivers that small: there the
  // estimate is no measure, and its rule would be no rule.
  const double threshold = exactMoments() ? 1e-12 : (p == 2 ? 1e-6 : 1e-4);
  const interval::Interval<3> cell_box = m_cell_complex.grid().tripletToBounds(triplet);

  // The chosen weights on the normalised points of one order; a fitted set
  // lives in per-thread scratch so that no cell allocates for it.
  thread_local Eigen::VectorXd fitted;
  const std::vector<Eigen::Vector3d>* points = nullptr;
  const Eigen::VectorXd* reference_weights = nullptr;
  double weight_scale = 1.0;
  weights.clear();
  if (moments.empty()) {
    // The domain fills the box: the Gauss rule of the basis order. The
    // query interface prepares that order even when it exceeds the
    // quadrature order.
    points = &fitter.points(p);
    reference_weights = &fitter.normalizedWeights(p);
    order_used = p;
    volume = box.measure();
  } else {
    const double reference_extent = MomentFitter::moment_reference_bounds.diagonal()[0];
    volume = box.measure() * moments.moments(0, 0) /
             (reference_extent * reference_extent * reference_extent);
    const double cell_extent = cell_box.diagonal()[0];
    const double cell_volume = cell_extent * cell_extent * cell_extent;
    if ((volume < threshold * cell_volume || volume < threshold * box.measure()) &&
        m_query_interface.useUniformBackground()) {
      // A sliver under the uniform background keeps a small share of a full
      // rule, which keeps the cell's element system regular.
      points = &fitter.points(p);
      reference_weights = &fitter.normalizedWeights(p);
      weight_scale = std::max(threshold, volume / cell_volume);
      order_used = p;
    } else {
      moments.fitWeights(fitter.factorization(moments.order()), fitted);
      points = &fitter.points(moments.order());
      ZCHECK_DBG_S(fitted.size() == static_cast<Eigen::Index>(points->size()),
                   fitted.size() << " fitted weights for " << points->size() << " points");
      reference_weights = &fitted;
      order_used = static_cast<unsigned>(order);
    }
    weights.resize(points->size());
    for (std::size_t q = 0; q < points->size(); ++q) {
      weights[q] = (*reference_weights)(static_cast<Eigen::Index>(q)) * weight_scale;
      ZCHECK_DBG_S(std::isfinite(weights[q]),
                   "weight " << q << " of cell " << ::toString(triplet) << ": " << weights[q]);
    }
  }

  // From the reference box onto the compact box, then into the cell's
  // reference coordinates, in one affine step per point.
  const Eigen::Vector3d reference_centre = MomentFitter::moment_reference_bounds.centroid();
  const Eigen::Vector3d reference_half = 0.5 * MomentFitter::moment_reference_bounds.diagonal();
  const Eigen::Vector3d box_centre = box.centroid();
  const Eigen::Vector3d box_half = 0.5 * box.diagonal();
  const Eigen::Vector3d cell_centre = cell_box.centroid();
  const Eigen::Vector3d cell_half = 0.5 * cell_box.diagonal();
  const double volume_ratio = (box_half.cwiseQuotient(cell_half)).prod() * weight_scale;
  rule.reserve(rule.size() + points->size());
  for (std::size_t q = 0; q < points->size(); ++q) {
    const Eigen::Vector3d real =
        box_centre +
        ((*points)[q] - reference_centre).cwiseQuotient(reference_half).cwiseProduct(box_half);
    const Eigen::Vector3d local =
        reference_centre +
        (real - cell_centre).cwiseQuotient(cell_half).cwiseProduct(reference_half);
    rule.addPoint({local, (*reference_weights)(static_cast<Eigen::Index>(q)) * volume_ratio});
  }
}

std::optional<Zantic::domain_integral::DomainEntry>
Query::domainEntry(std::size_t order, std::size_t cell_index, QuadratureRule& rule) const {
  const IndexTriplet triplet = m_cell_complex.getIndexTriplet(cell_index);
  const std::optional<interval::Interval<3>> maybe_box = compactBounds(triplet);
  if (!maybe_box || isFlat(*maybe_box)) return std::nullopt;

  Zantic::domain_integral::DomainEntry entry;
  entry.bounds = *maybe_box;
  unsigned order_used = 0;
  double volume = 0.0;
  // Cleared in place, keeping its storage for the next cell; a rule that
  // carried tensors starts afresh, since the new points carry none.
  if (rule.hasTensors())
    rule = QuadratureRule();
  else
    rule.clear();
  fit(order, triplet, entry.bounds, rule, order_used, entry.weights, volume);
  entry.order = order_used;
  entry.cellBounds = m_cell_complex.grid().tripletToBounds(triplet);
  return entry;
}

std::optional<GaussianRuleQuery> Query::cellQuadrature(const std::size_t& order,
                                                       const IndexTriplet& triplet) const {
  const std::optional<interval::Interval<3>> maybe_box = compactBounds(triplet);
  if (!maybe_box || isFlat(*maybe_box)) return std::nullopt;
  const interval::Interval<3>& box = *maybe_box;
  QuadratureRule reference_rule;
  unsigned order_used = 0;
  std::vector<double> weights;
  double volume = 0.0;
  fit(order, triplet, box, reference_rule, order_used, weights, volume);

  std::vector<std::shared_ptr<Material>> materials;
  materialPoints(triplet, reference_rule, materials);
  ZCHECK_F(reference_rule.size() == materials.size(),
           "Materials are the incorrect size, %lu vs. %lu",
           static_cast<unsigned long>(reference_rule.size()),
           static_cast<unsigned long>(materials.size()));
  return GaussianRuleQuery(volume, order_used, std::move(weights), std::move(materials), box,
                           m_domain.model().instance_id);
}

void Query::materialPoints(const IndexTriplet& triplet, const QuadratureRule& rule,
                           std::vector<std::shared_ptr<Material>>& materials) const {
  const interval::Interval<3> box = compactBounds(triplet).value();
  std::size_t const n = rule.size();
  const interval::Interval<3> cell_box = m_cell_complex.grid().tripletToBounds(triplet);
  const double fraction = box.measure() / cell_box.measure();
  const unsigned q = ruleOrder(n);
  materials.reserve(materials.size() + n);

  const MomentFitter& fitter = m_query_interface.momentFitter();
  std::size_t non_positive = 0;
  if (m_domain.isOrientationDependent() &&
      m_material->type() == Zantic::AbstractMaterialType::Orthotropic) {
    const auto& orthotropic = static_cast<const OrthotropicMaterial&>(*m_material);
    const QuadratureRule tensor_rule = tensorRule(triplet, rule);
    QuadratureRule stiffness_rule(tensor_rule.positions(), tensor_rule.quadratureWeights());
    auto bundle = TensorBundle::make(6, 6);
    std::vector<Eigen::MatrixXd> raw;
    raw.reserve(tensor_rule.size());
    for (std::size_t i = 0; i < tensor_rule.size(); ++i) {
      Eigen::MatrixXd const orientation = tensor_rule.tensors().getTensor(i);
      OrthotropicMaterial rotated = orthotropic;
      rotated.updateOrientation(Eigen::AngleAxis<double>(
          orientation(3),
          Eigen::Vector3d(orientation(0), orientation(1), orientation(2)).normalized()));
      raw.emplace_back(rotated.stiffness());
      bundle->addTensor(raw.back());
    }
    stiffness_rule.setTensors(std::move(bundle));
    const std::vector<Eigen::MatrixXd> tensors =
        MomentTensors(stiffness_rule, q).fit_impl(fitter.points(q), fitter.factorization(q));
    const QuadratureRule& reference_rule = rule;
    ZCHECK(tensors.size() == reference_rule.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double w = rule.point(i).weight;
      Eigen::MatrixXd stiffness;
      if (w > 0.0) {
        stiffness = tensors[i] * (fraction / w);
      } else {
        stiffness = raw[i];
        ++non_positive;
      }
      materials.push_back(std::make_shared<AnisotropicMaterial>(stiffness, m_material->density()));
    }
  } else if (m_domain.isSpatiallyVariable()) {
    const QuadratureRule tensor_rule = tensorRule(triplet, rule);
    const std::vector<Eigen::MatrixXd> tensors =
        MomentTensors(tensor_rule, q).fit_impl(fitter.points(q), fitter.factorization(q));
    const QuadratureRule& reference_rule = rule;
    ZCHECK(tensors.size() == reference_rule.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double w = rule.point(i).weight;
      if (w > 0.0) {
        materials.push_back(m_material->updateParameters(tensors[i] * (fraction / w)));
      } else {
        materials.push_back(m_material->updateParameters(tensor_rule.tensors().getTensor(i)));
        ++non_positive;
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) materials.push_back(m_material);
  }
  if (non_positive > 0) m_non_positive_weights.fetch_add(non_positive, std::memory_order_relaxed);
}

} // namespace Zantic::material_domain
