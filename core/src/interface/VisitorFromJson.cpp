// The JSON reading visitor: its frames and error records, the leaf readers,
// the boundary-mesh reader and the kind tables of the abstract descriptors.
#include "interface/VisitorFromJson.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

#include "geometry/GeometryFiles.h"
#include "interface/Logging.h"

namespace visitor {
namespace fromjson {
namespace {

// Non-ASCII text is written as it is; text that is not valid UTF-8 (only
// possible in a document built in code) is written with replacements rather
// than refused.
std::string compact(const json* value) {
  // An error recorded with no frame on the stack has no value, and it prints the same as a JSON
  // null.
  if (!value) return "null";
  return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

// The value is turned into text only here, through the pointer that error() stored. It points into
// the document being read, so this must run before reset() replaces that document.
Zantic::ScenarioReadError::Finding Error::finding() const {
  return {message, path, compact(primitive)};
}

std::string Error::format() const { return finding().report(); }

std::string jsonTypeToString(json::value_t kind) {
  switch (kind) {
  case json::value_t::null: return "null";
  case json::value_t::object: return "object";
  case json::value_t::array: return "array";
  case json::value_t::string: return "string";
  case json::value_t::boolean: return "boolean";
  case json::value_t::number_integer: return "number_integer";
  case json::value_t::number_unsigned: return "number_unsigned";
  case json::value_t::number_float: return "number_float";
  case json::value_t::binary: return "binary";
  case json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

// The document itself counts as level 1 and only objects and arrays add levels. With a limit of 2,
// {"a":[1]} passes, while {"a":[[1]]} reaches level 3 and returns true. The explicit list of
// pending values keeps deep nesting off the call stack.
bool nestsDeeperThan(const json& document, std::size_t max_depth) {
  std::vector<std::pair<const json*, std::size_t>> pending{{&document, 1}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (depth > max_depth) return true;
    for (const json& child : *value)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

} // namespace fromjson

using Frame = fromjson::StackFrame;

// Must run before any read. It drops the state of the previous document and leaves one frame,
// "Root", on the stack. The recorded keys in m_asked are filed under the addresses of JSON values,
// so entries from an earlier document could match unrelated values of the new one.
void FromJson<FromJsonVisitor>::reset(const json& document) {
  stack.clear();
  errors.clear();
  enumText.clear();
  m_assembly_depth = 0;
  m_asked.clear();
  // Measured before the copy, so a document that nests too deeply is not copied; a null root takes
  // its place and gives later reads nothing to descend into.
  const bool too_deep = fromjson::nestsDeeperThan(document, fromjson::kMaxDocumentDepth);
  root = too_deep ? json() : document;
  pushFrame(Frame::Type::Key, 0, "Root", root);
  // Recorded after the frame is pushed, so that the error carries the path "Root -> ".
  if (too_deep)
    error("Expected JSON values to nest at most " + std::to_string(fromjson::kMaxDocumentDepth) +
          " levels deep");
}

// Creates nothing: it tells whether the current value can be read as an object, and a false result
// has already been recorded as an error.
bool FromJson<FromJsonVisitor>::makeObject(const std::string& /*typeName*/) {
  if (current().is_object()) return true;
  error("Expected a json object, found " + kindOfCurrent());
  return false;
}

// Steps into a member of the current object. After true the caller owes one popElement(); after
// false no frame was pushed and there must be no pop. A missing key gives false without an error,
// which leaves the caller to decide whether the key was required.
bool FromJson<FromJsonVisitor>::pushNamedElement(const std::string& key) {
  ZLOG(Zantic::logging::Detail) << "FromJson pushNamedElement: " << key;
  const json& object = current();
  if (!object.is_object()) {
    error("Tried to pushNamedElement when read object is not an object. This is not supposed to "
          "happen.");
    return false;
  }
  // Noted before the lookup, so an object counts as asked even when the key is absent.
  // unknownKeys() later compares its members with this set.
  m_asked[&object].insert(key);
  const auto member = object.find(key);
  if (member == object.end()) return false;
  pushFrame(Frame::Type::Key, 0, key, *member);
  return true;
}

// Needs a non-empty stack, and pairs with one pushFrame() or one successful pushNamedElement().
void FromJson<FromJsonVisitor>::popElement() { stack.pop_back(); }

// Accepts a key without reading it, so unknownKeys() won't report it. The first call for an object
// also makes that object subject to the check.
void FromJson<FromJsonVisitor>::markKnown(const std::string& key) {
  m_asked[&current()].insert(key);
}

namespace {

// One value met in the walk for unknown keys: where it hangs, so that a path
// is spelt only for the keys reported (an inline mesh has a node per vertex).
struct WalkNode {
  const nlohmann::json* value;
  // A position in the node list rather than a pointer, because the list grows during the walk. The
  // root is node 0.
  std::size_t parent;
  const std::string* key; // null for an array element
  // Used only when key is null.
  std::size_t index;
};

// Climbs from the node to the root and spells the steps in reverse. An array element 2 under
// "loads" gives "Root -> loads -> [2]", without the trailing arrow that error() leaves.
std::string pathOf(const std::vector<WalkNode>& nodes, std::size_t at) {
  std::vector<std::string> steps;
  // Stopping at node 0 keeps the root's null key from being spelt as an array index.
  for (; at != 0; at = nodes[at].parent)
    steps.push_back(nodes[at].key ? *nodes[at].key : "[" + std::to_string(nodes[at].index) + "]");
  std::string path = "Root";
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) path += " -> " + *step;
  return path;
}

} // namespace

// Depth first with an explicit stack, since documents may nest up to
// kMaxDocumentDepth levels.
std::vector<std::string> FromJson<FromJsonVisitor>::unknownKeys(bool withRoot) const {
  std::vector<std::string> unknown;
  std::vector<WalkNode> nodes{{&root, 0, nullptr, 0}};
  std::vector<std::size_t> pending{0};
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    // Refers to the value in the document, not to the node, so it stays valid when nodes
    // reallocates below.
    const json& value = *nodes[at].value;
    // The children pushed from here on are reversed at the end of the step, because the stack
    // hands out its last entry first: a, b, c are stored as c, b, a and visited as a, b, c.
    const std::size_t first_child = pending.size();
    if (value.is_object()) {
      const auto asked = m_asked.find(&value);
      // Only objects that were asked for some key are checked; one that was never asked has no
      // known keys to compare with. Without withRoot the root's own keys are passed over, but the
      // walk still goes down into its members.
      const bool checked = asked != m_asked.end() && (withRoot || at != 0);
      for (auto member = value.begin(); member != value.end(); ++member) {
        if (checked && !asked->second.count(member.key())) {
          // A temporary node, there just long enough for pathOf() to spell the path. A structured
          // member gets its lasting node below.
          nodes.push_back({&*member, at, &member.key(), 0});
          unknown.push_back(pathOf(nodes, nodes.size() - 1));
          nodes.pop_back();
        }
        if (member->is_structured()) {
          // Taken before the push, so it is the position the new node will have.
          pending.push_back(nodes.size());
          nodes.push_back({&*member, at, &member.key(), 0});
        }
      }
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i)
        if (value[i].is_structured()) {
          pending.push_back(nodes.size());
          nodes.push_back({&value[i], at, nullptr, i});
        }
    }
    // The children in key and index order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
  }
  return unknown;
}

void FromJson<FromJsonVisitor>::pushFrame(Frame::Type type, std::size_t index,
                                          const std::string& name, const json& value) {
  Frame frame;
  frame.type = type;
  frame.index = index;
  frame.name = name;
  // Only the address is kept, so the value must outlive the frame; a temporary must not be passed.
  frame.value = &value;
  stack.push_back(std::move(frame));
}

// Records the problem and returns, so reading goes on and one run can collect many errors. The
// path is spelt from the stack at this moment, for example "Root -> cells -> [2] -> ", so call it
// before popping the frame of the faulty value.
void FromJson<FromJsonVisitor>::error(std::string message) {
  std::string path;
  for (const Frame& frame : stack) {
    if (frame.type == Frame::Type::Key)
      path += frame.name + " -> ";
    else
      path += "[" + std::to_string(frame.index) + "] -> ";
  }
  errors.push_back({std::move(message), std::move(path), stack.empty() ? nullptr : &current()});
}

// Integers are accepted too, so 1 is read as 1.0. On any other kind the target keeps its earlier
// value, as in the other leaf readers.
void FromJson<FromJsonVisitor>::readReal(double& target) {
  const json& value = current();
  if (value.is_number())
    target = value.get<double>();
  else
    error("Expected 'double', found " + kindOfCurrent());
}

void FromJson<FromJsonVisitor>::readInteger(int& target) {
  const json& value = current();
  // The library counts unsigned numbers as integers as well, so this test must come first. Read as
  // signed, 18446744073709551615 would turn into -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // The limit is widened to 64 bits for the comparison; 3000000000 is refused here instead of
    // being cut down by the cast.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      error("Expected 'int32_t', found an integer outside its range");
      return;
    }
    target = static_cast<int>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      error("Expected 'int32_t', found an integer outside its range");
      return;
    }
    target = static_cast<int>(number);
  } else {
    // Floating-point numbers end here too, even whole ones such as 5.0.
    error("Expected 'int32_t', found " + kindOfCurrent());
  }
}

// No conversion takes place: 0, 1 and "true" are errors.
void FromJson<FromJsonVisitor>::readBool(bool& target) {
  if (current().is_boolean())
    target = current().get<bool>();
  else
    error("Expected 'bool', found " + kindOfCurrent());
}

void FromJson<FromJsonVisitor>::readText(std::string& target) {
  if (current().is_string())
    target = current().get_ref<const std::string&>();
  else
    error("Expected 'string', found " + kindOfCurrent());
}

// Works in two passes: each key first gets an empty entry, then every entry is visited by name. An
// entry already in the map is kept by emplace and visited as well.
void FromJson<FromJsonVisitor>::readMaterials(Zantic::MaterialMap& materials) {
  const json& object = current();
  if (!object.is_object()) {
    error("Expected 'map', which would be json object, found " + kindOfCurrent());
    return;
  }
  for (auto member = object.begin(); member != object.end(); ++member)
    materials.emplace(member.key(), nullptr);
  // In key order, not document order.
  for (auto& [name, material] : materials) visitNamedElement(name, material);
}

// A boundary surface: the path of a mesh file, or an object with the vertex
// positions and the triangles as vertex-index triples.
void FromJson<FromJsonVisitor>::readMesh(std::shared_ptr<Zantic::MeshModel>& target) {
  const json& value = current();
  if (value.is_string()) {
    readMeshFile(target, value.get_ref<const std::string&>());
    return;
  }
  // Both keys are tested before returning, so a value lacking both yields two errors at once. A
  // value that is not an object counts as lacking both.
  const bool has_cells = value.is_object() && value.contains("cells");
  const bool has_positions = value.is_object() && value.contains("positions");
  if (!has_cells) error("Expected cells key in JSON");
  if (!has_positions) error("Expected positions key in JSON");
  if (!has_cells || !has_positions) return;
  // Filled locally and handed over at the end, so a missing key leaves the target alone. Bad
  // entries don't prevent the handover: the model may then be incomplete, and the recorded errors
  // are what tells.
  auto model = std::make_shared<Zantic::MeshModel>();
  // Every position first, so that a cell may name any vertex.
  readMeshEntries("positions", false, *model);
  readMeshEntries("cells", true, *model);
  target = std::move(model);
}

// A relative path is taken from the working directory, not from the
// document's folder.
void FromJson<FromJsonVisitor>::readMeshFile(std::shared_ptr<Zantic::MeshModel>& target,
                                             const std::string& path) {
  // With an error code, a failed file query returns false instead of throwing and becomes the
  // error below.
  std::error_code status;
  if (!std::filesystem::is_regular_file(path, status) || !std::ifstream(path).good()) {
    error("Could not open mesh file '" + path + "'");
    return;
  }
  const std::string extension = geometry_files::extension(path);
  static const char* const readable[] = {"ply", "vtu", "stl", "csv"};
  // An unlisted extension is turned down before the mesh constructor is called.
  if (std::find(std::begin(readable), std::end(readable), extension) == std::end(readable)) {
    error("Extension " + extension + " not supported for mesh input: '" + path + "'");
    return;
  }
  try {
    auto model = std::make_shared<Zantic::MeshModel>(path);
    // The file name without folder and extension: "parts/gear.stl" gives "gear".
    model->model_name = std::filesystem::path(path).stem().string();
    target = std::move(model);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, from which it derives; otherwise running out of memory would
    // be recorded as an unreadable file.
    throw;
  } catch (const std::exception& failure) {
    error("Could not read mesh file '" + path + "': " + failure.what());
  }
}

// The entries are those of iterating the value: an array's elements, an
// object's member values, nothing for null, the value itself otherwise.
void FromJson<FromJsonVisitor>::readMeshEntries(const std::string& key, bool cells,
                                                Zantic::MeshModel& model) {
  // The result can be ignored because readMesh() has checked that the key exists. The pop at the
  // end relies on this frame having been pushed.
  pushNamedElement(key);
  const json& entries = current();
  if (entries.is_array()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      pushFrame(Frame::Type::Index, i, std::string(), entries[i]);
      readMeshEntry(cells, model);
      popElement();
    }
  } else if (entries.is_object()) {
    for (auto member = entries.begin(); member != entries.end(); ++member) {
      pushFrame(Frame::Type::Key, 0, member.key(), member.value());
      readMeshEntry(cells, model);
      popElement();
    }
  } else if (!entries.is_null()) {
    // A lone scalar is read as one entry under the key's own frame, where readMeshEntry() reports
    // that it is not an array.
    readMeshEntry(cells, model);
  }
  popElement();
}

