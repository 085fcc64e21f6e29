// Multi-colour ordering: greedy colourings of small graphs worked out by
// hand, the symmetric closure of a one-sided pattern, and the colouring of an
// elastic system on a structured grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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

// Each row once, ascending within a colour, and no coupling inside a colour
// in either direction.
void expectValid(const Pattern& p, const RowColouring& rc) {
  std::ptrdiff_t const n = p.rows();
  ASSERT_EQ(rc.rows.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(rc.colourPtr.back(), n);
  std::vector<int> colour(static_cast<std::size_t>(n), -1);
  for (std::size_t c = 0; c < rc.colours(); ++c) {
    EXPECT_LT(rc.colourPtr[c], rc.colourPtr[c + 1]) << "empty colour " << c;
    for (std::int64_t q = rc.colourPtr[c]; q < rc.colourPtr[c + 1]; ++q) {
      ASSERT_EQ(colour[rc.rows[q]], -1) << "row listed twice";
      colour[rc.rows[q]] = static_cast<int>(c);
      if (q > rc.colourPtr[c]) EXPECT_LT(rc.rows[q - 1], rc.rows[q]);
    }
  }
  for (std::ptrdiff_t i = 0; i < n; ++i)
    for (std::int64_t k = p.ptr[i]; k < p.ptr[i + 1]; ++k)
      if (p.col[k] != i) EXPECT_NE(colour[i], colour[p.col[k]]) << i << " - " << p.col[k];
}

TEST(RowColouring, GreedyColouringsOfSmallGraphs) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> rows;
    std::vector<std::int64_t> colourPtr;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"no rows", {}, {0}, {}},
      {"diagonal only", {{}, {}, {}}, {0, 3}, {0, 1, 2}},
      {"path", {{1}, {0, 2}, {1, 3}, {2, 4}, {3}}, {0, 3, 5}, {0, 2, 4, 1, 3}},
      // a triangle 0-1-2 with 3 hanging on 2
      {"triangle", {{1, 2}, {0, 2}, {0, 1, 3}, {2}}, {0, 2, 3, 4}, {0, 3, 1, 2}},
      // a star: the centre first, then leaves that only see it
      {"star", {{1, 2, 3}, {0}, {0}, {0}}, {0, 1, 4}, {0, 1, 2, 3}},
      // couplings only one way (upper triangle of a path): colours as the path
      {"one-sided path", {{1}, {2}, {3}, {}}, {0, 2, 4}, {0, 2, 1, 3}},
      // row 0 couples to row 3, row 3 not to row 0
      {"one-sided forward edge", {{3}, {}, {}, {}}, {0, 3, 4}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pattern p = pattern(c.rows);
    const RowColouring rc = linear_solver::colourRows(p.rows(), p.ptr.data(), p.col.data());
    EXPECT_EQ(rc.colourPtr, c.colourPtr);
    EXPECT_EQ(rc.rows, c.order);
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

} // namespace
