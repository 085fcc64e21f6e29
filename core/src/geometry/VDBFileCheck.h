// Running the level-set file checker (zantic_vdb_check, shipped beside the
// module) on a file before the library reads it in-process.
#pragma once

#include <string>

namespace vdb_file {

/// Bounds of one check.
struct CheckLimits {
  /// Wall-clock time before the checker is stopped; 0: chosen from the file
  /// size (10 s, and 1 s more for every 20 MB).
  double seconds = 0.0;
  /// Address-space bytes; 0: chosen from the file size (1 GiB, and 256
  /// bytes more for every byte of the file, at most 3/4 of the memory).
  unsigned long long memory = 0;
};

/// What the checker made of a file.
struct CheckedFile {
  std::string fault;       ///< it could not read it at all: a crash, the memory or time bound
  std::string refusal;     ///< OpenVDB or the level-set checks refused it: their message
  bool more_grids = false; ///< the file holds grids besides the first
  std::string copy;        ///< the first grid as the checker wrote it again (removed with this)

  CheckedFile() = default;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  CheckedFile(CheckedFile&& other) noexcept;
  CheckedFile& operator=(CheckedFile&&) = delete;
  ~CheckedFile();
};

/// Runs the checker on `path`. A checker that cannot be found or started is
/// fatal; everything the file does to it is reported in the result.
CheckedFile checkFile(const std::string& path, const CheckLimits& limits = CheckLimits());

} // namespace vdb_file