// One vertex or one triangle; elements after the third are ignored. A bad
// position still takes its place, so that later indices keep their meaning.
void FromJson<FromJsonVisitor>::readMeshEntry(bool cells, Zantic::MeshModel& model) {
  const json& entry = current();
  // Guards the element accesses below: an entry that is too short or not an array is reported, and
  // none of its elements are touched.
  const bool usable = entry.is_array() && entry.size() >= 3;
  if (!entry.is_array())
    error("Expected 'array', found " + kindOfCurrent());
  else if (entry.size() < 3)
    error("Expected array to contain at least 3 elements, instead it contains " +
          std::to_string(entry.size()) + " elements");

  if (!cells) {
    // Starts at zero, so a component that can't be read stays 0: [1, "x", 3] records one error and
    // still adds the vertex (1, 0, 3).
    std::array<double, 3> position{};
    for (std::size_t j = 0; usable && j < 3; ++j) {
      pushFrame(Frame::Type::Index, j, std::string(), entry[j]);
      readReal(position[j]);
      popElement();
    }
    model.addVertex(position);
    return;
  }

  // Unlike a vertex, a bad triangle is dropped, since no later entry refers to triangles by
  // position.
  if (!usable) return;
  std::array<std::size_t, 3> corners{};
  // Cleared rather than returning at once, so that all three corners are checked and each frame
  // pushed in the loop is popped.
  bool valid = true;
  for (std::size_t j = 0; j < 3; ++j) {
    pushFrame(Frame::Type::Index, j, std::string(), entry[j]);
    const json& index = current();
    if (index.is_number_unsigned()) {
      corners[j] = index.get<std::uint64_t>();
    } else if (index.is_number()) {
      // A fraction is cut toward zero; a negative number names no vertex.
      const double number = index.get<double>();
      // Written as a negation so that NaN is refused as well. The test precedes the cut, so -0.5
      // is an error while 2.9 becomes 2.
      if (!(number >= 0.0)) {
        error("Expected a non-negative vertex index, found " + index.dump());
        valid = false;
      } else if (number >= 18446744073709551615.0) {
        // As a double the compared constant is 2 to the power 64, and casting a number that large
        // would be undefined. The largest index stands in for it and then fails the bounds check.
        corners[j] = std::numeric_limits<std::size_t>::max();
      } else {
        corners[j] = static_cast<std::size_t>(number);
      }
    } else {
      error("Expected 'uint64_t', found " + kindOfCurrent());
      valid = false;
    }
    popElement();
  }
  if (!valid) return;
  // Checking the largest corner covers all three. With 4 vertices, [0, 1, 3] passes and [0, 1, 4]
  // is refused; with no vertices every triangle is.
  const std::size_t largest = *std::max_element(corners.begin(), corners.end());
  if (largest >= model.vertexCount()) {
    // The corner frames are gone by now, so the path names the whole triangle.
    error("Vertex out of bounds: " + std::to_string(largest));
    return;
  }
  model.addFacet(corners[0], corners[1], corners[2]);
}

