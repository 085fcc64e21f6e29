// Query answers of the modal scenario: mode shapes probed at the points of a
// result, frequencies, and the per-cell modal sensitivity sampled at the
// result's points. Everything is read from the one stored result grid.
#include <cmath>
#include <stdexcept>
#include <string>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "boundary_conditions/mpc/ModifySystem.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/StringConversion.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/ModalScenario.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Mode indices count from 0 but the stored names count from 1: index 0 is "coefficients_mode_1".
std::string modeArrayName(std::uint64_t k) { return "coefficients_mode_" + std::to_string(k + 1); }

[[noreturn]] void modeNotComputed(std::uint64_t mode) {
  throw std::invalid_argument("Mode " + std::to_string(mode) + " not computed!");
}

// A query that the caller got wrong: logged as the failed check it is, and
// thrown as std::invalid_argument so that Python sees a ValueError.
[[noreturn]] void refuseQuery(const char* condition, const std::string& explanation) {
  const std::string text = std::string("CHECK FAILED:  ") + condition + "  " + explanation;
  logging::log(logging::Fatal, text);
  throw std::invalid_argument(text);
}

// SafeDownCast gives null both for a missing array and for one of another type, so one test covers
// both. The grid keeps ownership of the returned array.
vtkDoubleArray* storedEigenvalues(const vtkSmartPointer<vtkUnstructuredGrid>& grid) {
  auto* omegas = vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetArray("eigenvalues"));
  if (omegas == nullptr || omegas->GetNumberOfComponents() != 1)
    ZABORT("The modal result holds no \"eigenvalues\" field-data array of one component");
  return omegas;
}

} // namespace

// Returns null when the mode is missing or its shape does not fit, leaving each caller to choose
// its own reaction. The tuple count must equal the basis node count because modalSensitivity
// indexes the mode by basis node.
vtkDataArray* ModalScenario::modeArray(std::uint64_t k) const {
  vtkDataArray* mode = m_grids.at(0)->GetPointData()->GetArray(modeArrayName(k).c_str());
  if (mode == nullptr || mode->GetNumberOfComponents() != 3 ||
      mode->GetNumberOfTuples() != vtkIdType(m_basis_grid.nodeCount()))
    return nullptr;
  return mode;
}

// Counts consecutive modes from index 0 and stops at the first gap: with arrays for indices 0, 1
// and 3 the answer is 2.
std::size_t ModalScenario::modeCount() const {
  std::size_t count = 0;
  while (modeArray(count) != nullptr) ++count;
  return count;
}

// The stored "eigenvalues" are angular frequencies, not their squares, so dividing by two pi gives
// cycles per unit of time: about 628.3 becomes 100. The index is compared as unsigned before it is
// narrowed to vtkIdType.
double ModalScenario::getFrequency(std::uint64_t mode) const {
  vtkDoubleArray* omegas = storedEigenvalues(m_grids.at(0));
  if (mode >= std::uint64_t(omegas->GetNumberOfTuples())) modeNotComputed(mode);
  return omegas->GetValue(vtkIdType(mode)) / kTwoPi;
}

