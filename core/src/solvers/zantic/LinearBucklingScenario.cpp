// Stress stiffness, eigen-solve, result grid and queries of the linear
// buckling scenario.
#include "solvers/zantic/LinearBucklingScenario.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include <Spectra/MatOp/SparseGenMatProd.h>
#include <Spectra/SymGEigsSolver.h>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "interface/Metadata.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/StringConversion.h"
#include "linear_solver/FactorisedOperator.h"
#include "linear_solver/PardisoSolvers.h"
#include "linear_solver/SolverSetup.h"
#include "queries/QueryInterface.h"
#include "solvers/MultigridInputs.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

using integrators::StressVector;
using Gradient = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

// The stress list of one cell, read by the integrator without a copy.
class StressListCoef : public integrators::Coef<const StressVector&> {
public:
  explicit StressListCoef(const LinearBucklingScenario::StressList& stresses)
      : m_stresses(stresses) {}
  const StressVector& value(std::size_t q) const override { return m_stresses[q]; }

private:
  const LinearBucklingScenario::StressList& m_stresses;
};

// C (exx, eyy, ezz, g_yz, g_xz, g_xy) of a displacement gradient, G(r, s)
// the derivative of component r along axis s.
StressVector stressOf(const Eigen::Matrix<double, 6, 6>& C, const Gradient& G) {
  StressVector strain;
  strain << G(0, 0), G(1, 1), G(2, 2), G(1, 2) + G(2, 1), G(0, 2) + G(2, 0), G(0, 1) + G(1, 0);
  return C * strain;
}

int checkedDesiredEigenvalues(const QueryInterface& qi) {
  const int desired = qi.bucklingMetadata().desired_eigenvalues;
  if (desired < 1)
    ZABORT("The number of desired eigenvalues must be positive (desired_eigenvalues > 0).");
  return desired;
}

// Refused before the static solve, so that no work is wasted.
std::shared_ptr<QueryInterface> withDesiredEigenvalues(std::shared_ptr<QueryInterface> qi) {
  checkedDesiredEigenvalues(*qi);
  return qi;
}

[[noreturn]] void refuse(const std::string& text) {
  ZLOG(logging::Error) << text;
  throw std::runtime_error(text);
}

bool isSymmetric(const MPCLinearElasticScenario::SparseMatrix& A) {
  const MPCLinearElasticScenario::SparseMatrix At = A.transpose();
  return A.isApprox(At, 1e-12);
}

std::string modeArrayName(std::size_t mode) { return "coefficients_mode_" + std::to_string(mode); }

// Lanczos basis size: at least twice the wanted pairs, never above the size.
Eigen::Index lanczosSize(Eigen::Index nev, Eigen::Index n) {
  return std::min(n, std::max<Eigen::Index>(2 * nev + 1, nev + 20));
}

// The factor that brings K_G to K's size (Frobenius norms, summed in a
// fixed order); a zero K_G is a problem without load.
double loadScale(const MPCLinearElasticScenario::SparseMatrix& K,
                 const MPCLinearElasticScenario::SparseMatrix& KG) {
  const double stress = KG.norm();
  if (!(stress > 0.0) || !std::isfinite(stress))
    refuse("The linear buckling analysis has no load to scale: the static stress is " +
           std::string(stress == 0.0 ? "zero everywhere" : "not finite") +
           ", so there is no stress stiffness and no critical load factor. Give the part a load "
           "that compresses it");
  return K.norm() / stress;
}

// A stress stiffness without a positive diagonal entry has no direction in
// which the load softens the part: a load that only stretches it. Refused
// before the eigen-solver, which would search for a positive eigenvalue in
// vain until its iteration limit.
void requireCompressiveStress(const MPCLinearElasticScenario::SparseMatrix& KG) {
  const Eigen::VectorXd diagonal = KG.diagonal();
  const double size = diagonal.cwiseAbs().maxCoeff();
  if (diagonal.maxCoeff() > 1e-8 * size) return;
  refuse("The linear buckling analysis found no positive critical load factor: the load only "
         "stretches the part (tension), and no multiple of it buckles the part; reverse it to "
         "compress the part");
}

