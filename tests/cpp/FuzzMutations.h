// Mutations of small seed files for the reader fuzz tests: byte changes,
// hostile numbers in place of digits, deleted, repeated and inserted spans,
// truncation. A fixed seed and a bounded count and time keep every run the
// same and short.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QuietLog.h"

namespace fuzz {

/// Silences standard error for a scope: thousands of refusals are expected.
using ::QuietLog;

inline std::string mutate(std::string bytes, std::mt19937& random) {
  static const char* const kNumbers[] = {"-1",         "0",           "4294967295", "4294967296",
                                         "2147483648", "1e308",       "-1e308",     "nan",
                                         "inf",        "99999999999", "65536",      "3.5"};
  auto below = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const int rounds = 1 + static_cast<int>(below(3));
  for (int round = 0; round < rounds && !bytes.empty(); ++round) {
    const size_t at = below(bytes.size());
    switch (below(7)) {
    case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8))); break;
    case 1: {
      static const unsigned char kBytes[] = {0x00, 0xff, 0x7f, 0x80, 0x01, 0xfe};
      bytes[at] = static_cast<char>(kBytes[below(sizeof kBytes)]);
      break;
    }
    case 2: {
      // A number of the text replaced by a hostile one.
      size_t start = at;
      while (start < bytes.size() && !(bytes[start] >= '0' && bytes[start] <= '9')) ++start;
      size_t end = start;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
        ++end;
      if (start < bytes.size())
        bytes.replace(start, end - start, kNumbers[below(std::size(kNumbers))]);
      break;
    }
    case 3: bytes.erase(at, 1 + below(32)); break;
    case 4: bytes.insert(at, bytes.substr(at, 1 + below(64))); break;
    case 5: bytes.resize(at); break;
    default: {
      // Four bytes of a little-endian count set to a large or negative value.
      static const std::uint32_t kWords[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0x00010000u,
                                             0u};
      const std::uint32_t w = kWords[below(std::size(kWords))];
      for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
        bytes[at + k] = static_cast<char>((w >> (8 * k)) & 0xff);
      break;
    }
    }
  }
  return bytes;
}

/// Calls `read` on up to `count` mutations of the seeds (taken in turn),
/// stopping early after `seconds`; returns how many were tried. The first
/// `kAlwaysTried` run whatever the clock says, so that a loaded machine still
/// tries the same first files and what the tests expect of them holds.
inline int run(const std::vector<std::string>& seeds, int count, double seconds, unsigned seed,
               const std::function<void(const std::string& bytes)>& read) {
  constexpr int kAlwaysTried = 40;
  std::mt19937 random(seed);
  const auto start = std::chrono::steady_clock::now();
  int tried = 0;
  for (; tried < count; ++tried) {
    if (tried >= kAlwaysTried &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
      break;
    read(mutate(seeds[static_cast<size_t>(tried) % seeds.size()], random));
  }
  return tried;
}

} // namespace fuzz
