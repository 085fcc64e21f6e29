// VTK file functions of the library: unstructured grids as XML (.vtu) and
// legacy (.vtk) files, image data as XML image files (.vti), numbered series
// of each, .vtu files read back, and a summary of a grid's arrays.
//
// Writers never lose an existing file to a failed write: the data go to a
// temporary file beside the target, which replaces the target only once it is
// complete. A failed write throws std::runtime_error naming the file. The
// file is serialised in memory first, so a write briefly holds its bytes.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

class vtkDataSet;
class vtkImageData;
class vtkUnstructuredGrid;

namespace vtk {

/// One data array of a grid.
struct ArrayReport {
  std::string name; // empty when the array has none
  int dim = 0;      // components per tuple
  int n_tuples = 0;
};

/// Counts and arrays of a grid, each list in the grid's array order.
struct GridReport {
  int n_points = 0;
  int n_cells = 0;
  std::vector<ArrayReport> cell_data;
  std::vector<ArrayReport> point_data;
  std::vector<ArrayReport> field_data;
};

/// Binary, zlib-compressed XML unstructured grid; ".vtu" is appended to the
/// last component of `filename` unless it already ends with it. Double point
/// arrays named "strain" or "stress" get the component names YZ, XZ, XY for
/// components 3 to 5 (kept on the caller's arrays).
void writeGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const std::string& filename);

/// Legacy ASCII file (".vtk") of the grid's points, cells and its point arrays
/// "displacement" and "von_mises_stress"; nothing else is carried over.
void writeLegacyGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const std::string& filename);

/// XML image data (".vti") with the writer's default settings.
void writeImage(const vtkSmartPointer<vtkImageData>& image, const std::string& filename);

/// writeGrid for unstructured grids, writeImage for image data; any other data
/// set is fatal ("Data set output not supported").
void writeData(const vtkSmartPointer<vtkDataSet>& data, const std::string& filename);

/// Series: none writes nothing (warning), one goes to `filename` itself, more
/// go to <dir>/<stem>_<i><ext> with i zero-padded to the digits of the count.
void writeDynamicGrid(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                      const std::string& filename);
void writeLegacyDynamicGrid(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                            const std::string& filename);
void writeDynamicImages(const std::vector<vtkSmartPointer<vtkImageData>>& images,
                        const std::string& filename);

/// Reads one XML .vtu file. A missing, unreadable or malformed file is fatal
/// (Zantic::FatalError naming the path).
vtkSmartPointer<vtkUnstructuredGrid> readGrid(const std::filesystem::path& path);

GridReport gridReport(const vtkSmartPointer<vtkUnstructuredGrid>& grid);
std::ostream& operator<<(std::ostream& os, const GridReport& report);

/// `name` with `extension` appended unless it already ends with it (exact,
/// case-sensitive), then every "/" replaced by "_".
std::filesystem::path sanitize_filename(const std::filesystem::path& name,
                                        const std::string& extension);

} // namespace vtk
