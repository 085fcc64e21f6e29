// MTObjectStore: objects made inside OpenMP loops that must outlive them,
// kept in one list per thread so that adding takes no lock. Every object
// stays where it was put until the store is destroyed; references to it stay
// valid.
#pragma once

#include <cstddef>
#include <forward_list>
#include <utility>
#include <vector>

#include <omp.h>

namespace Zantic::utils {

template <typename T>
class MTObjectStore {
public:
  /// Sizes the store to the team of a parallel region opened here: callers
  /// must not add from more threads than that.
  MTObjectStore() {
    int threads = 1;
#pragma omp parallel
    {
#pragma omp single
      threads = omp_get_num_threads();
    }
    m_lists.resize(static_cast<std::size_t>(threads));
  }

  MTObjectStore(const MTObjectStore&) = delete;
  MTObjectStore& operator=(const MTObjectStore&) = delete;

  /// Adds an object to the calling thread's list and returns it.
  template <typename... Args>
  T& emplace(Args&&... args) {
    return list().emplace_front(std::forward<Args>(args)...);
  }

  std::size_t threadCount() const { return m_lists.size(); }

  /// Objects held, over all threads (not for use during a parallel fill).
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& l : m_lists)
      for (auto it = l.begin(); it != l.end(); ++it) ++n;
    return n;
  }

private:
  std::forward_list<T>& list() {
    // A thread number beyond the sizing team would race on another list.
    return m_lists.at(static_cast<std::size_t>(omp_get_thread_num()));
  }

  std::vector<std::forward_list<T>> m_lists;
};

} // namespace Zantic::utils