// Picks the concrete descriptor class for a kind that has already been read. Each case returns, so
// invalidKind() is reached only by a value without a case; a new kind needs its own case here.
void FromJson<FromJsonVisitor>::create(
    const Zantic::PhysicsType& kind, std::unique_ptr<Zantic::AbstractScenarioDescriptor>& target) {
  using K = Zantic::PhysicsType;
  switch (kind) {
  case K::ElastoPlasticity: return readAs<Zantic::ElastoPlasticScenarioDescriptor>(target);
  case K::LinearElasticity: return readAs<Zantic::LinearElasticScenarioDescriptor>(target);
  case K::HyperElasticity: return readAs<Zantic::HyperElasticScenarioDescriptor>(target);
  case K::Modal: return readAs<Zantic::ModalScenarioDescriptor>(target);
  case K::StaticThermal: return readAs<Zantic::StaticThermalScenarioDescriptor>(target);
  case K::TransientThermal: return readAs<Zantic::TransientThermalScenarioDescriptor>(target);
  case K::Electrostatic: return readAs<Zantic::ElectrostaticScenarioDescriptor>(target);
  case K::DarcyFlow: return readAs<Zantic::DarcyFlowScenarioDescriptor>(target);
  case K::ThermoLinearElasticity:
    return readAs<Zantic::ThermoLinearElasticScenarioDescriptor>(target);
  case K::LinearBuckling: return readAs<Zantic::LinearBucklingScenarioDescriptor>(target);
  case K::ConjugateHeatTransfer:
    return readAs<Zantic::ConjugateHeatTransferScenarioDescriptor>(target);
  }
  invalidKind("PhysicsType");
}

