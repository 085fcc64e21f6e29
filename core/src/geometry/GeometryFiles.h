// Conventions shared by the geometry file readers: the path is opened once
// as a check, and the format is the exact text after the last '.'.
#pragma once

#include <string>

namespace geometry_files {

// Fails the "Bad file" check unless the path can be opened for reading.
void checkReadable(const std::string& path);

// The text after the last '.', or the whole path when it has none.
std::string extension(const std::string& path);

} // namespace geometry_files
