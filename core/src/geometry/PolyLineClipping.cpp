// PolyLine: what the line domains ask of a poly-line cell by cell. Box
// tests, the step from one grid cell to the next along an edge, clipping to
// boxes, line quadrature and the integration lines of thick edges. All const:
// they are called from many threads at once on one poly-line.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "geometry/GeometricPrimitives.h"
#include "geometry/PolyLine.h"
#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "utils/quadrature_typedefs.h"

namespace {

// A box of no extent would stall a cell walk and clips nothing sensible.
void checkBox(const interval::Interval<3>& box) {
  for (int k = 0; k < 3; ++k) {
    const double lo = box.bounds()(k, 0);
    const double hi = box.bounds()(k, 1);
    const double size = hi - lo;
    if (!(std::isfinite(lo) && std::isfinite(hi) && std::isfinite(size) && size > 0.0))
      throw std::invalid_argument("Box must have a positive, finite size on every axis.");
  }
}

// Exits closer than this to a face count as exits through it.
constexpr double kFaceTolerance = 1e-10;

// Below this ratio of area to squared diagonal an edge is a single line.
constexpr double kThinRatio = 1e-7;
// Above this one it needs the finer 6 x 6 bundle.
constexpr double kThickRatio = 0.001;

} // namespace

bool PolyLine::prepareTensorsOf(PolyLine& out) const {
  const TensorBundle& source = tensors();
  if (source.rows() == 0 && source.cols() == 0) return false;
  const TensorBundle& target = out.tensors();
  if (target.rows() == 0 && target.cols() == 0 && target.size() == 0)
    out.setTensors(TensorBundle::make(source.rows(), source.cols()));
  // A bundle that holds no tensors has none to hand on, as with interpolateSlice.
  return source.size() > 0;
}

bool PolyLine::edgeIntersect(const interval::Interval<3>& box, size_t i) const {
  const Zantic::Edge& e = edge(i);
  const vec3& a = vertexOf(e, 0);
  const vec3 d = vertexOf(e, 1) - a;
  double t_enter = 0.0;
  double t_exit = 0.0;
  slabMethod(box, a, d, t_enter, t_exit);
  if (t_enter > 1.0) return false;
  return !(t_exit < 0.0 || t_enter > t_exit);
}

PolyLine::GridStep PolyLine::nextBoxDirection(const interval::Interval<3>& box, size_t i) const {
  checkBox(box);
  const Zantic::Edge& e = edge(i);
  const vec3& a = vertexOf(e, 0);
  const vec3 d = vertexOf(e, 1) - a;

  // An axis along which the edge does not move cannot be left through.
  double t_exit = std::numeric_limits<double>::infinity();
  int exit_axis = -1;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0.0) continue;
    const double r = 1.0 / d[k];
    const double t1 = (box.bounds()(k, 0) - a[k]) * r;
    const double t2 = (box.bounds()(k, 1) - a[k]) * r;
    const double far = std::max(t1, t2);
    if (far < t_exit) {
      t_exit = far;
      exit_axis = k;
    }
  }
  GridStep step{0, 0, 0};
  if (!(t_exit <= 1.0)) return step;

  // Only faces the edge moves towards: stepping back through a face the edge
  // merely grazes would send the walk into a cell it has already left.
  const vec3 p = a + t_exit * d;
  for (int k = 0; k < 3; ++k) {
    if (d[k] > 0.0 && (k == exit_axis || std::abs(p[k] - box.bounds()(k, 1)) < kFaceTolerance))
      step[k] = 1;
    else if (d[k] < 0.0 && (k == exit_axis || std::abs(p[k] - box.bounds()(k, 0)) < kFaceTolerance))
      step[k] = -1;
  }
  return step;
}

void PolyLine::trimEdge(const interval::Interval<3>& box, PolyLine& out, size_t i) const {
  checkBox(box);
  const Zantic::Edge& e = edge(i);
  const unsigned int first = e.vertices[0];
  const unsigned int second = e.vertices[1];
  const vec3 a = vertexOf(e, 0);
  const vec3 b = vertexOf(e, 1);
  const double area = e.area;
  const bool carry = prepareTensorsOf(out);
  const TensorBundle& source = tensors();

  // Each end of the piece with its tensor: a copy of a vertex's, or the
  // interpolation between the ends at the cut.
  auto copyOf = [&](unsigned int v) { return Eigen::MatrixXd(source.getTensor(v)); };
  auto append = [&](const vec3& p, const vec3& q, const auto& tensor_p, const auto& tensor_q) {
    const auto ip = static_cast<unsigned int>(out.addVertex(p));
    const auto iq = static_cast<unsigned int>(out.addVertex(q));
    out.m_edges.emplace_back(std::array<unsigned int, 2>{ip, iq}, area);
    if (carry) {
      out.m_tensors->addTensor(tensor_p());
      out.m_tensors->addTensor(tensor_q());
    }
  };

  const bool a_inside = box.contains(a);
  const bool b_inside = box.contains(b);
  double tmin = 0.0;
  double tmax = 0.0;
  if (a_inside && b_inside) {
    append(
        a, b, [&] { return copyOf(first); }, [&] { return copyOf(second); });
  } else if (a_inside) {
    slabMethod(box, a, b - a, tmin, tmax);
    append(
        a, vec3(a + tmax * (b - a)), [&] { return copyOf(first); },
        [&] { return source.interpolate(first, second, tmax); });
  } else if (b_inside) {
    slabMethod(box, b, a - b, tmin, tmax);
    append(
        vec3(b + tmax * (a - b)), b, [&] { return source.interpolate(second, first, tmax); },
        [&] { return copyOf(second); });
  } else {
    slabMethod(box, a, b - a, tmin, tmax);
    if (tmin > 1.0 || tmax < 0.0 || tmax < tmin) return;
    append(
        vec3(a + tmin * (b - a)), vec3(a + tmax * (b - a)),
        [&] { return source.interpolate(first, second, tmin); },
        [&] { return source.interpolate(first, second, tmax); });
  }
}