// A load factor is the factor of a compression: with no eigenvalue mu > 0
// among the converged ones (a load that only stretches the part), no
// multiple of the load buckles the part.
void requireCompression(const Eigen::VectorXd& mu, Eigen::Index wanted) {
  const double largest = mu.size() > 0 ? mu.cwiseAbs().maxCoeff() : 0.0;
  for (Eigen::Index i = 0; i < mu.size(); ++i)
    if (mu[i] > 1e-10 * largest) return;
  refuse(mu.size() == 0
             ? "The linear buckling analysis found no critical load factor: none of the " +
                   std::to_string(wanted) +
                   " wanted converged. A load that only stretches the part (tension) gives this: "
                   "no multiple of it buckles the part; reverse it to compress the part"
             : "The linear buckling analysis found no positive critical load factor: the load "
               "only stretches the part (tension), and no multiple of it buckles the part; "
               "reverse it to compress the part");
}

} // namespace

LinearBucklingScenario::LinearBucklingScenario(std::shared_ptr<QueryInterface> qi)
    : MPCLinearElasticScenario(withDesiredEigenvalues(std::move(qi))) {
  m_stress_stiffness = SparseMatrix();
  const double error = m_solution_stats.error;
  if (!(std::isfinite(error) && error <= m_query_interface->solverTolerance())) {
    ZLOG(logging::Error) << "Linear elasticity simulation did not complete successfully, so linear "
                            "buckling simulation will not be performed.";
    throw std::runtime_error("Linear elasticity simulation not successful");
  }
  m_desired_eigenvalues = checkedDesiredEigenvalues(*m_query_interface);
  buildSystem();
  solve();
}

LinearBucklingScenario::LinearBucklingScenario(std::shared_ptr<QueryInterface> qi,
                                               const Grids& grids)
    : MPCLinearElasticScenario(withDesiredEigenvalues(std::move(qi)), grids,
                               WithoutStoredSolution{}) {
  m_desired_eigenvalues = checkedDesiredEigenvalues(*m_query_interface);
}

LinearBucklingScenario::~LinearBucklingScenario() { m_stress_stiffness = SparseMatrix(); }

void LinearBucklingScenario::buildSystem() {
  const QueryInterface& qi = *m_query_interface;
  { // swapped in: Eigen's sparse assignment would copy the returned matrix
    BasisGrid::SparseMatrix pattern = m_basis_grid.initializeMatrix(3);
    m_stress_stiffness.swap(pattern);
  }
  Timer timer("Assembling linear system", true);

  // Nodal displacement gradients of the static result grid (9 per node).
  const bool native = qi.useNativeSampling();
  const std::size_t nodes = m_basis_grid.nodeCount();
  std::vector<Gradient> nodalGradients;
  if (!m_grids.empty()) {
    auto* stored = vtkDoubleArray::SafeDownCast(
        m_grids.front()->GetPointData()->GetArray("displacement_derivatives"));
    if (stored != nullptr && stored->GetNumberOfComponents() == 9 &&
        stored->GetNumberOfTuples() == vtkIdType(nodes)) {
      nodalGradients.resize(nodes);
      for (std::size_t a = 0; a < nodes; ++a)
        stored->GetTuple(vtkIdType(a), nodalGradients[a].data());
    }
  }
  const bool gradientsAvailable = !nodalGradients.empty();
  // Without native sampling the stresses come from the stored gradients, as
  // a probe of the static grid would give them (getStressMatrix).
  if (!native)
    ZCHECK_S(gradientsAvailable, "The static solution grid holds no \"displacement_derivatives\" "
                                 "array of nine doubles per node; the buckling stresses need it.");

  struct Scratch {
    domain_integral::StructuralCache::CellScratch cell;
    BasisValuesBuffer basisValues;
    StressList stresses;
    Eigen::MatrixXd Ke;
  };
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, [&](std::size_t cell, Scratch& s) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), s.cell);
        const QuadratureRule& rule = s.cell.rule;
        if (rule.size() == 0) return;
        const BasisValuesCoef* values = &s.basisValues.evaluate(m_basis_grid, cell, rule);
        StressList& stresses = s.stresses;
        Eigen::MatrixXd& Ke = s.Ke;
        const std::vector<std::size_t>& nodeIds = basis.connectivity();
        const bool interpolate =
            !native || (std::lround(std::cbrt(double(n))) < 3 && gradientsAvailable);
        stresses.resize(rule.size());
        for (std::size_t q = 0; q < rule.size(); ++q) {
          Gradient G = Gradient::Zero();
          for (std::size_t a = 0; a < n; ++a) {
            const auto& record = values->value(q, a, 0);
            const std::size_t node = nodeIds[a];
            if (interpolate) {
              G += record.value() * nodalGradients[node];
            } else {
              const Eigen::Vector3d u = m_solution.segment<3>(3 * Eigen::Index(node));
              G += u * record.derivatives().transpose();
            }
          }
          stresses[q] = stressOf(coefs.stiffness->value(q), G);
        }
        const StressListCoef stressCoef(stresses);
        const integrators::BucklingStress form{rule, *values, n, stressCoef};
        const Eigen::Index m = 3 * Eigen::Index(n);
        Ke.setZero(m, m);
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t j = i; j < n; ++j) {
            // The integrator gives the initial-stress stiffness K_sigma;
            // K_G is its negative, so that (K + lambda K_sigma) x = 0 reads
            // K_G x = (1 / lambda) K x with positive mu under compression.
            const Eigen::Matrix3d b = -form.integrate(i, j);
            const Eigen::Index I = 3 * Eigen::Index(i), J = 3 * Eigen::Index(j);
            if (i == j) {
              Ke.block<3, 3>(I, I) = b.triangularView<Eigen::Upper>();
              Ke.block<3, 3>(I, I).triangularView<Eigen::StrictlyLower>() = b.transpose();
            } else {
              Ke.block<3, 3>(I, J) = b;
              Ke.block<3, 3>(J, I) = b.transpose();
            }
          }
        domain_integral::scatterMatrix(m_stress_stiffness, basis.connectivity(), Ke);
      });
  ZLOG(logging::Info) << timer;
}

