// Command-line lists of the benchmarks: "a,b,c" into its items.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace benchargs {

inline std::vector<std::string> commaList(const std::string& s) {
  std::vector<std::string> v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(item);
  return v;
}

} // namespace benchargs
