// Reading scenario and geometry documents: complete documents of every
// scenario kind against the same problems built in code, boundary meshes
// given inline and as files, and the report of every problem of a document
// with its key path.
#include "interface/Deserialize.h"
#include "CapturedStderr.h"
#include "FatalText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "interface/Interface.h"
#include "interface/Models.h"
#include "interface/VisitorZantic.h"
#include "utils/FatalError.h"

using namespace Zantic;
using json = nlohmann::json;

// ---------------------------------------------------------------------------
// Every member of a descriptor tree as (path, value), in traversal order, so
// that two trees compare member by member.

struct FlattenTag {};
// Named here first so that the tag's VisitorClass entry below can refer to it; Flattener itself is
// defined later because its members need the text overloads.
class Flattener;

namespace visitor {
// Specialised before Flattener is defined, since its base ZanticInterface<FlattenTag> is
// instantiated there and a specialisation has to be declared before a use that would instantiate
// the general template.
template <>
struct VisitorClass<FlattenTag> {
  using type = Flattener;
};
} // namespace visitor

namespace {

// Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
// numbers: 0.3 prints as 0.29999999999999999. The longest result, with sign, point and exponent,
// is about 24 characters and fits the buffer.
std::string text(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}
// The prefix keeps an int apart from a double, which would both print as 5.
std::string text(int value) { return "int " + std::to_string(value); }
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(const std::string& value) { return "'" + value + "'"; }
// Takes enumerations alone, through enable_if, and prints their number; a wrong enumerator shows
// up as a different number under the same path.
template <class E>
std::enable_if_t<std::is_enum_v<E>, std::string> text(E value) {
  return "enum " + std::to_string(static_cast<long>(value));
}
// Meshes are written out in full, names, vertices and facets in order, so two trees with separate
// mesh objects compare by content and not by pointer. A null mesh gets a text of its own rather
// than being followed.
std::string text(const std::shared_ptr<MeshModel>& mesh) {
  if (!mesh) return "no mesh";
  std::string out = "mesh '" + mesh->model_name + "' '" + mesh->instance_id + "'";
  for (size_t v = 0; v < mesh->vertexCount(); ++v) {
    const auto p = mesh->vertex(v);
    out += " v(" + text(p[0]) + "," + text(p[1]) + "," + text(p[2]) + ")";
  }
  for (size_t f = 0; f < mesh->facetCount(); ++f) {
    const auto c = mesh->facet(f);
    out += " f(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
           ")";
  }
  return out;
}

} // namespace

// Turns a descriptor tree into the flat list that expectSameMembers compares. The visit methods
// for named and indexed elements push a key, let step walk the member and pop the key again, so
// entries added in between carry the full path to where they arose. An object serves one
// traversal: entries is appended to and never cleared.
class Flattener : public ZanticInterface<FlattenTag> {
public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The type name becomes an entry, so two classes that happen to have the same members still
  // differ in the list.
  bool makeObject(const std::string& typeName) {
    add("object " + typeName);
    return true;
  }
  // An optional without a value is recorded as absent under its own path. This keeps a missing
  // value distinct from one that was read as 0, false or an empty list.
  template <class T>
  void visitNamedElement(const std::string& name, const T& member) {
    m_path.push_back(name);
    if constexpr (visitor::IsStdOptional<T>::value)
      if (!member) add("absent");
    step(member);
    m_path.pop_back();
  }
  // Brackets around the index mark a place in a list and match the form of the reader's key paths,
  // such as [0].
  template <class T>
  void visitIndexedElement(const std::size_t& index, const T& element) {
    m_path.push_back("[" + std::to_string(index) + "]");
    step(element);
    m_path.pop_back();
  }
  // A null pointer leaves the entry empty, so a list with a null element differs from a list
  // without that element.
  template <class Base>
  void abstractDone(const Base* object) {
    if (!object) add("empty");
  }
  template <class T>
  void visitLeaf(const T& value) {
    add(text(value));
  }

  Entries entries;

private:
  // Joins the open keys, with a slash after each: the keys a and [2] give a/[2]/.
  void add(std::string value) {
    std::string path;
    for (const auto& step : m_path) path += step + "/";
    entries.emplace_back(path, std::move(value));
  }
  // Keys from the root to the member being walked. Each push has its pop in the same method, so
  // the list is empty again after a traversal.
  std::vector<std::string> m_path;
};

namespace {

void expectSameMembers(const Flattener::Entries& read, const Flattener::Entries& built) {
  // Running to the longer list makes entries that only one side has count as a difference.
  const size_t n = std::max(read.size(), built.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= read.size() || i >= built.size() || read[i] != built[i]) {
      ADD_FAILURE() << "first difference at entry " << i << ": read "
                    << (i < read.size() ? read[i].first + " = " + read[i].second : "nothing")
                    << ", built "
                    << (i < built.size() ? built[i].first + " = " + built[i].second : "nothing");
      // Stops at the first difference, because one entry too many shifts those behind it and would
      // report each of them again.
      return;
    }
  }
}

void expectSameScenario(const AbstractScenarioDescriptor& read,
                        const AbstractScenarioDescriptor& built) {
  // typeid of a reference to a polymorphic object gives its dynamic class, so a wrong scenario
  // class is caught even if the members agree.
  EXPECT_EQ(typeid(read), typeid(built));
  Flattener a, b;
  a.visitScenario(read);
  b.visitScenario(built);
  // Two empty lists would compare equal; the minimum makes sure that the traversal reached the
  // members.
  ASSERT_GT(b.entries.size(), 10u);
  expectSameMembers(a.entries, b.entries);
}

// The problems of a document that could not be read.
std::vector<ScenarioReadError::Finding> findingsOf(const std::function<void()>& read) {
  // Catches read errors and lets other exceptions pass to the test. A document that reads fails
  // the test here and returns an empty list, so callers check the size before they index.
  try {
    read();
  } catch (const ScenarioReadError& failure) {
    return failure.findings();
  }
  ADD_FAILURE() << "the document was read without problems";
  return {};
}

std::vector<ScenarioReadError::Finding> scenarioFindings(const std::string& document) {
  return findingsOf([&] { parseScenarioString(document); });
}

// ---------------------------------------------------------------------------
// Pieces shared by the documents and the problems built in code.

const std::string kSquare =
    R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "cells": [[0, 1, 2], [1, 3, 2]]})";

// Code twin of kSquare. Vertices and facets are added in the document's order, as the comparison
// of meshes depends on order.
std::shared_ptr<MeshModel> square() {
  auto mesh = std::make_shared<MeshModel>();
  mesh->addVertex({0, 0, 0});
  mesh->addVertex({1, 0, 0});
  mesh->addVertex({0, 1, 0});
  mesh->addVertex({1, 1, 0});
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(1, 3, 2);
  return mesh;
}

// Makes a condition of the wanted class with a mesh of its own. Other members keep their defaults,
// so whatever a document leaves out has to read as that default.
template <class C>
std::shared_ptr<C> onSquare() {
  auto condition = std::make_shared<C>();
  condition->boundary = square();
  return condition;
}

// Builds one condition as JSON text on kSquare. The extra members come without braces or a leading
// comma: passing "value": 350 puts a comma and that member behind the boundary, while an empty
// text adds nothing, so no stray comma appears.
std::string bc(const std::string& type, const std::string& members = "") {
  return R"({"type": ")" + type + R"(", "boundary": )" + kSquare +
         (members.empty() ? "" : ", " + members) + "}";
}

// Must stay equal to steel() below. Tensile and compressive strength differ, 4e8 and 4.5e8, so a
// reader that mixed them up would be noticed.
const std::string kSteel =
    R"({"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2.1e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8})";

// The template lets a class with the isotropic members start from the same numbers; the foam of
// the elastoplastic case adds a penalty to it.
template <class C = IsotropicMaterialDescriptor>
std::shared_ptr<C> steel() {
  auto m = std::make_shared<C>();
  m->density = 7850;
  m->failure_criterion = FailureCriterionType::VonMises;
  m->youngs_modulus = 2.1e11;
  m->poisson_ratio = 0.3;
  m->yield_strength = 2.5e8;
  m->tensile_strength = 4e8;
  m->compressive_strength = 4.5e8;
  return m;
}

const std::string kCopper =
    R"({"type": "Thermal", "density": 8960, "thermal_conductivity": 401, "specific_heat": 385})";

// The document calls the conductivity thermal_conductivity while the member is conductivity, so a
// reader that used the member name as key would find nothing.
std::shared_ptr<ThermalMaterialDescriptor> copper() {
  auto m = std::make_shared<ThermalMaterialDescriptor>();
  m->density = 8960;
  m->conductivity = 401;
  m->specific_heat = 385;
  return m;
}

// Sets the two members that the short documents share; the rest stays at its default. Assigning
// the result replaces the whole metadata, so callers set further members afterwards.
Metadata plainMetadata(int resolution) {
  Metadata metadata;
  metadata.units = UnitSystemType::MeterKilogramSecond;
  metadata.resolution = resolution;
  return metadata;
}

// Gives 1, 2, ..., 36. With no two numbers equal, a stiffness entry that lands in the wrong place
// changes the comparison.
std::string stiffnessNumbers() {
  std::string out;
  for (int i = 1; i <= 36; ++i) out += (i > 1 ? ", " : "") + std::to_string(i);
  return out;
}

// ---------------------------------------------------------------------------
// One complete document of every scenario kind.

struct KindCase {
  // Also the suffix of the test name, which GoogleTest restricts to letters, digits and
  // underscores, and the mark by which the unknown-key test picks out the linear elastic case.
  std::string name;
  std::string document;
  // A function rather than a finished object: the caller gets a new tree to own and may change it,
  // and the case itself stays copyable, which a unique_ptr member would prevent.
  std::function<std::unique_ptr<AbstractScenarioDescriptor>()> build;
};