LinearBucklingScenario::StressList LinearBucklingScenario::getStressMatrix(
    const QuadratureRule& rule,
    const integrators::Coef<const Eigen::Matrix<double, 6, 6>&>& stiffness,
    unsigned long cell) const {
  FieldProbe probe(m_grids.at(0), std::vector<std::size_t>{std::size_t(cell)});
  const vtkSmartPointer<vtkPointData> probed = probe.sample(rule.pointsToVTK(), true);
  vtkDataArray* derivatives = probed->GetArray("displacement_derivatives");
  ZCHECK_S(derivatives != nullptr && derivatives->GetNumberOfComponents() == 9,
           "The static solution grid holds no \"displacement_derivatives\" array of nine "
           "components.");
  StressList stresses(rule.size());
  for (std::size_t q = 0; q < rule.size(); ++q) {
    Gradient G;
    derivatives->GetTuple(vtkIdType(q), G.data());
    stresses[q] = stressOf(stiffness.value(q), G);
  }
  return stresses;
}

void LinearBucklingScenario::checkSystem(const SparseMatrix& K, const SparseMatrix& KG,
                                         const LinearSolver* solverOfK) {
  if (!isSymmetric(K))
    refuse("Stiffness matrix is not symmetric, cannot perform linear buckling analysis");
  // The static solve's Cholesky factors of K answer the question; a second
  // factorisation only to throw away would cost as much again.
  const auto* direct = dynamic_cast<const DirectSolver*>(solverOfK);
  if (!(direct != nullptr && direct->holdsCholesky()) && !choleskySucceeds(K))
    refuse("Stiffness matrix is not positive definite, cannot perform linear buckling analysis");
  if (!isSymmetric(KG))
    refuse("Stress stiffness matrix is not symmetric, cannot perform linear buckling analysis");
}

