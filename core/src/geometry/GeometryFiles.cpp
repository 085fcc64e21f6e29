/*
 * Turns a failed path probe, an unknown extension or a parse exception into the error text the
 * geometry readers report, keeping no state between calls.
 */
#include "geometry/GeometryFiles.h"

#include <cerrno>

#include "interface/Logging.h"
#include "utils/FileAccess.h"

namespace geometry_files {

void checkReadable(const std::string& path) {
  const int code = Zantic::files::readError(path);
  // The two specific codes are tested before the catch-all below, which accepts any nonzero code
  // and would otherwise hide their more precise messages.
  if (code == EISDIR)
    Zantic::files::fail("CHECK FAILED:  !is_directory(path)  Bad file: " + path + " is a directory",
                        code, path);
  if (code == Zantic::files::kNotRegular)
    Zantic::files::fail("CHECK FAILED:  probe.good()  Bad file: " + path + ": " +
                            Zantic::files::readErrorText(code),
                        code, path);
  if (code != 0) Zantic::files::fail("CHECK FAILED:  probe.good()  Bad file: " + path, code, path);
}

std::string extension(const std::string& path) {
  // Searches the whole path, directories included: "a.b/part" gives "b/part", and "part." gives an
  // empty string.
  const size_t dot = path.find_last_of('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

void unsupportedExtension(const std::string& ext, const char* kind) {
  ZABORT("Extension " << ext << " not supported for " << kind << " input");
}

// Only logs; parsePly rethrows afterwards, so the exception keeps its type.
void logParseError(const std::string& path, const std::exception& error) {
  ZLOG(-2) << "Parsing " << path << ", encountered the following error: " << error.what();
}

} // namespace geometry_files
