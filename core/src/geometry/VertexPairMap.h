// VertexPairMap: vertex indices keyed by an unordered pair of vertex indices.
// Mesh cutting and refinement use it to make one new vertex per source edge,
// so that the facets on both sides of an edge share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

// Hashes a pair already put in (smaller, larger) order.
struct PairHash {
  std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const noexcept {
    // splitmix64 finaliser over both halves: std::hash of an integer is the
    // identity here, which would cluster neighbouring edges.
    std::uint64_t z = static_cast<std::uint64_t>(p.first) * 0x9E3779B97F4A7C15ULL ^
                      (static_cast<std::uint64_t>(p.second) + 0x632BE59BD9B4E019ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

/// Compares pairs already put in (smaller, larger) order.
struct PairEqual {
  bool operator()(const std::pair<std::size_t, std::size_t>& p,
                  const std::pair<std::size_t, std::size_t>& q) const noexcept {
    return p == q;
  }
};

class VertexPairMap {
public:
  bool contains(std::size_t a, std::size_t b) const { return m_map.count(key(a, b)) != 0; }
  /// An absent pair is entered with 0.
  std::size_t get(std::size_t a, std::size_t b) { return m_map[key(a, b)]; }
  /// Replaces an existing value.
  void insert(std::size_t a, std::size_t b, std::size_t v) { m_map[key(a, b)] = v; }
  std::size_t size() const { return m_map.size(); }
  void reserve(std::size_t n) { m_map.reserve(n); }

private:
  static std::pair<std::size_t, std::size_t> key(std::size_t a, std::size_t b) {
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
  }

  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash, PairEqual> m_map;
};