void LinearBucklingScenario::solve() {
  Timer timer("Eigensolver Solve", true);
  // compressed rows, which the eigen-solver reads (see buildSystem of the static analysis)
  const SparseMatrix& K = m_stiffness.scalar();
  checkSystem(K, m_stress_stiffness, m_solver.get());
  // K_G is linear in the load, so its eigenvalues mu = 1 / factor are as
  // small as the load is; the Lanczos tolerance is relative to them only
  // down to about 1e-11, below which a small load's factors come out wrong.
  // Solved with K_G scaled to K's size (in place: it is released after the
  // solve), the factors are the same at any scale.
  const double load_scale = loadScale(K, m_stress_stiffness);
  requireCompressiveStress(m_stress_stiffness);
  m_stress_stiffness *= load_scale;
  const SparseMatrix& KG = m_stress_stiffness;

  const Eigen::Index N = K.cols();
  const Eigen::Index desired = m_desired_eigenvalues;
  // Lanczos finds at most N - 1 pairs; the sampling warns about the rest.
  const Eigen::Index nev = std::min(desired, N - 1);
  if (nev < 1) refuse("The stiffness matrix is too small for a linear buckling analysis");
  if (nev < desired)
    ZLOG(logging::Warning) << "Only " << nev << " of the " << desired
                           << " desired eigenvalues can be computed for " << N
                           << " degrees of freedom";
  if (m_solver == nullptr) {
    SolverSetup setup;
    setup.query = m_query_interface.get();
    setMultigridInputs(setup, m_basis_grid);
    m_stiffness.setIn(setup);
    m_solver = LinearSolver::factory(setup);
  }

  // K is factorised (or preconditioned) once, by the scenario's own solver.
  FactorisedOperator Kop(K, *m_solver);
  Spectra::SparseGenMatProd<double, Eigen::RowMajor> KGop(KG);
  Spectra::SymGEigsSolver<decltype(KGop), FactorisedOperator, Spectra::GEigsMode::RegularInverse>
      eigs(KGop, Kop, nev, lanczosSize(nev, N));
  // Spectra starts from its own fixed-seed sequence (SimpleRandom(0)): the same
  // start vector on every solve, whatever the thread count.
  eigs.init();
  const Eigen::Index converged = eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-10);
  if (eigs.info() == Spectra::CompInfo::NumericalIssue)
    refuse("Eigensolver solve was not successful, state:" +
           std::to_string(static_cast<int>(eigs.info())));
  ZLOG(logging::Info) << "Solve complete, number of converged eigenvalues: " << converged;
  // An iterative solver type answers each solve to its tolerance only.
  const double tolerance = m_query_interface->solverTolerance();
  if (!(Kop.worstError() <= 10.0 * tolerance))
    ZLOG(logging::Warning)
        << "The linear solves of the eigen-solver reached a relative residual of "
        << Kop.worstError() << " (tolerance " << tolerance << ")";

  const Eigen::VectorXd mu = converged > 0 ? eigs.eigenvalues() : Eigen::VectorXd();
  const Eigen::MatrixXd X = converged > 0 ? eigs.eigenvectors() : Eigen::MatrixXd();
  const std::size_t k = std::size_t(mu.size());
  requireCompression(mu, nev);
  // Load factor 0 is the smallest positive one: positive factors first, then
  // the others, each by magnitude.
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool pa = mu[Eigen::Index(a)] > 0.0, pb = mu[Eigen::Index(b)] > 0.0;
    if (pa != pb) return pa;
    return std::abs(mu[Eigen::Index(a)]) > std::abs(mu[Eigen::Index(b)]);
  });

  // The statistics of the eigen-solve: the relative residual of the
  // critical pair (none converged: infinite).
  m_solution_stats.iters = 1;
  m_solution_stats.error = std::numeric_limits<double>::infinity();
  if (k > 0) {
    const Eigen::Index first = Eigen::Index(order.front());
    const Eigen::VectorXd x = X.col(first);
    const Eigen::VectorXd Kx = K * x;
    const double scale = std::abs(mu[first]) * Kx.norm();
    const Eigen::VectorXd r = KG * x - mu[first] * Kx;
    m_solution_stats.error = scale > 0.0 ? r.norm() / scale : r.norm();
  }

  vtkSmartPointer<vtkUnstructuredGrid> g = cellsToVTK();
  const vtkIdType nodes = vtkIdType(m_basis_grid.nodeCount());
  for (std::size_t i = 0; i < k; ++i) {
    auto mode = vtkSmartPointer<vtkDoubleArray>::New();
    mode->SetName(modeArrayName(i + 1).c_str());
    mode->SetNumberOfComponents(3);
    mode->SetNumberOfTuples(nodes);
    const Eigen::Index column = Eigen::Index(order[i]);
    for (vtkIdType a = 0; a < nodes; ++a)
      for (int c = 0; c < 3; ++c) mode->SetComponent(a, c, X(3 * a + c, column));
    const double largest = mode->GetMaxNorm();
    if (largest > 0.0)
      for (vtkIdType v = 0; v < 3 * nodes; ++v) mode->SetValue(v, mode->GetValue(v) / largest);
    g->GetPointData()->AddArray(mode);
  }
  auto eigenvalues = vtkSmartPointer<vtkDoubleArray>::New();
  eigenvalues->SetName("eigenvalues");
  eigenvalues->SetNumberOfComponents(1);
  ZLOG(logging::Info) << "Critical load factors: ";
  for (std::size_t i = 0; i < k; ++i) {
    const double factor = load_scale / mu[Eigen::Index(order[i])];
    eigenvalues->InsertNextValue(factor);
    ZLOG(logging::Info) << factor;
  }
  g->GetFieldData()->AddArray(eigenvalues);
  m_grids = {g};

  // Only the result grid is needed from here on; the solver refers to K.
  m_solver.reset();
  m_stiffness.scalar() = SparseMatrix();
  m_stress_stiffness = SparseMatrix();
  ZLOG(logging::Info) << timer;
}

