// Reading the level set of a .vdb file: the first grid by name, as doubles,
// signed and tracked. Shared by the library and by the checking helper
// program that reads untrusted files first in a process of its own (OpenVDB
// trusts the sizes inside a file; a corrupted one can crash it or make it
// allocate without bound). Depends on OpenVDB only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include <openvdb/openvdb.h>

namespace vdb_file {

/// A file OpenVDB reads but the library cannot use; the text is the message.
class Refusal : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The first grid of the file by name, when its value type is double or
/// float. Sets `more_grids` when the file holds others. Throws Refusal
/// ("<path> did not contain any grids", "<type> grids are not supported") or
/// OpenVDB's exceptions (an IoError naming the path).
openvdb::GridBase::Ptr readFirstGrid(const std::string& path, bool& more_grids);

/// Writes the grids as a .vdb file into `out` (seekable) with OpenVDB's
/// compression flags `compression`; the caller checks the stream.
void writeGrids(std::ostream& out, const openvdb::GridCPtrVec& grids, std::uint32_t compression);

/// The grid as a double level set: widened when it holds floats, marked as
/// a level set, flood-filled and tracked.
openvdb::DoubleGrid::Ptr toLevelSet(const openvdb::GridBase::Ptr& base);

} // namespace vdb_file