// GoogleTest prints a parameter with this operator when a case fails; without it the report would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const KindCase& c) { return out << c.name; }

// The document mixes type names of both spellings, such as Fixed and sliding, gives y_value as
// null, puts units on single conditions and carries not_a_member, which the reader must skip with
// a warning. The builder below has to set exactly what the document gives.
KindCase linearElastic() {
  const std::string document =
      R"({
    "type": "LinearElasticity",
    "scenario_name": "bracket",
    "boundary_conditions": [)" +
      bc("Fixed") + ", " +
      bc("FixedVectorComponent",
         R"("units": "mm", "load_case_ids": [1, 2], "x_value": 0, "y_value": null, "z_value": 0.5)") +
      ", " + bc("sliding", R"("load_case_id": 3)") + ", " +
      bc("vector_force", R"("direction": [0, 0, -1], "magnitude": 1500)") + ", " +
      bc("PressureForce", R"("magnitude": -2.5e5, "units": "in")") + ", " +
      bc("hydrostatic_force", R"("density": 1000, "height": 2)") + ", " +
      bc("torque_force", R"("origin": [0, 0, 0], "axis": [0, 0, 1], "magnitude": 12)") + ", " +
      bc("BearingForce", R"("direction": [1, 0, 0], "magnitude": 300)") + ", " +
      bc("flexible_remote_load",
         R"("direction": [0, 1, 0], "force": 50, "axis": [1, 0, 0], "moment": 7,
            "remote_point": [0.5, 0.5, 2])") +
      ", " +
      bc("implicit_surface_pressure",
         R"("structural_implicit_file": "part.vdb", "mask_file": "mask.vdb",
            "pressure_field_file": "p.vdb", "tolerance": 0.002)") +
      R"(],
    "materials": {
      "steel": )" +
      kSteel + R"(,
      "ortho": {"type": "Orthotropic", "density": 1600, "units": "mm", "Ex": 1.4e5, "Ey": 1e4,
                "Ez": 1e4, "vxy": 0.3, "vyz": 0.4, "vxz": 0.3, "Gxy": 5e3, "Gyz": 3.5e3,
                "Gxz": 5e3, "transform": [0, 1, 0, -1, 0, 0, 0, 0, 1]},
      "aniso": {"type": "Anisotropic", "density": 2700, "stiffness": [)" +
      stiffnessNumbers() + R"(]}
    },
    "metadata": {
      "units": "mm", "basis_order": 2, "max_iterations_multiplier": 1.5, "resolution": 200,
      "moment_order": 3, "tolerance": 1e-8, "omega_cutoff": 0.01,
      "integrator_override": "MPCLinearElasticity", "solver_override": "AMGCL_amg_rigid_body",
      "cell_size": 0.5, "dump_solution_pieces": false, "all_process_sample": true,
      "using_mpi": false, "use_caching": true, "verbose_solver": false, "num_load_cases": 2,
      "use_native_sampling": true, "use_gradient_smoothing": false, "inertial_relief_on": true,
      "inertial_relief_epsilon": 1e-6, "inertial_relief_epsilon_scale": 10,
      "step_output": {"interval": 5}
    },
    "internal_conditions": [
      {"type": "body_load", "direction": [0, 0, -1], "magnitude": 9.81, "units": "m"},
      {"type": "rotational_load", "instance_id": "rotor", "origin": [0, 0, 0], "axis": [0, 0, 1],
       "angular_velocity": 100, "angular_acceleration": 0, "load_case_ids": []}
    ],
    "thermal_scenario": "thermal.json",
    "not_a_member": [1, 2, 3]
  })";

  // Captures nothing, so it stays valid inside the returned case. Conditions have to be added in
  // the order of the document.
  auto build = [] {
    auto s = std::make_unique<LinearElasticScenarioDescriptor>();
    s->scenario_name = "bracket";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    auto fv = onSquare<FixedVectorDescriptor>();
    fv->units = UnitSystemType::MillimeterMegagramSecond;
    fv->load_case_ids = std::vector<int>{1, 2};
    // 0 is a value and is set, while y_value is null in the document and stays untouched here. The
    // reader has to keep these two apart.
    fv->x_value = 0.0;
    fv->z_value = 0.5;
    s->boundary_conditions.push_back(fv);
    auto sliding = onSquare<SlidingBoundaryDescriptor>();
    sliding->load_case_id = 3;
    s->boundary_conditions.push_back(sliding);
    auto vf = onSquare<VectorForceDescriptor>();
    vf->direction = {0, 0, -1};
    vf->magnitude = 1500;
    s->boundary_conditions.push_back(vf);
    auto pf = onSquare<PressureForceDescriptor>();
    // The sign has to survive reading, and inches stay attached to this condition although the
    // metadata is in millimetres.
    pf->magnitude = -2.5e5;
    pf->units = UnitSystemType::InchPoundSecond;
    s->boundary_conditions.push_back(pf);
    auto hf = onSquare<HydrostaticForceDescriptor>();
    hf->density = 1000;
    hf->height = 2;
    s->boundary_conditions.push_back(hf);
    auto tf = onSquare<TorqueForceDescriptor>();
    tf->origin = {0, 0, 0};
    tf->axis = {0, 0, 1};
    tf->magnitude = 12;
    s->boundary_conditions.push_back(tf);
    auto bf = onSquare<BearingForceDescriptor>();
    bf->direction = {1, 0, 0};
    bf->magnitude = 300;
    s->boundary_conditions.push_back(bf);
    // Still a remote load at this stage: the untyped reader keeps it as written, while the typed
    // reader turns it into vector loads, as a later test checks.
    auto rl = onSquare<FlexibleRemoteLoadDescriptor>();
    rl->direction = {0, 1, 0};
    rl->force = 50;
    rl->axis = {1, 0, 0};
    rl->moment = 7;
    rl->remote_point = {0.5, 0.5, 2};
    s->boundary_conditions.push_back(rl);
    auto isp = onSquare<ImplicitSurfacePressureDescriptor>();
    isp->structural_implicit_file = "part.vdb";
    isp->mask_file = "mask.vdb";
    isp->pressure_field_file = "p.vdb";
    isp->tolerance = 0.002;
    s->boundary_conditions.push_back(isp);

    s->materials["steel"] = steel();
    auto ortho = std::make_shared<OrthotropicMaterialDescriptor>();
    ortho->density = 1600;
    ortho->units = UnitSystemType::MillimeterMegagramSecond;
    ortho->Ex = 1.4e5;
    ortho->Ey = 1e4;
    ortho->Ez = 1e4;
    ortho->vxy = 0.3;
    ortho->vyz = 0.4;
    ortho->vxz = 0.3;
    ortho->Gxy = 5e3;
    ortho->Gyz = 3.5e3;
    ortho->Gxz = 5e3;
    // The nine numbers keep their document order. With 1 in the second place and -1 in the fourth,
    // a transposed read would swap the two and show.
    ortho->transform = std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1};
    s->materials["ortho"] = ortho;
    auto aniso = std::make_shared<AnisotropicMaterialDescriptor>();
    aniso->density = 2700;
    for (int i = 0; i < 36; ++i) aniso->stiffness[i] = i + 1;
    s->materials["aniso"] = aniso;

    // This block has a line for each key of the document's metadata. Flags appear as true and as
    // false, so a reader that merely noted their presence would fail.
    Metadata& m = s->metadata;
    m.units = UnitSystemType::MillimeterMegagramSecond;
    m.basis_order = 2;
    m.max_iterations_multiplier = 1.5;
    m.resolution = 200;
    m.moment_order = 3;
    m.tolerance = 1e-8;
    m.omega_cutoff = 0.01;
    m.integrator_override = IntegratorType::MPCLinearElasticity;
    m.solver_override = SolverType::AMGCL_amg_rigid_body;
    m.cell_size = 0.5;
    m.dump_solution_pieces = false;
    m.all_process_sample = true;
    m.using_mpi = false;
    m.use_caching = true;
    m.verbose_solver = false;
    m.num_load_cases = 2;
    m.use_native_sampling = true;
    m.use_gradient_smoothing = false;
    m.inertial_relief_on = true;
    m.inertial_relief_epsilon = 1e-6;
    m.inertial_relief_epsilon_scale = 10;
    m.step_output = StepOutputMetadata{5};

    auto body = std::make_shared<BodyLoadDescriptor>();
    body->direction = {0, 0, -1};
    body->magnitude = 9.81;
    // Units given on the load itself, metres, beside metadata in millimetres. Both are compared as
    // read, before any conversion.
    body->units = UnitSystemType::MeterKilogramSecond;
    s->internal_conditions.push_back(body);
    auto rotation = std::make_shared<RotationalLoadDescriptor>();
    rotation->instance_id = "rotor";
    rotation->origin = {0, 0, 0};
    rotation->axis = {0, 0, 1};
    rotation->angular_velocity = 100;
    rotation->angular_acceleration = 0;
    // The document gives an empty list, which has to read as a present list without elements and
    // not as an absent one.
    rotation->load_case_ids = std::vector<int>{};
    s->internal_conditions.push_back(rotation);
    // Compared as text. The reader must keep the name as it stands, and the test provides no such
    // file.
    s->thermal_scenario = "thermal.json";
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"LinearElasticity", document, build};
}

