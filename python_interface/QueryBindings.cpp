// Python classes of the queries (field, global, statistical) and of the
// index schemes that pick one of several results. Registered in pieces so
// that the query enumerations and VectorArray fall between them.
#include "Bindings.h"

#include <memory>

#include "interface/IndexScheme.h"
#include "interface/Query.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using Zantic::DiscreteIndex;
using Zantic::FieldQuery;
using Zantic::FieldType;
using Zantic::GlobalQuery;
using Zantic::GlobalQueryType;
using Zantic::IndexScheme;
using Zantic::NullIndex;
using Zantic::Query;
using Zantic::StatisticalQuery;
using Zantic::StatisticalQueryType;

using QueryClass = py::class_<Query>;
using FieldQueryClass = py::class_<FieldQuery, Query>;
using GlobalQueryClass = py::class_<GlobalQuery, Query>;
// In Python a statistical query derives from Query directly.
using StatisticalQueryClass = py::class_<StatisticalQuery, Query>;
using IndexSchemeClass = py::class_<IndexScheme, std::shared_ptr<IndexScheme>>;
using DiscreteIndexClass = py::class_<DiscreteIndex, IndexScheme, std::shared_ptr<DiscreteIndex>>;
using NullIndexClass = py::class_<NullIndex, IndexScheme, std::shared_ptr<NullIndex>>;

} // namespace

void declareQueries(py::module_& m) {
  // Abstract: no constructor, only a common base for arguments.
  QueryClass(m, "Query");
  FieldQueryClass(m, "FieldQuery",
                  "This class describes a query over a field. This query can be for a\nspecific "
                  "field component, or the norm of the field.");
}

void declareGlobalQuery(py::module_& m) {
  GlobalQueryClass(m, "GlobalQuery",
                   "A GlobalQuery represents a query for a quantity that is valid over the\n"
                   "simulation domain.");
}

void declareStatisticalQuery(py::module_& m) {
  StatisticalQueryClass(m, "StatisticalQuery",
                        "This class describes a query for a statistic over a field. This query\n"
                        "can be for the minimum, maximum or mean value of the field.");
}

void declareIndexSchemes(py::module_& m) {
  IndexSchemeClass(m, "IndexScheme");
  DiscreteIndexClass(m, "DiscreteIndex");
  // No constructor: a query without a scheme already holds a null index.
  NullIndexClass(m, "NullIndex");
}

void defineQueries(py::module_& m) {
  // Every argument is keyword-only: a bare `FieldQuery(field, 1)` would be
  // ambiguous between a component and a norm flag.
  declaredClass<FieldQueryClass>(m, "FieldQuery")
      .def(py::init<const FieldType&, bool>(), py::kw_only(), py::arg("f"), py::arg("norm") = false,
           "Parameter ``f``:\n    The field to sample\n\nParameter ``norm``:\n    Whether to "
           "compute the norm "
           "of the field.")
      .def(py::init<const FieldType&, const IndexScheme&, bool>(), py::kw_only(), py::arg("f"),
           py::arg("scheme"), py::arg("norm") = false,
           "Parameter ``f``:\n    The field to sample\n\nParameter ``scheme``:\n    The indexing "
           "scheme for the "
           "field\n\nParameter ``norm``:\n    Whether to compute the norm of the field.")
      .def(py::init<const FieldType&, int>(), py::kw_only(), py::arg("f"), py::arg("component"),
           "Parameter ``f``:\n    The field to sample\n\nParameter ``component``:\n    The field "
           "component to "
           "sample")
      .def(py::init<const FieldType&, int, const IndexScheme&>(), py::kw_only(), py::arg("f"),
           py::arg("component"), py::arg("scheme"),
           "Parameter ``f``:\n    The field to sample\n\nParameter ``component``:\n    The field "
           "component to "
           "sample\n\nParameter ``scheme``:\n    The indexing scheme for the field");

  declaredClass<GlobalQueryClass>(m, "GlobalQuery")
      .def(py::init<const GlobalQueryType&>(), py::arg("f"),
           "Parameter ``f``:\n    The global quantity to sample")
      .def(py::init<const GlobalQueryType&, const IndexScheme&>(), py::arg("f"), py::arg("scheme"),
           "Parameter ``f``:\n    The global quantity to sample\n\nParameter ``scheme``:\n    The "
           "indexing "
           "scheme for the query");

  declaredClass<StatisticalQueryClass>(m, "StatisticalQuery")
      .def(py::init<const FieldType&, const StatisticalQueryType&, bool>(), py::kw_only(),
           py::arg("f"), py::arg("s"), py::arg("norm") = false,
           "Parameter ``f``:\n    The field to sample.\n\nParameter ``s``:\n    The statistic to "
           "query "
           "for.\n\nParameter ``norm``:\n    Whether to compute the norm of the field.")
      .def(py::init<const FieldType&, const int&, const StatisticalQueryType&>(), py::kw_only(),
           py::arg("f"), py::arg("component"), py::arg("s"),
           "Parameter ``f``:\n    The field to sample.\n\nParameter ``component``:\n    The field "
           "component "
           "to sample.\n\nParameter ``s``:\n    The statistic to query for.")
      .def(py::init<const FieldType&, const StatisticalQueryType&, const IndexScheme&, bool>(),
           py::kw_only(), py::arg("f"), py::arg("s"), py::arg("scheme"), py::arg("norm"),
           "Parameter ``f``:\n    The field to sample.\n\nParameter ``s``:\n    The statistic to "
           "query "
           "for.\n\nParameter ``scheme``:\n    The indexing scheme for the field\n\nParameter "
           "``norm``:\n    "
           "Whether to compute the norm of the field.")
      .def(
          py::init<const FieldType&, const int&, const StatisticalQueryType&, const IndexScheme&>(),
          py::kw_only(), py::arg("f"), py::arg("component"), py::arg("s"), py::arg("scheme"),
          "Parameter ``f``:\n    The field to sample.\n\nParameter ``component``:\n    The field "
          "component "
          "to sample.\n\nParameter ``s``:\n    The statistic to query for.\n\nParameter "
          "``scheme``:\n    The "
          "indexing scheme for the field");

  declaredClass<DiscreteIndexClass>(m, "DiscreteIndex")
      .def(py::init<unsigned int>(), py::arg("i"),
           "An index into a collection of solutions.\n\nA ``DiscreteIndex`` may represent indexing "
           "into a "
           "solution that has\nmultiple results. For example, a modal simulation that solved for "
           "five\n"
           "eigenvalues will have five sets of results where each result is an\neigenvalue, "
           "representing the "
           "frequency, and an eigenmode, representing\ndisplacement characteristic of that "
           "vibration mode. A\n"
           "``DiscreteIndex`` would be used to separately access the first such\nresult, the "
           "second, etc.\n\n"
           "Parameter ``i``:\n    The index.");
}

} // namespace pyzantic
