// Multi-colour ordering: greedy colourings of small graphs worked out by
// hand (rows alone and in groups), the symmetric closure of a one-sided
// pattern, and the colouring of a trilinear element grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "linear_solver/FemSystems.h"
#include "linear_solver/RowColouring.h"

namespace {

using linear_solver::RowColouring;

struct Pattern {
  std::vector<std::int64_t> ptr{0};
  std::vector<int> col;
  std::ptrdiff_t rows() const { return static_cast<std::ptrdiff_t>(ptr.size()) - 1; }
};

// Rows from lists of columns (the diagonal added to every row).
Pattern pattern(const std::vector<std::vector<int>>& rows) {
  Pattern p;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<int> r = rows[i];
    r.push_back(static_cast<int>(i));
    std::sort(r.begin(), r.end());
    p.col.insert(p.col.end(), r.begin(), r.end());
    p.ptr.push_back(static_cast<std::int64_t>(p.col.size()));
  }
  return p;
}

// Each group once, ascending within a colour, every row in one group, and no
// coupling between two groups of one colour in either direction.
void expectValid(const Pattern& p, const RowColouring& rc) {
  std::ptrdiff_t const n = p.rows();
  std::vector<int> colour(static_cast<std::size_t>(n), -1), group(static_cast<std::size_t>(n), -1);
  for (std::size_t c = 0; c < rc.colours(); ++c) {
    EXPECT_LT(rc.colourPtr[c], rc.colourPtr[c + 1]) << "empty colour " << c;
    for (std::int64_t q = rc.colourPtr[c]; q < rc.colourPtr[c + 1]; ++q) {
      if (q > rc.colourPtr[c]) EXPECT_LT(rc.groups[q - 1], rc.groups[q]);
      const auto [b, e] = rc.rowsOf(rc.groups[q]);
      for (int i = b; i < e; ++i) {
        ASSERT_EQ(colour[i], -1) << "row " << i << " listed twice";
        colour[i] = static_cast<int>(c);
        group[i] = rc.groups[q];
      }
    }
  }
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    ASSERT_GE(colour[i], 0) << "row " << i << " missing";
    for (std::int64_t k = p.ptr[i]; k < p.ptr[i + 1]; ++k)
      if (group[p.col[k]] != group[i])
        EXPECT_NE(colour[i], colour[p.col[k]]) << i << " - " << p.col[k];
  }
}

TEST(RowColouring, GreedyColouringsOfSmallGraphs) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> rows;
    std::vector<int> groupPtr;
    std::vector<std::int64_t> colourPtr;
    std::vector<int> order; // of the groups
  };
  const Case cases[] = {
      {"no rows", {}, {}, {0}, {}},
      {"diagonal only", {{}, {}, {}}, {}, {0, 3}, {0, 1, 2}},
      {"path", {{1}, {0, 2}, {1, 3}, {2, 4}, {3}}, {}, {0, 3, 5}, {0, 2, 4, 1, 3}},
      // a triangle 0-1-2 with 3 hanging on 2
      {"triangle", {{1, 2}, {0, 2}, {0, 1, 3}, {2}}, {}, {0, 2, 3, 4}, {0, 3, 1, 2}},
      // a star: the centre first, then leaves that only see it
      {"star", {{1, 2, 3}, {0}, {0}, {0}}, {}, {0, 1, 4}, {0, 1, 2, 3}},
      // couplings only one way (upper triangle of a path): colours as the path
      {"one-sided path", {{1}, {2}, {3}, {}}, {}, {0, 2, 4}, {0, 2, 1, 3}},
      // row 0 couples to row 3, row 3 not to row 0
      {"one-sided forward edge", {{3}, {}, {}, {}}, {}, {0, 3, 4}, {0, 1, 2, 3}},
      // a path of six rows in pairs: a path of three groups; the coupling
      // inside a pair does not count
      {"path in pairs",
       {{1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4}},
       {0, 2, 4, 6},
       {0, 2, 3},
       {0, 2, 1}},
      // groups of unequal size: {0}, {1, 2, 3}, {4}; 0 and 4 both touch the
      // middle group only
      {"groups of unequal size",
       {{1}, {0, 2}, {1, 3}, {2, 4}, {3}},
       {0, 1, 4, 5},
       {0, 2, 3},
       {0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pattern p = pattern(c.rows);
    const RowColouring rc =
        linear_solver::colourRows(p.rows(), p.ptr.data(), p.col.data(), c.groupPtr);
    EXPECT_EQ(rc.colourPtr, c.colourPtr);
    EXPECT_EQ(rc.groups, c.order);
    // the one-sided cases are checked against their symmetric closure
    Pattern closure = p;
    {
      std::vector<std::vector<int>> both(c.rows.size());
      for (std::size_t i = 0; i < c.rows.size(); ++i)
        for (int j : c.rows[i]) both[i].push_back(j), both[j].push_back(static_cast<int>(i));
      for (auto& r : both)
        std::sort(r.begin(), r.end()), r.erase(std::unique(r.begin(), r.end()), r.end());
      closure = pattern(both);
    }
    expectValid(closure, rc);
  }
}

// The node graph of trilinear elements on a structured grid holds cliques of
// eight (the nodes of a cell), and eight colours suffice: the greedy colouring
// finds them.
TEST(RowColouring, StructuredElasticGridTakesEightColours) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 7, 4, 3, 0.25);
  BasisGrid grid(complex, 1);
  fem_systems::Matrix const K = grid.initializeMatrix(1);
  Pattern p;
  p.ptr.assign(K.outerIndexPtr(), K.outerIndexPtr() + K.rows() + 1);
  p.col.assign(K.innerIndexPtr(), K.innerIndexPtr() + K.nonZeros());
  const RowColouring rc = linear_solver::colourRows(p.rows(), p.ptr.data(), p.col.data());
  EXPECT_EQ(rc.colours(), 8u);
  expectValid(p, rc);
}

TEST(RowColouring, GroupsMustCoverTheRows) {
  const Pattern p = pattern({{1}, {0}, {}});
  for (const std::vector<int>& groups : {std::vector<int>{0, 2}, std::vector<int>{1, 3}})
    EXPECT_EQ(thrownText<std::invalid_argument>(
                  [&] { linear_solver::colourRows(p.rows(), p.ptr.data(), p.col.data(), groups); }),
              "The row groups of a colouring must cover the rows");
}

} // namespace
