// Probing of solution grids: VTK's probe filter, the nearest-cell repair of
// points just outside the source and the solution-structure field pass.
#include "fields/FieldProbe.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>

#include <Eigen/Core>
#include <vtkCellLocator.h>
#include <vtkCharArray.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkExtractCells.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkProbeFilter.h>
#include <vtkUnstructuredGrid.h>

#include "boundary_conditions/SolutionStructure.h"
#include "fields/FieldGeometry.h"
#include "interface/Logging.h"

// VTK's pipeline bookkeeping (producers, reference counts, lazily built
// search structures of a shared source) is not thread-safe, so probes built
// inside parallel loops over one shared grid connect and disconnect it one
// thread at a time. Sampling afterwards only reads the source.
#define ZANTIC_PROBE_PIPELINE_LOCK _Pragma("omp critical(zantic_probe_pipeline)")

namespace {

std::string arrayName(vtkAbstractArray* array) {
  const char* name = array->GetName();
  if (name == nullptr) throw std::logic_error("probed point-data array without a name");
  return name;
}

// Builds the source's search structures once, before any thread reads them.
//
// A static grid's cell links are filled by VTK's threads through atomic
// counters, so the order of the cells around a point changed from run to
// run, and with it the cell a probe of a point on a shared face takes its
// value from. An editable grid gets links and a point locator built in
// cell and point order, the same at every run, without touching VTK's
// process-wide threading, which belongs to the host.
void prepareSource(vtkUnstructuredGrid& source) {
  double bounds[6];
  source.GetBounds(bounds);
  if (source.GetNumberOfCells() > 0) {
    // Rebuilding would pull the links from under threads reading them.
    if (source.GetCellLinks() == nullptr) {
      source.EditableOn();
      source.BuildLinks();
    }
    source.BuildPointLocator(); // no-op while the points are unchanged
  }
}

vtkSmartPointer<vtkUnstructuredGrid> extractCells(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                                                  const std::vector<std::size_t>& cell_ids) {
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (std::size_t id : cell_ids) ids->InsertNextId(static_cast<vtkIdType>(id));
  auto extract = vtkSmartPointer<vtkExtractCells>::New();
  extract->SetInputData(grid);
  extract->SetCellList(ids);
  extract->Update();
  vtkSmartPointer<vtkUnstructuredGrid> out = extract->GetOutput();
  return out;
}

vtkSmartPointer<vtkProbeFilter> newProbeFilter(bool pointArrays) {
  auto probe = vtkSmartPointer<vtkProbeFilter>::New();
  probe->SpatialMatchOn();
  probe->PassFieldArraysOff();
  if (pointArrays) {
    probe->PassCellArraysOff();
    probe->PassPointArraysOn();
  } else {
    probe->PassCellArraysOn();
    probe->PassPointArraysOff();
  }
  return probe;
}

} // namespace

FieldProbe::FieldProbe(bool extrapolate, const VectorSolutionStructure* vss)
    : m_probe(newProbeFilter(true)), m_extrapolate(extrapolate) {
  if (vss != nullptr) m_solution_structure = std::cref(*vss);
}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid)
    : FieldProbe(true, nullptr) {
  m_shared_source = true;
  setSource(grid);
}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                       const VectorSolutionStructure& vss)
    : FieldProbe(true, &vss) {
  m_shared_source = true;
  setSource(grid);
}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                       const VectorSolutionStructure& vss, std::size_t cell_id)
    : FieldProbe(grid, vss, std::vector<std::size_t>{cell_id}) {}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                       const VectorSolutionStructure& vss, const std::vector<std::size_t>& cell_ids)
    : FieldProbe(false, &vss) {
  vtkSmartPointer<vtkUnstructuredGrid> cells;
  ZANTIC_PROBE_PIPELINE_LOCK
  cells = extractCells(grid, cell_ids);
  setSource(cells);
}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                       const std::vector<std::size_t>& cell_ids)
    : FieldProbe(false, nullptr) {
  vtkSmartPointer<vtkUnstructuredGrid> cells;
  ZANTIC_PROBE_PIPELINE_LOCK
  cells = extractCells(grid, cell_ids);
  setSource(cells);
}

