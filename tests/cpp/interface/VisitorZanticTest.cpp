// The descriptor traversal: member names and order of every descriptor
// class, the container, optional and abstract steps, and the refusal of a
// kind outside its enumeration. A recording visitor writes the walk as text:
// a member or element is its name or "[index]", followed by what was visited
// inside it in parentheses; an object step shows as "<ClassName>".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FatalText.h"
#include "interface/Models.h"
#include "interface/VisitorZantic.h"
#include "utils/FatalError.h"

namespace {
// An empty type that selects the visitor. Recorder is declared ahead of its definition because the
// trait below has to name it.
struct RecordingTag {};
class Recorder;
} // namespace

// This must come before Recorder's definition: naming ZanticInterface<RecordingTag> as a base
// instantiates it, and a trait used there can't be specialised afterwards. The unnamed namespace
// is closed around it because a specialisation has to stand in a namespace enclosing its template.
template <>
struct visitor::VisitorClass<RecordingTag> {
  using type = Recorder;
};

namespace {

using namespace Zantic;

// Builds the text with a stack of strings, one for each open nesting level. element() opens a
// level, lets the traversal write into it, then folds the result into the level above.
class Recorder : public Zantic::ZanticInterface<RecordingTag> {
public:
  // Written at the current level before the members are visited, so the class name leads the text
  // inside the parentheses.
  bool makeObject(const std::string& typeName) {
    append("<" + typeName + ">");
    return true;
  }

  template <class T>
  void visitNamedElement(const std::string& name, const T& member) {
    element(name, member);
  }

  // The brackets keep positions apart from member names: index 2 becomes "[2]".
  template <class T>
  void visitIndexedElement(const std::size_t& index, const T& element_value) {
    element("[" + std::to_string(index) + "]", element_value);
  }

  // The bottom level holds the finished text only once the walk has returned; while an element is
  // open, its part is still on a higher level.
  std::string text() const { return m_levels.front(); }

private:
  // For a label "direction" whose value yields "[0] [1] [2]", the level above receives
  // "direction([0] [1] [2])".
  template <class T>
  void element(const std::string& label, const T& value) {
    // Opened before the step, since the step calls back into makeObject and the two visit
    // functions, which write to the innermost level.
    m_levels.emplace_back();
    step(value);
    // Copied out first, because pop_back destroys the string.
    std::string inner = m_levels.back();
    m_levels.pop_back();
    // A value that wrote nothing leaves its bare label. Plain values, empty sequences, unset
    // optionals and null pointers therefore look the same in the text, and the tests have to fill
    // a member to tell whether it is entered.
    append(inner.empty() ? label : label + "(" + inner + ")");
  }

  // The space goes in only when the level already has text, so no level starts or ends with one
  // and the expected strings can be compared exactly.
  void append(const std::string& token) {
    std::string& level = m_levels.back();
    if (!level.empty()) level += " ";
    level += token;
  }