VectorArray ModalScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  const std::shared_ptr<IndexScheme>& scheme = query.index;
  if (scheme->type() != IndexSchemeType::Discrete)
    refuseQuery("scheme->type() == IndexSchemeType::Discrete", "Mode not specified in query");
  // Unsigned throughout: a large index must not wrap to a small or negative one.
  const std::uint64_t k = static_cast<const DiscreteIndex&>(*scheme).i;
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical:
    // Checked before sampling because samplePoints fills in whatever modes exist and does not
    // report a missing one.
    if (modeArray(k) == nullptr) {
      const std::size_t computed = modeCount();
      throw std::invalid_argument("Mode " + std::to_string(k) +
                                  " not computed! The modal analysis computed " +
                                  std::to_string(computed) + " mode" + (computed == 1 ? "" : "s") +
                                  " (indices from 0); its displacement is the only field");
    }
    // Samples every stored mode at once; extractFromQuery then picks out what this query asked
    // for.
    samplePoints(result);
    return result.extractFromQuery(query);
  case QueryType::Global: {
    const auto& global_query = static_cast<const GlobalQuery&>(query);
    ZCHECK_S(global_query.quantity == GlobalQueryType::Frequency,
             "Only frequency queries supported for modal scenarios.");
    const VectorArray answer(std::vector<double>{getFrequency(k)}, 1);
    result.addData(query, answer);
    return answer;
  }
  case QueryType::Sensitivity: {
    if (static_cast<const Sensitivity&>(query).sensitivity != SensitivityType::ModalSensitivity)
      ZABORT("This sensitivity query type not supported for this scenario: "
             << toString(query.type()));
    ZCHECK_S(result.fields().n_geometries() == 1,
             "Modal sensitivity queries only supported for single geometry.");
    vtkDataArray* mode = modeArray(k);
    if (mode == nullptr) modeNotComputed(k);
    // The stored value is the angular frequency, while the eigenproblem K phi = lambda M phi needs
    // its square, hence omega * omega below.
    const double omega = storedEigenvalues(m_grids.front())->GetValue(vtkIdType(k));
    // Components are interleaved by node, so the y value of node 4 sits at index 3 * 4 + 1 = 13.
    Eigen::VectorXd phi(3 * mode->GetNumberOfTuples());
    for (vtkIdType i = 0; i < mode->GetNumberOfTuples(); ++i)
      for (int c = 0; c < 3; ++c) phi[3 * i + c] = mode->GetComponent(i, c);
    const Eigen::VectorXd s = modalSensitivity(phi, omega * omega);

    const vtkSmartPointer<vtkUnstructuredGrid>& grid = m_grids.front();
    auto cells = vtkSmartPointer<vtkDoubleArray>::New();
    cells->SetName(toString(SensitivityType::ModalSensitivity).c_str());
    cells->SetNumberOfComponents(1);
    cells->SetNumberOfTuples(vtkIdType(s.size()));
    for (Eigen::Index c = 0; c < s.size(); ++c) cells->SetValue(vtkIdType(c), s[c]);
    // The sensitivity array has one name for all modes, so the previous one is removed and the
    // stored grid carries only the latest mode's values. It has to be attached before the probe is
    // built so that it is among the sampled arrays.
    grid->GetCellData()->RemoveArray(cells->GetName());
    grid->GetCellData()->AddArray(cells);

    CellProbe probe(grid);
    const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
    const vtkSmartPointer<vtkPointData> probed = probe.sample(target);
    vtkDataArray* sampled = probed->GetArray(cells->GetName());
    // The probe returns its arrays by name, so a null here means that the cell array was not
    // carried over to the points.
    ZCHECK(sampled != nullptr);
    VectorArray answer(std::size_t(target->GetNumberOfPoints()), 1);
    for (vtkIdType p = 0; p < target->GetNumberOfPoints(); ++p)
      answer.get(std::size_t(p), 0) = sampled->GetComponent(p, 0);
    // Filed under the boundary sensitivity field with this mode's index, so a later field query on
    // the same result can find it.
    result.addData(FieldQuery(FieldType::BoundarySensitivity, DiscreteIndex(unsigned(k)), false),
                   answer);
    return answer;
  }
  default: ZABORT("This query is not supported for this scenario: " << toString(query.type()));
  }
}

void ModalScenario::samplePoints(QueryResult& result) const {
  // Mode 0 stands for all modes: the loop below adds every stored mode in one call, so finding the
  // first means that the work is already done.
  if (result.hasData(FieldQuery(FieldType::Displacement, DiscreteIndex(0), false))) return;
  const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
  // Counted from the stored mode arrays: the probe's output also carries the
  // stored cell arrays, the target's own arrays and the validity mask.
  const std::size_t stored = modeCount();
  // Asking for more modes than were found is only a warning, and the modes that exist are still
  // sampled. A non-positive m_nev skips the comparison, which also keeps the cast to unsigned
  // meaningful.
  if (m_nev > 0 && std::size_t(m_nev) > stored) {
    ZLOG(logging::Warning) << "The number of desired eigenvalues is larger than the number of "
                              "eigenvalues that were solved for, so only the first "
                           << stored << " modes will be sampled.";
  }
  if (stored == 0) return;
  FieldProbe probe(m_grids.front());
  // The points are probed once for all modes; the loop then only copies each mode's three
  // components out.
  const vtkSmartPointer<vtkPointData> probed = probe.sample(target, false);
  const std::size_t points = std::size_t(target->GetNumberOfPoints());
  for (std::size_t k = 0; k < stored; ++k) {
    vtkDataArray* mode = probed->GetArray(modeArrayName(k).c_str());
    ZCHECK(mode != nullptr && mode->GetNumberOfComponents() == 3);
    VectorArray values(points, 3);
    for (std::size_t p = 0; p < points; ++p)
      for (int c = 0; c < 3; ++c)
        values.get(p, std::size_t(c)) = mode->GetComponent(vtkIdType(p), c);
    result.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(unsigned(k)), false), values);
  }
}