FieldProbe::FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                       const VectorSolutionStructure& vss, const interval::Interval<3>& box)
    : FieldProbe(false, &vss) {
  vtkSmartPointer<vtkUnstructuredGrid> cells;
  // The cells with a node in the closed box, as vtkBox with inside and
  // boundary cells selects them; vtkExtractGeometry would do the same but
  // writes single-precision points, so the cells go through vtkExtractCells.
  const Eigen::Vector3d lo = box.min();
  const Eigen::Vector3d hi = box.max();
  std::vector<std::size_t> ids;
  ZANTIC_PROBE_PIPELINE_LOCK {
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
      vtkIdType npts = 0;
      const vtkIdType* pts = nullptr;
      grid->GetCellPoints(c, npts, pts);
      for (vtkIdType k = 0; k < npts; ++k) {
        Eigen::Vector3d x;
        grid->GetPoint(pts[k], x.data());
        if ((x.array() >= lo.array()).all() && (x.array() <= hi.array()).all()) {
          ids.push_back(static_cast<std::size_t>(c));
          break;
        }
      }
    }
    cells = extractCells(grid, ids);
  }
  setSource(cells);
}

FieldProbe::~FieldProbe() {
  ZANTIC_PROBE_PIPELINE_LOCK {
    m_locator = nullptr;
    m_probe = nullptr;
  }
}

void FieldProbe::setSource(const vtkSmartPointer<vtkUnstructuredGrid>& source) {
  ZANTIC_PROBE_PIPELINE_LOCK {
    if (source) prepareSource(*source);
    m_probe->SetSourceData(source);
    initLocator();
  }
}

void FieldProbe::initLocator() {
  auto* source = vtkUnstructuredGrid::SafeDownCast(m_probe->GetSource());
  if (source == nullptr || source->GetNumberOfCells() == 0) return;
  double bounds[6];
  source->GetCellBounds(0, bounds);
  m_spacing = bounds[1] - bounds[0];
  m_locator = vtkSmartPointer<vtkCellLocator>::New();
  m_locator->SetDataSet(source);
  m_locator->BuildLocator();
}

vtkSmartPointer<vtkPointData> FieldProbe::sample(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                                                 bool raw) {
  m_probe->SetInputData(target);
  if (m_shared_source) {
    // VTK's cell search on higher-order cells goes through the grid's own
    // cell object, so probes of one caller's grid take turns.
    ZANTIC_PROBE_PIPELINE_LOCK
    m_probe->Update();
  } else {
    m_probe->Update();
  }
  vtkUnstructuredGrid* out = vtkUnstructuredGrid::SafeDownCast(m_probe->GetOutput());
  ZCHECK_S(out != nullptr, "the probe of an unstructured grid gives an unstructured grid");
  vtkSmartPointer<vtkPointData> pd = out->GetPointData();

  if (m_extrapolate && m_locator && m_spacing > 0.0 &&
      vtkCharArray::SafeDownCast(pd->GetArray(m_probe->GetValidPointMaskArrayName())) != nullptr)
    repair(*out);

  if (!m_solution_structure || raw) return pd;
  applySolutionStructure(*out);
  return pd;
}

void FieldProbe::repair(vtkUnstructuredGrid& out) {
  auto* source = vtkUnstructuredGrid::SafeDownCast(m_probe->GetSource());
  ZCHECK_S(source != nullptr, "the probe's source is an unstructured grid");
  vtkPointData* pd = out.GetPointData();
  vtkPointData* sourcePd = source->GetPointData();
  auto* mask = vtkCharArray::SafeDownCast(pd->GetArray(m_probe->GetValidPointMaskArrayName()));

  // The arrays that extrapolation rewrites, each with its source array.
  std::vector<std::pair<vtkDoubleArray*, vtkDoubleArray*>> repaired;
  std::vector<vtkDoubleArray*> doubles;
  for (int a = 0; a < pd->GetNumberOfArrays(); ++a) {
    auto* array = vtkDoubleArray::SafeDownCast(pd->GetAbstractArray(a));
    if (array == nullptr) continue;
    doubles.push_back(array);
    const std::string name = arrayName(array);
    if (FieldGeometry::is_metadata_label(name)) continue;
    auto* sourceArray = vtkDoubleArray::SafeDownCast(sourcePd->GetAbstractArray(name.c_str()));
    if (sourceArray != nullptr) repaired.emplace_back(array, sourceArray);
  }

  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  std::vector<double> weights;
  std::size_t extrapolated = 0;
  std::size_t unreachable = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const vtkIdType n = out.GetNumberOfPoints();
  for (vtkIdType p = 0; p < n; ++p) {
    if (mask->GetValue(p) != 0) continue;
    double x[3], closest[3], pcoords[3], dist2 = 0.0;
    out.GetPoint(p, x);
    vtkIdType cellId = -1;
    int subId = 0;
    m_locator->FindClosestPoint(x, closest, cell, cellId, subId, dist2);

    double d = std::numeric_limits<double>::infinity();
    if (cellId >= 0) {
      source->GetCell(cellId, cell);
      const Eigen::Map<const Eigen::Vector3d> xv(x);
      for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k) {
        double node[3];
        cell->GetPoints()->GetPoint(k, node);
        d = std::min(d, (Eigen::Map<const Eigen::Vector3d>(node) - xv).stableNorm());
      }
    }

    if (d <= m_spacing) {
      ++extrapolated;
      weights.assign(static_cast<std::size_t>(cell->GetNumberOfPoints()), 0.0);
      const int status = cell->EvaluatePosition(x, closest, subId, pcoords, dist2, weights.data());
      // A cell's interpolation weights are a partition of unity, also at
      // parametric positions outside the cell (status -1: degenerate cell).
      ZCHECK_DBG(status == -1 ||
                 std::abs(std::accumulate(weights.begin(), weights.end(), 0.0) - 1.0) <= 1e-9);
      for (auto& [array, sourceArray] : repaired) {
        const int nc = array->GetNumberOfComponents();
        if (sourceArray->GetNumberOfComponents() != nc) continue;
        for (int c = 0; c < nc; ++c) {
          double v = 0.0;
          for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k)
            v += weights[static_cast<std::size_t>(k)] *
                 sourceArray->GetComponent(cell->GetPointId(k), c);
          array->SetComponent(p, c, v);
        }
      }
    } else {
      ++unreachable;
      for (vtkDoubleArray* array : doubles)
        for (int c = 0; c < array->GetNumberOfComponents(); ++c) array->SetComponent(p, c, nan);
    }
  }

  if (extrapolated > 0) {
    std::ostringstream s;
    s << "VTU resampling: " << extrapolated
      << " point(s) outside source domain extrapolated via nearest cell (within " << m_spacing
      << " spacing)";
    Zantic::warn(s.str());
  }
  if (unreachable > 0) {
    std::ostringstream s;
    s << "VTU resampling: " << unreachable << " point(s) fully outside source domain -> NaN";
    Zantic::warn(s.str());
  }
}