void FromJson<FromJsonVisitor>::create(
    const Zantic::AbstractMaterialType& kind,
    std::shared_ptr<Zantic::AbstractMaterialDescriptor>& target) {
  using K = Zantic::AbstractMaterialType;
  switch (kind) {
  case K::Orthotropic: return readAs<Zantic::OrthotropicMaterialDescriptor>(target);
  case K::Isotropic: return readAs<Zantic::IsotropicMaterialDescriptor>(target);
  case K::Penalized: return readAs<Zantic::PenalizedMaterialDescriptor>(target);
  case K::Anisotropic: return readAs<Zantic::AnisotropicMaterialDescriptor>(target);
  case K::Thermal: return readAs<Zantic::ThermalMaterialDescriptor>(target);
  case K::NonlinearThermal: return readAs<Zantic::NonlinearThermalMaterialDescriptor>(target);
  case K::ThermalPenalized: return readAs<Zantic::ThermalPenalizedMaterialDescriptor>(target);
  case K::Electric: return readAs<Zantic::ElectricMaterialDescriptor>(target);
  case K::Fluid: return readAs<Zantic::FluidMaterialDescriptor>(target);
  }
  // Reached when the value matches no case above, as in the other kind tables.
  invalidKind("AbstractMaterialType");
}

// The target is a pointer to the abstract base, so each class named here must be convertible to
// it.
void FromJson<FromJsonVisitor>::create(
    const Zantic::BoundaryConditionType& kind,
    std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>& target) {
  using K = Zantic::BoundaryConditionType;
  switch (kind) {
  case K::Fixed: return readAs<Zantic::FixedBoundaryDescriptor>(target);
  case K::FixedVector: return readAs<Zantic::FixedVectorDescriptor>(target);
  case K::Sliding: return readAs<Zantic::SlidingBoundaryDescriptor>(target);
  case K::VectorForce: return readAs<Zantic::VectorForceDescriptor>(target);
  case K::PressureForce: return readAs<Zantic::PressureForceDescriptor>(target);
  case K::HydrostaticForce: return readAs<Zantic::HydrostaticForceDescriptor>(target);
  case K::TorqueForce: return readAs<Zantic::TorqueForceDescriptor>(target);
  case K::BearingForce: return readAs<Zantic::BearingForceDescriptor>(target);
  case K::FlexibleRemoteLoad: return readAs<Zantic::FlexibleRemoteLoadDescriptor>(target);
  case K::ConstantFlux: return readAs<Zantic::ConstantFluxDescriptor>(target);
  case K::Convection: return readAs<Zantic::ConvectionDescriptor>(target);
  case K::ElectricFlux: return readAs<Zantic::ElectricFluxDescriptor>(target);
  case K::FlowVelocity: return readAs<Zantic::FlowVelocityDescriptor>(target);
  case K::FixedFlowPotential: return readAs<Zantic::FixedFlowPotentialDescriptor>(target);
  case K::ImplicitSurfacePressure: return readAs<Zantic::ImplicitSurfacePressureDescriptor>(target);
  }
  invalidKind("BoundaryConditionType");
}