// Pairs a structural and a thermal material under separate names in one map. thermal_scenario is
// null and the list of internal conditions is empty; the builder leaves both alone, so null must
// read as absent.
KindCase thermoLinearElastic() {
  const std::string document = R"({"type": "ThermoLinearElasticity", "scenario_name": "hot bracket",
    "boundary_conditions": [)" +
                               bc("fixed") + R"(],
    "materials": {"steel": )" + kSteel +
                               R"(,
      "steel_thermal": {"type": "Thermal", "density": 7850, "thermal_conductivity": 45,
                        "specific_heat": 460, "expansion_coefficient": 1.2e-5}},
    "metadata": {"units": "m", "resolution": 100},
    "internal_conditions": [], "thermal_scenario": null})";
  auto build = [] {
    auto s = std::make_unique<ThermoLinearElasticScenarioDescriptor>();
    s->scenario_name = "hot bracket";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    s->materials["steel"] = steel();
    auto thermal = std::make_shared<ThermalMaterialDescriptor>();
    thermal->density = 7850;
    thermal->conductivity = 45;
    thermal->specific_heat = 460;
    thermal->expansion_coefficient = 1.2e-5;
    s->materials["steel_thermal"] = thermal;
    s->metadata = plainMetadata(100);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"ThermoLinearElasticity", document, build};
}

// n_steps stands in the document's metadata object but ends up in quasistatic_metadata, a second
// struct filled from the same object. The builder sets neither the failure criterion nor the
// plasticity, so Unspecified and null have to read as the defaults.
KindCase hyperElastic() {
  const std::string document = R"({"type": "HyperElasticity", "scenario_name": "seal",
    "boundary_conditions": [)" +
                               bc("fixed") + ", " + bc("pressure_force", R"("magnitude": 1e5)") +
                               R"(],
    "materials": {"rubber": {"type": "Isotropic", "density": 1100, "failure_criterion": "Unspecified",
      "youngs_modulus": 1e7, "poisson_ratio": 0.49, "yield_strength": 1, "tensile_strength": 2,
      "compressive_strength": 3, "hyperelastic_model": "Mooney-Rivlin", "plasticity": null}},
    "metadata": {"units": "cm", "cell_size": 0.1, "n_steps": 10},
    "internal_conditions": [{"type": "BodyLoad", "direction": [0, -1, 0], "magnitude": 9.81}]})";
  auto build = [] {
    auto s = std::make_unique<HyperElasticScenarioDescriptor>();
    s->scenario_name = "seal";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    auto p = onSquare<PressureForceDescriptor>();
    p->magnitude = 1e5;
    s->boundary_conditions.push_back(p);
    auto rubber = std::make_shared<IsotropicMaterialDescriptor>();
    rubber->density = 1100;
    rubber->youngs_modulus = 1e7;
    rubber->poisson_ratio = 0.49;
    rubber->yield_strength = 1;
    rubber->tensile_strength = 2;
    rubber->compressive_strength = 3;
    rubber->hyperelastic_model = HyperelasticModelType::MooneyRivlin;
    s->materials["rubber"] = rubber;
    // Sets units by hand, since this document gives a cell size and no resolution, and
    // plainMetadata would fill the resolution in.
    s->metadata.units = UnitSystemType::CentimeterGramSecond;
    s->metadata.cell_size = 0.1;
    s->quasistatic_metadata.n_steps = 10;
    auto body = std::make_shared<BodyLoadDescriptor>();
    body->direction = {0, -1, 0};
    body->magnitude = 9.81;
    s->internal_conditions.push_back(body);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"HyperElasticity", document, build};
}

// Covers the nested plasticity object with its two lists, and a penalised material that shares the
// isotropic members. Metadata splits again: resolution goes to the common struct, n_steps and
// load_history to elastoplastic_metadata.
KindCase elastoPlastic() {
  const std::string document = R"({"type": "ElastoPlasticity", "scenario_name": "yielding",
    "boundary_conditions": [)" +
                               bc("fixed") + R"(],
    "materials": {
      "steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2.1e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8,
        "plasticity": {"hardening": "PiecewiseLinearIsotropic", "isotropic_hardening_modulus": 1e9,
                       "plastic_strains": [0, 0.01], "stresses": [2.5e8, 3e8]}},
      "foam": {"type": "Penalized", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2.1e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8, "penalty": 3}},
    "metadata": {"units": "m", "resolution": 50, "n_steps": 4, "load_history": [0, 0.5, 1]},
    "internal_conditions": []})";
  auto build = [] {
    auto s = std::make_unique<ElastoPlasticScenarioDescriptor>();
    s->scenario_name = "yielding";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    auto plastic = steel();
    PlasticityDescriptor plasticity;
    plasticity.hardening = PlasticHardeningModelType::PiecewiseLinearIsotropic;
    plasticity.isotropic_hardening_modulus = 1e9;
    plasticity.plastic_strains = std::vector<double>{0, 0.01};
    plasticity.stresses = std::vector<double>{2.5e8, 3e8};
    // Assigned once complete, because the optional stores a copy: later changes to the local would
    // not reach the material.
    plastic->plasticity = plasticity;
    s->materials["steel"] = plastic;
    auto foam = steel<PenalizedMaterialDescriptor>();
    foam->penalty = 3;
    s->materials["foam"] = foam;
    s->metadata = plainMetadata(50);
    s->elastoplastic_metadata.n_steps = 4;
    s->elastoplastic_metadata.load_history = std::vector<double>{0, 0.5, 1};
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"ElastoPlasticity", document, build};
}

// desired_eigenvalues sits beside resolution in the document yet belongs to modal_metadata. A
// document without metadata is therefore reported twice for this kind, once per struct, as the
// document-level faults show.
KindCase modal() {
  const std::string document = R"({"type": "Modal", "scenario_name": "tuning fork",
    "boundary_conditions": [)" +
                               bc("fixed") + R"(], "materials": {"steel": )" + kSteel + R"(},
    "metadata": {"units": "m", "resolution": 80, "solver_override": "Eigen_SparseLU",
                 "desired_eigenvalues": 6}})";
  auto build = [] {
    auto s = std::make_unique<ModalScenarioDescriptor>();
    s->scenario_name = "tuning fork";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    s->materials["steel"] = steel();
    s->metadata = plainMetadata(80);
    // Set after the assignment of plainMetadata, which would otherwise overwrite it.
    s->metadata.solver_override = SolverType::Eigen_SparseLU;
    s->modal_metadata.desired_eigenvalues = 6;
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"Modal", document, build};
}

// environment_temperature occurs twice, on the convection condition and in the metadata, and the
// two land in different members. Here the fixed condition carries a value, which the structural
// documents leave out.
KindCase staticThermal() {
  const std::string document =
      R"({"type": "StaticThermal", "scenario_name": "heat sink",
    "boundary_conditions": [)" +
      bc("fixed", R"("value": 350)") + ", " +
      bc("Convection", R"("coefficient": 25, "environment_temperature": 293.15)") + ", " +
      bc("constant_flux", R"("magnitude": 1000)") + R"(],
    "materials": {"copper": )" +
      kCopper + R"(,
      "filler": {"type": "ThermalPenalized", "density": 1000, "thermal_conductivity": 0.5,
                 "specific_heat": 1500, "penalty": 3}},
    "metadata": {"units": "m", "resolution": 60, "environment_temperature": 293.15},
    "internal_conditions": [{"type": "constant_heat", "magnitude": 5e4}]})";
  auto build = [] {
    auto s = std::make_unique<StaticThermalScenarioDescriptor>();
    s->scenario_name = "heat sink";
    auto fixed = onSquare<FixedBoundaryDescriptor>();
    fixed->value = 350;
    s->boundary_conditions.push_back(fixed);
    auto convection = onSquare<ConvectionDescriptor>();
    convection->coefficient = 25;
    convection->environment_temperature = 293.15;
    s->boundary_conditions.push_back(convection);
    auto flux = onSquare<ConstantFluxDescriptor>();
    flux->magnitude = 1000;
    s->boundary_conditions.push_back(flux);
    s->materials["copper"] = copper();
    auto filler = std::make_shared<ThermalPenalizedMaterialDescriptor>();
    filler->density = 1000;
    filler->conductivity = 0.5;
    filler->specific_heat = 1500;
    filler->penalty = 3;
    s->materials["filler"] = filler;
    s->metadata = plainMetadata(60);
    s->thermal_metadata.environment_temperature = 293.15;
    auto heat = std::make_shared<ConstantHeatDescriptor>();
    heat->magnitude = 5e4;
    s->internal_conditions.push_back(heat);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"StaticThermal", document, build};
}

KindCase transientThermal() {
  const std::string document = R"({"type": "TransientThermal", "scenario_name": "warm-up",
    "boundary_conditions": [)" +
                               bc("fixed", R"("value": 300)") + R"(],
    "materials": {"graded": {"type": "NonlinearThermal", "density": 7000, "specific_heat": 460,
                             "thermal_conductivity": [[20, 45], [100, 40.5]]}},
    "metadata": {"units": "m", "resolution": 40, "environment_temperature": 300,
                 "sample_interval": 10, "end_time": 100, "delta_t": 0.5},
    "internal_conditions": [{"type": "ConstantHeat", "instance_id": "core", "magnitude": 200,
                             "load_case_id": 2}]})";
  auto build = [] {
    auto s = std::make_unique<TransientThermalScenarioDescriptor>();
    s->scenario_name = "warm-up";
    auto fixed = onSquare<FixedBoundaryDescriptor>();
    fixed->value = 300;
    s->boundary_conditions.push_back(fixed);
    auto graded = std::make_shared<NonlinearThermalMaterialDescriptor>();
    graded->density = 7000;
    graded->specific_heat = 460;
    graded->conductivity = {{20, 45}, {100, 40.5}};
    s->materials["graded"] = graded;
    s->metadata = plainMetadata(40);
    s->thermal_metadata.environment_temperature = 300;
    s->transient_metadata.sample_interval = 10;
    s->transient_metadata.end_time = 100;
    s->transient_metadata.delta_t = 0.5;
    auto heat = std::make_shared<ConstantHeatDescriptor>();
    heat->instance_id = "core";
    heat->magnitude = 200;
    heat->load_case_id = 2;
    s->internal_conditions.push_back(heat);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"TransientThermal", document, build};
}

