// Python class of the result container: QueryResult over one material domain
// or an assembly, with reading, adding and writing of stored results.
#include "Bindings.h"
#include "PathName.h"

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

// Registers the name only, so that simulator methods taking a QueryResult can show it in their
// signatures. The constructors and methods are added by defineQueryResult.
void declareQueryResult(py::module_& m) {
  QueryResultClass(m, "QueryResult",
                   R"doc(This class describes a query result. The buffer contains a list of
scalar values, however the amount of data depends on the query type
that produced it.)doc");
}

// Run this after declareQueryResult, and after MaterialDomain, Query, VectorArray and the unit
// system type are registered, because the signatures built here mention them all.
void defineQueryResult(py::module_& m) {
  using Zantic::MaterialDomain;
  using Zantic::Query;
  using Zantic::QueryResult;
  using Zantic::UnitSystemType;
  using Zantic::VectorArray;

  // The two constructors are told apart by type: a single MaterialDomain matches the first, while
  // a list of them fails there and is taken by the second. The list is copied into a temporary
  // vector that lasts only for the constructor call. A script can fill the object itself with
  // addData, and asks hasData before getData, since the latter can raise for a query without
  // stored data. Both look up by query, so the query passed has to describe the same quantity as
  // the one stored.
  declaredClass<QueryResultClass>(m, "QueryResult")
      .def(py::init<const MaterialDomain&>(), py::arg("model"),
           R"doc(Constructs a new query result over the given material domain. Note
that if the underlying model is a VoxelModel, the data will be sampled
at the centroids of each voxel, and the data will be persisted in the
same order as the voxels themselves. Otherwise, the data will be
sampled at the points of the model and persisted in the same order as
the points.)doc")
      .def(py::init<const std::vector<MaterialDomain>&>(), py::arg("assembly"),
           R"doc(Constructs a new query result over the given assembly. Note that if
the underlying model is a VoxelModel, the data will be sampled at the
centroids of each voxel, and the data will be persisted in the same
order as the voxels themselves. Otherwise, the data will be sampled at
the points of the model and persisted in the same order as the points.)doc")
      .def("hasData", &QueryResult::hasData, py::arg("query"),
           R"doc(Determines if data exists for a given query.

Parameter ``query``:
    The query whose results we are checking on.

Returns:
    True if data has been computed, False otherwise.)doc")
      .def("getData", &QueryResult::getData, py::arg("query"),
           R"doc(Returns the vector-valued data indexed by the given query. Note that
this method can throw an error if the query data has not been
precomputed. Use `hasData` to ensure that such data has been computed.

Parameter ``query``:
    The query whose results are to be returned

Returns:
    The vector-valued output of the query.)doc")
      .def("addData", &QueryResult::addData, py::arg("query"), py::arg("data"),
           R"doc(Adds the result of computing `query` to this object.

Parameter ``query``:
    The query being computed.

Parameter ``data``:
    The data result of the query.)doc")
      .def(
          "writeVTK",
          [](const QueryResult& self, const PathName& filename,
             const Zantic::UnitSystemType& unit_system) {
            // The lambda exists to take the file name as a PathName, so pathlib objects and bytes
            // work as well as str. The suffix rule in the docstring is left to the library: the
            // name is passed on unchanged. An argument that is no path, None included, gives a
            // TypeError before anything is written.
            self.writeVTK(filename.text, unit_system);
          },
          py::arg("filename"), py::arg("unit_system"),
          R"doc(Writes a vtk file containing the results that have been stored on this
object.

Parameter ``filename``:
    The filename to write to. If it does not end in ".vtu", the ".vtu"
    will be appended to the filename.

Parameter ``unit_system``:
    The Unitsystem to use when attaching units to the sampled data.)doc");
}

} // namespace pyzantic
