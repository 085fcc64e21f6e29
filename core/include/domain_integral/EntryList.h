// EntryList: the per-cell list of an element cache, with room for one entry
// inside the list itself. Almost every cell holds a single material domain,
// so a cache of millions of cells needs no heap block per cell; further
// entries go to a vector.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace Zantic::domain_integral {

template <typename T>
class EntryList {
public:
  std::size_t size() const { return m_first ? 1 + m_rest.size() : 0; }
  bool empty() const { return !m_first; }

  void push_back(T value) {
    if (!m_first)
      m_first.emplace(std::move(value));
    else
      m_rest.push_back(std::move(value));
  }

  /// No index check.
  T const& operator[](std::size_t i) const { return i == 0 ? *m_first : m_rest[i - 1]; }

  class const_iterator {
  public:
    const_iterator(const EntryList* list, std::size_t i) : m_list(list), m_i(i) {}
    T const& operator*() const { return (*m_list)[m_i]; }
    T const* operator->() const { return &(*m_list)[m_i]; }
    const_iterator& operator++() {
      ++m_i;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return m_i != other.m_i; }
    bool operator==(const const_iterator& other) const { return m_i == other.m_i; }

  private:
    const EntryList* m_list;
    std::size_t m_i;
  };

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

private:
  std::optional<T> m_first;
  std::vector<T> m_rest;
};

} // namespace Zantic::domain_integral