// This document has no internal_conditions, and this kind reads without them; linear buckling, in
// contrast, reports the key as missing.
KindCase electrostatic() {
  const std::string document = R"({"type": "Electrostatic", "scenario_name": "capacitor",
    "boundary_conditions": [)" +
                               bc("fixed", R"("value": 0)") + ", " +
                               bc("ElectricFlux", R"("magnitude": 1e-3)") + R"(],
    "materials": {"dielectric": {"type": "Electric", "density": 2200, "dielectric_constant": 3.9}},
    "metadata": {"units": "m", "resolution": 30}})";
  auto build = [] {
    auto s = std::make_unique<ElectrostaticScenarioDescriptor>();
    s->scenario_name = "capacitor";
    auto fixed = onSquare<FixedBoundaryDescriptor>();
    // The document writes the 0 out, so the builder assigns it too and does not rely on the
    // default being the same.
    fixed->value = 0.0;
    s->boundary_conditions.push_back(fixed);
    auto flux = onSquare<ElectricFluxDescriptor>();
    flux->magnitude = 1e-3;
    s->boundary_conditions.push_back(flux);
    auto dielectric = std::make_shared<ElectricMaterialDescriptor>();
    dielectric->density = 2200;
    dielectric->dielectric_constant = 3.9;
    s->materials["dielectric"] = dielectric;
    s->metadata = plainMetadata(30);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"Electrostatic", document, build};
}

// Two spellings of one condition type, FixedFlowPotential and fixed_flow_potential, must give the
// same class. permeability is given on the velocity condition and on the sand with different
// numbers, so mixing them up would show.
KindCase darcyFlow() {
  const std::string document = R"({"type": "DarcyFlow", "scenario_name": "filter",
    "boundary_conditions": [)" +
                               bc("flow_velocity", R"("magnitude": 0.1, "permeability": 1e-9)") +
                               ", " + bc("FixedFlowPotential", R"("value": 2.5)") + ", " +
                               bc("fixed_flow_potential") + R"(],
    "materials": {"sand": {"type": "Fluid", "density": 1600, "permeability": 1e-10}},
    "metadata": {"units": "m", "resolution": 20}})";
  auto build = [] {
    auto s = std::make_unique<DarcyFlowScenarioDescriptor>();
    s->scenario_name = "filter";
    auto velocity = onSquare<FlowVelocityDescriptor>();
    velocity->magnitude = 0.1;
    velocity->permeability = 1e-9;
    s->boundary_conditions.push_back(velocity);
    auto potential = onSquare<FixedFlowPotentialDescriptor>();
    potential->value = 2.5;
    s->boundary_conditions.push_back(potential);
    s->boundary_conditions.push_back(onSquare<FixedFlowPotentialDescriptor>());
    auto sand = std::make_shared<FluidMaterialDescriptor>();
    sand->density = 1600;
    sand->permeability = 1e-10;
    s->materials["sand"] = sand;
    s->metadata = plainMetadata(20);
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"DarcyFlow", document, build};
}

// desired_eigenvalues is a key that modal documents use as well, but here it fills
// buckling_metadata.
KindCase linearBuckling() {
  const std::string document =
      R"({"type": "LinearBuckling", "scenario_name": "column",
    "boundary_conditions": [)" +
      bc("fixed") + ", " + bc("VectorForce", R"("direction": [0, 0, -1], "magnitude": 1e4)") + R"(],
    "materials": {"steel": )" +
      kSteel + R"(},
    "internal_conditions": [{"type": "body_load", "direction": [0, 0, -1], "magnitude": 9.81}],
    "metadata": {"units": "m", "resolution": 100, "desired_eigenvalues": 4}})";
  auto build = [] {
    auto s = std::make_unique<LinearBucklingScenarioDescriptor>();
    s->scenario_name = "column";
    s->boundary_conditions.push_back(onSquare<FixedBoundaryDescriptor>());
    auto force = onSquare<VectorForceDescriptor>();
    force->direction = {0, 0, -1};
    force->magnitude = 1e4;
    s->boundary_conditions.push_back(force);
    s->materials["steel"] = steel();
    auto body = std::make_shared<BodyLoadDescriptor>();
    body->direction = {0, 0, -1};
    body->magnitude = 9.81;
    s->internal_conditions.push_back(body);
    s->metadata = plainMetadata(100);
    s->buckling_metadata.desired_eigenvalues = 4;
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"LinearBuckling", document, build};
}

KindCase conjugateHeatTransfer() {
  const std::string document =
      R"({"type": "ConjugateHeatTransfer", "scenario_name": "cooler",
    "boundary_conditions": [)" +
      bc("convection", R"("coefficient": 10, "environment_temperature": 290)") + ", " +
      bc("Fixed", R"("value": 300)") + R"(],
    "materials": {"copper": )" +
      kCopper + R"(,
                  "water": {"type": "Fluid", "density": 1000, "permeability": 1e-3}},
    "metadata": {"units": "m", "resolution": 50, "environment_temperature": 290},
    "internal_conditions": [{"type": "constant_heat", "magnitude": 750}],
    "flow_scenario": "flow.json"})";
  auto build = [] {
    auto s = std::make_unique<ConjugateHeatTransferScenarioDescriptor>();
    s->scenario_name = "cooler";
    auto convection = onSquare<ConvectionDescriptor>();
    convection->coefficient = 10;
    convection->environment_temperature = 290;
    s->boundary_conditions.push_back(convection);
    auto fixed = onSquare<FixedBoundaryDescriptor>();
    fixed->value = 300;
    s->boundary_conditions.push_back(fixed);
    s->materials["copper"] = copper();
    auto water = std::make_shared<FluidMaterialDescriptor>();
    water->density = 1000;
    water->permeability = 1e-3;
    s->materials["water"] = water;
    s->metadata = plainMetadata(50);
    s->thermal_metadata.environment_temperature = 290;
    auto heat = std::make_shared<ConstantHeatDescriptor>();
    heat->magnitude = 750;
    s->internal_conditions.push_back(heat);
    // Kept as text, like thermal_scenario; the test supplies no such file.
    s->flow_scenario = "flow.json";
    return std::unique_ptr<AbstractScenarioDescriptor>(std::move(s));
  };
  return {"ConjugateHeatTransfer", document, build};
}

class EveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryKind, DocumentReadsAsTheProblemBuiltInCode) {
  const KindCase& c = GetParam();
  const auto read = parseScenarioString(c.document);
  ASSERT_TRUE(read);
  expectSameScenario(*read, *c.build());
}

TEST_P(EveryKind, StreamAndDocumentFormsReadTheSame) {
  const KindCase& c = GetParam();
  std::istringstream stream(c.document);
  const auto from_stream = parseScenarioDescriptor(stream);
  const auto from_document = parseScenarioDescriptor(json::parse(c.document));
  expectSameScenario(*from_stream, *c.build());
  expectSameScenario(*from_document, *c.build());
}

// The lines of standard error that warn of unknown keys, while f runs.
std::vector<std::string> unknownKeyWarnings(const std::function<void()>& f) {
  // Works on the captured text line by line and keeps what follows the marker, so a line ending in
  // Unknown key ignored: Root -> comment yields Root -> comment. Lines without the marker, such as
  // error reports, drop out. A warning must therefore fit on one line and end with the path.
  std::istringstream lines(capturedStderr(f));
  std::vector<std::string> found;
  const std::string marker = "Unknown key ignored: ";
  for (std::string line; std::getline(lines, line);)
    if (const auto at = line.find(marker); at != std::string::npos)
      found.push_back(line.substr(at + marker.size()));
  return found;
}

TEST_P(EveryKind, EveryKeyOfACompleteDocumentIsKnown) {
  const KindCase& c = GetParam();
  // The linear elastic document carries one member that no descriptor has.
  const std::vector<std::string> planted = c.name == "LinearElasticity"
                                               ? std::vector<std::string>{"Root -> not_a_member"}
                                               : std::vector<std::string>();
  // Compares the complete list, so a warning for a key that a descriptor does use fails just as a
  // missing warning for the planted one does.
  EXPECT_EQ(unknownKeyWarnings([&] { parseScenarioString(c.document); }), planted);
}

// The lambda names the tests after their kind, so the names have to be unique. A new scenario kind
// is covered by these tests once its case is added to the list.
INSTANTIATE_TEST_SUITE_P(Deserialize, EveryKind,
                         ::testing::Values(linearElastic(), thermoLinearElastic(), hyperElastic(),
                                           elastoPlastic(), modal(), staticThermal(),
                                           transientThermal(), electrostatic(), darcyFlow(),
                                           linearBuckling(), conjugateHeatTransfer()),
                         [](const auto& info) { return info.param.name; });

TEST(Deserialize, ResultOwnsTheMostDerivedClass) {
  // The static type is the abstract descriptor; the casts below show that the object behind it and
  // the material in its map have their concrete classes. The reference cast throws on a wrong
  // class, which fails the test.
  const auto read = parseScenarioString(thermoLinearElastic().document);
  EXPECT_EQ(read->type(), PhysicsType::ThermoLinearElasticity);
  EXPECT_NE(dynamic_cast<ThermoLinearElasticScenarioDescriptor*>(read.get()), nullptr);
  const auto& thermal =
      dynamic_cast<const ThermalMaterialDescriptor&>(*read->materials.at("steel_thermal"));
  // The document key differs from the member name.
  EXPECT_EQ(thermal.conductivity, 45.0);
}

// ---------------------------------------------------------------------------
// Boundary meshes.

