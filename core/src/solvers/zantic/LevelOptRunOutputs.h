// What a level-set optimisation run reports: the text history (rewritten as
// "iteration_history.txt" after every iteration), one design file per
// iteration, the records handed to the iteration callback with their log
// lines, and the result grid of compliances and volume fractions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "generative/OptimizerType.h"
#include "solvers/zantic/LevelOptIterationInfo.h"

class vtkUnstructuredGrid;

namespace Zantic {

class Model;

/// One run's outputs, fed by the loop in iteration order:
///
///   LevelOptRunOutputs out(metadata.output_directory, log, with_callback);
///   out.beginIteration(i);  out.writeDesign(i, design);
///   out.loadCase(i, p, compliance, max_stress, max_displacement); out.addCompliance(c);
///   out.addVolumeFraction(vf);  out.endIteration(i, vf);   // history file
///   callback(out.records(), mesh);
///   grids.push_back(out.resultGrid());                     // after the last iteration
class LevelOptRunOutputs {
public:
  /// `log(verbosity, message)` writes the run's own messages. With an output
  /// directory, the directory is created when it does not exist; when it
  /// cannot be created the design and history files fail one by one, each
  /// logged, and the run goes on.
  LevelOptRunOutputs(std::optional<std::string> output_directory,
                     std::function<void(int, const std::string&)> log, bool with_callback);

  /// "Optimizer type: " and the type's text.
  void logOptimizerType(OptimizerType type) const;

  /// Starts the iteration's history line and empties the records.
  void beginIteration(int iteration);
  /// "design<iteration>.ply" for a mesh, ".vdb" for a level set. A writer's
  /// runtime error is logged and the run goes on; a geometry kind that has no
  /// design file throws std::invalid_argument "Geometry type not supported.".
  void writeDesign(int iteration, const Model& design) const;
  /// History entry of one analysed load case; with a callback also its log
  /// line and record.
  void loadCase(int iteration, int position, double compliance, double max_von_mises_stress,
                double max_displacement);
  void addCompliance(double compliance);
  void addVolumeFraction(double volume_fraction);
  /// Ends the history line and rewrites the history file; with a callback
  /// logs the volume fraction and sets it on the iteration's records. A
  /// history file that cannot be written is logged as an error; nothing
  /// throws.
  void endIteration(int iteration, double volume_fraction);

  const std::vector<LevelOptIterationInfo>& records() const { return m_records; }
  const std::string& history() const { return m_history; }
  const std::vector<double>& compliances() const { return m_compliances; }
  const std::vector<double>& volumeFractions() const { return m_volume_fractions; }
  /// A grid without points or cells whose field data holds "compliance" and
  /// "volume_fraction", in that order.
  vtkSmartPointer<vtkUnstructuredGrid> resultGrid() const;

private:
  std::optional<std::string> m_output_directory;
  std::function<void(int, const std::string&)> m_log;
  bool m_with_callback;
  std::string m_history;
  std::vector<LevelOptIterationInfo> m_records;
  std::vector<double> m_compliances;
  std::vector<double> m_volume_fractions;
};

} // namespace Zantic
