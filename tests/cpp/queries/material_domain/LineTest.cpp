// The line domain query through the query interface: the volume of a
// poly-line is the sum of length times cross-section area (thin and thick
// edges, edges in grid planes, along grid lines and through grid nodes),
// every active cell has an entry, the activation does not depend on the
// thread count, and the tensor rule is the pieces' own order-3 rule.
#include "queries/material_domain/Line.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "interface/Models.h"
#include "queries/material_domain/DomainQueryTestSupport.h"

using namespace domaintests;
using namespace queryfixtures;

namespace {

Zantic::MaterialDomain lineDomain(const PolyLine& line, const std::string& id = "line") {
  Zantic::LineModel model(line);
  model.instance_id = id;
  return Zantic::MaterialDomain(model, steel());
}

void addEdge(PolyLine& line, const vec3& a, const vec3& b, double area) {
  const auto i = static_cast<unsigned>(line.addVertex(a));
  const auto j = static_cast<unsigned>(line.addVertex(b));
  line.addEdge(i, j, area);
}

double lineVolume(const PolyLine& line) {
  double v = 0.0;
  for (const auto& e : line.edges())
    v += (line.vertices()[e.vertices[1]] - line.vertices()[e.vertices[0]]).norm() * e.area;
  return v;
}

} // namespace

TEST(LineQuery, VolumeIsLengthTimesAreaAndEveryCellHasAnEntry) {
  PolyLine line;
  // A poly-line of three thin edges sharing vertices, and thick edges that
  // become bundles of 3 x 3 and 6 x 6 integration lines.
  const auto v0 = static_cast<unsigned>(line.addVertex({0.05, 0.1, 0.2}));
  const auto v1 = static_cast<unsigned>(line.addVertex({1.3, 0.4, 0.35}));
  const auto v2 = static_cast<unsigned>(line.addVertex({1.1, 1.2, 0.9}));
  const auto v3 = static_cast<unsigned>(line.addVertex({0.2, 1.25, 1.3}));
  line.addEdge(v0, v1, 1e-8);
  line.addEdge(v1, v2, 1e-8);
  line.addEdge(v2, v3, 1e-8);
  addEdge(line, {0.1, 0.9, 0.1}, {1.2, 0.15, 1.1}, 2e-5);
  addEdge(line, {0.3, 0.3, 1.2}, {1.0, 1.1, 0.2}, 0.01);
  for (double h : {0.31, 0.12}) {
    QueryInterface qi(elastic(h), {lineDomain(line)}, true, false);
    const EntrySum sum = entryVolume(qi, 0);
    EXPECT_NEAR(sum.volume, lineVolume(line), 1e-10 * lineVolume(line)) << "h " << h;
    EXPECT_EQ(sum.entries, qi.cellCount()) << "h " << h;
    EXPECT_TRUE(entrylessCells(qi).empty()) << "h " << h;
  }
}

TEST(LineQuery, LinesInGridPlanesAlongGridLinesAndThroughNodesRunThroughSetUp) {
  const double h = 0.2;
  const vec3 lo(0.0, 0.0, 0.0), hi(2.0, 2.0, 2.0);
  const Grid grid = gridOver(h, lo, hi);
  auto node = [&](int i, int j, int k) { return vec3(grid.m_origin + h * vec3(i, j, k)); };
  PolyLine line;
  addEdge(line, node(1, 3, 2) + vec3(0.03, 0, 0.07), node(8, 3, 2) + vec3(0.01, 0, 0.07),
          1e-4);                                                         // in a plane y = c
  addEdge(line, node(2, 2, 1), node(2, 2, 8), 1e-4);                     // along a grid line
  addEdge(line, node(1, 1, 1), node(7, 7, 7), 1e-4);                     // through nodes
  addEdge(line, node(3, 6, 3), node(6, 6, 6), 1e-4);                     // in a plane, via edges
  addEdge(line, node(4, 1, 5), node(4, 5, 5) + vec3(0, 0.05, 0), 0.004); // thick, on a grid line
  QueryInterface qi(elastic(h), {domain(frame(lo, hi), "frame"), lineDomain(line)}, true, false);
  ASSERT_EQ(qi.grid().m_origin, grid.m_origin);
  EXPECT_NEAR(entryVolume(qi, 1).volume, lineVolume(line), 1e-10 * lineVolume(line));
  EXPECT_TRUE(entrylessCells(qi).empty());
}

