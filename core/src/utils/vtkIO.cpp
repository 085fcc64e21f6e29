// VTK file functions: output names, writers with their settings, series,
// reading .vtu files back and grid reports.
#include "utils/vtkIO.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include <vtkAbstractArray.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "interface/Logging.h"
#include "utils/FileAccess.h"
#include "utils/VtkXmlStructure.h"

namespace fs = std::filesystem;

namespace vtk {

namespace {

// Each extension keeps its leading dot because sanitize_filename compares and appends the text as
// it stands: "run" with ".vtu" becomes "run.vtu".
const std::string kGridExtension = ".vtu";
const std::string kLegacyExtension = ".vtk";
const std::string kImageExtension = ".vti";

// Only the last component is sanitised, so the directory part is kept as given.
fs::path targetPath(const std::string& filename, const std::string& extension) {
  // A bare name has an empty parent path, and joining onto that yields just the name, so "run"
  // becomes "run.vtu" in the working directory while "out/run" becomes "out/run.vtu".
  const fs::path given(filename);
  return given.parent_path() / sanitize_filename(given.filename(), extension);
}

// Writes the bytes made by `serialise` (false when VTK reports a failed
// write) through the replacing writer, so the target is untouched until the
// new contents are complete. VTK serialises into memory because its own file
// streams do not report a short write (full disk, file-size limit); the
// replacing writer checks every byte.
void writeReplacing(const fs::path& target, const std::function<bool(std::string&)>& serialise) {
  ZLOG(Zantic::logging::Info) << "Writing grid to file: " << target.string();
  // Comes before any file system call: those take a C string, so a name with a NUL inside would be
  // cut there and a different path examined.
  Zantic::files::refuseNul(target.string());
  // Throws when the path cannot be examined; a missing directory is "not there".
  if (fs::exists(target)) {
    ZLOG(Zantic::logging::Info) << "Overwriting contents of " << target.string();
  }

  // Builds the message for both ways of failing, a serialiser that returns false and a replaceFile
  // that cannot finish, and logs a warning each time it is called. An empty reason drops the colon
  // as well, so the message ends with the path.
  auto failure = [&target](Zantic::files::WriteStage, const std::string& reason) {
    ZLOG(Zantic::logging::Warning) << "Non-successful vtk write status";
    return "Could not write VTK file " + target.string() + (reason.empty() ? "" : ": " + reason);
  };
  std::string bytes;
  // VTK gives no error number for a failed write, so 0 goes where readGrid passes its read error
  // code.
  if (!serialise(bytes))
    Zantic::files::fail(failure(Zantic::files::WriteStage::Write, ""), 0, target.string());
  Zantic::files::replaceFile(
      target,
      [&bytes](std::ostream& out) {
        // The length is passed explicitly because the contents may hold zero bytes.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      },
      failure, Zantic::files::ReplaceOptions{/*replace_directory=*/true, /*log_failure=*/true});
}

// Changes the caller's grid in place: components 3, 4 and 5 of the point arrays "strain" and
// "stress" are labelled YZ, XZ and XY. Components 0 to 2 keep whatever names they have, and the
// values are not touched.
void nameTensorComponents(vtkUnstructuredGrid& grid) {
  static const char* const kOffDiagonal[] = {"YZ", "XZ", "XY"};
  vtkPointData* point_data = grid.GetPointData();
  for (int i = 0; i < point_data->GetNumberOfArrays(); ++i) {
    // The cast gives null for anything that is not a double array, so a "stress" array stored as
    // float keeps its component names.
    vtkDoubleArray* array = vtkDoubleArray::SafeDownCast(point_data->GetAbstractArray(i));
    // An array may have no name, and building a std::string from a null pointer is undefined, so
    // this test must come before the next line.
    if (array == nullptr || array->GetName() == nullptr) continue;
    const std::string name = array->GetName();
    if (name != "strain" && name != "stress") continue;
    // The second bound covers arrays with fewer than six components: with four, only component 3
    // is named, and with three or fewer the loop does nothing.
    for (int c = 3; c < 6 && c < array->GetNumberOfComponents(); ++c)
      array->SetComponentName(c, kOffDiagonal[c - 3]);
  }
}

// The prefix of a series is the last component without its last extension.
template <class Data>
void writeSeries(const std::vector<vtkSmartPointer<Data>>& items, const std::string& filename,
                 const std::string& extension,
                 void (*single)(const vtkSmartPointer<Data>&, const std::string&)) {
  if (items.empty()) {
    ZLOG(Zantic::logging::Warning) << "Attempting to write empty data to VTK file. Skipping.";
    return;
  }
  // A single item keeps the name it was given, without an index: "run.vtu" stays "run.vtu" instead
  // of becoming "run_0.vtu".
  if (items.size() == 1) {
    single(items.front(), filename);
    return;
  }

  const fs::path given(filename);
  const fs::path parent = given.parent_path();
  // Whatever follows the last dot is dropped, even if it is not a VTK extension: "run.vtu" and
  // "run.v2" both give the prefix "run".
  const std::string prefix = given.filename().stem().string();
  ZLOG(Zantic::logging::Info) << "Writing " << items.size()
                              << " grids with prefix name: " << std::quoted(prefix);

  // The width is the digit count of the number of items, so names sort in index order. Twelve
  // items give width 2 and run from "run_00.vtu" to "run_11.vtu"; ten also give width 2, though
  // the last index is 9.
  const int width = static_cast<int>(std::to_string(items.size()).size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::ostringstream name;
    // setw applies only to the next value written, so it has to stand directly before the index;
    // placed earlier it would pad the prefix.
    name << prefix << '_' << std::setw(width) << std::setfill('0') << i << extension;
    // The name already ends in the extension, so the single writer does not add it again. Items
    // are written one after another, and an exception part way leaves the earlier files in place.
    single(items[i], (parent / name.str()).string());
  }
}

void appendArrayReports(vtkFieldData* data, std::vector<ArrayReport>& out) {
  if (data == nullptr) return;
  for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
    // GetAbstractArray also returns arrays that are not numeric, such as string arrays, for which
    // GetArray would give null and the report would miss them.
    vtkAbstractArray* array = data->GetAbstractArray(i);
    if (array == nullptr) continue;
    ArrayReport report;
    // An unnamed array is still reported, with an empty name.
    report.name = array->GetName() != nullptr ? array->GetName() : "";
    report.dim = array->GetNumberOfComponents();
    report.n_tuples = static_cast<int>(array->GetNumberOfTuples());
    out.push_back(std::move(report));
  }
}

// The printed index is the position in the report list. It can differ from the array's index in
// the grid, because appendArrayReports leaves out null arrays.
void printArrayReports(std::ostream& os, const char* title,
                       const std::vector<ArrayReport>& reports) {
  os << "  " << title << reports.size() << '\n';
  for (std::size_t i = 0; i < reports.size(); ++i)
    os << "    i: " << i << ", name: " << reports[i].name << ", dim: " << reports[i].dim
       << ", n_tuples: " << reports[i].n_tuples << '\n';
}

// Collects VTK's error events of one algorithm instead of letting them go to
// VTK's output window, so that a failed read can be reported as ours.
struct ErrorCollector {
  // Kept apart from the messages because an error event may arrive without text; the read must
  // still count as failed then.
  bool failed = false;
  std::string messages;

