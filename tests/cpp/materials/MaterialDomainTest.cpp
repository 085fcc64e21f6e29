// Tests of material domains: every constructor owns its model and material,
// the scenario constructor converts the material to the scenario's units, the
// spatially-variable and orientation flags over a table of models, tensors
// and materials, the summary log, and fromDescriptor over a small assembly of
// mesh and voxel files with nested sub-assemblies and transforms.
#include "materials/MaterialDomain.h"
#include "CapturedStderr.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "geometry/Representation.h"
#include "interface/GeometryDescriptors.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "utils/FatalError.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using Zantic::AbstractMaterialDescriptor;
using Zantic::FatalError;
using Zantic::GeometryType;
using Zantic::MaterialDomain;
using Zantic::MeshModel;
using Zantic::Model;
using Zantic::Tensor;
using Zantic::UnitSystemType;
using Zantic::VoxelModel;

using Vertex = std::array<double, 3>;

// A tetrahedron with vertices at the origin and on the three unit axes.
MeshModel tetrahedron() {
  // The three coordinate lists are read down the columns: vertex 1 is (1, 0, 0), vertex 2 is (0,
  // 1, 0) and vertex 3 is (0, 0, 1). Each face is wound so that its normal points outwards. For
  // {0, 2, 1} the edges from vertex 0 give (0,1,0) x (1,0,0) = (0,0,-1), away from vertex 3.
  return MeshModel({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                   {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// Two voxels that are neighbours along x. The fromDescriptor test reads this block back from a
// file and relies on its count of 2 and its minimum corner at the origin.
VoxelModel twoVoxels() {
  VoxelModel voxels({0.0, 0.0, 0.0}, 1.0);
  voxels.addScalarVoxel({0, 0, 0}, 1.0);
  voxels.addScalarVoxel({1, 0, 0}, 1.0);
  return voxels;
}

// Copies the vertices out in index order, so that == on two results compares both the coordinates
// and the numbering of the meshes.
std::vector<Vertex> vertices(const MeshModel& mesh) {
  std::vector<Vertex> out;
  for (size_t i = 0; i < mesh.vertexCount(); ++i) out.push_back(mesh.vertex(i));
  return out;
}

// The tests size their per-point tensor lists by this, so the same code fills a mesh and a voxel
// model without knowing how many points each one has.
size_t capacity(const Model& model) { return model.model().tensorCapacity(); }

// Returns the concrete type, unlike the factories below, because several tests go on to change the
// modulus, density or units. Each call makes a new object, so such a change stays within one test.
std::shared_ptr<Zantic::IsotropicMaterialDescriptor> isotropic(double E = 200.0, double nu = 0.3) {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 7.0;
  m->youngs_modulus = E;
  m->poisson_ratio = nu;
  return m;
}

std::shared_ptr<AbstractMaterialDescriptor> penalized() {
  auto m = std::make_shared<Zantic::PenalizedMaterialDescriptor>();
  m->density = 1.0;
  m->youngs_modulus = 1.0;
  m->poisson_ratio = 0.3;
  m->penalty = 3.0;
  return m;
}

std::shared_ptr<AbstractMaterialDescriptor> orthotropic() {
  auto m = std::make_shared<Zantic::OrthotropicMaterialDescriptor>();
  m->density = 1.0;
  m->Ex = m->Ey = m->Ez = 1.0;
  m->vxy = m->vyz = m->vxz = 0.3;
  // With E = 1 and a Poisson ratio of 0.3, E / (2 (1 + 0.3)) = 1 / 2.6, so these orthotropic
  // constants describe an isotropic solid and are consistent with each other.
  m->Gxy = m->Gyz = m->Gxz = 1.0 / 2.6;
  return m;
}

std::shared_ptr<AbstractMaterialDescriptor> anisotropic() {
  auto m = std::make_shared<Zantic::AnisotropicMaterialDescriptor>();
  m->density = 1.0;
  // In a 6 x 6 matrix stored flat, the diagonal entry (i, i) sits at 6 i + i = 7 i, so the loop
  // sets indices 0, 7, 14, 21, 28 and 35.
  for (int i = 0; i < 6; ++i) m->stiffness[7 * i] = 1.0;
  return m;
}

std::shared_ptr<AbstractMaterialDescriptor> thermal() {
  auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
  m->density = 1.0;
  m->conductivity = 2.0;
  return m;
}

// A constant tensor is enough here, since the flags and refusals are tested by shape: filled(4, 1)
// stands for an orientation and filled(2, 1) for isotropic parameters.
Tensor filled(int rows, int cols, double value = 1.0) {
  return Tensor(std::vector<double>(rows * cols, value), rows, cols);
}

// --- Ownership ---------------------------------------------------------------

struct ConstructorCase {
  // Becomes the suffix of the generated test name, so it has to be unique in its suite and made of
  // letters, digits and underscores.
  const char* name;
  std::function<MaterialDomain(const Model&, const std::shared_ptr<AbstractMaterialDescriptor>&)>
      make;
};

class DomainOwnership : public testing::TestWithParam<ConstructorCase> {};

// The caller's objects are changed after the domain is built, and the domain must still show the
// state from before. Changing them earlier would prove nothing, because even a correct copy would
// then carry the new values.
TEST_P(DomainOwnership, LaterChangesToTheCallersModelAndMaterialDoNotReachTheDomain) {
  MeshModel mesh = tetrahedron();
  mesh.instance_id = "part";
  auto material = isotropic(200.0);

  const MaterialDomain domain = GetParam().make(mesh, material);

  mesh.addVertex({9.0, 9.0, 9.0});
  mesh.instance_id = "renamed";
  material->youngs_modulus = 1.0;

  // Fatal on a mismatch, because the static_cast on the next line is undefined behaviour unless
  // the stored model really is a mesh.
  ASSERT_EQ(domain.model().type(), GeometryType::Mesh);
  EXPECT_EQ(static_cast<const MeshModel&>(domain.model()).vertexCount(), 4u);
  EXPECT_EQ(domain.model().instance_id, "part");
  ASSERT_NE(domain.materialDescriptor(), nullptr);
  // Compares addresses as well as values, so a shared descriptor is caught even if the field
  // changed above happened to read the same.
  EXPECT_NE(domain.materialDescriptor().get(), material.get());
  const auto& own =
      static_cast<const Zantic::IsotropicMaterialDescriptor&>(*domain.materialDescriptor());
  EXPECT_DOUBLE_EQ(own.youngs_modulus, 200.0);
}

INSTANTIATE_TEST_SUITE_P(
    Constructors, DomainOwnership,
    testing::Values(
        ConstructorCase{"ModelAndMaterial",
                        [](const Model& m, const std::shared_ptr<AbstractMaterialDescriptor>& d) {
                          return MaterialDomain(m, d);
                        }},
        ConstructorCase{"WithTensorField",
                        [](const Model& m, const std::shared_ptr<AbstractMaterialDescriptor>& d) {
                          // 2 x 1 is the isotropic parameter shape, so the domain accepts the
                          // field for the material this suite passes in.
                          return MaterialDomain(m, d, [](const Vertex&) { return filled(2, 1); });
                        }},
        ConstructorCase{"FromScenario",
                        [](const Model& m, const std::shared_ptr<AbstractMaterialDescriptor>& d) {
                          // The scenario is local to this lambda and gone when the domain is
                          // examined. Scenario and material both keep their default units, and the
                          // suite expects the modulus to come back as 200.
                          Zantic::LinearElasticScenarioDescriptor scenario;
                          scenario.materials["steel"] = d;
                          return MaterialDomain(m, "steel", scenario);
                        }},
        ConstructorCase{"CopyConstructed",
                        [](const Model& m, const std::shared_ptr<AbstractMaterialDescriptor>& d) {
                          // The source is destroyed when the lambda returns, so the copy cannot
                          // lean on anything that only the source owned.
                          const MaterialDomain source(m, d);
                          return MaterialDomain(source);
                        }},
        ConstructorCase{"Assigned",
                        [](const Model& m, const std::shared_ptr<AbstractMaterialDescriptor>& d) {
                          // Starts from another geometry type and another material kind, so the
                          // assignment has to replace both; a leftover of either would fail the
                          // type check or the modulus check.
                          MaterialDomain target(twoVoxels(), thermal());
                          const MaterialDomain source(m, d);
                          target = source;
                          return target;
                        }}),
    [](const testing::TestParamInfo<ConstructorCase>& info) { return info.param.name; });

// The reverse direction of the ownership suite: here the copy is edited through its non-const
// accessors, and the original has to keep its 4 vertices and its modulus of 200 while the copy has
// 5 vertices and 5.0.
TEST(MaterialDomain, CopiesOwnTheirModelAndMaterial) {
  MaterialDomain original(tetrahedron(), isotropic(200.0));
  MaterialDomain copy(original);
  static_cast<MeshModel&>(copy.model()).addVertex({1.0, 1.0, 1.0});
  static_cast<Zantic::IsotropicMaterialDescriptor&>(*copy.materialDescriptor()).youngs_modulus =
      5.0;

  EXPECT_EQ(static_cast<const MeshModel&>(original.model()).vertexCount(), 4u);
  EXPECT_DOUBLE_EQ(
      static_cast<const Zantic::IsotropicMaterialDescriptor&>(*original.materialDescriptor())
          .youngs_modulus,
      200.0);

  original = original; // self-assignment keeps a valid domain
  EXPECT_EQ(static_cast<const MeshModel&>(original.model()).vertexCount(), 4u);
}

// The refusal comes from the constructor itself, so no domain with a null descriptor comes out of
// it for later code to dereference.
TEST(MaterialDomain, NullMaterialIsRefused) {
  EXPECT_THROW(MaterialDomain(tetrahedron(), nullptr), FatalError);
}

// --- Material from a scenario -------------------------------------------------

TEST(MaterialDomain, ScenarioMaterialIsConvertedToTheScenarioUnitsOnTheDomainsCopy) {
  auto steel = isotropic(200000.0, 0.3); // MPa
  steel->density = 7.85e-9;              // t/mm^3
  steel->units = UnitSystemType::MillimeterMegagramSecond;
  Zantic::LinearElasticScenarioDescriptor scenario;
  scenario.metadata.units = UnitSystemType::MeterKilogramSecond;
  // The map shares this pointer with the local variable, so a conversion done in place would show
  // up in steel, which the last checks of this test look at.
  scenario.materials["steel"] = steel;

  const MaterialDomain domain(tetrahedron(), "steel", scenario);

  const auto& own =
      static_cast<const Zantic::IsotropicMaterialDescriptor&>(*domain.materialDescriptor());
  // 1 MPa = 1e6 Pa; 1 t/mm^3 = 1e3 kg / 1e-9 m^3 = 1e12 kg/m^3.
  EXPECT_NEAR(own.youngs_modulus, 2.0e11, 1e-3);
  // The tolerance leaves room for rounding in the unit factors: 7.85e-9 t/mm^3 times 1e12 gives
  // 7850 kg/m^3.
  EXPECT_NEAR(own.density, 7850.0, 1e-9);
  // Poisson's ratio has no dimension, so the conversion must leave it unscaled.
  EXPECT_DOUBLE_EQ(own.poisson_ratio, 0.3);
  // The units tag has to change together with the numbers; with the old tag, a second conversion
  // would scale values that are already in SI units.
  EXPECT_EQ(own.units, UnitSystemType::MeterKilogramSecond);
  // The scenario's own material is left as it was.
  EXPECT_DOUBLE_EQ(steel->youngs_modulus, 200000.0);
  EXPECT_EQ(steel->units, UnitSystemType::MillimeterMegagramSecond);
}

TEST(MaterialDomain, MissingScenarioMaterialIsAFailedCheckNamingIt) {
  Zantic::LinearElasticScenarioDescriptor scenario;
  scenario.materials["steel"] = isotropic();
  const std::string what = fatalText([&] { MaterialDomain(tetrahedron(), "brass", scenario); });
  // The message contains the source text of the failed condition, so renaming material_it or
  // rewriting that check in the domain also means changing this expectation.
  EXPECT_THAT(what, HasSubstr("material_it != scenario_descriptor.materials.end()"));
  EXPECT_THAT(what, HasSubstr("Cannot find material brass"));
}

// --- Flags ---------------------------------------------------------------------

struct FlagCase {
  const char* name;
  bool voxel_model;                           // otherwise the tetrahedron
  // The same tensor shape is given to each point of the model; an empty optional leaves the model
  // without tensors.
  std::optional<std::pair<int, int>> tensors; // per-point tensors on the model
  std::optional<std::pair<int, int>> field;   // shape the tensor field returns
  // A factory rather than a descriptor, so each run gets a fresh object and nothing is built while
  // the table is set up.
  std::function<std::shared_ptr<AbstractMaterialDescriptor>()> material;
  bool spatially_variable;
  bool orientation_dependent;
  // Works both ways: true requires the warning in the log, false requires that it is absent.
  bool mesh_warning;
};

class DomainFlags : public testing::TestWithParam<FlagCase> {};

// The table pins these rules. A 4 x 1 tensor makes the domain orientation dependent. A tensor of
// the material's own parameter shape, such as 2 x 1 for isotropic, makes a voxel domain spatially
// variable; on a mesh it gives a warning and a uniform domain. A tensor field takes precedence
// over the model's tensors: with 2 x 1 tensors and a 3 x 3 field the result is uniform.
TEST_P(DomainFlags, FollowTheTensorShapeAndTheMaterialsParameterShape) {
  const FlagCase& c = GetParam();
  std::unique_ptr<Model> model;
  if (c.voxel_model)
    model = std::make_unique<VoxelModel>(twoVoxels());
  else
    model = std::make_unique<MeshModel>(tetrahedron());
  // The tensors must be on the model before the domain is built, because the domain works from its
  // own copy and would not see them arrive later.
  if (c.tensors)
    model->setTensors(
        std::vector<Tensor>(capacity(*model), filled(c.tensors->first, c.tensors->second)));

  // Held in an optional so that the domain can be built inside the capturing lambda and still be
  // examined after it.
  std::optional<MaterialDomain> domain;
  const std::string log = capturedStderr([&] {
    if (c.field) {
      // Copied and then captured by value, since the domain keeps the field after this block has
      // ended and a reference to the local would dangle.
      const auto shape = *c.field;
      domain.emplace(*model, c.material(),
                     [shape](const Vertex&) { return filled(shape.first, shape.second); });
    } else {
      domain.emplace(*model, c.material());
    }
  });

  EXPECT_EQ(domain->isSpatiallyVariable(), c.spatially_variable);
  EXPECT_EQ(domain->isOrientationDependent(), c.orientation_dependent);
  // The domain keeps the field when it was given one and does not make one up from the model's
  // tensors.
  EXPECT_EQ(domain->tensor_field().has_value(), c.field.has_value());
  const auto warning = HasSubstr("Geometry-driven material models are not supported for meshes.");
  if (c.mesh_warning)
    EXPECT_THAT(log, warning);
  else
    EXPECT_THAT(log, Not(warning));
}

// In each row the first braces after the bool are the shape of the model's tensors and the next
// are the shape of the field, with {} for none. The three closing bools are the expected results.
// Compare the two 1 x 1 rows: densities drive a penalized material but leave an isotropic one
// uniform.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DomainFlags,
    testing::Values(
        FlagCase{"VoxelIsotropic2x1",
                 true,
                 {{2, 1}},
                 {},
                 [] { return isotropic(); },
                 true,
                 false,
                 false},
        FlagCase{"VoxelPenalizedDensities", true, {{1, 1}}, {}, penalized, true, false, false},
        FlagCase{"VoxelOrthotropic9x1", true, {{9, 1}}, {}, orthotropic, true, false, false},
        FlagCase{"VoxelDensitiesOnIsotropicStayUniform",
                 true,
                 {{1, 1}},
                 {},
                 [] { return isotropic(); },
                 false,
                 false,
                 false},
        FlagCase{
            "VoxelOrientationOnOrthotropic", true, {{4, 1}}, {}, orthotropic, false, true, false},
        FlagCase{
            "VoxelOrientationOnAnisotropic", true, {{4, 1}}, {}, anisotropic, false, true, false},
        FlagCase{
            "VoxelWithoutTensors", true, {}, {}, [] { return isotropic(); }, false, false, false},
        FlagCase{"MeshIsotropic2x1IsUniformWithWarning",
                 false,
                 {{2, 1}},
                 {},
                 [] { return isotropic(); },
                 false,
                 false,
                 true},
        FlagCase{"MeshOrientationTensors", false, {{4, 1}}, {}, orthotropic, false, true, true},
        FlagCase{"FieldDrivesMeshParameters",
                 false,
                 {},
                 {{2, 1}},
                 [] { return isotropic(); },
                 true,
                 false,
                 false},
        FlagCase{"FieldOrientationWhateverTheMaterial",
                 false,
                 {},
                 {{4, 1}},
                 [] { return isotropic(); },
                 false,
                 true,
                 false},
        FlagCase{"FieldOfOtherShapeIsUniform",
                 true,
                 {{2, 1}},
                 {{3, 3}},
                 [] { return isotropic(); },
                 false,
                 false,
                 false},
        FlagCase{"ThermalWithoutTensors", true, {}, {}, thermal, false, false, false}),
    [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

struct UnsupportedCase {
  const char* name;
  std::pair<int, int> shape;
  // Chooses the way the shape reaches the domain: returned by a tensor field, or stored as tensors
  // on the voxel model.
  bool through_field;
  std::function<std::shared_ptr<AbstractMaterialDescriptor>()> material;
  // Text that the message must contain to name the refused material kind.
  const char* kind;
};

class UnsupportedParameters : public testing::TestWithParam<UnsupportedCase> {};

// These kinds cannot derive a per-point material; the solve would stop half
// way, so the domain refuses them when it is built.
TEST_P(UnsupportedParameters, AreRefusedWhenTheDomainIsBuilt) {
  const UnsupportedCase& c = GetParam();
  VoxelModel voxels = twoVoxels();
  // The message has to quote this identifier, so that a user with many components can tell which
  // one was refused.
  voxels.instance_id = "block";
  const std::string what = fatalText([&] {
    if (c.through_field) {
      const auto shape = c.shape;
      MaterialDomain(voxels, c.material(),
                     [shape](const Vertex&) { return filled(shape.first, shape.second); });
    } else {
      // Runs inside the capturing lambda, so a failure here would also be caught; the checks on
      // kind, identifier and shape below make sure that the text is the domain's refusal.
      voxels.setTensors(
          std::vector<Tensor>(capacity(voxels), filled(c.shape.first, c.shape.second)));
      MaterialDomain(voxels, c.material());
    }
  });
  EXPECT_THAT(what, HasSubstr(c.kind));
  EXPECT_THAT(what, HasSubstr("\"block\""));
  EXPECT_THAT(what,
              HasSubstr(std::to_string(c.shape.first) + " x " + std::to_string(c.shape.second)));
}

// Both shapes are the kind's own parameter dimensions, 6 x 6 for anisotropic and 2 x 1 for
// thermal. The refusal is therefore about the kind and not about a shape that fails to match.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnsupportedParameters,
    testing::Values(UnsupportedCase{"Anisotropic6x6", {6, 6}, false, anisotropic, "Anisotropic"},
                    UnsupportedCase{"ThermalField2x1", {2, 1}, true, thermal, "Thermal"}),
    [](const testing::TestParamInfo<UnsupportedCase>& info) { return info.param.name; });

// An empty std::function is still a field that was passed, which differs from passing none.
// Building the domain calls it, and the standard exception of that call reaches the caller as it
// is, not as a FatalError.
TEST(MaterialDomain, EmptyTensorFieldThrowsBadFunctionCall) {
  EXPECT_THROW(MaterialDomain(tetrahedron(), isotropic(), MaterialDomain::TensorField()),
               std::bad_function_call);
}

TEST(MaterialDomain, AssignmentLogsTheSummaryAndCopyConstructionDoesNot) {
  VoxelModel voxels = twoVoxels();
  voxels.instance_id = "block";
  voxels.setTensors(std::vector<Tensor>(capacity(voxels), filled(2, 1)));
  const MaterialDomain source(voxels, isotropic());

  std::optional<MaterialDomain> copy;
  // An empty capture means that copy construction writes nothing at all to stderr; the flag is
  // checked afterwards to show that it came across with the copy.
  EXPECT_EQ(capturedStderr([&] { copy.emplace(source); }), "");
  EXPECT_TRUE(copy->isSpatiallyVariable());

  // Built outside the capture and with a different geometry and material, so the summary lines
  // checked below can come only from the assignment and must describe the source.
  MaterialDomain target(tetrahedron(), thermal());
  const std::string log = capturedStderr([&] { target = source; });
  EXPECT_THAT(log, HasSubstr("For component with instance identifier: block"));
  EXPECT_THAT(log, HasSubstr("  Geometry type: Voxel"));
  EXPECT_THAT(log, HasSubstr("  Material type: Isotropic"));
  // Flags are printed as 0 or 1. The source carries 2 x 1 tensors on voxels with an isotropic
  // material, hence 1 here and 0 for orientation.
  EXPECT_THAT(log, HasSubstr("  Spatially variable: 1"));
  EXPECT_THAT(log, HasSubstr("  Orientation dependent: 0"));
  EXPECT_TRUE(target.isSpatiallyVariable());
}

// --- Assembly walk and fromDescriptor -----------------------------------------

std::shared_ptr<Zantic::InstanceDescriptor>
instance(int component, const std::string& id,
         std::optional<std::array<double, 16>> transform = {}) {
  auto node = std::make_shared<Zantic::InstanceDescriptor>();
  // Matched against the id of a component, not its position: in the fixture below, instance(1,
  // ...) places the component with id 1, which is components[0].
  node->component = component;
  node->instance_id = id;
  node->transform = transform;
  return node;
}

std::shared_ptr<Zantic::SubAssemblyDescriptor>
subAssembly(const std::string& id,
            std::vector<std::shared_ptr<Zantic::AssemblyNodeDescriptor>> children,
            std::optional<std::array<double, 16>> transform = {}) {
  auto node = std::make_shared<Zantic::SubAssemblyDescriptor>();
  node->id = id;
  node->assembly = std::move(children);
  node->transform = transform;
  return node;
}

// A row-major 4 x 4 matrix with the offset in its last column, at indices 3, 7 and 11;
// translation(5, 0, 0) puts the 5 at index 3.
std::array<double, 16> translation(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

TEST(MaterialDomain, TraverseAssemblyVisitsDepthFirstWithColonPaths) {
  const std::vector<std::shared_ptr<Zantic::AssemblyNodeDescriptor>> tree = {
      instance(1, "a"),
      subAssembly("frame", {subAssembly("left", {instance(1, "bolt")}), instance(1, "nut")}),
      instance(1, "b")};
  std::vector<std::string> paths;
  MaterialDomain::traverseAssembly(tree,
                                   [&](std::string prefix, const Zantic::InstanceDescriptor& i) {
                                     // The prefix already ends in a colon, and is empty at the top
                                     // level, so plain concatenation gives both "frame:left:bolt"
                                     // and "a".
                                     paths.push_back(prefix + i.instance_id);
                                   });
  // Siblings keep their order in the tree and a sub-assembly is finished before the next sibling
  // starts, so the bolt inside "left" comes before "nut".
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "frame:left:bolt", "frame:nut", "b"}));
}

Zantic::ComponentDescriptor component(int id, const std::string& file, GeometryType type,
                                      const std::string& material = "steel") {
  Zantic::ComponentDescriptor c;
  c.id = id;
  c.file = file;
  c.geometry_type = type;
  c.material = material;
  return c;
}

// Gives each test a directory of its own with one mesh file and one voxel file, a scenario with
// one steel, and components 1 (mesh) and 2 (voxel). The assembly is left empty, so a test has to
// fill it before it calls fromDescriptor.
class FromDescriptor : public testing::Test {
protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    // Names of parameterised tests contain a slash, as in
    // "AreFatalWithTheirTexts/MissingComponent", which would otherwise act as a path separator in
    // the directory name.
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir =
        fs::temp_directory_path() / ("material_domain_" + std::to_string(::getpid()) + "_" + name);
    // Process ids are reused, so a run that ended early may have left a directory of the same
    // name; clearing it first keeps old files out of this test.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_mesh_file = (m_dir / "tetra.ply").string();
    tetrahedron().writePLY(m_mesh_file);
    m_voxel_file = (m_dir / "block.txt").string();
    twoVoxels().writeTxtFile(m_voxel_file);

    auto steel = isotropic(200000.0, 0.3);
    steel->density = 7.85e-9;
    // Differs from the scenario's units on purpose, so that a domain whose material was not
    // converted shows 2e5 in place of 2e11.
    steel->units = UnitSystemType::MillimeterMegagramSecond;
    m_scenario.metadata.units = UnitSystemType::MeterKilogramSecond;
    m_scenario.materials["steel"] = steel;

    m_geometry.components = {component(1, m_mesh_file, GeometryType::Mesh),
                             component(2, m_voxel_file, GeometryType::Voxel)};
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
  std::string m_mesh_file;
  std::string m_voxel_file;
  Zantic::GeometryDescriptor m_geometry;
  Zantic::LinearElasticScenarioDescriptor m_scenario;
};

TEST_F(FromDescriptor, NamesDomainsByPathAndMovesOnlyTransformedMeshInstances) {
  m_geometry.assembly = {
      subAssembly(
          "car",
          {subAssembly("frame", {instance(1, "bracket", translation(5, 0, 0)), instance(1, "bolt")},
                       translation(0, 100, 0)),
           instance(1, "wheel")}),
      instance(2, "block", translation(0, 0, 7))};

  std::vector<MaterialDomain> domains;
  const std::string log =
      capturedStderr([&] { domains = MaterialDomain::fromDescriptor(m_geometry, m_scenario); });

  // Fatal on a mismatch, because the checks below index the list up to domains[3].
  ASSERT_EQ(domains.size(), 4u);
  std::vector<std::string> names;
  for (const auto& d : domains) names.push_back(d.model().instance_id);
  EXPECT_EQ(names, (std::vector<std::string>{"car:frame:bracket", "car:frame:bolt", "car:wheel",
                                             "block"}));

  const std::vector<Vertex> original = vertices(tetrahedron());
  std::vector<Vertex> moved = original;
  // Adds the bracket's own offset and not that of its "frame" parent: vertex (1, 0, 0) is expected
  // at (6, 0, 0), not at (6, 100, 0). Small whole numbers are exact in floating point, so the
  // meshes can be compared with ==.
  for (auto& v : moved) v[0] += 5.0;
  auto mesh = [&](size_t i) { return vertices(static_cast<const MeshModel&>(domains[i].model())); };
  EXPECT_EQ(mesh(0), moved);
  EXPECT_EQ(mesh(1), original); // same component, no transform of its own
  EXPECT_EQ(mesh(2), original);

  ASSERT_EQ(domains[3].model().type(), GeometryType::Voxel);
  const auto& block = static_cast<const VoxelModel&>(domains[3].model());
  // Had the instance's transform been applied to the voxels, the minimum corner would be at z = 7.
  EXPECT_EQ(block.globalMin(), (Vertex{0.0, 0.0, 0.0}));
  EXPECT_EQ(block.voxelCount(), 2u);

  EXPECT_THAT(log, HasSubstr("Ignoring the transform of sub-assembly \"car:frame\""));
  EXPECT_THAT(log, HasSubstr("Ignoring the transform of instance \"block\""));
  // The bracket's transform is applied, so a warning about it would be wrong.
  EXPECT_THAT(log, Not(HasSubstr("Ignoring the transform of instance \"car:frame:bracket\"")));

  // Each domain holds its own copy of the scenario's material, in the scenario's units.
  for (const auto& d : domains) {
    const auto& m =
        static_cast<const Zantic::IsotropicMaterialDescriptor&>(*d.materialDescriptor());
    EXPECT_NEAR(m.youngs_modulus, 2.0e11, 1e-3);
    EXPECT_NE(d.materialDescriptor().get(), m_scenario.materials.at("steel").get());
  }
}

TEST_F(FromDescriptor, ReadsComponentsThatNoInstancePlaces) {
  // Component 2 is read but not placed, and the result has one domain: domains come from
  // instances, not from components.
  m_geometry.assembly = {instance(1, "only")};
  EXPECT_EQ(MaterialDomain::fromDescriptor(m_geometry, m_scenario).size(), 1u);

  // No instance refers to component 3, yet its absent file makes the call throw, since component
  // files are read whether or not they are placed. The test leaves the exception type open.
  m_geometry.components.push_back(
      component(3, (m_dir / "missing.ply").string(), GeometryType::Mesh));
  EXPECT_ANY_THROW(MaterialDomain::fromDescriptor(m_geometry, m_scenario));
}

struct DescriptorErrorCase {
  const char* name;
  // Breaks one thing in a valid geometry; it receives the mesh path so that a case can add a
  // further readable component.
  std::function<void(Zantic::GeometryDescriptor&, const std::string& mesh_file)> edit;
  std::vector<std::string> texts;
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class FromDescriptorErrors : public FromDescriptor,
                             public testing::WithParamInterface<DescriptorErrorCase> {};

TEST_P(FromDescriptorErrors, AreFatalWithTheirTexts) {
  // A valid starting point that places component 1 alone. The edit runs after it, so a case may
  // extend the assembly or change a component.
  m_geometry.assembly = {subAssembly("car", {instance(1, "bracket")})};
  GetParam().edit(m_geometry, m_mesh_file);
  const std::string what =
      fatalText([&] { MaterialDomain::fromDescriptor(m_geometry, m_scenario); });
  for (const auto& text : GetParam().texts) EXPECT_THAT(what, HasSubstr(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromDescriptorErrors,
    testing::Values(
        DescriptorErrorCase{"MissingComponent",
                            [](Zantic::GeometryDescriptor& g, const std::string&) {
                              g.assembly.push_back(instance(9, "ghost"));
                            },
                            {"component != components.end()", "\"ghost\"", "9"}},
        DescriptorErrorCase{"EmptyMaterialName",
                            [](Zantic::GeometryDescriptor& g, const std::string&) {
                              // Component 0 in the list is the one that "bracket" places, so its
                              // material name is looked up for a domain.
                              g.components[0].material = "";
                            },
                            {"!material_name.empty()", "All models must have materials defined."}},
        DescriptorErrorCase{"MaterialNotInScenario",
                            [](Zantic::GeometryDescriptor& g, const std::string&) {
                              g.components[0].material = "brass";
                            },
                            {"Cannot find material brass"}},
        DescriptorErrorCase{"DuplicateComponentId",
                            [](Zantic::GeometryDescriptor& g, const std::string& mesh) {
                              // Id 2 already belongs to the voxel component. The mesh file is
                              // readable, so the repeated id is what stops the call.
                              g.components.push_back(component(2, mesh, GeometryType::Mesh));
                            },
                            {"Component id 2 is defined more than once"}},
        DescriptorErrorCase{"ROroGeometry",
                            [](Zantic::GeometryDescriptor& g, const std::string&) {
                              // The assembly does not place this component, so the error has to
                              // come from reading the component list, before any instance needs
                              // it.
                              g.components[1].geometry_type = GeometryType::ROroImplicit;
                            },
                            {"rOro implicit geometry is not supported."}},
        DescriptorErrorCase{"UnknownGeometryType",
                            [](Zantic::GeometryDescriptor& g, const std::string&) {
                              // The cast gives a value that matches no known geometry type, which
                              // leads to the "not found" error.
                              g.components[1].geometry_type = static_cast<GeometryType>(42);
                            },
                            {"Geometry type not found"}}),
    [](const testing::TestParamInfo<DescriptorErrorCase>& info) { return info.param.name; });

} // namespace
