// Reading scenario and geometry documents (JSON) into descriptors.
//
// One document holds both: the scenario members at its top level, chosen by
// its "type", and the geometry under "geometry". A reader either returns
// fully read descriptors or, when anything in the document was wrong
// (syntax, a missing or mistyped member, an unknown enumeration text, a bad
// boundary mesh), logs every problem at the error level and throws
// Zantic::ScenarioReadError carrying all of them.
//
// Only the JSON library's forward declarations are pulled in here.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "interface/GeometryDescriptors.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/ScenarioReadError.h"

namespace Zantic {

/// The scenario of the document, of the class that its "type" names, not
/// finalised.
std::unique_ptr<AbstractScenarioDescriptor> parseScenarioDescriptor(const nlohmann::json& document);
/// Reads one JSON value from the stream (what follows it is not looked at); a
/// stream that is not good is a failed check.
std::unique_ptr<AbstractScenarioDescriptor> parseScenarioDescriptor(std::istream& input_stream);
/// The whole text must be one JSON value.
std::unique_ptr<AbstractScenarioDescriptor> parseScenarioString(const std::string& text);

/// The geometry under "geometry", or at the top level when there is none.
GeometryDescriptor parseGeometryDescriptor(const nlohmann::json& document);
GeometryDescriptor parseGeometryDescriptor(std::istream& input_stream);

/// Scenario and geometry of one document; the problems of both parts are
/// reported together.
std::pair<std::unique_ptr<AbstractScenarioDescriptor>, GeometryDescriptor>
parseDescriptors(std::istream& input_stream);

/// A scenario that must be of T's kind, finalised. Defined for the linear
/// elastic, hyper-elastic, elasto-plastic, modal, static and transient
/// thermal, electrostatic, thermo linear elastic and linear buckling
/// descriptors. A document without "type" or of another kind is a fatal
/// error; one that is not an object or lacks "metadata" is a read error.
template <class T>
std::unique_ptr<T> parseScenarioDescriptor(const nlohmann::json& document);
template <class T>
std::unique_ptr<T> parseScenarioDescriptor(std::istream& input_stream);

} // namespace Zantic