  // VTK calls a plain function pointer, so this is static and gets its object back through
  // client_data, which must be the address of a live ErrorCollector.
  static void onError(vtkObject*, unsigned long, void* client_data, void* call_data) {
    auto* self = static_cast<ErrorCollector*>(client_data);
    self->failed = true;
    if (call_data == nullptr) return;
    // VTK's text is "ERROR: In <source>, line <n>\n<class> (<address>): <message>\n\n";
    // only the message is worth passing on.
    std::string text = static_cast<const char*>(call_data);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The first "): " closes the object's address, and the message starts three characters later:
    // "vtkFoo (0x1): bad data" becomes "bad data". Text without that mark is kept whole.
    const std::size_t colon = text.find("): ");
    if (colon != std::string::npos) text = text.substr(colon + 3);
    // One read can raise several errors; they are joined in order of arrival, as in "first;
    // second".
    self->messages += (self->messages.empty() ? "" : "; ") + text;
  }
};

} // namespace

fs::path sanitize_filename(const fs::path& name, const std::string& extension) {
  std::string text = name.string();
  // The size test must come first, since the subtraction would wrap around for a name shorter than
  // the extension. The match is case-sensitive and looks only at the end, so "a.vtk" with ".vtu"
  // becomes "a.vtk.vtu".
  const bool has_extension =
      text.size() >= extension.size() &&
      text.compare(text.size() - extension.size(), extension.size(), extension) == 0;
  if (!has_extension) text += extension;
  for (char& c : text)
    if (c == '/') c = '_';
  return fs::path(text);
}

void writeGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid, const std::string& filename) {
  // Worked out before the null check so that its message can name the file.
  const fs::path target = targetPath(filename, kGridExtension);
  ZCHECK_S(grid != nullptr, "no grid given for " << target.string());
  // Must run before serialising, as the component names are written into the file along with the
  // arrays.
  nameTensorComponents(*grid);

  writeReplacing(target, [&grid](std::string& bytes) {
    auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
    writer->SetDataModeToBinary();
    writer->SetCompressorTypeToZLib();
    writer->WriteToOutputStringOn();
    writer->SetInputData(grid);
    // Write returns 1 on success; any other value makes writeReplacing report the failure without
    // touching the target.
    if (writer->Write() != 1) return false;
    bytes = writer->GetOutputString();
    return true;
  });
}

void writeLegacyGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                     const std::string& filename) {
  const fs::path target = targetPath(filename, kLegacyExtension);
  ZCHECK_S(grid != nullptr, "no grid given for " << target.string());

  // A separate grid is filled so that arrays can be left out of the file without removing them
  // from the caller's grid.
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  if (grid->GetPoints() != nullptr) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->DeepCopy(grid->GetPoints());
    out->SetPoints(points);
  }
  // Cells need their types to be set, so a grid lacking either is written with its points alone.
  if (grid->GetCells() != nullptr && grid->GetCellTypesArray() != nullptr) {
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->DeepCopy(grid->GetCells());
    // Only polyhedral cells have face streams. Faces and face locations belong together and go in
    // with the cells, since without them a polyhedron would lose its shape.
    if (grid->GetFaces() != nullptr)
      out->SetCells(grid->GetCellTypesArray(), cells, grid->GetFaceLocations(), grid->GetFaces());
    else
      out->SetCells(grid->GetCellTypesArray(), cells);
  }
  // Legacy files feed viewers that want only the headline results.
  for (const char* name : {"displacement", "von_mises_stress"})
    if (vtkAbstractArray* array = grid->GetPointData()->GetAbstractArray(name))
      out->GetPointData()->AddArray(array);

  writeReplacing(target, [&out](std::string& bytes) {
    auto writer = vtkSmartPointer<vtkUnstructuredGridWriter>::New();
    writer->WriteToOutputStringOn();
    writer->SetInputData(out);
    if (writer->Write() != 1) return false;
    // The legacy writer hands out a raw pointer into its own buffer, so the bytes are copied by
    // length before the writer is destroyed at the end of the lambda.
    bytes.assign(writer->GetOutputString(),
                 static_cast<std::size_t>(writer->GetOutputStringLength()));
    return true;
  });
}

void writeImage(const vtkSmartPointer<vtkImageData>& image, const std::string& filename) {
  const fs::path target = targetPath(filename, kImageExtension);
  ZCHECK_S(image != nullptr, "no image given for " << target.string());

  writeReplacing(target, [&image](std::string& bytes) {
    auto writer = vtkSmartPointer<vtkXMLImageDataWriter>::New();
    writer->WriteToOutputStringOn();
    writer->SetInputData(image);
    if (writer->Write() != 1) return false;
    bytes = writer->GetOutputString();
    return true;
  });
}

void writeData(const vtkSmartPointer<vtkDataSet>& data, const std::string& filename) {
  // The casts pick the writer by the object's real type. Both give null for null data, which
  // therefore ends in the abort branch like any unsupported type.
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data))
    writeGrid(vtkSmartPointer<vtkUnstructuredGrid>(grid), filename);
  else if (auto* image = vtkImageData::SafeDownCast(data))
    writeImage(vtkSmartPointer<vtkImageData>(image), filename);
  else
    Zantic::abort("Data set output not supported");
}

void writeDynamicGrid(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                      const std::string& filename) {
  // The extension has to be the one the single writer uses: names ending in ".vtk" passed to
  // writeGrid would come out as "run_0.vtk.vtu".
  writeSeries(grids, filename, kGridExtension, &writeGrid);
}

void writeLegacyDynamicGrid(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                            const std::string& filename) {
  writeSeries(grids, filename, kLegacyExtension, &writeLegacyGrid);
}

void writeDynamicImages(const std::vector<vtkSmartPointer<vtkImageData>>& images,
                        const std::string& filename) {
  writeSeries(images, filename, kImageExtension, &writeImage);
}