// A scenario whose one condition lies on boundary.
std::string slidingOn(const std::string& boundary) {
  // The text is inserted as JSON, so a caller passes an object, a number or a path in quotes. The
  // surrounding scenario is small and adds no problem of its own, so findings come from the
  // boundary.
  return R"({"type": "Electrostatic", "scenario_name": "", "boundary_conditions": [
             {"type": "sliding", "boundary": )" +
         boundary + R"(}], "materials": {}, "metadata": {"units": "m"}})";
}

std::shared_ptr<MeshModel> boundaryRead(const std::string& boundary) {
  const auto scenario = parseScenarioString(slidingOn(boundary));
  // The returned pointer shares ownership, so the mesh outlives the scenario that goes out of
  // scope here. at() throws if the condition was dropped.
  return scenario->boundary_conditions.at(0)->boundary;
}

TEST(DeserializeBoundary, InlineMeshKeepsVerticesAndFacetsInOrder) {
  const auto mesh = boundaryRead(
      R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0, 7], [-1.5, 2e3, 3]], "cells": [[0, 1, 2], [3, 1.9, 0]]})");
  ASSERT_EQ(mesh->vertexCount(), 4u);
  ASSERT_EQ(mesh->facetCount(), 2u);
  // A fourth number is ignored; a fraction of an index is cut.
  EXPECT_EQ(mesh->vertex(2), (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(mesh->vertex(3), (std::array<double, 3>{-1.5, 2000, 3}));
  EXPECT_EQ(mesh->facet(0), (std::array<size_t, 3>{0, 1, 2}));
  EXPECT_EQ(mesh->facet(1), (std::array<size_t, 3>{3, 1, 0}));
  // No file, so no name: for meshes read from files, the stem of the file name fills model_name.
  EXPECT_EQ(mesh->model_name, "");
  EXPECT_EQ(mesh->instance_id, "");
}

// A folder of its own for one test, removed with its contents when the object goes. Objects that
// use the folder should be declared after it, so that they are destroyed first.
class TemporaryFolder {
public:
  TemporaryFolder() {
    // mkdtemp replaces the six X in place with a unique ending, so the name has to be a writable
    // array and not a literal.
    char name[] = "/tmp/zantic_deserialize_XXXXXX";
    m_path = ::mkdtemp(name);
  }
  ~TemporaryFolder() {
    // With an error code, remove_all reports a file system failure there and does not throw, which
    // matters in a destructor: an exception leaving it would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// A right triangle with legs 2 and 3, written by hand.
void writeTriangle(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  // A count of 3 opens the face row, followed by vertices 0, 1 and 2. The stream closes when the
  // function returns, so the text is written out before a reader opens the file.
  out << "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
         "property double z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n0 0 0\n2 0 0\n0 3 0\n3 0 1 2\n";
}

// Runs in folder and comes back, also when the body fails.
class WorkingDirectory {
public:
  // The old folder is saved in the initialiser, before the change. The working directory belongs
  // to the whole process, so relative paths elsewhere are affected while the object lives.
  explicit WorkingDirectory(const std::filesystem::path& folder)
      : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(m_previous); }

private:
  std::filesystem::path m_previous;
};

TEST(DeserializeBoundary, MeshFileIsReadAndNamedByItsStem) {
  // Declared ahead of inside, so the working directory has been restored before the folder is
  // deleted.
  TemporaryFolder folder;
  writeTriangle(folder.path() / "parts" / "left.ply");
  // Two dots in the name: the stem drops the last extension and keeps bracket.left.
  writeTriangle(folder.path() / "bracket.left.ply");

  // Wrapping the path in json and dumping it adds the quotes and escapes that a JSON string needs.
  const auto absolute = boundaryRead(json((folder.path() / "parts" / "left.ply").string()).dump());
  EXPECT_EQ(absolute->model_name, "left");
  EXPECT_EQ(absolute->instance_id, "");
  ASSERT_EQ(absolute->vertexCount(), 3u);
  EXPECT_EQ(absolute->vertex(1), (std::array<double, 3>{2, 0, 0}));
  EXPECT_EQ(absolute->vertex(2), (std::array<double, 3>{0, 3, 0}));
  ASSERT_EQ(absolute->facetCount(), 1u);
  EXPECT_EQ(absolute->facet(0), (std::array<size_t, 3>{0, 1, 2}));

  // Relative paths start at the working directory.
  WorkingDirectory inside(folder.path());
  EXPECT_EQ(boundaryRead(R"("bracket.left.ply")")->model_name, "bracket.left");
  EXPECT_EQ(boundaryRead(R"("parts/left.ply")")->vertexCount(), 3u);
}

TEST(DeserializeBoundary, UnreadableMeshFilesAreReportedWithTheirPath) {
  TemporaryFolder folder;
  const std::string missing = (folder.path() / "nowhere.ply").string();
  const std::string folder_path = folder.path().string();
  // This file exists, as it is written below, so a refusal comes from its extension and not from a
  // missing file.
  const std::string wrong_extension = (folder.path() / "mesh.obj").string();
  std::ofstream(wrong_extension) << "v 0 0 0\n";

  for (const std::string& path : {missing, folder_path, wrong_extension}) {
    const auto findings = scenarioFindings(slidingOn(json(path).dump()));
    ASSERT_EQ(findings.size(), 1u) << path;
    // The wording is left open; what counts is that the message names the file.
    EXPECT_NE(findings[0].message.find(path), std::string::npos) << findings[0].message;
    EXPECT_EQ(findings[0].path, "Root -> boundary_conditions -> [0] -> boundary -> ");
  }
}

// One bad boundary with its findings in reading order. Paths are stored relative to the boundary
// and joined to the common prefix in the loop.
struct MeshFault {
  std::string boundary;
  std::vector<std::pair<std::string, std::string>> expected; // message, path below the boundary
};

TEST(DeserializeBoundary, BadInlineMeshesAreReportedNotFatal) {
  const std::string base = "Root -> boundary_conditions -> [0] -> boundary -> ";
  // A non-object is reported as lacking both keys. Range faults belong to the facet, sign and type
  // faults to the single number: with three vertices the index 3 gives cells -> [0], while -1
  // gives cells -> [0] -> [1]. One mesh can yield several findings, positions before cells. 1e300
  // ends up as the largest 64-bit value, 2^64 - 1, and so fails the range check instead of
  // wrapping to a small index.
  const std::vector<MeshFault> cases = {
      {R"({"positions": [[0, 0, 0]]})", {{"Expected cells key in JSON", ""}}},
      {R"(12)", {{"Expected cells key in JSON", ""}, {"Expected positions key in JSON", ""}}},
      {R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1, 3]]})",
       {{"Vertex out of bounds: 3", "cells -> [0] -> "}}},
      {R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, -1, 2]]})",
       {{"Expected a non-negative vertex index, found -1", "cells -> [0] -> [1] -> "}}},
      {R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1]]})",
       {{"Expected array to contain at least 3 elements, instead it contains 2 elements",
         "cells -> [0] -> "}}},
      {R"({"positions": [[0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1, 2]]})",
       {{"Expected array to contain at least 3 elements, instead it contains 2 elements",
         "positions -> [0] -> "}}},
      {R"({"positions": [[0, "1", 0], 5, [0, 1, null]], "cells": [[0, 1, true]]})",
       {{"Expected 'double', found string", "positions -> [0] -> [1] -> "},
        {"Expected 'array', found number_unsigned", "positions -> [1] -> "},
        {"Expected 'double', found null", "positions -> [2] -> [2] -> "},
        {"Expected 'uint64_t', found boolean", "cells -> [0] -> [2] -> "}}},
      {R"({"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1, 1e300]]})",
       {{"Vertex out of bounds: 18446744073709551615", "cells -> [0] -> "}}},
  };
  for (const MeshFault& c : cases) {
    const auto findings = scenarioFindings(slidingOn(c.boundary));
    ASSERT_EQ(findings.size(), c.expected.size()) << c.boundary;
    for (size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].message, c.expected[i].first) << c.boundary;
      EXPECT_EQ(findings[i].path, base + c.expected[i].second) << c.boundary;
    }
  }
}

// ---------------------------------------------------------------------------
// Problems of a document: all of them, in reading order, with their paths.

TEST(DeserializeErrors, EveryPlantedFaultIsReportedOnceWithItsPath) {
  // Several members are wrong at once, to show that reading goes on after a problem. 4294967297 is
  // 2^32 + 1: cut to 32 bits it would pass as 1, so it has to be refused by range. One condition
  // lacks its type, and FixedVector is not among the accepted names.
  const std::string document = R"({
    "type": "LinearElasticity",
    "scenario_name": "faulty",
    "boundary_conditions": [)" +
                               bc("vector_force", R"("direction": [0, 0], "magnitude": 1)") + R"(,
      {"boundary": )" + kSquare +
                               R"(},
      {"type": "fixed", "boundary": {"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "cells": [[0, 1, 5]]}},
      {"type": "FixedVector", "boundary": )" +
                               kSquare + R"(}
    ],
    "materials": {
      "steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2.1e11, "poisson_ratio": null, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8},
      "aluminium": {"type": "Isotropic", "failure_criterion": "VonMises",
        "youngs_modulus": 7e10, "poisson_ratio": 0.33, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8}
    },
    "metadata": {"units": "m", "resolution": true, "solver_override": "mkl_pardisoldlt",
                 "num_load_cases": 4294967297},
    "internal_conditions": [{"type": "body_load", "direction": [0, 0, -1], "magnitude": "9.81"}]
  })";
  // Order is part of the check: conditions, then materials, metadata and internal conditions. A
  // condition that cannot be made, like [1] without a type, still leaves [2] and [3] to be read
  // under their own index.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Expected array to contain 3 elements, instead it contains 2 elements",
       "Root -> boundary_conditions -> [0] -> direction -> "},
      {"Expected there to a be a key 'type'", "Root -> boundary_conditions -> [1] -> "},
      {"Vertex out of bounds: 5",
       "Root -> boundary_conditions -> [2] -> boundary -> cells -> [0] -> "},
      {"Expected a BoundaryConditionType, found FixedVector",
       "Root -> boundary_conditions -> [3] -> type -> "},
      // Materials are read by name, not in document order.
      {"Expected object to contain key 'density'", "Root -> materials -> aluminium -> "},
      {"Expected 'double', found null", "Root -> materials -> steel -> poisson_ratio -> "},
      {"Expected 'int32_t', found boolean", "Root -> metadata -> resolution -> "},
      {"Expected a SolverType, found mkl_pardisoldlt", "Root -> metadata -> solver_override -> "},
      {"Expected 'int32_t', found an integer outside its range",
       "Root -> metadata -> num_load_cases -> "},
      {"Expected 'double', found string", "Root -> internal_conditions -> [0] -> magnitude -> "},
  };
  const auto findings = scenarioFindings(document);
  ASSERT_EQ(findings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(findings[i].message, expected[i].first) << i;
    EXPECT_EQ(findings[i].path, expected[i].second) << i;
  }
  // Entry 6 is the boolean resolution. value holds the offending JSON as text, and report puts it
  // behind the path: Root -> metadata -> resolution -> and then true.
  EXPECT_EQ(findings[6].value, "true");
  EXPECT_EQ(findings[6].report(),
            "There was an Error converting from Json:\nmessage: Expected 'int32_t', found "
            "boolean\nprimitive: Root -> metadata -> resolution -> true");
}

