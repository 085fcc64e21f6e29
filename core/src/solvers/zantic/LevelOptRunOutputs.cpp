// History text and file, design files, records and the result grid of a
// level-set optimisation run.
#include "solvers/zantic/LevelOptRunOutputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "interface/EnumTypes.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "interface/VDBModel.h"
#include "utils/CNumericLocale.h"

namespace Zantic {

namespace {

/// printf's %f: fixed, six decimals.
std::string fixed6(double value) {
  // A named object rather than a temporary, so it lives until snprintf has formatted the number.
  const Zantic::CNumericLocale c;
  // Holds 63 characters and the terminator, so a positive value of up to 56 integer digits fits
  // with its point and six decimals. snprintf cuts longer text instead of writing past the end.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

vtkSmartPointer<vtkDoubleArray> array(const std::string& name, const std::vector<double>& values) {
  auto a = vtkSmartPointer<vtkDoubleArray>::New();
  a->SetName(name.c_str());
  a->SetNumberOfComponents(1);
  // Sizes the array before the loop, because SetValue neither allocates nor checks the index. An
  // empty vector gives a named array with no tuples.
  a->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) a->SetValue(static_cast<vtkIdType>(i), values[i]);
  return a;
}

} // namespace

LevelOptRunOutputs::LevelOptRunOutputs(std::optional<std::string> output_directory,
                                       std::function<void(int, const std::string&)> log,
                                       bool with_callback)
    : m_output_directory(std::move(output_directory)), m_log(std::move(log)),
      m_with_callback(with_callback) {
  // m_log must be callable already here, since a failed creation is reported from the constructor.
  if (m_output_directory && !m_output_directory->empty()) {
    std::error_code error;
    // The error_code overload reports failure without throwing, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(*m_output_directory, error);
    if (error)
      m_log(logging::Warning,
            "Cannot create the output directory " + *m_output_directory + ": " + error.message());
  }
}

void LevelOptRunOutputs::logOptimizerType(OptimizerType type) const {
  m_log(logging::Info, "Optimizer type: " + toString(type));
}

void LevelOptRunOutputs::beginIteration(int iteration) {
  // Only the records restart. The history keeps growing over the run, so records() must be read
  // between endIteration and the next beginIteration.
  m_records.clear();
  // The line stays open: loadCase appends its entries and endIteration adds the newline, giving
  // for example "iter, 3, load case, 0, compliance, 1.5, ..., volume_fraction, 0.4".
  m_history += "iter, " + std::to_string(iteration) + ", ";
}

void LevelOptRunOutputs::writeDesign(int iteration, const Model& design) const {
  if (!m_output_directory) return;
  const std::string stem = *m_output_directory + "/design" + std::to_string(iteration);
  // Only runtime errors are caught below. std::invalid_argument is a logic error, so the throw for
  // an unsupported geometry leaves this method and reaches the caller.
  try {
    switch (design.type()) {
    case GeometryType::Mesh: dynamic_cast<const MeshModel&>(design).writePLY(stem + ".ply"); break;
    case GeometryType::VDB: dynamic_cast<const VDBModel&>(design).writeVDB(stem + ".vdb"); break;
    case GeometryType::Voxel:
    case GeometryType::Line:
    case GeometryType::Surface:
    case GeometryType::ROroImplicit:
      m_log(logging::Error, "Geometry type not supported. Type: " + toString(design.type()));
      throw std::invalid_argument("Geometry type not supported.");
    default: break;
    }
  } catch (const std::runtime_error& e) {
    m_log(logging::Error, "Exception writing design for iteration: " + std::to_string(iteration) +
                              ". Exception message: " + e.what());
  }
}

void LevelOptRunOutputs::loadCase(int iteration, int position, double compliance,
                                  double max_von_mises_stress, double max_displacement) {
  // The stream's default format keeps six significant digits, so 1234567.8 enters the history as
  // 1.23457e+06 while the log line below shows 1234567.800000.
  std::ostringstream entry;
  entry << "load case, " << position << ", compliance, " << compliance << ", max von Mises stress, "
        << max_von_mises_stress << ", max displacement, " << max_displacement << ", ";
  m_history += entry.str();
  if (!m_with_callback) return;
  m_log(logging::Info, "Iteration: " + std::to_string(iteration) + ", load case: " +
                           std::to_string(position) + ", compliance: " + fixed6(compliance) +
                           ", max von Mises stress: " + fixed6(max_von_mises_stress) +
                           ", max displacement: " + fixed6(max_displacement) + ", ");
  // The volume fraction is not an argument here, so 0.0 holds its place until endIteration fills
  // it in.
  m_records.push_back(
      {iteration, position, compliance, max_von_mises_stress, max_displacement, 0.0});
}

void LevelOptRunOutputs::addCompliance(double compliance) { m_compliances.push_back(compliance); }

void LevelOptRunOutputs::addVolumeFraction(double volume_fraction) {
  m_volume_fractions.push_back(volume_fraction);
}

void LevelOptRunOutputs::endIteration(int iteration, double volume_fraction) {
  std::ostringstream end;
  end << "volume_fraction, " << volume_fraction << "\n";
  m_history += end.str();
  if (m_with_callback) {
    m_log(logging::Info, "Iteration: " + std::to_string(iteration) + ", volume_fraction, " +
                             fixed6(volume_fraction));
    // One volume fraction belongs to the whole iteration, so every load case's record gets the
    // same value.
    for (auto& record : m_records) record.volume_fraction = volume_fraction;
  }
  if (!m_output_directory) return;
  const std::string path = *m_output_directory + "/iteration_history.txt";
  // The whole history is written again each time, so the file on disk covers all iterations so far
  // even if the run ends early.
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (out) out << m_history;
  // Closing flushes the buffer, so a write that fails only at that point, as on a full disk, still
  // sets the stream state tested next.
  if (out) out.close();
  // A history that cannot be written costs only the file: the run goes on
  // with its designs and records.
  if (!out)
    m_log(logging::Error,
          "Exception writing iteration history iteration: " + std::to_string(iteration) +
              ". Exception message: cannot write " + path);
}

// The values are copied into new arrays, so later additions do not change a grid already returned.
// Field data is not tied to points or cells, so the two arrays may differ in length.
vtkSmartPointer<vtkUnstructuredGrid> LevelOptRunOutputs::resultGrid() const {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->GetFieldData()->AddArray(array(toString(GlobalQueryType::Compliance), m_compliances));
  grid->GetFieldData()->AddArray(
      array(toString(GlobalQueryType::VolumeFraction), m_volume_fractions));
  return grid;
}

} // namespace Zantic
