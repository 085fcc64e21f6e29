// Conventions shared by the geometry file readers: the path is opened once
// as a check, and the format is the exact text after the last '.'.
#pragma once

#include <stdexcept>
#include <string>

#include "ply/PlyDocument.h"

namespace geometry_files {

/// Fails the "Bad file" check unless the path can be opened for reading.
void checkReadable(const std::string& path);

/// The text after the last '.', or the whole path when it has none.
std::string extension(const std::string& path);

/// Aborts with "Extension <ext> not supported for <kind> input".
[[noreturn]] void unsupportedExtension(const std::string& ext, const char* kind);

/// Checks that the path is readable, then calls `fromPly` or `fromVtu` by its
/// extension; any other extension aborts with "Extension <ext> not supported
/// for <kind> input".
template <class Ply, class Vtu>
void readPlyOrVtu(const std::string& path, const char* kind, Ply&& fromPly, Vtu&& fromVtu) {
  checkReadable(path);
  const std::string ext = extension(path);
  if (ext == "ply")
    fromPly(path);
  else if (ext == "vtu")
    fromVtu(path);
  else
    unsupportedExtension(ext, kind);
}

/// Logs "Parsing <path>, encountered the following error: <text>".
void logParseError(const std::string& path, const std::exception& error);

/// Reads the PLY file and hands the document to `read`; an error of either is
/// logged by logParseError and raised again.
template <class F>
void parsePly(const std::string& path, F&& read) {
  try {
    ply::PlyDocument doc = ply::PlyDocument::read(path);
    read(doc);
  } catch (const std::runtime_error& e) {
    logParseError(path, e);
    throw;
  }
}

} // namespace geometry_files
