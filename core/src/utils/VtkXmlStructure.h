// Checks of a VTK XML file's structure (unstructured grids, image data)
// before VTK's reader sees it: VTK trusts the counts, component numbers,
// offsets and block sizes a file declares (a negative count crashes it, a
// huge component number makes it loop for minutes, an inflated block size
// makes it allocate gigabytes).
#pragma once

#include <string>

namespace vtk {

/// Empty when the bytes of a VTK XML file of `grid_type` ("UnstructuredGrid"
/// for .vtu, "ImageData" for .vti) declare only what they can hold: known
/// element and data types, non-negative counts and extents, 1 to 65536
/// components (3 for points), offsets inside the appended data, and data
/// sizes (binary headers, compression blocks, ASCII values) that agree with
/// the counts and fit in the file, with no compression block expanding beyond
/// what its compressor can reach. Otherwise the first fault found, as a
/// sentence part ("NumberOfPoints \"-1\" of piece 0 is not a count").
std::string vtkXmlStructureFault(const std::string& bytes, const std::string& grid_type);

} // namespace vtk
