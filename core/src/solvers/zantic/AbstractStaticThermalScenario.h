// AbstractStaticThermalScenario: what the steady heat-conduction scenarios
// share. It owns the basis grid, the global conductivity system and the map
// from model instance ids to thermal materials, answers every result query
// of a steady thermal analysis (temperature, heat flux, thermal compliance,
// thermal sensitivity) and gives thermo-elastic structural scenarios their
// thermal strains. The variants assemble and solve in their constructors:
//
//   auto thermal = std::make_shared<Zantic::MPCStaticThermalScenario>(qi);
//   Zantic::QueryResult result(domain);
//   thermal->sample(Zantic::FieldQuery(Zantic::FieldType::Temperature, false), result);
//   thermal->thermalCompliance();
//
// Rules:
//  1. Field and statistic queries sample temperature and heat flux together,
//     once per result: a result that holds heat flux is not probed again.
//  2. thermal_compliance is recomputed and stored again on every query.
//  3. A scenario rebuilt from stored grids answers field queries from its
//     grid; compliance, sensitivity and thermal strains need the solved
//     coefficients and are refused there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisGrid.h"
#include "coef/Coef.h"
#include "domain_integral/IntegrateOverCells.h"
#include "geometry/Interval.h"
#include "integrators/ThermalStrain.h"
#include "queries/material_domain/Thermal.h"
#include "solvers/zantic/ThermalScenario.h"

class QuadratureRule;
class ThermalMaterial;
class vtkDataArray;

namespace Zantic {

class BasisValuesCoef;
class MaterialDomain;
struct ThermalData;

class AbstractStaticThermalScenario : public ThermalScenario {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
  using ThermalStrainCoef = integrators::Coef<integrators::ThermalStrainValues>;

  /// The basis grid of the query interface's cells and the domain map; the
  /// variant's constructor assembles and solves.
  explicit AbstractStaticThermalScenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids: the basis grid from the first grid
  /// (std::out_of_range for an empty list), no domain map, nothing solved.
  AbstractStaticThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~AbstractStaticThermalScenario() override;

  /// Field and statistic queries of temperature and heat flux, the global
  /// thermal_compliance and the thermal_sensitivity; other global and
  /// sensitivity kinds are fatal ("<kind> not supported for this scenario").
  VectorArray sample(const Query& query, QueryResult& result) const override;
  /// The basis grid with the point array "temperature" (one value per node).
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// Sum over cells of T_e^T K_e T_e with the conduction matrices only.
  double thermalCompliance() const;
  /// One value per design parameter of the domain (per facet of a mesh, per
  /// voxel of a voxel model).
  Eigen::VectorXd thermalSensitivity(const MaterialDomain& domain) const;
  /// Stores the thermal sensitivity of the result's only geometry in it.
  void sampleSensitivity(QueryResult& result) const;
  /// The thermal input of a structural sampling of `result`: this
  /// scenario's temperatures at the result's geometries, each geometry paired
  /// with the thermal material of the domain at the same position here (a
  /// failed check unless the counts agree), and the environment temperature.
  ThermalData structuralThermalData(const QueryResult& result) const;

  /// The temperature rise over the environment and the expansion coefficient
  /// at every point of a structural cell's rule (points in world
  /// coordinates, instanceIds per point, cellBounds the cell's box). Safe to
  /// call concurrently.
  virtual std::unique_ptr<ThermalStrainCoef>
  thermalStrainCoef(const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
                    const interval::Interval<3>& cellBounds) const = 0;
  /// Adds "temperature" and "heat_flux" at the result's points.
  virtual void sampleThermalFields(QueryResult& result) const = 0;
  virtual double elementalComplianceSum() const = 0;
  /// -v_e^T K_e(rule) T_e of one cell; safe to call concurrently.
  virtual double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                        domain_integral::ThermalCoefs coefficients,
                                        const Eigen::VectorXd& solution) const = 0;
  /// Fills the global matrix and load vector.
  virtual void buildSystem() = 0;

  const BasisGrid& basisGrid() const { return m_basis_grid; }
  const SparseMatrix& systemMatrix() const { return m_system_matrix; }
  const Eigen::VectorXd& loadVector() const { return m_load_vector; }
  /// Instance id to the thermal material of its (first) domain; not owning.
  const std::unordered_map<std::string, const ThermalMaterial*>& domainMaterials() const {
    return m_domain_materials;
  }
  /// False for a scenario rebuilt from stored grids.
  bool isSolved() const { return m_solution.size() > 0; }

protected:
  /// Fatal, naming the request, unless the scenario holds solved coefficients.
  void requireSolution(const char* request) const;
  /// The conductivity of the material at every point of the result, in the
  /// scenario's unit system; a material that is not thermal fails the cast
  /// check ("Cannot cast ...").
  std::vector<double> pointConductivities(const QueryResult& result) const;
  /// s[i] = sum of dKdotU_SensitivityTerm(cell, rule, coefficients,
  /// m_solution) over the (cell, rule, coefficients) entries that
  /// entriesOf(i) gives for design parameter i. Parameters run in parallel;
  /// entriesOf must be safe to call concurrently.
  template <typename EntriesOf>
  Eigen::VectorXd sumSensitivityTerms(std::size_t count, const EntriesOf& entriesOf) const;
  /// The volumetric heat sources' load of one cell into Fe (n entries): a
  /// source with an instance id heats only the points of that instance, one
  /// without heats every point.
  void addHeatSources(const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
                      const BasisValuesCoef& basis, std::size_t n, Eigen::VectorXd& Fe) const;
  /// Stores "temperature" (T) and "heat_flux" (-k grad T) from probed point
  /// arrays of one and three components, one tuple per point of the result.
  void storeThermalFields(QueryResult& result, vtkDataArray& temperature,
                          vtkDataArray& gradients) const;

  BasisGrid m_basis_grid;
  SparseMatrix m_system_matrix;
  Eigen::VectorXd m_load_vector;
  std::unordered_map<std::string, const ThermalMaterial*> m_domain_materials;

private:
  /// For each domain query whose material is thermal (subclasses included),
  /// instance id to material; a repeated id keeps its first material.
  void setupDomainMap();
};

template <typename EntriesOf>
Eigen::VectorXd
AbstractStaticThermalScenario::sumSensitivityTerms(std::size_t count,
                                                   const EntriesOf& entriesOf) const {
  Eigen::VectorXd s = Eigen::VectorXd::Zero(Eigen::Index(count));
  domain_integral::forEachIndependent(
      count, domain_integral::NoScratch{}, [&](std::size_t i, domain_integral::NoScratch&) {
        for (const auto& [cell, rule, coefficients] : entriesOf(i))
          s[Eigen::Index(i)] += dKdotU_SensitivityTerm(cell, rule, coefficients, m_solution);
      });
  return s;
}

} // namespace Zantic