  // Starts with one level, so that a root's makeObject has somewhere to write and text() is valid
  // even when nothing was visited.
  std::vector<std::string> m_levels{std::string()};
};

// Enters at the object step with the class known at compile time. The kind is not resolved, so the
// text has no closing "type", unlike that of an object reached through its abstract base.
template <class T>
std::string walkObject(const T& object) {
  Recorder recorder;
  recorder.visit(object);
  return recorder.text();
}

// Enters through the abstract pointer, so the class is chosen from the scenario's kind and "type"
// follows its members.
std::string walkScenario(const std::unique_ptr<AbstractScenarioDescriptor>& scenario) {
  Recorder recorder;
  recorder.visitRoot(scenario);
  return recorder.text();
}

// The geometry is a concrete class, so this root has no kind to resolve and its text ends with its
// last member.
std::string walkGeometry(const GeometryDescriptor& geometry) {
  Recorder recorder;
  recorder.visitRoot(geometry);
  return recorder.text();
}

// The object step of a new object of each class: its name and its members in
// traversal order.
struct MemberCase {
  // Printed on failure, as all cases of a table share one assertion line.
  std::string label;
  // Deferred: the object is created and walked when the case runs, not when the table is built.
  std::function<std::string()> walk;
  std::string expected;
};

// T must be default-constructible. The lambda captures nothing because the class is fixed by the
// template argument, which lets cases of different classes share one vector.
template <class T>
MemberCase members(const std::string& expected) {
  return {visitor::DescriptorName<T>::value, [] { return walkObject(T{}); }, expected};
}

// The members shared by the scenario classes, for a new object. step_output is bare because it is
// unset. Other tests cut off the leading "scenario_name boundary_conditions materials " by its
// length, so the text must keep that beginning.
const std::string kScenarioBase = "scenario_name boundary_conditions materials metadata(<Metadata> "
                                  "units basis_order max_iterations_multiplier resolution "
                                  "moment_order tolerance omega_cutoff integrator_override "
                                  "solver_override cell_size dump_solution_pieces "
                                  "all_process_sample using_mpi use_caching verbose_solver "
                                  "num_load_cases use_native_sampling use_gradient_smoothing "
                                  "inertial_relief_on inertial_relief_epsilon "
                                  "inertial_relief_epsilon_scale step_output)";
// Has to stay above the material strings built from it: globals of one file are initialised in the
// order of their definitions.
const std::string kMaterialBase = "density units";
const std::string kBoundaryBase = "boundary units load_case_id load_case_ids";
const std::string kInternalBase = "instance_id units load_case_id load_case_ids";
// Must end in "plasticity", since the test of optionals removes that word by its length and puts a
// filled record in its place.
const std::string kIsotropic =
    kMaterialBase + " failure_criterion youngs_modulus poisson_ratio yield_strength "
                    "tensile_strength compressive_strength hyperelastic_model plasticity";
const std::string kThermal =
    kMaterialBase + " thermal_conductivity specific_heat expansion_coefficient";
// Visited under the same name as the common metadata record, so a thermal scenario shows two
// members called "metadata" that differ only in the class inside.
const std::string kThermalRecord = "metadata(<ThermalMetadata> environment_temperature)";

// Compares whole texts, so a member that is missing, added, renamed or moved fails the case of its
// class. Sequences and optionals are empty in new objects, which keeps each text down to the
// class's own members.
TEST(VisitorZanticTest, EveryClassVisitsItsMembersInOrderUnderTheirNames) {
  // Linear buckling visits internal_conditions between the materials and the metadata, so its case
  // splits kScenarioBase at that point instead of appending to it.
  const std::vector<MemberCase> cases = {
      // Scenarios; kind-specific records are visited as "metadata".
      members<LinearElasticScenarioDescriptor>("<LinearElasticScenarioDescriptor> " +
                                               kScenarioBase +
                                               " internal_conditions thermal_scenario"),
      members<ThermoLinearElasticScenarioDescriptor>("<ThermoLinearElasticScenarioDescriptor> " +
                                                     kScenarioBase +
                                                     " internal_conditions thermal_scenario"),
      members<HyperElasticScenarioDescriptor>("<HyperElasticScenarioDescriptor> " + kScenarioBase +
                                              " internal_conditions "
                                              "metadata(<QuasistaticMetadata> n_steps)"),
      members<ElastoPlasticScenarioDescriptor>(
          "<ElastoPlasticScenarioDescriptor> " + kScenarioBase +
          " internal_conditions metadata(<ElastoPlasticMetadata> n_steps load_history)"),
      members<ModalScenarioDescriptor>("<ModalScenarioDescriptor> " + kScenarioBase +
                                       " metadata(<ModalMetadata> desired_eigenvalues)"),
      members<StaticThermalScenarioDescriptor>("<StaticThermalScenarioDescriptor> " +
                                               kScenarioBase + " " + kThermalRecord +
                                               " internal_conditions"),
      members<TransientThermalScenarioDescriptor>(
          "<TransientThermalScenarioDescriptor> " + kScenarioBase + " " + kThermalRecord +
          " metadata(<TransientMetadata> sample_interval end_time delta_t) internal_conditions"),
      members<ElectrostaticScenarioDescriptor>("<ElectrostaticScenarioDescriptor> " +
                                               kScenarioBase),
      members<DarcyFlowScenarioDescriptor>("<DarcyFlowScenarioDescriptor> " + kScenarioBase),
      members<LinearBucklingScenarioDescriptor>(
          "<LinearBucklingScenarioDescriptor> scenario_name boundary_conditions materials "
          "internal_conditions " +
          kScenarioBase.substr(std::string("scenario_name boundary_conditions materials ").size()) +
          " metadata(<BucklingMetadata> desired_eigenvalues)"),
      members<ConjugateHeatTransferScenarioDescriptor>(
          "<ConjugateHeatTransferScenarioDescriptor> " + kScenarioBase + " " + kThermalRecord +
          " internal_conditions flow_scenario"),
      // Metadata records.
      members<StepOutputMetadata>("<StepOutputMetadata> interval"),
      members<ThermalMetadata>("<ThermalMetadata> environment_temperature"),
      members<TransientMetadata>("<TransientMetadata> sample_interval end_time delta_t"),
      members<QuasistaticMetadata>("<QuasistaticMetadata> n_steps"),
      members<ElastoPlasticMetadata>("<ElastoPlasticMetadata> n_steps load_history"),
      members<ModalMetadata>("<ModalMetadata> desired_eigenvalues"),
      members<BucklingMetadata>("<BucklingMetadata> desired_eigenvalues"),
      // Materials; the thermal conductivity is "thermal_conductivity", and
      // comes first in the nonlinear thermal material.
      members<IsotropicMaterialDescriptor>("<IsotropicMaterialDescriptor> " + kIsotropic),
      members<PenalizedMaterialDescriptor>("<PenalizedMaterialDescriptor> " + kIsotropic +
                                           " penalty"),
      members<PlasticityDescriptor>("<PlasticityDescriptor> hardening isotropic_hardening_modulus "
                                    "kinematic_hardening_modulus plastic_strains stresses"),
      members<ThermalMaterialDescriptor>("<ThermalMaterialDescriptor> " + kThermal),
      members<ThermalPenalizedMaterialDescriptor>("<ThermalPenalizedMaterialDescriptor> " +
                                                  kThermal + " penalty"),
      members<NonlinearThermalMaterialDescriptor>("<NonlinearThermalMaterialDescriptor> " +
                                                  kMaterialBase +
                                                  " thermal_conductivity specific_heat"),
      members<ElectricMaterialDescriptor>("<ElectricMaterialDescriptor> " + kMaterialBase +
                                          " dielectric_constant"),
      members<FluidMaterialDescriptor>("<FluidMaterialDescriptor> " + kMaterialBase +
                                       " permeability"),
      // Boundary conditions.
      members<FixedBoundaryDescriptor>("<FixedBoundaryDescriptor> " + kBoundaryBase + " value"),
      members<FixedVectorDescriptor>("<FixedVectorDescriptor> " + kBoundaryBase +
                                     " x_value y_value z_value"),
      members<SlidingBoundaryDescriptor>("<SlidingBoundaryDescriptor> " + kBoundaryBase),
      members<PressureForceDescriptor>("<PressureForceDescriptor> " + kBoundaryBase + " magnitude"),
      members<HydrostaticForceDescriptor>("<HydrostaticForceDescriptor> " + kBoundaryBase +
                                          " density height"),
      members<ConstantFluxDescriptor>("<ConstantFluxDescriptor> " + kBoundaryBase + " magnitude"),
      members<ConvectionDescriptor>("<ConvectionDescriptor> " + kBoundaryBase +
                                    " coefficient environment_temperature"),
      members<ElectricFluxDescriptor>("<ElectricFluxDescriptor> " + kBoundaryBase + " magnitude"),
      members<FlowVelocityDescriptor>("<FlowVelocityDescriptor> " + kBoundaryBase +
                                      " magnitude permeability"),
      members<FixedFlowPotentialDescriptor>("<FixedFlowPotentialDescriptor> " + kBoundaryBase +
                                            " value"),
      members<ImplicitSurfacePressureDescriptor>(
          "<ImplicitSurfacePressureDescriptor> " + kBoundaryBase +
          " structural_implicit_file mask_file pressure_field_file tolerance"),
      // Internal conditions: units before the load cases.
      members<ConstantHeatDescriptor>("<ConstantHeatDescriptor> " + kInternalBase + " magnitude"),
      // Geometry.
      members<GeometryDescriptor>("<GeometryDescriptor> assembly components"),
      members<ComponentDescriptor>("<ComponentDescriptor> file id material geometry_type"),
      members<SubAssemblyDescriptor>("<SubAssemblyDescriptor> transform id assembly"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.walk(), c.expected) << c.label;
}

// Members that are fixed arrays show their elements even in a new object.
TEST(VisitorZanticTest, FixedArraysAlwaysYieldAllTheirElements) {
  // Joins positions with single spaces and none at the end: indices(3) is "[0] [1] [2]".
  auto indices = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? " [" : "[") + std::to_string(i) + "]";
    return text;
  };
  const std::string xyz = "(" + indices(3) + ")";
  // Kept apart from the table above because these texts need the index lists. The transforms of
  // the last two classes are optional and appear bare here; they are filled in below.
  const std::vector<MemberCase> cases = {
      members<VectorForceDescriptor>("<VectorForceDescriptor> " + kBoundaryBase + " direction" +
                                     xyz + " magnitude"),
      members<TorqueForceDescriptor>("<TorqueForceDescriptor> " + kBoundaryBase + " origin" + xyz +
                                     " axis" + xyz + " magnitude"),
      members<BearingForceDescriptor>("<BearingForceDescriptor> " + kBoundaryBase + " direction" +
                                      xyz + " magnitude"),
      members<FlexibleRemoteLoadDescriptor>("<FlexibleRemoteLoadDescriptor> " + kBoundaryBase +
                                            " direction" + xyz + " force axis" + xyz +
                                            " moment remote_point" + xyz),
      members<BodyLoadDescriptor>("<BodyLoadDescriptor> " + kInternalBase + " direction" + xyz +
                                  " magnitude"),
      members<RotationalLoadDescriptor>("<RotationalLoadDescriptor> " + kInternalBase + " origin" +
                                        xyz + " axis" + xyz +
                                        " angular_velocity angular_acceleration"),
      members<AnisotropicMaterialDescriptor>("<AnisotropicMaterialDescriptor> " + kMaterialBase +
                                             " stiffness(" + indices(36) + ")"),
      members<OrthotropicMaterialDescriptor>("<OrthotropicMaterialDescriptor> " + kMaterialBase +
                                             " Ex Ey Ez vxy vyz vxz Gxy Gyz Gxz transform"),
      members<InstanceDescriptor>("<InstanceDescriptor> transform component instance_id"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.walk(), c.expected) << c.label;

  OrthotropicMaterialDescriptor oriented;
  // Once set, the transform yields its nine elements even though all of them are zero: being
  // entered depends on the optional holding an array, not on the values.
  oriented.transform = std::array<double, 9>{};
  // Only the transform's part is looked for; the other members are covered by the table.
  EXPECT_NE(walkObject(oriented).find("transform(" + indices(9) + ")"), std::string::npos);
  InstanceDescriptor placed;
  placed.transform = std::array<double, 16>{};
  EXPECT_EQ(walkObject(placed),
            "<InstanceDescriptor> transform(" + indices(16) + ") component instance_id");
}

// Sets optionals one inside the other and checks that the walk goes through each layer to the
// value it holds.
TEST(VisitorZanticTest, OptionalsAndSequencesAreEnteredEvenWhenEmpty) {
  IsotropicMaterialDescriptor material;
  material.plasticity = PlasticityDescriptor{};
  material.plasticity->plastic_strains = std::vector<double>{0.0, 0.1};
  // Set but empty, so it leaves the same bare label as an unset one, next to plastic_strains with
  // its two elements.
  material.plasticity->stresses = std::vector<double>{};
  // The 10 is the length of "plasticity", the last word of kIsotropic. Cutting it off lets the
  // filled record take its place while the other members keep their expected text.
  EXPECT_EQ(walkObject(material),
            "<IsotropicMaterialDescriptor> " + kIsotropic.substr(0, kIsotropic.size() - 10) +
                "plasticity(<PlasticityDescriptor> hardening isotropic_hardening_modulus "
                "kinematic_hardening_modulus plastic_strains([0] [1]) stresses)");

  NonlinearThermalMaterialDescriptor table;
  // Each row is entered as a sequence of its own, which gives "[0]([0] [1])" for the first. The
  // field is called conductivity, but the walk names it "thermal_conductivity".
  table.conductivity = {{300.0, 1.0}, {400.0, 2.0}, {500.0, 3.0}};
  EXPECT_EQ(walkObject(table), "<NonlinearThermalMaterialDescriptor> density units "
                               "thermal_conductivity([0]([0] [1]) [1]([0] [1]) [2]([0] [1])) "
                               "specific_heat");

  Metadata metadata;
  metadata.step_output = StepOutputMetadata{};
  const std::string walked = walkObject(metadata);
  // step_output is the last member of the record, so the text from its last occurrence to the end
  // is exactly that member.
  EXPECT_EQ(walked.substr(walked.rfind("step_output")),
            "step_output(<StepOutputMetadata> interval)");
}

// Elements are held by pointers to abstract bases, so each one's class comes from its kind. "type"
// is visited after the members of that class, inside the element's parentheses.
TEST(VisitorZanticTest, ScenarioElementsAreReachedThroughTheirKinds) {
  auto scenario = std::make_unique<LinearElasticScenarioDescriptor>();
  // The null in the middle must keep its position: it shows as a bare "[1]", and the element after
  // it is still "[2]".
  scenario->boundary_conditions = {std::make_shared<SlidingBoundaryDescriptor>(), nullptr,
                                   std::make_shared<ImplicitSurfacePressureDescriptor>()};
  // Map order, not insertion order.
  scenario->materials["steel"] = std::make_shared<FluidMaterialDescriptor>();
  scenario->materials["aluminium"] = nullptr;
  // Keys compare by character code, where capitals come before small letters, so "Zinc" is walked
  // ahead of "aluminium" and "steel".
  scenario->materials["Zinc"] = std::make_shared<ElectricMaterialDescriptor>();
  scenario->internal_conditions = {std::make_shared<ConstantHeatDescriptor>()};

  // The closing "type" belongs to the scenario itself. thermal_scenario before it is bare because
  // it is unset.
  const std::string expected =
      "<LinearElasticScenarioDescriptor> scenario_name "
      "boundary_conditions([0](<SlidingBoundaryDescriptor> " +
      kBoundaryBase +
      " type) [1] "
      "[2](<ImplicitSurfacePressureDescriptor> " +
      kBoundaryBase +
      " structural_implicit_file mask_file pressure_field_file tolerance type)) "
      "materials(Zinc(<ElectricMaterialDescriptor> density units dielectric_constant type) "
      "aluminium steel(<FluidMaterialDescriptor> density units permeability type)) " +
      kScenarioBase.substr(std::string("scenario_name boundary_conditions materials ").size()) +
      " internal_conditions([0](<ConstantHeatDescriptor> " + kInternalBase +
      " magnitude type)) thermal_scenario type";
  // Moved to a pointer of the abstract type, because walkScenario takes a reference to exactly
  // that type. scenario is null from here on.
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  EXPECT_EQ(walkScenario(root), expected);
}

// A kind without a class, an empty root, the optimisation classes.
TEST(VisitorZanticTest, SpecialKindsAndRoots) {
  // Reports an enumerated kind that the traversal has no class for. The element then has no
  // "<...>" marker and no members, only "type".
  struct AccelerationField : AbstractInternalConditionDescriptor {
    InternalConditionType type() const override { return InternalConditionType::AccelerationField; }
    void setUnitSystem(const UnitSystemType&) override {}
  };
  std::unique_ptr<AbstractScenarioDescriptor> root =
      std::make_unique<StaticThermalScenarioDescriptor>();
  // The cast is valid because root was created with this class just above; the abstract type does
  // not offer internal_conditions here.
  static_cast<StaticThermalScenarioDescriptor&>(*root).internal_conditions = {
      std::make_shared<AccelerationField>()};
  const std::string thermal = walkScenario(root);
  // Cut at the first "internal_conditions", which leaves out the base members. The inner "type" is
  // the element's, the outer one the scenario's.
  EXPECT_EQ(thermal.substr(thermal.find("internal_conditions")),
            "internal_conditions([0](type)) type");

  // A null root ends the walk before any object step, so not even "type" is written.
  EXPECT_EQ(walkScenario(nullptr), "");

  // Walked as the class of their physics, over the shared members only.
  std::unique_ptr<AbstractScenarioDescriptor> levelOpt =
      std::make_unique<LevelOptScenarioDescriptor>();
  // Differs from a plain linear elastic scenario in that thermal_scenario is absent.
  EXPECT_EQ(walkScenario(levelOpt),
            "<LinearElasticScenarioDescriptor> " + kScenarioBase + " internal_conditions type");
  std::unique_ptr<AbstractScenarioDescriptor> modalOpt =
      std::make_unique<ModalLevelOptScenarioDescriptor>();
  // The ModalMetadata record of the plain modal scenario is absent here in the same way.
  EXPECT_EQ(walkScenario(modalOpt), "<ModalScenarioDescriptor> " + kScenarioBase + " type");
}

// The tree is outer, holding inner and "b", followed by "c", with "a" inside inner. Instances
// therefore occur at three depths, and a subassembly's children must be finished before its next
// sibling starts.
TEST(VisitorZanticTest, AssemblyTreesAreWalkedDepthFirst) {
  // The ids do not reach the expected text, which shows member names and no values; they only
  // label the nodes for the reader.
  auto instance = [](const std::string& name) {
    auto node = std::make_shared<InstanceDescriptor>();
    node->instance_id = name;
    return node;
  };
  auto inner = std::make_shared<SubAssemblyDescriptor>();
  inner->assembly = {instance("a")};
  auto outer = std::make_shared<SubAssemblyDescriptor>();
  outer->assembly = {inner, instance("b")};
  GeometryDescriptor geometry;
  geometry.assembly = {outer, instance("c")};
  geometry.components.resize(1);

  // Ends in "type" because instances are reached through the abstract node class.
  const std::string leaf = "(<InstanceDescriptor> transform component instance_id type)";
  // Each subassembly's "type" follows the closing parenthesis of its own assembly, so it is
  // written after the children. The geometry and the component have no "type", since neither is
  // reached through an abstract base.
  EXPECT_EQ(walkGeometry(geometry),
            "<GeometryDescriptor> assembly([0](<SubAssemblyDescriptor> transform id "
            "assembly([0](<SubAssemblyDescriptor> transform id assembly([0]" +
                leaf +
                ") type) "
                "[1]" +
                leaf + ") type) [1]" + leaf +
                ") "
                "components([0](<ComponentDescriptor> file id material geometry_type))");
}

// The counterpart of the AccelerationField case: an enumerated kind without a class is walked with
// just its "type", while a number that is no enumerator stops the walk.
TEST(VisitorZanticTest, AKindOutsideItsEnumerationIsAFatalError) {
  struct Bogus : AbstractBoundaryConditionDescriptor {
    // 15 has to remain outside the enumeration. If the enumeration grows to include it, this class
    // needs a higher number or the abort is no longer reached.
    BoundaryConditionType type() const override { return static_cast<BoundaryConditionType>(15); }
    void setUnitSystem(const UnitSystemType&) override {}
  };
  auto scenario = std::make_unique<ModalScenarioDescriptor>();
  scenario->boundary_conditions = {std::make_shared<Bogus>()};
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  // The walk's text is discarded; fatalText returns the message of the abort raised while the
  // boundary condition's kind is resolved.
  EXPECT_EQ(fatalText([&] { walkScenario(root); }), "ABORT: Invalid BoundaryConditionType");
}

} // namespace