TEST(DeserializeErrors, ReportIsLoggedOneEntryPerProblemAndThrownAsValueError) {
  TemporaryFolder folder;
  const std::string log = (folder.path() / "read.log").string();
  // Registered before the read, so that the entries reach the file.
  addLogFile(log, logging::Error);
  const std::string document = R"({"type": "Modal", "scenario_name": 3, "boundary_conditions": {},
                                   "materials": [], "metadata": {"units": "m"}})";
  try {
    parseScenarioString(document);
    FAIL() << "read without problems";
  } catch (const std::invalid_argument& failure) {
    // The catch by std::invalid_argument shows that callers can handle the error without knowing
    // ScenarioReadError. what() has to be the reports joined by line breaks, in the order of the
    // findings.
    const std::string what = failure.what();
    // name, conditions, materials, and desired_eigenvalues missing.
    const auto& findings = dynamic_cast<const ScenarioReadError&>(failure).findings();
    ASSERT_EQ(findings.size(), 4u);
    std::string joined;
    for (const auto& finding : findings) joined += (joined.empty() ? "" : "\n") + finding.report();
    EXPECT_EQ(what, joined);
  }
  std::ifstream in(log);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Counts occurrences of the opening sentence; the search resumes one character behind each hit,
  // or it would find the same one for ever.
  size_t entries = 0;
  for (size_t at = logged.find("There was an Error converting from Json:"); at != std::string::npos;
       at = logged.find("There was an Error converting from Json:", at + 1))
    ++entries;
  EXPECT_EQ(entries, 4u);
  // [] is the offending value, so the log shows the content as well as the place.
  EXPECT_NE(logged.find("Root -> materials -> []"), std::string::npos);
}

// Used for scenario and geometry documents. In the scenario test an empty message stands for a
// JSON syntax error, of which only the opening words are checked.
struct DocumentFault {
  std::string name;
  std::string document;
  std::vector<std::pair<std::string, std::string>> expected; // message, path
};

TEST(DeserializeErrors, DocumentLevelFaults) {
  // The key is missing once, but two structs are filled from it, the common and the modal
  // metadata, and each reports it.
  const std::string modal_without_metadata =
      R"({"type": "Modal", "scenario_name": "", "boundary_conditions": [], "materials": {}})";
  const std::string buckling_without_both =
      R"({"type": "LinearBuckling", "scenario_name": "", "boundary_conditions": [], "materials": {}})";
  // Names are case sensitive: modal and MM are unknown, where Modal and mm are known. For syntax
  // errors the path leads to the member being read when the text failed, Root -> metadata ->
  // resolution for the value that is not there, while text behind a complete document is reported
  // at the root.
  const std::vector<DocumentFault> cases = {
      {"array document", "[1, 2]", {{"Expected a json object, found array", "Root -> "}}},
      {"no type",
       R"({"scenario_name": "x"})",
       {{"Expected there to a be a key 'type'", "Root -> "}}},
      {"unknown kind",
       R"({"type": "modal"})",
       {{"Expected a PhysicsType, found modal", "Root -> type -> "}}},
      {"kind not a text",
       R"({"type": 3})",
       {{"Expected 'string', found number_unsigned", "Root -> type -> "}}},
      {"metadata read twice",
       modal_without_metadata,
       {{"Expected object to contain key 'metadata'", "Root -> "},
        {"Expected object to contain key 'metadata'", "Root -> "}}},
      {"buckling reads conditions first",
       buckling_without_both,
       {{"Expected object to contain key 'internal_conditions'", "Root -> "},
        {"Expected object to contain key 'metadata'", "Root -> "},
        {"Expected object to contain key 'metadata'", "Root -> "}}},
      {"materials not a map",
       R"({"type": "DarcyFlow", "scenario_name": "", "boundary_conditions": [], "materials": [],
           "metadata": {"units": "m"}})",
       {{"Expected 'map', which would be json object, found array", "Root -> materials -> "}}},
      {"thermal scenario not a text",
       R"({"type": "LinearElasticity", "scenario_name": "", "boundary_conditions": [], "materials": {},
           "metadata": {"units": "m"}, "internal_conditions": [], "thermal_scenario": 5})",
       {{"Expected 'string', found number_unsigned", "Root -> thermal_scenario -> "}}},
      {"unknown material and unit texts",
       R"({"type": "DarcyFlow", "scenario_name": "", "boundary_conditions": [],
           "materials": {"a": {"type": "isotropic"}, "b": {"type": "Fluid", "density": 1,
                         "permeability": 1, "units": "MM"}},
           "metadata": {"units": "m"}})",
       {{"Expected a Material, found isotropic", "Root -> materials -> a -> type -> "},
        {"Expected a UnitSystemType, found MM", "Root -> materials -> b -> units -> "}}},
      {"truncated", R"({"type": "Mod)", {{"", "Root -> type -> "}}},
      {"value missing",
       R"({"type": "Modal", "metadata": {"units": "m", "resolution": }})",
       {{"", "Root -> metadata -> resolution -> "}}},
      {"number beyond a double",
       R"({"type": "Modal", "scenario_name": -1e999})",
       {{"", "Root -> scenario_name -> "}}},
      {"text after the value", R"({"type": "Modal"} {})", {{"", "Root -> "}}},
  };
  for (const DocumentFault& c : cases) {
    const auto findings = scenarioFindings(c.document);
    ASSERT_EQ(findings.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < findings.size(); ++i) {
      // rfind with position 0 tests for a prefix. The rest of the message is the JSON library's
      // wording, which the test leaves open.
      if (c.expected[i].first.empty())
        EXPECT_EQ(findings[i].message.rfind("There was JSON Parse Error, message: ", 0), 0u)
            << c.name << ": " << findings[i].message;
      else
        EXPECT_EQ(findings[i].message, c.expected[i].first) << c.name;
      EXPECT_EQ(findings[i].path, c.expected[i].second) << c.name;
    }
  }
}

TEST(DeserializeErrors, MissingTopLevelMemberShowsTheWholeDocument) {
  // scenario_name is left out. The missing key is the document's own, so there is no smaller value
  // to show than the document itself.
  const std::string document =
      R"({"type":"Electrostatic","materials":{},"metadata":{"units":"m"},"boundary_conditions":[]})";
  const auto findings = scenarioFindings(document);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Expected object to contain key 'scenario_name'");
  // Parsed and dumped again because dump sorts the keys: the value begins with
  // boundary_conditions, not with type as in the text.
  EXPECT_EQ(findings[0].value, json::parse(document).dump());
}

TEST(DeserializeErrors, IntegersMustFitTheirTarget) {
  // An empty message means that the number must read. The limits are those of a signed 32-bit
  // integer, tried on the last value inside and the first outside. 4294967297 would become 1 if
  // merely cut down, and 2.0 is refused for being written as a floating-point number, though its
  // value is whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2147483647", ""},
      {"-2147483648", ""},
      {"2", ""},
      {"2147483648", "Expected 'int32_t', found an integer outside its range"},
      {"-2147483649", "Expected 'int32_t', found an integer outside its range"},
      {"4294967297", "Expected 'int32_t', found an integer outside its range"},
      {"2.0", "Expected 'int32_t', found number_float"},
      {"null", "Expected 'int32_t', found null"},
  };
  for (const auto& [number, message] : cases) {
    const std::string document =
        R"({"type": "Modal", "scenario_name": "", "boundary_conditions": [], "materials": {},
            "metadata": {"units": "m", "desired_eigenvalues": )" +
        number + "}}";
    if (message.empty()) {
      const auto read = parseScenarioString(document);
      EXPECT_EQ(
          dynamic_cast<const ModalScenarioDescriptor&>(*read).modal_metadata.desired_eigenvalues,
          std::stoll(number));
    } else {
      const auto findings = scenarioFindings(document);
      ASSERT_EQ(findings.size(), 1u) << number;
      EXPECT_EQ(findings[0].message, message) << number;
      EXPECT_EQ(findings[0].path, "Root -> metadata -> desired_eigenvalues -> ");
    }
  }
}

