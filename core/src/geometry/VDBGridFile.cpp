// The level-set read behind VDBRepresentation::readVDB and the file checker.
#include "geometry/VDBGridFile.h"

#include <openvdb/io/File.h>
#include <openvdb/tools/LevelSetFilter.h>
#include <openvdb/tools/SignedFloodFill.h>

namespace vdb_file {

namespace {

// A float level set as doubles: only its active values are carried over
// (every voxel of an active tile), on a background of two voxels.
openvdb::DoubleGrid::Ptr widenFloatGrid(const openvdb::FloatGrid& source) {
  const double background = 2.0 * source.transform().voxelSize()[0];
  openvdb::DoubleGrid::Ptr target = openvdb::DoubleGrid::create(background);
  openvdb::DoubleTree& tree = target->tree();
  for (auto it = source.tree().cbeginValueOn(); it; ++it) {
    const double value = static_cast<double>(*it);
    if (it.isVoxelValue())
      tree.setValueOn(it.getCoord(), value);
    else
      tree.fill(it.getBoundingBox(), value, /*active=*/true);
  }
  target->setTransform(source.transform().copy());
  target->setName(source.getName());
  return target;
}

// The archive layout of a .vdb file (header, grid descriptors with their
// offsets, grids) written to a stream of our choosing: OpenVDB's own file
// writer does not check its stream.
class StreamArchive : public openvdb::io::Archive {
public:
  void writeTo(std::ostream& out, const openvdb::GridCPtrVec& grids, std::uint32_t compression) {
    setCompression(compression);
    Archive::write(out, grids, /*seekable=*/true);
  }
};

} // namespace

void writeGrids(std::ostream& out, const openvdb::GridCPtrVec& grids, std::uint32_t compression) {
  openvdb::initialize();
  StreamArchive().writeTo(out, grids, compression);
}

openvdb::GridBase::Ptr readFirstGrid(const std::string& path, bool& more_grids) {
  openvdb::initialize();
  openvdb::io::File file(path);
  try {
    file.open(/*delayLoad=*/false);
  } catch (const openvdb::IoError& e) {
    // OpenVDB's message does not say which file it could not read.
    OPENVDB_THROW(openvdb::IoError, path << ": " << e.what());
  }
  auto name = file.beginName();
  if (name == file.endName()) {
    file.close();
    throw Refusal(path + " did not contain any grids");
  }
  const std::string gridName = name.gridName();
  more_grids = ++name != file.endName();
  openvdb::GridBase::Ptr base = file.readGrid(gridName);
  file.close();

  const std::string valueType = base->valueType();
  if (valueType != "double" && valueType != "float")
    throw Refusal(valueType + " grids are not supported");
  // A value type we know on a tree layout we do not.
  if (!openvdb::gridPtrCast<openvdb::DoubleGrid>(base) &&
      !openvdb::gridPtrCast<openvdb::FloatGrid>(base))
    throw Refusal(base->type() + " grids are not supported");
  return base;
}

openvdb::DoubleGrid::Ptr toLevelSet(const openvdb::GridBase::Ptr& base) {
  openvdb::DoubleGrid::Ptr grid = openvdb::gridPtrCast<openvdb::DoubleGrid>(base);
  if (!grid)
    if (auto floats = openvdb::gridPtrCast<openvdb::FloatGrid>(base))
      grid = widenFloatGrid(*floats);
  if (!grid) throw Refusal(base->type() + " grids are not supported");
  // A fog volume holds densities (0 outside, positive inside): read as
  // signed distances it would be a part with no interior.
  if (base->getGridClass() == openvdb::GRID_FOG_VOLUME)
    throw Refusal("its grid \"" + base->getName() +
                  "\" is a fog volume (densities, zero outside), not a level set: it has no "
                  "interior (no value below zero)");
  bool interior = grid->background() < 0.0;
  for (auto it = grid->tree().cbeginValueAll(); it && !interior; ++it) interior = *it < 0.0;
  if (!interior)
    throw Refusal("its grid \"" + base->getName() +
                  "\" has no interior: no value is below zero, so the level set encloses nothing");
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  openvdb::tools::signedFloodFill(grid->tree(), /*threaded=*/true, /*grainSize=*/1);
  openvdb::tools::LevelSetFilter<openvdb::DoubleGrid> filter(*grid);
  filter.track();
  return grid;
}

} // namespace vdb_file
