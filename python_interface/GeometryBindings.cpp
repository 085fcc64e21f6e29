// Python classes of the geometry models and of Tensor.
#include "Bindings.h"
#include "PathName.h"

#include <sstream>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

// The grid constructor needs the complete grid type; no Python class for
// OpenVDB grids is registered here, so only grids bound by a module sharing
// pybind11's registry get through.
#include <openvdb/openvdb.h>

#include "interface/Models.h"
#include "interface/VDBModel.h"
#include "utils/Tensor.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using Zantic::MeshModel;
using Zantic::Model;
using Zantic::Tensor;
using Zantic::VDBModel;

using ModelClass = py::class_<Model, std::shared_ptr<Model>>;
using MeshModelClass = py::class_<MeshModel, Model, std::shared_ptr<MeshModel>>;
using TensorClass = py::class_<Tensor>;
using VDBModelClass = py::class_<VDBModel, Model, std::shared_ptr<VDBModel>>;

} // namespace

// First of two passes: all four types are registered here before any member is bound, so that
// signatures may refer to each other in either direction, as VDBModel.tessellate does when it
// returns a MeshModel. Within this pass the order matters as well, because pybind11 looks up a
// base class at once and throws if Model is not yet registered.
void declareGeometryModels(py::module_& m) {
  // Held by shared_ptr because LevelOpt takes its initial design as a shared pointer to Model.
  // Derived classes must use the same kind of holder, which pybind11 checks when they are
  // registered.
  ModelClass(m, "Model",
             R"doc(The base of the part geometries (MeshModel, VDBModel): identity, volume and
the per-point tensors, such as densities. Not constructed itself.)doc");
  // Naming Model as base makes the Python class a subclass, so the members bound on Model are
  // inherited and a MeshModel is accepted wherever a Model is expected.
  MeshModelClass(m, "MeshModel", R"doc(A closed triangle mesh as a part geometry.

    part = MeshModel("bracket.stl")  # PLY, VTU, STL or CSV
    part.refine(0.01)                # finer sampling of the results)doc");
  // Uses the default unique holder, so a Tensor cannot be passed to C++ as a shared pointer.
  TensorClass(m, "Tensor", R"doc(A small dense matrix of per-point data.

    Tensor([1.0, 2.0, 3.0], 3, 1)  # values, rows, columns)doc");
  // Also derived from Model with a shared holder, so it can serve as an initial design just like a
  // MeshModel.
  VDBModelClass(m, "VDBModel", "Represents a model based on an openVDB volume.");
}

// Second pass: adds constructors and members to the classes registered by declareGeometryModels,
// which must have run on the same module before.
void defineGeometryModels(py::module_& m) {
  // No constructor is bound, so calling Model() in Python raises a TypeError. These calls keep the
  // interpreter lock, so the callback given to projectField can run Python code directly.
  declaredClass<ModelClass>(m, "Model")
      .def_readwrite("instance_id", &Model::instance_id,
                     R"doc(The instance ID of the model. We enforce that this must be unique per
run.)doc")
      .def_readwrite("model_name", &Model::model_name,
                     R"doc(This is used for debugging purposes. It need not be filled out in
general.)doc")
      .def("setTensors", &Model::setTensors, py::arg("tensors"),
           R"doc(Set the tensors for all voxels.

Parameter ``tensors``:
    The tensors for all voxels.)doc")
      .def("tensor", &Model::tensor, py::arg("id"),
           R"doc(Returns the tensor at the given index

Parameter ``id``:
    The id (typically point ID) for the tensor)doc")
      .def("volume", &Model::volume, "Returns the volume of the model")
      .def("setDensities", &Model::setDensities, py::arg("densities"),
           R"doc(Sets tensors as 1x1-dimensional data, AKA densities. This is a
convenience wrapper around `setTensors`.

Parameter ``densities``:
    The densities)doc")
      .def("projectField", &Model::projectField, py::arg("field"),
           R"doc(Sets tensors according to a user-provided callback

Parameter ``field``:
    The field)doc");

  // pybind11 tries overloads in the order they are bound, so a single argument is tested as a file
  // name before it is tested as another MeshModel. In the vertex constructor each facet must
  // convert to exactly three unsigned indices: (0, 1) or (0, 1, -1) matches no overload and raises
  // a TypeError. For a bounding box size of 100, refine(0.01) splits edges longer than 1, while
  // refine() splits those longer than 2.
  declaredClass<MeshModelClass>(m, "MeshModel")
      .def(py::init<>(), "Construct an empty MeshModel.")
      .def(py::init(
               [](const PathName& filename) { return std::make_shared<MeshModel>(filename.text); }),
           py::arg("filename"),
           R"doc(Load MeshModel from file.

Parameter ``filename``:
    File must be a VTU, PLY, or STL file.)doc")
      .def(py::init<const std::vector<double>&, const std::vector<double>&,
                    const std::vector<double>&, const std::vector<std::array<size_t, 3>>&>(),
           py::arg("x"), py::arg("y"), py::arg("z"), py::arg("facets"),
           R"doc(@ brief Construct a MeshModel from vertex positions and facets

Parameter ``x``:
    The x positions of each vertex.

Parameter ``y``:
    The y positions of each vertex.

Parameter ``z``:
    The z positions of each vertex.

Parameter ``facets``:
    The facets of the mesh.)doc")
      .def(py::init<const MeshModel&>(), py::arg("other"),
           R"doc(Construct a MeshModel from an existing MeshModel.

Parameter ``other``:
    A MeshModel.)doc")
      .def("refine", py::overload_cast<double>(&MeshModel::refine), py::arg("threshold"),
           R"doc(Refine the input mesh, by splitting every facet edge that is larger
than (threshold) * (bounding box size of mesh). Refining the input
mesh increases sampling density.

Parameter ``threshold``:
    The fraction of the bounding box size of the mesh.)doc")
      .def("refine", py::overload_cast<>(&MeshModel::refine),
           R"doc(Refine the input mesh, by splitting every facet edge that is larger
than 2% of bounding box size of mesh.)doc")
      .def("addVertex", &MeshModel::addVertex, py::arg("vertex"),
           R"doc(Add new vertex to the MeshModel.

Parameter ``vertex``:
    The position of the vertex.

Returns:
    The index of the new vertex for use with facets.)doc")
      .def("addFacet", &MeshModel::addFacet, py::arg("vertex_1"), py::arg("vertex_2"),
           py::arg("vertex_3"),
           R"doc(Add a new facet to the MeshModel.

Parameter ``vertex_1``:
    Index of the first vertex in the facet.

Parameter ``vertex_2``:
    Index of the second vertex in the facet.

Parameter ``vertex_3``:
    Index of the third vertex in the facet.

Returns:
    The index of the new facet.)doc")
      .def("facetCount", &MeshModel::facetCount, "Get the number of facets in the MeshModel.")
      .def("vertexCount", &MeshModel::vertexCount, "Get the number of vertices in the MeshModel.")
      .def("vertex", &MeshModel::vertex, py::arg("vertex_index"),
           R"doc(Get a specific vertex.

Parameter ``vertex_index``:
    The vertex identifier.

Returns:
    The vertex.)doc")
      .def("facet", &MeshModel::facet, py::arg("facet_index"),
           R"doc(Get a specific facet.

Parameter ``facet_index``:
    The facet identifier.

Returns:
    The facet.)doc")
      .def(
          "writePLY",
          [](const MeshModel& self, const PathName& output_filename) {
            // PathName belongs to the bindings, so a lambda unwraps its text for the library call;
            // binding the member function directly would bypass the argument conversion that the
            // loading constructor uses.
            self.writePLY(output_filename.text);
          },
          py::arg("output_filename"),
          R"doc(Write the MeshModel to file in PLY format.

Parameter ``output_filename``:
    The output filename.)doc")
      .def(
          "writeVTU",
          [](const MeshModel& self, const PathName& output_filename) {
            // Runs with the interpreter lock held, as writePLY does, so other Python threads wait
            // until the file is written.
            self.writeVTU(output_filename.text);
          },
          py::arg("output_filename"),
          R"doc(Write the MeshModel to file in VTU (VTK unstructured grid) format.

Parameter ``output_filename``:
    The output filename.)doc")
      .def("__str__", [](const MeshModel& model) {
        // Collects the text in memory, because the stream operator writes to a stream while Python
        // expects __str__ to return a string.
        std::ostringstream os;
        // The cast selects the stream operator for Model. It casts to a reference, so no copy is
        // made and the object is not sliced.
        os << static_cast<const Model&>(model);
        return os.str();
      });

  // The arguments carry no names, so they can be given by position only: values, then rows, then
  // columns. Three values with 3 and 1 describe a column of three entries.
  declaredClass<TensorClass>(m, "Tensor")
      .def(py::init<const std::vector<double>&, int, int>())
      .def("raw_data", &Tensor::raw_data)
      .def("rows", &Tensor::rows)
      .def("cols", &Tensor::cols);

  // The file name overload is tried before the grid overload. The factory returns a shared_ptr,
  // the same type as the holder, so pybind11 adopts it without a second control block.
  declaredClass<VDBModelClass>(m, "VDBModel")
      .def(py::init(
               [](const PathName& filename) { return std::make_shared<VDBModel>(filename.text); }),
           py::arg("filename"),
           R"doc(Load a VDBModel from a file.

Parameter ``filename``:
    The VDB file.)doc")
      .def(py::init<VDBModel::DoubleGridPtr>(), py::arg("grid"),
           R"doc(Construct a VDBModel an existing DoubleGrid.

Parameter ``grid``:
    The existing DoubleGrid.)doc")
      .def("tessellate", &VDBModel::tessellate,
           R"doc(Create a mesh from the VDBModel, using the OpenVDB volumeToMesh
method.

Returns:
    A ``MeshModel``.)doc")
      .def(
          "writeVDB",
          [](const VDBModel& self, const PathName& filename) { self.writeVDB(filename.text); },
          py::arg("filename"), "Write the VDBModel as a DoubleGrid to a VDB file.");
}

} // namespace pyzantic
