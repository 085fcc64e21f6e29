// Zantic::VDBModel: the geometry model of a part given as an OpenVDB level
// set. It shares its level-set representation with its copies and with
// whoever handed it the grid; none of its operations changes the level set.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "geometry/VDBRepresentation.h"
#include "interface/Models.h"

namespace Zantic {

class VDBModel : public Model {
public:
  using DoubleGrid = VDBRepresentation::DoubleGrid;
  using DoubleGridPtr = VDBRepresentation::DoubleGridPtr;

  /// Shares representation; a null pointer is a failed check.
  explicit VDBModel(std::shared_ptr<VDBRepresentation> representation);
  /// A new representation over grid, used as it is (no sign filling or
  /// tracking).
  explicit VDBModel(DoubleGridPtr grid);
  /// The first grid of a ".vdb" file, prepared as a level set. Another
  /// extension, a file without grids or a grid of another value type is
  /// fatal; a file OpenVDB cannot read throws OpenVDB's IoError.
  explicit VDBModel(const std::string& filename);

  /// Copies share the representation.
  VDBModel(const VDBModel& other);
  VDBModel(VDBModel&& other) noexcept;
  VDBModel& operator=(const VDBModel& other);
  VDBModel& operator=(VDBModel&& other) noexcept;
  ~VDBModel() override;

  GeometryType type() const override;
  /// A level set has no PLY form of its own: fatal.
  std::ostream& writeOut(std::ostream& out) const override;
  const VDBRepresentation& model() const;
  VDBRepresentation& mutModel();
  /// A new model sharing the same level set, texts copied.
  std::unique_ptr<Model> copy_unique() const override;

  std::uint64_t activeVoxelCount() const;
  /// The grid alone in a new OpenVDB file; a failure names the file.
  void writeVDB(const std::string& filename) const;
  /// The zero surface as a new mesh model (texts empty).
  MeshModel tessellate() const;

private:
  const Representation& representation() const override;
  Representation& mutRepresentation() override;

  std::shared_ptr<VDBRepresentation> m_representation;
};

} // namespace Zantic