TEST(DeserializeErrors, DeepDocumentsAreRefusedNotFollowed) {
  // Balanced brackets, 200000 deep, are valid JSON, so depth is the reason for refusal. A reader
  // that followed them by recursion could run out of stack before it reported anything.
  std::string nested(200000, '[');
  nested += std::string(200000, ']');
  const auto findings = scenarioFindings(R"({"type": "Modal", "scenario_name": )" + nested + "}");
  // One finding: the refused document is not read any further, so its missing members are not
  // listed.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Expected JSON values to nest at most 512 levels deep");
}

// ---------------------------------------------------------------------------
// Members with rules of their own.

TEST(DeserializeMembers, AccelerationFieldLeavesAnEmptyElementAndNoProblem) {
  const auto read = parseScenarioString(R"({"type": "LinearElasticity", "scenario_name": "",
    "boundary_conditions": [], "materials": {}, "metadata": {"units": "in"},
    "internal_conditions": [{"type": "constant_heat", "magnitude": 1},
                            {"type": "acceleration_field", "magnitude": "anything"},
                            {"type": "body_load", "direction": [1, 0, 0], "magnitude": 2}]})");
  const auto& conditions =
      dynamic_cast<const LinearElasticScenarioDescriptor&>(*read).internal_conditions;
  ASSERT_EQ(conditions.size(), 3u);
  EXPECT_EQ(conditions[0]->type(), InternalConditionType::ConstantHeat);
  // The place is kept with a null pointer, so the body load stays at index 2 as in the document.
  // Code that walks the conditions has to expect null.
  EXPECT_EQ(conditions[1], nullptr);
  EXPECT_EQ(conditions[2]->type(), InternalConditionType::BodyLoad);
  EXPECT_EQ(read->metadata.units, UnitSystemType::InchPoundSecond);
  EXPECT_FALSE(dynamic_cast<const LinearElasticScenarioDescriptor&>(*read).thermal_scenario);
}

TEST(DeserializeMembers, EmptyListsAndNamesArePresent) {
  // The empty material name and the empty lists are values like others. stresses is left out, to
  // set absent against empty.
  const auto read = parseScenarioString(R"({"type": "ElastoPlasticity", "scenario_name": "",
    "boundary_conditions": [], "internal_conditions": [],
    "materials": {"": {"type": "Isotropic", "density": 1, "failure_criterion": "Rankine",
      "youngs_modulus": 1, "poisson_ratio": 0, "yield_strength": 1, "tensile_strength": 1,
      "compressive_strength": 1, "plasticity": {"hardening": "None", "plastic_strains": []}}},
    "metadata": {"units": "m", "n_steps": 1, "load_history": []}})");
  const auto& material = dynamic_cast<const IsotropicMaterialDescriptor&>(*read->materials.at(""));
  ASSERT_TRUE(material.plasticity.has_value());
  // Presence is asserted before the list is opened; reading an optional without a value is
  // undefined.
  ASSERT_TRUE(material.plasticity->plastic_strains.has_value());
  EXPECT_TRUE(material.plasticity->plastic_strains->empty());
  EXPECT_FALSE(material.plasticity->stresses.has_value());
  const auto& plastic = dynamic_cast<const ElastoPlasticScenarioDescriptor&>(*read);
  ASSERT_TRUE(plastic.elastoplastic_metadata.load_history.has_value());
  EXPECT_TRUE(plastic.elastoplastic_metadata.load_history->empty());
}

// ---------------------------------------------------------------------------
// Geometry.

std::shared_ptr<InstanceDescriptor> instance(int component, const std::string& id) {
  auto node = std::make_shared<InstanceDescriptor>();
  node->component = component;
  node->instance_id = id;
  return node;
}

// Members without the outer braces, so that the tests can put them under geometry or at the top
// level. The tree is three levels deep, with instances and sub-assemblies mixed, and transform
// occurs given, missing and null.
const std::string kGeometryMembers = R"(
    "assembly": [
      {"type": "Component", "component": 0, "instance_id": "base",
       "transform": [1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]},
      {"type": "SubAssembly", "id": "arm", "assembly": [
        {"type": "Component", "component": 1, "instance_id": "upper"},
        {"type": "SubAssembly", "id": "hand", "transform": null, "assembly": [
          {"type": "Component", "component": 1, "instance_id": "finger"}]}]},
      {"type": "Component", "component": 2, "instance_id": "lid"}
    ],
    "components": [
      {"file": "base.ply", "id": 0, "material": "steel", "geometry_type": "Mesh"},
      {"file": "arm.vdb", "id": 1, "material": "aluminium", "geometry_type": "VDB"},
      {"file": "lid.txt", "id": 2, "material": "", "geometry_type": "Voxel"}
    ])";

// Built from the inside out, because a sub-assembly takes its children as finished pointers. hand
// sets no transform, so the null in the document has to read as absent.
GeometryDescriptor builtGeometry() {
  GeometryDescriptor g;
  auto base = instance(0, "base");
  // The 5 is in the fourth place of sixteen, where a transposed read would put it thirteenth.
  base->transform = std::array<double, 16>{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto hand = std::make_shared<SubAssemblyDescriptor>();
  hand->id = "hand";
  hand->assembly = {instance(1, "finger")};
  auto arm = std::make_shared<SubAssemblyDescriptor>();
  arm->id = "arm";
  arm->assembly = {instance(1, "upper"), hand};
  g.assembly = {base, arm, instance(2, "lid")};
  g.components = {{"base.ply", 0, "steel", GeometryType::Mesh},
                  {"arm.vdb", 1, "aluminium", GeometryType::VDB},
                  {"lid.txt", 2, "", GeometryType::Voxel}};
  return g;
}

// A fresh Flattener per call, since entries pile up from one visit to the next.
Flattener::Entries flatten(const GeometryDescriptor& geometry) {
  Flattener f;
  f.visitRoot(geometry);
  return f.entries;
}

TEST(DeserializeGeometry, AssemblyTreeAndComponentsReadInDocumentOrder) {
  const auto nested =
      parseGeometryDescriptor(json::parse("{\"geometry\": {" + kGeometryMembers + "}}"));
  const auto top_level = parseGeometryDescriptor(json::parse("{" + kGeometryMembers + "}"));
  const auto expected = flatten(builtGeometry());
  expectSameMembers(flatten(nested), expected);
  expectSameMembers(flatten(top_level), expected);
  ASSERT_EQ(nested.assembly.size(), 3u);
  EXPECT_EQ(nested.assembly[1]->type(), AssemblyNodeType::SubAssembly);
}

TEST(DeserializeGeometry, Faults) {
  // A bad node does not stop the walk: five faults in the assembly and two in a component come
  // from one document. The first transform has nine numbers, the count of a material's transform,
  // where a node needs sixteen. An id given as "0" is refused and not turned into a number.
  const std::vector<DocumentFault> cases = {
      {"nothing",
       "{}",
       {{"Expected object to contain key 'assembly'", "Root -> "},
        {"Expected object to contain key 'components'", "Root -> "}}},
      {"components not an array",
       R"({"geometry": {"assembly": [], "components": {}}})",
       {{"Expected 'array', found object", "Root -> geometry -> components -> "}}},
      {"instance faults",
       R"({"geometry": {"assembly": [{"type": "Component", "component": 3, "instance_id": "a",
            "transform": [1, 0, 0, 0, 1, 0, 0, 0, 1]}, {"component": 1}, 7,
            {"type": "SubAssembly", "id": "s"}, {"type": "Instance"}],
          "components": [{"file": "a.ply", "id": "0", "material": "m", "geometry_type": "Cube"}]}})",
       {{"Expected array to contain 16 elements, instead it contains 9 elements",
         "Root -> geometry -> assembly -> [0] -> transform -> "},
        {"Expected there to a be a key 'type'", "Root -> geometry -> assembly -> [1] -> "},
        {"Expected a json object, found number_unsigned",
         "Root -> geometry -> assembly -> [2] -> "},
        {"Expected object to contain key 'assembly'", "Root -> geometry -> assembly -> [3] -> "},
        {"Expected a AssemblyNodeType, found Instance",
         "Root -> geometry -> assembly -> [4] -> type -> "},
        {"Expected 'int32_t', found string", "Root -> geometry -> components -> [0] -> id -> "},
        {"Expected a Geometry, found Cube",
         "Root -> geometry -> components -> [0] -> geometry_type -> "}}},
  };
  for (const DocumentFault& c : cases) {
    // json::parse runs inside the reader call, and its own exception is not a ScenarioReadError,
    // so these documents have to be well-formed.
    const auto findings = findingsOf([&] { parseGeometryDescriptor(json::parse(c.document)); });
    ASSERT_EQ(findings.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].message, c.expected[i].first) << c.name;
      EXPECT_EQ(findings[i].path, c.expected[i].second) << c.name;
    }
  }
}

// levels sub-assemblies, one inside the other, the innermost holding one
// instance.
json nestedAssemblies(int levels) {
  // An array with one object. json::array is called by name because a bare braced list of key and
  // value pairs would be taken for an object.
  json inner = json::array({{{"type", "Component"}, {"component", 0}, {"instance_id", "leaf"}}});
  // Each pass wraps the list so far into one more sub-assembly, working outwards: levels 2 gives s
  // holding s holding leaf.
  for (int level = 0; level < levels; ++level)
    inner = json::array({{{"type", "SubAssembly"}, {"id", "s"}, {"assembly", inner}}});
  return {{"assembly", inner}, {"components", json::array()}};
}

