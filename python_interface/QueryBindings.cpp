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

// Has to run before declareGlobalQuery and declareStatisticalQuery: pybind11 raises an error when
// a class names a base that is not registered yet. For the same reason Query comes before
// FieldQuery here.
void declareQueries(py::module_& m) {
  // Abstract: no constructor, only a common base for arguments.
  QueryClass(m, "Query",
             R"doc(The base of the queries (FieldQuery, GlobalQuery, StatisticalQuery)
that a simulator's sample answers. Not constructed itself.)doc");
  FieldQueryClass(m, "FieldQuery",
                  R"doc(This class describes a query over a field. This query can be for a
specific field component, or the norm of the field.)doc");
}

// Separate from declareQueries so that other types can be registered in between; it relies on
// Query being there already.
void declareGlobalQuery(py::module_& m) {
  GlobalQueryClass(m, "GlobalQuery",
                   R"doc(A GlobalQuery represents a query for a quantity that is valid over the
simulation domain.)doc");
}

// Relies on declareQueries as well, since Query is the registered base. Because of that base, a
// function that takes a Query accepts a statistical query too.
void declareStatisticalQuery(py::module_& m) {
  StatisticalQueryClass(m, "StatisticalQuery",
                        R"doc(This class describes a query for a statistic over a field. This query
can be for the minimum, maximum or mean value of the field.)doc");
}

// The base comes first, as both schemes name it. All three classes use std::shared_ptr as holder,
// and they have to agree: pybind11 refuses a derived class whose holder differs in kind from that
// of its base.
void declareIndexSchemes(py::module_& m) {
  IndexSchemeClass(m, "IndexScheme",
                   R"doc(The base of the index schemes that select one result of several,
such as one mode of a modal analysis. Not constructed itself.)doc");
  DiscreteIndexClass(m, "DiscreteIndex", R"doc(Selects result number i (a mode or an eigenvalue).

    FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(0)))doc");
  // No constructor: a query without a scheme already holds a null index.
  NullIndexClass(m, "NullIndex",
                 R"doc(The index of a query without a scheme: the static result. Not
constructed itself.)doc");
}

// Completes the classes declared above. FieldType and the other enumerations should be registered
// by now, or the generated signatures show C++ names. For FieldQuery the keywords pick the
// constructor: f alone or with norm takes the first, f with scheme the second, f with component
// the third, and component with scheme the fourth. component together with norm fits none and
// gives a TypeError, so a query is for one component or for the norm, not both.
void defineQueries(py::module_& m) {
  // Every argument is keyword-only: a bare `FieldQuery(field, 1)` would be
  // ambiguous between a component and a norm flag.
  declaredClass<FieldQueryClass>(m, "FieldQuery")
      .def(py::init<const FieldType&, bool>(), py::kw_only(), py::arg("f"), py::arg("norm") = false,
           R"doc(Parameter ``f``:
    The field to sample

Parameter ``norm``:
    Whether to compute the norm of the field.)doc")
      .def(py::init<const FieldType&, const IndexScheme&, bool>(), py::kw_only(), py::arg("f"),
           py::arg("scheme"), py::arg("norm") = false,
           R"doc(Parameter ``f``:
    The field to sample

Parameter ``scheme``:
    The indexing scheme for the field

Parameter ``norm``:
    Whether to compute the norm of the field.)doc")
      .def(py::init<const FieldType&, int>(), py::kw_only(), py::arg("f"), py::arg("component"),
           R"doc(Parameter ``f``:
    The field to sample

Parameter ``component``:
    The field component to sample)doc")
      .def(py::init<const FieldType&, int, const IndexScheme&>(), py::kw_only(), py::arg("f"),
           py::arg("component"), py::arg("scheme"),
           R"doc(Parameter ``f``:
    The field to sample

Parameter ``component``:
    The field component to sample

Parameter ``scheme``:
    The indexing scheme for the field)doc");

  // Positional arguments are allowed here, because no component or norm flag exists to be
  // confused. Leave scheme out for a query without one: it is taken by reference, so scheme=None
  // matches no constructor.
  declaredClass<GlobalQueryClass>(m, "GlobalQuery")
      .def(py::init<const GlobalQueryType&>(), py::arg("f"),
           R"doc(Parameter ``f``:
    The global quantity to sample)doc")
      .def(py::init<const GlobalQueryType&, const IndexScheme&>(), py::arg("f"), py::arg("scheme"),
           R"doc(Parameter ``f``:
    The global quantity to sample

Parameter ``scheme``:
    The indexing scheme for the query)doc");

  // The keywords choose again, with s required throughout. f and s alone use the first
  // constructor, where norm is false; adding component selects the second. With a scheme, the call
  // must also name either norm (third) or component (fourth): f, s and scheme alone match nothing
  // and give a TypeError. A new overload needs a set of keywords that none of these four accepts
  // already.
  declaredClass<StatisticalQueryClass>(m, "StatisticalQuery")
      .def(py::init<const FieldType&, const StatisticalQueryType&, bool>(), py::kw_only(),
           py::arg("f"), py::arg("s"), py::arg("norm") = false,
           R"doc(Parameter ``f``:
    The field to sample.

Parameter ``s``:
    The statistic to query for.

Parameter ``norm``:
    Whether to compute the norm of the field.)doc")
      .def(py::init<const FieldType&, const int&, const StatisticalQueryType&>(), py::kw_only(),
           py::arg("f"), py::arg("component"), py::arg("s"),
           R"doc(Parameter ``f``:
    The field to sample.

Parameter ``component``:
    The field component to sample.

Parameter ``s``:
    The statistic to query for.)doc")
      .def(py::init<const FieldType&, const StatisticalQueryType&, const IndexScheme&, bool>(),
           py::kw_only(), py::arg("f"), py::arg("s"), py::arg("scheme"), py::arg("norm"),
           R"doc(Parameter ``f``:
    The field to sample.

Parameter ``s``:
    The statistic to query for.

Parameter ``scheme``:
    The indexing scheme for the field

Parameter ``norm``:
    Whether to compute the norm of the field.)doc")
      .def(
          py::init<const FieldType&, const int&, const StatisticalQueryType&, const IndexScheme&>(),
          py::kw_only(), py::arg("f"), py::arg("component"), py::arg("s"), py::arg("scheme"),
          R"doc(Parameter ``f``:
    The field to sample.

Parameter ``component``:
    The field component to sample.

Parameter ``s``:
    The statistic to query for.

Parameter ``scheme``:
    The indexing scheme for the field)doc");

  // The parameter is unsigned, so DiscreteIndex(-1) is refused with a TypeError during conversion
  // instead of wrapping round to a huge index. A float such as 1.0 is refused too. No upper limit
  // is checked here, as the index is made without knowing how many results a solution has.
  declaredClass<DiscreteIndexClass>(m, "DiscreteIndex")
      .def(py::init<unsigned int>(), py::arg("i"),
           R"doc(An index into a collection of solutions.

A ``DiscreteIndex`` may represent indexing into a solution that has
multiple results. For example, a modal simulation that solved for five
eigenvalues will have five sets of results where each result is an
eigenvalue, representing the frequency, and an eigenmode, representing
displacement characteristic of that vibration mode. A
``DiscreteIndex`` would be used to separately access the first such
result, the second, etc.

Parameter ``i``:
    The index.)doc");
}

} // namespace pyzantic
