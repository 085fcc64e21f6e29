// Zantic::VDBModel: construction from files, grids and representations, and
// the forwarding of its queries to the shared level set.
#include "interface/VDBModel.h"

#include <ostream>
#include <utility>

#include <openvdb/Exceptions.h>

#include "geometry/PolyMesh.h"
#include "interface/Logging.h"

namespace Zantic {

namespace {

// Runs inside the first constructor's initialiser list, so a null pointer is caught before
// m_representation is set. The other methods dereference that member without a test of their own
// and rely on this check.
std::shared_ptr<VDBRepresentation> checked(std::shared_ptr<VDBRepresentation> representation) {
  ZCHECK_S(representation != nullptr, "a VDBModel needs a level set");
  return representation;
}

} // namespace

VDBModel::VDBModel(std::shared_ptr<VDBRepresentation> representation)
    : m_representation(checked(std::move(representation))) {}
VDBModel::VDBModel(DoubleGridPtr grid)
    : m_representation(std::make_shared<VDBRepresentation>(std::move(grid))) {}
VDBModel::VDBModel(const std::string& filename)
    : m_representation(std::make_shared<VDBRepresentation>(VDBRepresentation::readVDB(filename))) {}

VDBModel::VDBModel(const VDBModel& other) = default;
// The texts are copied, as for every model; the level set is shared anyway.
VDBModel::VDBModel(VDBModel&& other) noexcept
    : Model(std::move(other)), m_representation(other.m_representation) {}
VDBModel& VDBModel::operator=(const VDBModel& other) = default;
// The pointer is copied although other is an rvalue, so the moved-from model still holds a level
// set and its model() does not dereference null. The self-assignment guard keeps the base class
// from moving its texts onto themselves.
VDBModel& VDBModel::operator=(VDBModel&& other) noexcept {
  if (this != &other) {
    m_representation = other.m_representation;
    Model::operator=(std::move(other));
  }
  return *this;
}
VDBModel::~VDBModel() = default;

GeometryType VDBModel::type() const { return GeometryType::VDB; }

std::ostream& VDBModel::writeOut(std::ostream& out) const {
  ZABORT("writeOut not yet implemented for VDBModel");
  return out;
}

const VDBRepresentation& VDBModel::model() const { return *m_representation; }
// Not a private copy: a change made through this reference shows in each VDBModel that shares the
// pointer, including those made by copy_unique().
VDBRepresentation& VDBModel::mutModel() { return *m_representation; }
const Representation& VDBModel::representation() const { return model(); }
Representation& VDBModel::mutRepresentation() { return mutModel(); }
std::unique_ptr<Model> VDBModel::copy_unique() const { return std::make_unique<VDBModel>(*this); }

std::uint64_t VDBModel::activeVoxelCount() const { return model().activeVoxelCount(); }

// Only OpenVDB's own exceptions are turned into a fatal error that carries the file name; an
// exception of another type passes through unchanged.
void VDBModel::writeVDB(const std::string& filename) const {
  try {
    model().writeVDB(filename);
  } catch (const openvdb::Exception& e) {
    ZABORT("Cannot write VDB file " << filename << ": " << e.what());
  }
}

MeshModel VDBModel::tessellate() const { return MeshModel(model().tessellate(0.0)); }

} // namespace Zantic