// An empty list means that no mass matrix was available and is a different error from an index
// past the computed modes. modalSensitivity does not divide by this mass, so a caller that wants
// the derivative of the eigenvalue has to do so.
double ModalScenario::modalMass(std::uint64_t mode) const {
  if (m_modal_masses.empty())
    ZABORT("The modal mass needs the mass matrix of a solved scenario; a scenario rebuilt from "
           "stored results has none");
  if (mode >= m_modal_masses.size()) modeNotComputed(mode);
  return m_modal_masses[std::size_t(mode)];
}

// For each cell this forms phi_e^T (K_e - lambda M_e) phi_e from the element matrices and divides
// it by the filled fraction of the cell. lambda is the squared angular frequency and must belong
// to the same mode as phi.
Eigen::VectorXd ModalScenario::modalSensitivity(const Eigen::VectorXd& phi, double lambda) const {
  if (!m_has_element_cache)
    ZABORT("Modal sensitivity needs the element systems of a solved scenario; a scenario rebuilt "
           "from stored results has none");
  ZCHECK_S(phi.size() == 3 * Eigen::Index(m_basis_grid.nodeCount()),
           "A mode shape needs three values per basis node");
  Timer timer("Modal Sensitivity", true);
  const QueryInterface& qi = *m_query_interface;
  const mpc::ModifierD3 restraints(qi.boundaryConditions());
  const double h = qi.cellSize();
  const double fullVolume = h * h * h;
  // Starting from zero matters, because cells skipped below keep this value.
  Eigen::VectorXd s = Eigen::VectorXd::Zero(Eigen::Index(m_basis_grid.cellCount()));
  // Working storage handed to the cell integration, so that matrices and vectors are reused from
  // cell to cell instead of being allocated each time.
  struct Scratch {
    ElementBuffers buffers;
    Eigen::VectorXd phiE, work;
  };
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, [&](std::size_t cell, Scratch& scratch) {
        ElementBuffers& buffers = scratch.buffers;
        Eigen::VectorXd &phiE = scratch.phiE, &work = scratch.work;
        // elementSystem both returns the material volume in the cell and fills buffers with Ke and
        // Me, so it has to run before the products below.
        const double fraction = elementSystem(cell, restraints, buffers) / fullVolume;
        // Nearly empty cells are left at zero, since dividing by a tiny fraction would blow up
        // their value. Written as a negated comparison, the test also skips a NaN fraction.
        if (!(fraction > 0.001)) return;
        const std::vector<std::size_t>& nodes = m_basis_grid.cell(cell).connectivity();
        phiE.resize(3 * Eigen::Index(nodes.size()));
        // Gathers the element's values from the global vector in connectivity order, which is the
        // order of the rows of Ke and Me.
        for (std::size_t b = 0; b < nodes.size(); ++b)
          phiE.segment<3>(3 * Eigen::Index(b)) = phi.segment<3>(3 * Eigen::Index(nodes[b]));
        // noalias is valid because work and phiE are separate vectors; it spares a temporary for
        // each product.
        work.noalias() = buffers.Ke * phiE;
        const double eK = phiE.dot(work);
        work.noalias() = buffers.Me * phiE;
        const double eM = phiE.dot(work);
        // Dividing by the fraction scales a partly filled cell up to a full one: with eK = 3,
        // lambda * eM = 1 and a fraction of 0.25 the result is 8. Each cell writes only its own
        // entry, so cells do not depend on one another's results.
        s[Eigen::Index(cell)] = (eK - lambda * eM) / fraction;
      });
  ZLOG(logging::Info) << timer;
  return s;
}

} // namespace Zantic
