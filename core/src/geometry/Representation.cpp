// Representation: ownership of the per-point tensors, field projection and
// the PLY output shared by every geometry.
#include "geometry/Representation.h"

#include <ostream>
#include <utility>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "ply/PlyDocument.h"

// Owns one TensorBundle through a unique_ptr, replaces it when a field is projected, and sends
// output through the PLY document that toPLY() builds. Construction starts with an empty bundle
// rather than null and setTensors refuses null, but a move leaves the source null, and copying
// such an object carries the null along. Copies are deep, through clone_impl().
Representation::Representation() : m_tensors(TensorBundle::make()) {}

Representation::Representation(const Representation& other)
    : m_tensors(other.m_tensors ? std::unique_ptr<TensorBundle>(other.m_tensors->clone_impl())
                                : nullptr) {}

Representation::Representation(Representation&& other) noexcept
    : m_tensors(std::move(other.m_tensors)) {}

Representation& Representation::operator=(const Representation& other) {
  // The clone is complete before the old bundle is released, so a throwing clone leaves this
  // object unchanged.
  if (this != &other)
    m_tensors =
        other.m_tensors ? std::unique_ptr<TensorBundle>(other.m_tensors->clone_impl()) : nullptr;
  return *this;
}

Representation& Representation::operator=(Representation&& other) noexcept {
  if (this != &other) m_tensors = std::move(other.m_tensors);
  return *this;
}

Representation::~Representation() = default;

void Representation::projectField(const std::function<Eigen::MatrixXd(const vec3&)>& f) {
  // Built before the old bundle goes, so a throwing field leaves it in place.
  std::unique_ptr<TensorBundle> projected = TensorBundle::make(f, projectionPoints());
  setTensors(std::move(projected));
}

// The reference points into the owned bundle, so it dangles once setTensors, projectField or an
// assignment replaces that bundle.
const TensorBundle& Representation::tensors() const {
  ZCHECK_S(m_tensors != nullptr, "Representation holds no tensors after being moved from");
  return *m_tensors;
}

// Tests the shape, not the number of tensors; a moved-from object gives false here, whereas
// tensors() fails its check.
bool Representation::hasTensors() const {
  return m_tensors && (m_tensors->rows() != 0 || m_tensors->cols() != 0);
}

void Representation::setTensors(std::unique_ptr<TensorBundle> tensors) {
  ZCHECK_S(tensors != nullptr, "Cannot setTensors to NULL in Representation");
  m_tensors = std::move(tensors);
}

std::ostream& Representation::writeOut(std::ostream& out) const {
  toPLY().write(out, ply::Format::Ascii);
  return out;
}

void Representation::writePLY(const std::string& path) const {
  toPLY().write(path, ply::Format::Ascii);
}