vtkSmartPointer<vtkUnstructuredGrid> readGrid(const fs::path& path) {
  const std::string name = path.string();
  const int code = Zantic::files::readError(name);
  if (code != 0)
    Zantic::files::fail("Cannot read VTK grid file " + name + ": " +
                            Zantic::files::readErrorText(code),
                        code, name);
  const std::string bytes = Zantic::files::readBytes(name, "VTK grid file");
  // VTK trusts what the file declares; refuse what it could not survive.
  const std::string fault = vtkXmlStructureFault(bytes, "UnstructuredGrid");
  if (!fault.empty()) ZABORT("Cannot read VTK grid file " << name << ": " << fault);

  // Declared before the reader because the callback holds its raw address: locals are destroyed in
  // reverse order, so the reader goes first.
  ErrorCollector errors;
  auto on_error = vtkSmartPointer<vtkCallbackCommand>::New();
  on_error->SetCallback(&ErrorCollector::onError);
  on_error->SetClientData(&errors);

  auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  // Must be attached before Update, which does the parsing and raises the errors. With an observer
  // for ErrorEvent, VTK calls it instead of printing the text.
  reader->AddObserver(vtkCommand::ErrorEvent, on_error);
  // The bytes checked above, not the file again: it may have changed since.
  reader->ReadFromInputStringOn();
  reader->SetInputString(bytes);
  reader->Update();

  vtkUnstructuredGrid* grid = reader->GetOutput();
  if (errors.failed || grid == nullptr)
    ZABORT("Cannot read VTK grid file "
           << name << ": "
           << (errors.messages.empty() ? "not a valid unstructured grid" : errors.messages));
  // Offsets and connectivity are data, read only now: cells must stay inside
  // their arrays and name existing points.
  if (vtkCellArray* cells = grid->GetCells()) {
    // Comes before the loop over point ids, which tests the ids themselves but not how the offsets
    // divide them into cells.
    if (!cells->IsValid())
      ZABORT("Cannot read VTK grid file " << name
                                          << ": the cell offsets do not fit the connectivity");
    if (grid->GetCellTypesArray() != nullptr &&
        grid->GetCellTypesArray()->GetNumberOfTuples() != cells->GetNumberOfCells())
      ZABORT("Cannot read VTK grid file " << name << ": the cell types do not match the cells");
    const vtkIdType n_points = grid->GetNumberOfPoints();
    vtkDataArray* connectivity = cells->GetConnectivityArray();
    // A missing connectivity array ends the loop at once, since the null test is evaluated before
    // the array is used.
    for (vtkIdType i = 0; connectivity != nullptr && i < connectivity->GetNumberOfTuples(); ++i) {
      // GetComponent reads 32-bit and 64-bit connectivity alike, as a double. With 8 points, ids 0
      // to 7 pass while -1 and 8 are refused; with no points, every id is refused.
      const double id = connectivity->GetComponent(i, 0);
      if (!(id >= 0 && id < static_cast<double>(n_points)))
        ZABORT("Cannot read VTK grid file " << name << ": cell point " << static_cast<long long>(id)
                                            << " is not one of the " << n_points << " points");
    }
  }
  // A new reference: the grid outlives the reader.
  return vtkSmartPointer<vtkUnstructuredGrid>(grid);
}

GridReport gridReport(const vtkSmartPointer<vtkUnstructuredGrid>& grid) {
  GridReport report;
  // No grid gives a default report instead of an error.
  if (grid == nullptr) return report;
  report.n_points = static_cast<int>(grid->GetNumberOfPoints());
  report.n_cells = static_cast<int>(grid->GetNumberOfCells());
  appendArrayReports(grid->GetCellData(), report.cell_data);
  appendArrayReports(grid->GetPointData(), report.point_data);
  // Field data belongs to the grid as a whole, so its tuple counts need not match the number of
  // points or cells.
  appendArrayReports(grid->GetFieldData(), report.field_data);
  return report;
}

std::ostream& operator<<(std::ostream& os, const GridReport& report) {
  os << "Grid Report:\n";
  os << "  n_points: " << report.n_points << '\n';
  os << "  n_cells: " << report.n_cells << '\n';
  // The titles carry their own colon and space, because printArrayReports puts the count straight
  // after them.
  printArrayReports(os, "n cell data arrays: ", report.cell_data);
  printArrayReports(os, "n point data arrays: ", report.point_data);
  printArrayReports(os, "n field data arrays: ", report.field_data);
  return os;
}

} // namespace vtk
