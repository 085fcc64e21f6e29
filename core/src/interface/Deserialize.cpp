// The entry points of scenario and geometry documents: parsing, one reading
// visitor per part, and the report of everything that was found.
#include "interface/Deserialize.h"

#include <istream>
#include <optional>
#include <vector>

#include "interface/Logging.h"
#include "interface/VisitorFromJson.h"

namespace Zantic {
namespace {

using json = nlohmann::json;
using Reader = visitor::FromJson<visitor::FromJsonVisitor>;
using Finding = ScenarioReadError::Finding;

// Turns JSON text, streams or parsed documents into descriptors and gathers the problems into one
// exception. Text goes through TrackingParser first, which builds the document while following the
// key path, so a syntax error throws before any descriptor is read. A Reader then walks the
// document, its errors are copied into a findings list, and reportIfAny logs them and throws,
// which lets the scenario and geometry readers share one report. The typed reader works in stages
// instead: shape, kind, then contents, each of which must pass before the next begins.
void collect(const Reader& reader, std::vector<Finding>& findings) {
  for (const auto& error : reader.errors) findings.push_back(error.finding());
}

// Members that nothing reads are not an error, but a misspelt key would
// otherwise pass silently for an absent one and its default be used.
void warnUnknownKeys(const Reader& reader, bool withRoot) {
  for (const std::string& path : reader.unknownKeys(withRoot))
    Zantic::warn("Unknown key ignored: " + path);
}

// A scenario document may carry its geometry, under "geometry" or at the top.
void markGeometryKeysKnown(Reader& reader) {
  reader.markKnown("geometry");
  // Default-constructed only to list the member names; its values are ignored.
  const GeometryDescriptor geometry;
  visitor::forEachMember(geometry,
                         [&reader](const char* name, const auto&) { reader.markKnown(name); });
}

// One log entry per problem, then one exception with all of them.
void reportIfAny(std::vector<Finding>& findings) {
  // An empty list returns normally, so callers can use this as a checkpoint between stages.
  if (findings.empty()) return;
  for (const Finding& finding : findings) Zantic::error(finding.report());
  throw ScenarioReadError(std::move(findings));
}

// Builds the document like the library's own parser and keeps track of the
// key path, so that a syntax error is reported where the parser stopped.
class TrackingParser {
public:
  // The DOM builder writes into result by reference, so result must outlive the parser.
  explicit TrackingParser(json& result) : m_dom(result, /*allow_exceptions=*/false) {}

  // In this and the other value callbacks element() runs first to advance the array index. It
  // returns true in every case, so it does not stop the parse.
  bool null() { return element() && m_dom.null(); }
  bool boolean(bool value) { return element() && m_dom.boolean(value); }
  bool number_integer(json::number_integer_t value) {
    return element() && m_dom.number_integer(value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return element() && m_dom.number_unsigned(value);
  }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return element() && m_dom.number_float(value, text);
  }
  bool string(json::string_t& value) { return element() && m_dom.string(value); }
  bool binary(json::binary_t& value) { return element() && m_dom.binary(value); }
  bool start_object(std::size_t size) {
    // The enclosing array must count this object before the object's own frame is pushed;
    // afterwards element() would see the new frame and the array index would lag behind.
    element();
    m_frames.push_back({false, false, std::string(), 0, 0});
    return m_dom.start_object(size);
  }
  bool key(json::string_t& name) {
    // The name stays until the next key replaces it, so an error right after a finished member
    // still points at that member.
    m_frames.back().entered = true;
    m_frames.back().key = name;
    return m_dom.key(name);
  }
  bool end_object() {
    m_frames.pop_back();
    return m_dom.end_object();
  }
  bool start_array(std::size_t size) {
    // Counted in the enclosing array before the push, as for objects.
    element();
    m_frames.push_back({true, false, std::string(), 0, 0});
    return m_dom.start_array(size);
  }
  bool end_array() {
    m_frames.pop_back();
    return m_dom.end_array();
  }
  // Besides syntax errors, the parser refuses numbers beyond the range of a
  // double here.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& failure) {
    // Walks the open frames from the outside in and stops at one where nothing has begun. For
    // {"a": [1, {"b": }]} the frames hold a, index 1 and b, which gives "Root -> a -> [1] -> b ->
    // ".
    std::string path = "Root -> ";
    for (const Frame& frame : m_frames) {
      if (!frame.entered) break;
      path += frame.array ? "[" + std::to_string(frame.index) + "] -> " : frame.key + " -> ";
    }
    // The last token may contain invalid UTF-8, on which a default dump would throw. The replace
    // handler substitutes such bytes, so the report itself cannot fail on them.
    m_failure = Finding{"There was JSON Parse Error, message: " + std::string(failure.what()) +
                            ", id: " + std::to_string(failure.id) +
                            ", byte position of error: " + std::to_string(position),
                        std::move(path),
                        json(last_token).dump(-1, ' ', false, json::error_handler_t::replace)};
    // False ends sax_parse; parse() learns of the error from failure().
    return false;
  }

