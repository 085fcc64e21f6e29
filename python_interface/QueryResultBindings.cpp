// Python class of the result container: QueryResult over one material domain
// or an assembly, with reading, adding and writing of stored results.
#include "Bindings.h"

#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "materials/MaterialDomain.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using QueryResultClass = py::class_<Zantic::QueryResult>;

} // namespace

void declareQueryResult(py::module_& m) {
  QueryResultClass(
      m, "QueryResult",
      "This class describes a query result. The buffer contains a list of\nscalar values, "
      "however the amount of data depends on the query type\nthat produced it.");
}

void defineQueryResult(py::module_& m) {
  using Zantic::MaterialDomain;
  using Zantic::Query;
  using Zantic::QueryResult;
  using Zantic::UnitSystemType;
  using Zantic::VectorArray;

  declaredClass<QueryResultClass>(m, "QueryResult")
      .def(py::init<const MaterialDomain&>(), py::arg("model"),
           "Constructs a new query result over the given material domain. Note\nthat if the "
           "underlying model "
           "is a VoxelModel, the data will be sampled\nat the centroids of each voxel, and the "
           "data will be "
           "persisted in the\nsame order as the voxels themselves. Otherwise, the data will "
           "be\nsampled at the "
           "points of the model and persisted in the same order as\nthe points.")
      .def(py::init<const std::vector<MaterialDomain>&>(), py::arg("assembly"),
           "Constructs a new query result over the given assembly. Note that if\nthe underlying "
           "model is a "
           "VoxelModel, the data will be sampled at the\ncentroids of each voxel, and the data "
           "will be "
           "persisted in the same\norder as the voxels themselves. Otherwise, the data will be "
           "sampled at\nthe "
           "points of the model and persisted in the same order as the points.")
      .def("hasData", &QueryResult::hasData, py::arg("query"),
           "Determines if data exists for a given query.\n\nParameter ``query``:\n    The query "
           "whose results "
           "we are checking on.\n\nReturns:\n    True if data has been computed, False otherwise.")
      .def("getData", &QueryResult::getData, py::arg("query"),
           "Returns the vector-valued data indexed by the given query. Note that\nthis method can "
           "throw an "
           "error if the query data has not been\nprecomputed. Use `hasData` to ensure that such "
           "data has been "
           "computed.\n\nParameter ``query``:\n    The query whose results are to be "
           "returned\n\nReturns:\n    "
           "The vector-valued output of the query.")
      .def("addData", &QueryResult::addData, py::arg("query"), py::arg("data"),
           "Adds the result of computing `query` to this object.\n\nParameter ``query``:\n    The "
           "query being "
           "computed.\n\nParameter ``data``:\n    The data result of the query.")
      .def("writeVTK", &QueryResult::writeVTK, py::arg("filename"), py::arg("unit_system"),
           "Writes a vtk file containing the results that have been stored on "
           "this\nobject.\n\nParameter "
           "``filename``:\n    The filename to write to. If it does not end in \".vtu\", the "
           "\".vtu\"\n    will "
           "be appended to the filename.\n\nParameter ``unit_system``:\n    The Unitsystem to use "
           "when "
           "attaching units to the sampled data.");
}

} // namespace pyzantic