PolyLine PolyLine::trimToBox(const interval::Interval<3>& box) const {
  checkBox(box);
  PolyLine result;
  prepareTensorsOf(result);
  for (size_t i = 0; i < m_edges.size(); ++i) trimEdge(box, result, i);
  return result;
}

PolyLine PolyLine::trimSubSetToBox(const interval::Interval<3>& box,
                                   const std::vector<size_t>& ids) const {
  checkBox(box);
  PolyLine result;
  prepareTensorsOf(result);
  for (size_t id : ids) trimEdge(box, result, id);
  return result;
}

QuadratureRule PolyLine::quadrature(unsigned int order, bool tensors) const {
  QuadratureRule rule;
  std::vector<double> x;
  std::vector<double> w;
  GaussLegendreQuadrature(0.0, 1.0, order, x, w);
  rule.reserve(m_edges.size() * x.size());

  TensorBundle::InterpolationList records;
  if (tensors) records.reserve(m_edges.size() * x.size());
  for (const Zantic::Edge& e : m_edges) {
    const vec3& a = vertexOf(e, 0);
    const vec3 d = vertexOf(e, 1) - a;
    const double length = d.norm();
    const vec3 u = d.squaredNorm() > 0.0 ? vec3(d / length) : d;
    for (size_t k = 0; k < x.size(); ++k) {
      rule.addPoint(QuadraturePoint{a + (x[k] * length) * u, length * e.area * w[k]});
      if (tensors) records.emplace_back(e.vertices[0], e.vertices[1], x[k]);
    }
  }
  if (tensors) rule.setTensors(this->tensors().interpolateSlice(records));
  return rule;
}

PolyLine PolyLine::generateIntegrationLines() const {
  const double diagonal_squared = expandedBounds().diagonal().squaredNorm();
  std::vector<double> x3, w3, x6, w6;
  LobattoQuadrature(-0.5, 0.5, 3, x3, w3);
  LobattoQuadrature(-0.5, 0.5, 6, x6, w6);

  PolyLine integration_lines;
  const bool carry = prepareTensorsOf(integration_lines);
  const TensorBundle& source = tensors();
  auto addLine = [&](const vec3& p, const vec3& q, unsigned int first, unsigned int second,
                     double area) {
    const auto ip = static_cast<unsigned int>(integration_lines.addVertex(p));
    const auto iq = static_cast<unsigned int>(integration_lines.addVertex(q));
    integration_lines.m_edges.emplace_back(std::array<unsigned int, 2>{ip, iq}, area);
    if (carry) {
      integration_lines.m_tensors->addTensor(Eigen::MatrixXd(source.getTensor(first)));
      integration_lines.m_tensors->addTensor(Eigen::MatrixXd(source.getTensor(second)));
    }
  };

  for (const Zantic::Edge& e : m_edges) {
    const vec3& a = vertexOf(e, 0);
    const vec3& b = vertexOf(e, 1);
    const double ratio = e.area / diagonal_squared;
    // A poly-line of no extent at all (D^2 = 0) has only thin edges; a NaN
    // ratio is not a thickness either.
    if (!(diagonal_squared > 0.0) || !(ratio >= kThinRatio)) {
      addLine(a, b, e.vertices[0], e.vertices[1], e.area);
      continue;
    }
    const bool thick = ratio > kThickRatio;
    const std::vector<double>& x = thick ? x6 : x3;
    const std::vector<double>& w = thick ? w6 : w3;
    const vec3 d = b - a;
    const vec3 u = d.squaredNorm() > 0.0 ? vec3(d / d.norm()) : d;
    vec3 t1;
    vec3 t2;
    build_orthonormal_frame(u, t1, t2);
    const double s = e.m_side_length;
    for (size_t j = 0; j < x.size(); ++j)
      for (size_t i = 0; i < x.size(); ++i) {
        const vec3 offset = s * (x[i] * t2 + x[j] * t1);
        addLine(a + offset, b + offset, e.vertices[0], e.vertices[1], e.area * w[j] * w[i]);
      }
  }
  if (carry) ZCHECK(integration_lines.tensors().size() == integration_lines.vertexCount());
  return integration_lines;
}
