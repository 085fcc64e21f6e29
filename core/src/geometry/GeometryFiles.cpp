#include "geometry/GeometryFiles.h"

#include <fstream>

#include "interface/Logging.h"

namespace geometry_files {

void checkReadable(const std::string& path) {
  std::ifstream probe(path);
  ZCHECK_F(probe.good(), "Bad file: %s", path.c_str());
}

std::string extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

void logParseError(const std::string& path, const std::exception& error) {
  ZLOG(-2) << "Parsing " << path << ", encountered the following error: " << error.what();
}

} // namespace geometry_files