double LinearBucklingScenario::getCriticalLoadFactor(const int& mode) const {
  const vtkSmartPointer<vtkUnstructuredGrid>& grid = m_grids.at(0);
  auto* factors =
      vtkDoubleArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray("eigenvalues"));
  const vtkIdType count = factors != nullptr ? factors->GetNumberOfValues() : 0;
  if (mode < 0 || vtkIdType(mode) >= count)
    throw std::invalid_argument("Mode " + std::to_string(mode) + " not computed!");
  return factors->GetValue(vtkIdType(mode));
}

void LinearBucklingScenario::samplePoints(QueryResult& result) const {
  if (result.hasData(FieldQuery(FieldType::Displacement, DiscreteIndex(0), false))) return;
  const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
  FieldProbe probe(m_grids.front());
  const vtkSmartPointer<vtkPointData> probed = probe.sample(target, true);
  const vtkIdType n = target->GetNumberOfPoints();
  std::size_t m = 0;
  while (probed->GetArray(modeArrayName(m + 1).c_str()) != nullptr) ++m;
  if (std::size_t(std::max(m_desired_eigenvalues, 0)) > m)
    ZLOG(logging::Warning) << "The number of desired eigenvalues is larger than the number of "
                              "eigenvalues that were solved for, so only the first "
                           << m << " modes will be sampled.";
  std::vector<double> values;
  for (std::size_t i = 1; i <= m; ++i) {
    vtkDataArray* mode = probed->GetArray(modeArrayName(i).c_str());
    ZCHECK_S(mode->GetNumberOfComponents() == 3,
             "The mode array " << modeArrayName(i) << " must have three components");
    values.resize(3 * std::size_t(n));
    for (vtkIdType p = 0; p < n; ++p) mode->GetTuple(p, values.data() + 3 * p);
    result.addData(FieldQuery(FieldType::Displacement, DiscreteIndex(unsigned(i - 1)), false),
                   VectorArray(values, 3));
  }
}

VectorArray LinearBucklingScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  const std::shared_ptr<IndexScheme>& scheme = query.index;
  ZCHECK_S(scheme->type() == IndexSchemeType::Discrete, "Mode not specified in query");
  const int mode = int(static_cast<const DiscreteIndex&>(*scheme).i);
  switch (query.type()) {
  case QueryType::Global: {
    const auto& global_query = static_cast<const GlobalQuery&>(query);
    ZCHECK_S(global_query.quantity == GlobalQueryType::CriticalLoadFactor,
             "Only critical load factor queries are supported for linear buckling scenarios.");
    const VectorArray answer(std::vector<double>{getCriticalLoadFactor(mode)}, 1);
    result.addData(query, answer);
    return answer;
  }
  case QueryType::Field:
  case QueryType::Statistical: samplePoints(result); return result.extractFromQuery(query);
  default: ZABORT("This query is not supported for this scenario: " << toString(query.type()));
  }
}

std::vector<FieldType> LinearBucklingScenario::queryableFields() const {
  return {FieldType::Displacement};
}

vtkSmartPointer<vtkUnstructuredGrid> LinearBucklingScenario::cellsToVTK() const {
  return m_basis_grid.toVTK();
}

} // namespace Zantic