void FromJson<FromJsonVisitor>::create(
    const Zantic::InternalConditionType& kind,
    std::shared_ptr<Zantic::AbstractInternalConditionDescriptor>& target) {
  using K = Zantic::InternalConditionType;
  switch (kind) {
  case K::ConstantHeat: return readAs<Zantic::ConstantHeatDescriptor>(target);
  case K::BodyLoad: return readAs<Zantic::BodyLoadDescriptor>(target);
  case K::RotationalLoad: return readAs<Zantic::RotationalLoadDescriptor>(target);
  // A kind without a class: the element stays empty and nothing is read.
  case K::AccelerationField: return;
  }
  // Not reached by AccelerationField, which returns above without an error.
  invalidKind("InternalConditionType");
}

// Chooses between a single instance and a nested assembly, both held through the same node base.
void FromJson<FromJsonVisitor>::create(const Zantic::AssemblyNodeType& kind,
                                       std::shared_ptr<Zantic::AssemblyNodeDescriptor>& target) {
  switch (kind) {
  case Zantic::AssemblyNodeType::Component: return readAs<Zantic::InstanceDescriptor>(target);
  case Zantic::AssemblyNodeType::SubAssembly: return readAs<Zantic::SubAssemblyDescriptor>(target);
  }
  invalidKind("AssemblyNodeType");
}

} // namespace visitor
