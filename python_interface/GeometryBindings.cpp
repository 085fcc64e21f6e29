// Python classes of the geometry models and of Tensor.
#include "Bindings.h"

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

void declareGeometryModels(py::module_& m) {
  ModelClass(m, "Model");
  MeshModelClass(m, "MeshModel");
  TensorClass(m, "Tensor");
  VDBModelClass(m, "VDBModel", "Represents a model based on an openVDB volume.");
}

void defineGeometryModels(py::module_& m) {
  declaredClass<ModelClass>(m, "Model")
      .def_readwrite("instance_id", &Model::instance_id,
                     "The instance ID of the model. We enforce that this must be unique per\nrun.")
      .def_readwrite("model_name", &Model::model_name,
                     "This is used for debugging purposes. It need not be filled out in\ngeneral.")
      .def("setTensors", &Model::setTensors, py::arg("tensors"),
           "Set the tensors for all voxels.\n\nParameter ``tensors``:\n    The tensors for all "
           "voxels.")
      .def("tensor", &Model::tensor, py::arg("id"),
           "Returns the tensor at the given index\n\nParameter ``id``:\n    The id (typically "
           "point ID) "
           "for the tensor")
      .def("volume", &Model::volume, "Returns the volume of the model")
      .def("setDensities", &Model::setDensities, py::arg("densities"),
           "Sets tensors as 1x1-dimensional data, AKA densities. This is a\nconvenience wrapper "
           "around "
           "`setTensors`.\n\nParameter ``densities``:\n    The densities")
      .def("projectField", &Model::projectField, py::arg("field"),
           "Sets tensors according to a user-provided callback\n\nParameter ``field``:\n    The "
           "field");

  declaredClass<MeshModelClass>(m, "MeshModel")
      .def(py::init<>(), "Construct an empty MeshModel.")
      .def(py::init<const std::string&>(), py::arg("filename"),
           "Load MeshModel from file.\n\nParameter ``filename``:\n    File must be a VTU, PLY, or "
           "STL file.")
      .def(
          py::init<const std::vector<double>&, const std::vector<double>&,
                   const std::vector<double>&, const std::vector<std::array<size_t, 3>>&>(),
          py::arg("x"), py::arg("y"), py::arg("z"), py::arg("facets"),
          "@ brief Construct a MeshModel from vertex positions and facets\n\nParameter ``x``:\n    "
          "The x "
          "positions of each vertex.\n\nParameter ``y``:\n    The y positions of each vertex.\n\n"
          "Parameter ``z``:\n    The z positions of each vertex.\n\nParameter ``facets``:\n    The "
          "facets of the mesh.")
      .def(py::init<const MeshModel&>(), py::arg("other"),
           "Construct a MeshModel from an existing MeshModel.\n\nParameter ``other``:\n    A "
           "MeshModel.")
      .def(
          "refine", py::overload_cast<double>(&MeshModel::refine), py::arg("threshold"),
          "Refine the input mesh, by splitting every facet edge that is larger\nthan (threshold) * "
          "(bounding box size of mesh). Refining the input\nmesh increases sampling density.\n\n"
          "Parameter ``threshold``:\n    The fraction of the bounding box size of the mesh.")
      .def("refine", py::overload_cast<>(&MeshModel::refine),
           "Refine the input mesh, by splitting every facet edge that is larger\nthan 2% of "
           "bounding box "
           "size of mesh.")
      .def("addVertex", &MeshModel::addVertex, py::arg("vertex"),
           "Add new vertex to the MeshModel.\n\nParameter ``vertex``:\n    The position of the "
           "vertex.\n\n"
           "Returns:\n    The index of the new vertex for use with facets.")
      .def("addFacet", &MeshModel::addFacet, py::arg("vertex_1"), py::arg("vertex_2"),
           py::arg("vertex_3"),
           "Add a new facet to the MeshModel.\n\nParameter ``vertex_1``:\n    Index of the first "
           "vertex in "
           "the facet.\n\nParameter ``vertex_2``:\n    Index of the second vertex in the facet.\n\n"
           "Parameter ``vertex_3``:\n    Index of the third vertex in the facet.\n\nReturns:\n    "
           "The index "
           "of the new facet.")
      .def("facetCount", &MeshModel::facetCount, "Get the number of facets in the MeshModel.")
      .def("vertexCount", &MeshModel::vertexCount, "Get the number of vertices in the MeshModel.")
      .def("vertex", &MeshModel::vertex, py::arg("vertex_index"),
           "Get a specific vertex.\n\nParameter ``vertex_index``:\n    The vertex "
           "identifier.\n\nReturns:\n"
           "    The vertex.")
      .def("facet", &MeshModel::facet, py::arg("facet_index"),
           "Get a specific facet.\n\nParameter ``facet_index``:\n    The facet "
           "identifier.\n\nReturns:\n"
           "    The facet.")
      .def("writePLY", &MeshModel::writePLY, py::arg("output_filename"),
           "Write the MeshModel to file in PLY format.\n\nParameter ``output_filename``:\n    The "
           "output "
           "filename.")
      .def("writeVTU", &MeshModel::writeVTU, py::arg("output_filename"),
           "Write the MeshModel to file in VTU (VTK unstructured grid) format.\n\nParameter "
           "``output_filename``:\n    The output filename.")
      .def("__str__", [](const MeshModel& model) {
        std::ostringstream os;
        os << static_cast<const Model&>(model);
        return os.str();
      });

  declaredClass<TensorClass>(m, "Tensor")
      .def(py::init<const std::vector<double>&, int, int>())
      .def("raw_data", &Tensor::raw_data)
      .def("rows", &Tensor::rows)
      .def("cols", &Tensor::cols);

  declaredClass<VDBModelClass>(m, "VDBModel")
      .def(py::init<const std::string&>(), py::arg("filename"),
           "Load a VDBModel from a file.\n\nParameter ``filename``:\n    The VDB file.")
      .def(py::init<VDBModel::DoubleGridPtr>(), py::arg("grid"),
           "Construct a VDBModel an existing DoubleGrid.\n\nParameter ``grid``:\n    The existing "
           "DoubleGrid.")
      .def("tessellate", &VDBModel::tessellate,
           "Create a mesh from the VDBModel, using the OpenVDB volumeToMesh\nmethod.\n\nReturns:\n "
           "   A "
           "``MeshModel``.")
      .def("writeVDB", &VDBModel::writeVDB, py::arg("filename"),
           "Write the VDBModel as a DoubleGrid to a VDB file.");
}

} // namespace pyzantic