TEST(LineQuery, ResolutionSearchEndsWithEveryCellHoldingAPiece) {
  PolyLine line;
  addEdge(line, {0.05, 0.1, 0.2}, {1.3, 0.4, 0.35}, 1e-4);
  addEdge(line, {0.3, 0.3, 1.2}, {1.0, 1.1, 0.2}, 1e-4);
  QueryInterface qi(elastic(std::nullopt, 60), {lineDomain(line)}, true, false);
  EXPECT_GT(qi.cellCount(), 20u);
  EXPECT_NEAR(entryVolume(qi, 0).volume, lineVolume(line), 1e-10 * lineVolume(line));
  EXPECT_TRUE(entrylessCells(qi).empty());
}

TEST(LineQuery, AWalkThatFailsNamesTheModelEdgeAndItsIntegrationLine) {
  // A thick first edge (a bundle of 3 x 3 lines), then an edge with a NaN
  // end point, whose walk starts outside the grid.
  PolyLine line;
  addEdge(line, {0.1, 0.1, 0.1}, {0.9, 0.2, 0.3}, 1e-3);
  addEdge(line, {0.2, 0.2, 0.2}, {0.3, 0.2, 0.2}, 1e-9);
  PolyLine broken = line;
  addEdge(broken, {std::nan(""), 0.5, 0.5}, {0.4, 0.5, 0.5}, 1e-9);
  // the grid is laid over the good edges' box: a frame of them
  std::string const text = fatalText([&] {
    QueryInterface qi(
        elastic(0.1),
        {domain(frame({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}), "frame"), lineDomain(broken)}, true,
        false);
  });
  EXPECT_NE(text.find("Cell walk of edge 2 (integration line 10) left the grid"), std::string::npos)
      << text;
}

TEST(LineQuery, ActivationIsTheSameAtOneAndEightThreads) {
  // Enough edges for several chunks of the parallel walk.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0.0, 1.0);
  PolyLine line;
  for (int i = 0; i < 24000; ++i) {
    const vec3 a(coord(rng), coord(rng), coord(rng));
    addEdge(line, a, a + 0.1 * vec3(coord(rng), coord(rng), coord(rng)), 1e-9);
  }
  auto make = [&] {
    return std::make_unique<QueryInterface>(
        elastic(0.05), std::vector<Zantic::MaterialDomain>{lineDomain(line)}, true, false);
  };
  const std::vector<IndexTriplet> one = activationAt(1, make);
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, activationAt(8, make));
}

TEST(LineQuery, TensorRuleIsThePiecesOwnOrderThreeRule) {
  PolyLine line;
  addEdge(line, {0.1, 0.1, 0.1}, {0.9, 0.5, 0.7}, 1e-8);
  Zantic::LineModel model(line);
  Zantic::MaterialDomain const with_field(model, steel(), [](const std::array<double, 3>& p) {
    return Zantic::Tensor({p[0], p[1], p[2]}, 3, 1);
  });
  QueryInterface qi(elastic(0.3), {with_field}, true, false);
  const auto& query = dynamic_cast<const Zantic::material_domain::Line&>(*qi.domainQueries()[0]);
  const QuadratureRule given(-1.0, 1.0, 4);
  double volume = 0.0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const IndexTriplet cell = qi.cellTriplet(c);
    const QuadratureRule rule = query.tensorRule(cell, given);
    ASSERT_EQ(rule.size(), 3u * query.pieces(cell)->edgeCount());
    ASSERT_EQ(rule.tensors().size(), rule.size());
    const interval::Interval<3> cb = *query.compactBounds(cell);
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const vec3 physical =
          cb.centroid().array() + 0.5 * rule.point(q).position.array() * cb.diagonal().array();
      // the field is linear, so interpolating its vertex values is exact
      EXPECT_NEAR(rule.tensors().getTensor(q)(1, 0), physical.y(), 1e-12);
    }
    volume += rule.getVolume() / 8.0 * cb.measure();
  }
  EXPECT_NEAR(volume, lineVolume(line), 1e-12 * lineVolume(line));

  const IndexTriplet far{-5, -5, -5};
  EXPECT_NE(
      fatalText([&] { query.tensorRule(far, given); }).find("find_cell != m_line_cells.end()"),
      std::string::npos);
}