TEST(DeserializeGeometry, SubAssembliesNestAtMostSixtyFourLevels) {
  // The instance of 63 sub-assemblies lies on the 64th level.
  const GeometryDescriptor deepest = parseGeometryDescriptor(nestedAssemblies(63));
  // Borrowed from deepest, which owns the tree and has to stay alive during the walk.
  const AssemblyNodeDescriptor* node = deepest.assembly.at(0).get();
  // Starts at 1 because the root list is the first level; 63 sub-assemblies add 63, and the leaf
  // is then on level 64.
  int levels = 1;
  while (auto sub = dynamic_cast<const SubAssemblyDescriptor*>(node)) {
    node = sub->assembly.at(0).get();
    ++levels;
  }
  EXPECT_EQ(levels, 64);
  EXPECT_EQ(dynamic_cast<const InstanceDescriptor&>(*node).instance_id, "leaf");

  const auto findings = findingsOf([] { parseGeometryDescriptor(nestedAssemblies(64)); });
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Expected sub-assemblies to nest at most 64 levels deep");
  // Refused: the instance on the 65th level.
  std::string path = "Root -> ";
  // Sixty-five steps of assembly and [0], the last of them the refused instance; the
  // sub-assemblies around it gave no finding of their own.
  for (int level = 0; level < 65; ++level) path += "assembly -> [0] -> ";
  EXPECT_EQ(findings[0].path, path);
}

// ---------------------------------------------------------------------------
// Entry points.

TEST(DeserializeEntryPoints, BothPartsOfOneDocumentAreReportedTogether) {
  json document = json::parse(modal().document);
  document["metadata"]["resolution"] = "high";
  document["geometry"] = json::parse("{" + kGeometryMembers + "}");
  document["geometry"]["components"][1]["material"] = 4;

  std::istringstream bad(document.dump());
  const auto findings = findingsOf([&] { parseDescriptors(bad); });
  // Two findings show that the scenario's problem did not keep the geometry from being read, and
  // the scenario's comes first.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].path, "Root -> metadata -> resolution -> ");
  EXPECT_EQ(findings[1].path, "Root -> geometry -> components -> [1] -> material -> ");

  document["metadata"]["resolution"] = 80;
  document["geometry"]["components"][1]["material"] = "aluminium";
  std::istringstream good(document.dump());
  const auto [scenario, geometry] = parseDescriptors(good);
  expectSameScenario(*scenario, *modal().build());
  expectSameMembers(flatten(geometry), flatten(builtGeometry()));
}

TEST(DeserializeEntryPoints, StreamReadsOneValueAndChecksItsState) {
  // A stream may go on after the value, so the reader stops at the closing brace; the string
  // reader refuses the same kind of trailing text.
  std::istringstream trailing(modal().document + " trailing words");
  expectSameScenario(*parseScenarioDescriptor(trailing), *modal().build());

  std::istringstream exhausted("");
  // Reading from the empty stream sets its end and failure flags. A stream in that state is
  // refused with FatalError, unlike bad content, which gives a ScenarioReadError.
  exhausted.get();
  EXPECT_THROW(parseScenarioDescriptor(exhausted), FatalError);

  std::istringstream broken("{\"type\": ");
  const auto findings = findingsOf([&] { parseScenarioDescriptor(broken); });
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message.rfind("There was JSON Parse Error, message: ", 0), 0u);
  // The JSON library's error id and byte position have to be carried into the message, so that the
  // place in the text can be found.
  EXPECT_NE(findings[0].message.find(", id: 101, byte position of error: "), std::string::npos);
}

TEST(DeserializeEntryPoints, TypedReaderFinalisesItsOwnKindOnly) {
  const json document = json::parse(linearElastic().document);
  // Both readers get the same document, so a difference between the results comes from the
  // finalising that the typed one adds.
  const auto typed = parseScenarioDescriptor<LinearElasticScenarioDescriptor>(document);
  const auto untyped = parseScenarioDescriptor(document);

  // Finalised: the remote load became vector loads and values are in the
  // metadata's millimetre system (1 Pa = 1e-6 MPa).
  auto isRemote = [](const auto& bc) {
    return bc->type() == BoundaryConditionType::FlexibleRemoteLoad;
  };
  EXPECT_TRUE(std::any_of(untyped->boundary_conditions.begin(), untyped->boundary_conditions.end(),
                          isRemote));
  EXPECT_FALSE(
      std::any_of(typed->boundary_conditions.begin(), typed->boundary_conditions.end(), isRemote));
  // A material without units of its own counts as being in pascals: 2.1e11 * 1e-6 gives 2.1e5 in
  // the typed result, while the untyped one keeps 2.1e11.
  const auto& steel_typed =
      dynamic_cast<const IsotropicMaterialDescriptor&>(*typed->materials.at("steel"));
  const auto& steel_untyped =
      dynamic_cast<const IsotropicMaterialDescriptor&>(*untyped->materials.at("steel"));
  EXPECT_DOUBLE_EQ(steel_untyped.youngs_modulus, 2.1e11);
  EXPECT_DOUBLE_EQ(steel_typed.youngs_modulus, 2.1e5);

  // Another kind than the one asked for is a fatal error and not a finding; so is the missing type
  // below, which the untyped reader reports as a finding.
  EXPECT_EQ(fatalText([&] {
              parseScenarioDescriptor<LinearElasticScenarioDescriptor>(
                  json::parse(modal().document));
            }),
            "ABORT: Parsing error: this is a modal scenario");
  json untitled = document;
  untitled.erase("type");
  EXPECT_THROW(parseScenarioDescriptor<LinearElasticScenarioDescriptor>(untitled), FatalError);
  json without_metadata = document;
  without_metadata.erase("metadata");
  const auto findings = findingsOf(
      [&] { parseScenarioDescriptor<LinearElasticScenarioDescriptor>(without_metadata); });
  // One finding, where the modal document without metadata gives two: this kind fills a single
  // struct from the object.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Expected object to contain key 'metadata'");
}

// ---------------------------------------------------------------------------
// Unknown keys: read as before, each warned about with its key path.

TEST(DeserializeUnknownKeys, AreWarnedWithTheirPathAndTheDefaultIsKept) {
  json document = json::parse(linearElastic().document);
  // The right key goes and a near miss takes its place. The reader must not guess: basis_order
  // stays at its default and the misspelling is warned about.
  document["metadata"].erase("basis_order");
  document["metadata"]["basis_ordr"] = 2;
  document["boundary_conditions"][2]["magnitud"] = 3;
  document["materials"]["steel"]["youngs"] = 1;
  document["comment"] = "left by a script";
  // Nothing below an unknown key is looked at.
  document["extras"] = json::parse(R"({"a": {"b": 1}})");

  std::unique_ptr<AbstractScenarioDescriptor> read;
  const auto warned = unknownKeyWarnings([&] { read = parseScenarioString(document.dump()); });
  // Keys of an object come before those of the objects inside it, sorted by name: comment, extras,
  // not_a_member. Below the root the order is that of reading: conditions, materials, metadata.
  // The key a inside extras is not in the list, because the reader does not go into an unknown
  // member.
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "Root -> comment",
                        "Root -> extras",
                        "Root -> not_a_member",
                        "Root -> boundary_conditions -> [2] -> magnitud",
                        "Root -> materials -> steel -> youngs",
                        "Root -> metadata -> basis_ordr",
                    }));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->metadata.basis_order);
  // A new tree from the builder, changed in the one member that the document lost; the rest must
  // have read as before.
  auto expected = linearElastic().build();
  expected->metadata.basis_order.reset();
  expectSameScenario(*read, *expected);

  // The typed reader warns the same.
  EXPECT_EQ(unknownKeyWarnings([&] {
              parseScenarioDescriptor<LinearElasticScenarioDescriptor>(document);
            }).size(),
            warned.size());
}

TEST(DeserializeUnknownKeys, GeometryKeysBelongToTheGeometryReader) {
  // Under "geometry" or at the top: the scenario reader leaves them to the
  // geometry reader, which looks only below the top level.
  json nested = json::parse(modal().document);
  nested["geometry"] = json::parse("{" + kGeometryMembers + "}");
  json top = json::parse(modal().document);
  const json members = json::parse("{" + kGeometryMembers + "}");
  // Copies the two members one by one next to the scenario's own, since assigning the whole object
  // would replace the scenario.
  for (const auto& [key, value] : members.items()) top[key] = value;
  for (const json* document : {&nested, &top}) {
    std::istringstream in(document->dump());
    EXPECT_EQ(unknownKeyWarnings([&] { parseDescriptors(in); }), std::vector<std::string>());
    // The scenario reader alone stays silent too, though it does not read these keys: a warning
    // here would blame keys that the other reader knows.
    EXPECT_EQ(unknownKeyWarnings([&] { parseScenarioString(document->dump()); }),
              std::vector<std::string>());
  }

  // The correct material key is still there, so the misspelling causes a warning and no error.
  nested["geometry"]["components"][1]["materal"] = "aluminium";
  nested["geometry"]["colour"] = "red";
  std::istringstream in(nested.dump());
  // colour comes first, as a key of the outer object, although it was added second.
  EXPECT_EQ(unknownKeyWarnings([&] { parseDescriptors(in); }),
            (std::vector<std::string>{"Root -> geometry -> colour",
                                      "Root -> geometry -> components -> [1] -> materal"}));
}

TEST(DeserializeUnknownKeys, AreWarnedAlsoWhenTheDocumentHasProblems) {
  // A misspelt required member: the missing one is the error, the misspelt
  // one the hint.
  json document = json::parse(modal().document);
  // Copied before the erase: looking the key up afterwards would insert a null and the copy would
  // lose the name.
  document["scenario_nme"] = document["scenario_name"];
  document.erase("scenario_name");
  std::vector<ScenarioReadError::Finding> findings;
  // Both results come from one read: the warnings through the captured log and the findings
  // through the exception.
  EXPECT_EQ(unknownKeyWarnings([&] { findings = scenarioFindings(document.dump()); }),
            std::vector<std::string>{"Root -> scenario_nme"});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "Expected object to contain key 'scenario_name'");
}

} // namespace