  const std::optional<Finding>& failure() const { return m_failure; }

private:
  struct Frame {
    bool array;
    // Whether a member or an element has begun.
    bool entered;
    // Latest key of an object; stays empty for an array.
    std::string key;
    std::size_t index;
    // Elements begun so far; once entered is set, an array's index is count - 1.
    std::size_t count;
  };

  // A value begins: in an array it is the next element.
  bool element() {
    if (!m_frames.empty() && m_frames.back().array) {
      Frame& frame = m_frames.back();
      frame.entered = true;
      // Post-increment: the first element gets index 0 and leaves count at 1, the second gets
      // index 1.
      frame.index = frame.count++;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> m_dom;
  std::vector<Frame> m_frames;
  std::optional<Finding> m_failure;
};

// strict: the whole input must be the one value; otherwise what follows the
// value is not examined.
template <class Input>
json parse(Input&& input, bool strict) {
  json document;
  TrackingParser parser(document);
  json::sax_parse(std::forward<Input>(input), &parser, json::input_format_t::json, strict);
  if (parser.failure()) {
    std::vector<Finding> findings{*parser.failure()};
    // Throws, since the list holds one entry, so a partly built document is not returned.
    reportIfAny(findings);
  }
  return document;
}

json parseStream(std::istream& input_stream) { return parse(input_stream, false); }

std::unique_ptr<AbstractScenarioDescriptor> readScenario(const json& document,
                                                         std::vector<Finding>& findings) {
  Reader reader;
  reader.reset(document);
  std::unique_ptr<AbstractScenarioDescriptor> scenario;
  // When reset() has already recorded errors the visit is skipped and the scenario stays null; the
  // collected findings then make the caller throw instead of returning it.
  if (reader.errors.empty()) {
    reader.visit(scenario);
    // Has to come before the warning, or valid geometry members would be reported as unknown.
    markGeometryKeysKnown(reader);
    warnUnknownKeys(reader, true);
  }
  collect(reader, findings);
  return scenario;
}

GeometryDescriptor readGeometry(const json& document, std::vector<Finding>& findings) {
  Reader reader;
  reader.reset(document);
  GeometryDescriptor geometry;
  if (reader.errors.empty()) {
    // Without a "geometry" member its members are looked for at the top.
    const bool entered = reader.pushNamedElement("geometry");
    reader.visit(geometry);
    // Only a successful push is undone.
    if (entered) reader.popElement();
    // The top level belongs to the scenario's reader.
    warnUnknownKeys(reader, false);
  }
  collect(reader, findings);
  return geometry;
}

const char* otherKindMessage(PhysicsType kind) {
  switch (kind) {
  case PhysicsType::ElastoPlasticity:
    return "Parsing error: this is an elasto-plastic stress scenario";
  case PhysicsType::LinearElasticity:
    return "Parsing error: this is a linear elastic stress scenario";
  case PhysicsType::HyperElasticity:
    return "Parsing error: this is a hyper-elastic stress scenario";
  case PhysicsType::Modal: return "Parsing error: this is a modal scenario";
  case PhysicsType::StaticThermal: return "Parsing error: this is a static thermal scenario";
  case PhysicsType::TransientThermal: return "Parsing error: this is a transient thermal scenario";
  case PhysicsType::Electrostatic: return "Parsing error: this is an electrostatic scenario";
  case PhysicsType::DarcyFlow: return "Parsing error: this is a Darcy flow scenario";
  case PhysicsType::ThermoLinearElasticity:
    return "Parsing error: this is a thermo linear elastic stress scenario";
  case PhysicsType::LinearBuckling: return "Parsing error: this is a linear buckling scenario";
  case PhysicsType::ConjugateHeatTransfer:
    return "Parsing error: this is a conjugate heat transfer scenario";
  }
  // Reached by a value without a case above; the caller tests for null. Leaving out a default
  // label lets compilers warn when an enumerator is not handled.
  return nullptr;
}

} // namespace

std::unique_ptr<AbstractScenarioDescriptor> parseScenarioDescriptor(const json& document) {
  std::vector<Finding> findings;
  auto scenario = readScenario(document, findings);
  reportIfAny(findings);
  return scenario;
}

std::unique_ptr<AbstractScenarioDescriptor> parseScenarioDescriptor(std::istream& input_stream) {
  ZCHECK(input_stream.good());
  return parseScenarioDescriptor(parseStream(input_stream));
}

std::unique_ptr<AbstractScenarioDescriptor> parseScenarioString(const std::string& text) {
  return parseScenarioDescriptor(parse(text, true));
}

GeometryDescriptor parseGeometryDescriptor(const json& document) {
  std::vector<Finding> findings;
  GeometryDescriptor geometry = readGeometry(document, findings);
  reportIfAny(findings);
  return geometry;
}

GeometryDescriptor parseGeometryDescriptor(std::istream& input_stream) {
  return parseGeometryDescriptor(parseStream(input_stream));
}

std::pair<std::unique_ptr<AbstractScenarioDescriptor>, GeometryDescriptor>
parseDescriptors(std::istream& input_stream) {
  // A stream can be consumed only once, so both readers work from this document.
  const json document = parseStream(input_stream);
  std::vector<Finding> findings;
  auto scenario = readScenario(document, findings);
  GeometryDescriptor geometry = readGeometry(document, findings);
  reportIfAny(findings);
  return {std::move(scenario), std::move(geometry)};
}

// Problems of shape are collected and thrown as read errors, while a missing type or a different
// kind aborts.
template <class T>
std::unique_ptr<T> parseScenarioDescriptor(const json& document) {
  Reader reader;
  reader.reset(document);
  std::vector<Finding> findings;
  if (reader.errors.empty() && reader.makeObject(visitor::DescriptorName<T>::value)) {
    // The push only tests that the key exists, so it is undone at once.
    if (reader.pushNamedElement("metadata"))
      reader.popElement();
    else
      reader.error("Expected object to contain key 'metadata'");
  }
  // collect() copies the reader's errors without clearing them. Repeating it later adds no
  // duplicates, because reportIfAny throws as soon as the list is not empty.
  collect(reader, findings);
  reportIfAny(findings);

  if (!reader.pushNamedElement("type"))
    ZABORT("Expected scenario json object to contain key 'type'");
  PhysicsType kind{};
  reader.visitEnum(kind);
  reader.popElement();
  // An unknown text has been recorded.
  collect(reader, findings);
  // Must precede the comparison below: after an unknown text, kind may still hold its zero initial
  // value and pass for a real kind.
  reportIfAny(findings);

  // The expected kind comes from type() on an instance, hence the construction before the check.
  auto scenario = std::make_unique<T>();
  if (kind != scenario->type()) {
    const char* message = otherKindMessage(kind);
    if (!message) ZABORT("Invalid PhysicsType");
    ZABORT(message);
  }
  reader.visit(*scenario);
  markGeometryKeysKnown(reader);
  warnUnknownKeys(reader, true);
  collect(reader, findings);
  reportIfAny(findings);
  // Runs after the last checkpoint, so finalize() does not meet a scenario with recorded errors.
  scenario->finalize();
  return scenario;
}

template <class T>
std::unique_ptr<T> parseScenarioDescriptor(std::istream& input_stream) {
  ZCHECK(input_stream.good());
  return parseScenarioDescriptor<T>(parseStream(input_stream));
}

// The template bodies are in this source file, so both overloads are instantiated here for each
// supported class. Another T would compile against the header but fail to link.
#define ZANTIC_TYPED_READER(Class)                                                                 \
  template std::unique_ptr<Class> parseScenarioDescriptor<Class>(const json&);                     \
  template std::unique_ptr<Class> parseScenarioDescriptor<Class>(std::istream&);

ZANTIC_TYPED_READER(LinearElasticScenarioDescriptor)
ZANTIC_TYPED_READER(HyperElasticScenarioDescriptor)
ZANTIC_TYPED_READER(ElastoPlasticScenarioDescriptor)
ZANTIC_TYPED_READER(ModalScenarioDescriptor)
ZANTIC_TYPED_READER(StaticThermalScenarioDescriptor)
ZANTIC_TYPED_READER(TransientThermalScenarioDescriptor)
ZANTIC_TYPED_READER(ElectrostaticScenarioDescriptor)
ZANTIC_TYPED_READER(ThermoLinearElasticScenarioDescriptor)
ZANTIC_TYPED_READER(LinearBucklingScenarioDescriptor)

#undef ZANTIC_TYPED_READER

} // namespace Zantic
