// FieldProbe and CellProbe: evaluation of the arrays of a solution grid (the
// source) at the points of another grid (the target) through VTK's probe
// filter. FieldProbe repairs target points that fall just outside the source
// cells by extrapolating from the nearest cell, and turns raw sums of a
// solution-structure basis into field values. CellProbe probes cell and point
// data as the filter gives them, without any repair.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <vtkSmartPointer.h>

#include "geometry/Interval.h"

class VectorSolutionStructure;
class vtkCellLocator;
class vtkPointData;
class vtkProbeFilter;
class vtkUnstructuredGrid;

class FieldProbe {
public:
  /// Probes the whole grid; points outside it are extrapolated.
  explicit FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid);
  /// The same, with probed values turned into solution-structure fields; the
  /// structure must outlive the probe.
  FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const VectorSolutionStructure& vss);
  /// Probes only the listed cells of the grid, without extrapolation.
  FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const VectorSolutionStructure& vss,
             std::size_t cell_id);
  FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const VectorSolutionStructure& vss,
             const std::vector<std::size_t>& cell_ids);
  FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
             const std::vector<std::size_t>& cell_ids);
  /// Probes the cells inside the box or crossing its boundary, without
  /// extrapolation.
  FieldProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const VectorSolutionStructure& vss,
             const interval::Interval<3>& box);

  FieldProbe(const FieldProbe&) = delete;
  FieldProbe& operator=(const FieldProbe&) = delete;
  ~FieldProbe();

  /// Point data of the probed target: every source point array at the target
  /// points, the target's own point arrays and "vtkValidPointMask". With a
  /// solution structure and `raw` false, the source's fields (and their
  /// "_derivatives") are returned as solution-structure values. The returned
  /// object is the filter's output and changes with the next call.
  vtkSmartPointer<vtkPointData> sample(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                                       bool raw = false);

  /// Extrapolation distance limit: the x extent of the source's first cell
  /// (0 without cells).
  double spacing() const { return m_spacing; }

private:
  FieldProbe(bool extrapolate, const VectorSolutionStructure* vss);
  void setSource(const vtkSmartPointer<vtkUnstructuredGrid>& source);
  void initLocator();
  void repair(vtkUnstructuredGrid& out);
  void applySolutionStructure(vtkUnstructuredGrid& out);

  vtkSmartPointer<vtkProbeFilter> m_probe;
  vtkSmartPointer<vtkCellLocator> m_locator;
  double m_spacing = 0.0;
  bool m_extrapolate = true;
  std::optional<std::reference_wrapper<const VectorSolutionStructure>> m_solution_structure;
  bool m_shared_source = false; // the source is the caller's grid, not an extract
};

class CellProbe {
public:
  explicit CellProbe(const vtkSmartPointer<vtkUnstructuredGrid>& grid);
  CellProbe(const CellProbe&) = delete;
  CellProbe& operator=(const CellProbe&) = delete;
  ~CellProbe();

  /// Point data of the probed target, source cell data included; points
  /// outside the source keep the filter's null values and mask 0.
  vtkSmartPointer<vtkPointData> sample(const vtkSmartPointer<vtkUnstructuredGrid>& target);

private:
  vtkSmartPointer<vtkProbeFilter> m_probe;
};