void FieldProbe::applySolutionStructure(vtkUnstructuredGrid& out) {
  const VectorSolutionStructure& vss = m_solution_structure->get();
  vtkPointData* pd = out.GetPointData();
  vtkPointData* sourcePd = vtkDataSet::SafeDownCast(m_probe->GetSource())->GetPointData();

  const vtkIdType n = out.GetNumberOfPoints();
  std::vector<Eigen::Vector3d> points(static_cast<std::size_t>(n));
  for (vtkIdType i = 0; i < n; ++i) out.GetPoint(i, points[static_cast<std::size_t>(i)].data());
  const std::vector<std::shared_ptr<VectorOmegaSamples>> samples = vss.sampleOmega(points);
  ZCHECK_S(samples.size() == points.size(), "one omega sample per probed point");

  for (int a = 0; a < pd->GetNumberOfArrays(); ++a) {
    vtkAbstractArray* abstract = pd->GetAbstractArray(a);
    const std::string name = arrayName(abstract);
    if (sourcePd->GetAbstractArray(name.c_str()) == nullptr ||
        FieldGeometry::is_metadata_label(name) || name.find("_derivatives") != std::string::npos)
      continue;
    auto* values = vtkDoubleArray::SafeDownCast(abstract);
    if (values == nullptr) ZABORT("probed field " << name << " is not an array of doubles");
    const int nc = values->GetNumberOfComponents();
    auto* gradients =
        vtkDoubleArray::SafeDownCast(pd->GetAbstractArray((name + "_derivatives").c_str()));
    if (gradients != nullptr)
      ZCHECK_S(gradients->GetNumberOfComponents() == 3 * nc,
               "the gradient of " << name << " has three components per field component");
    for (vtkIdType i = 0; i < n; ++i) {
      const std::shared_ptr<VectorOmegaSamples>& sample = samples[static_cast<std::size_t>(i)];
      ZCHECK_S(sample != nullptr, "every probed point has its omega samples");
      double* g = gradients != nullptr ? gradients->GetPointer(3 * nc * i) : nullptr;
      vss.modifyField(*sample, values->GetPointer(nc * i), g, nc);
    }
  }
}

CellProbe::CellProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid)
    : m_probe(newProbeFilter(false)) {
  ZANTIC_PROBE_PIPELINE_LOCK {
    if (grid) prepareSource(*grid);
    m_probe->SetSourceData(grid);
  }
}

CellProbe::~CellProbe() {
  ZANTIC_PROBE_PIPELINE_LOCK
  m_probe = nullptr;
}

vtkSmartPointer<vtkPointData>
CellProbe::sample(const vtkSmartPointer<vtkUnstructuredGrid>& target) {
  m_probe->SetInputData(target);
  m_probe->Update();
  vtkSmartPointer<vtkPointData> pd = m_probe->GetOutput()->GetPointData();
  return pd;
}
