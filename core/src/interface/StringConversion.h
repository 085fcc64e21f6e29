// Text forms of the shared enumerations, and the width and unit of each
// result field. The texts are part of the scenario and result file formats.
//
// toString of a value outside its enumeration gives an empty text. fromString
// accepts the canonical text and, for some enumerations, one other form,
// compared exactly; any other text is a fatal error naming the text.
// tryFromString answers false instead, with that text in message, for
// readers that collect their errors rather than stop at the first.
#pragma once

#include <cstdint>
#include <string>

#include "interface/EnumTypes.h"
#include "utils/DimensionalValue.h"

namespace Zantic {

std::string toString(const GeometryType& value);
void fromString(const std::string& text, GeometryType& out);
bool tryFromString(const std::string& text, GeometryType& out, std::string* message = nullptr);

std::string toString(const FailureCriterionType& value);
void fromString(const std::string& text, FailureCriterionType& out);
bool tryFromString(const std::string& text, FailureCriterionType& out,
                   std::string* message = nullptr);

std::string toString(const HyperelasticModelType& value);
void fromString(const std::string& text, HyperelasticModelType& out);
bool tryFromString(const std::string& text, HyperelasticModelType& out,
                   std::string* message = nullptr);

std::string toString(const PlasticHardeningModelType& value);
void fromString(const std::string& text, PlasticHardeningModelType& out);
bool tryFromString(const std::string& text, PlasticHardeningModelType& out,
                   std::string* message = nullptr);

std::string toString(const UnitSystemType& value);
void fromString(const std::string& text, UnitSystemType& out);
bool tryFromString(const std::string& text, UnitSystemType& out, std::string* message = nullptr);

std::string toString(const PhysicsType& value);
void fromString(const std::string& text, PhysicsType& out);
bool tryFromString(const std::string& text, PhysicsType& out, std::string* message = nullptr);

std::string toString(const SolverType& value);
void fromString(const std::string& text, SolverType& out);
bool tryFromString(const std::string& text, SolverType& out, std::string* message = nullptr);

std::string toString(const IntegratorType& value);
void fromString(const std::string& text, IntegratorType& out);
bool tryFromString(const std::string& text, IntegratorType& out, std::string* message = nullptr);

std::string toString(const AbstractMaterialType& value);
void fromString(const std::string& text, AbstractMaterialType& out);
bool tryFromString(const std::string& text, AbstractMaterialType& out,
                   std::string* message = nullptr);

std::string toString(const AssemblyNodeType& value);
void fromString(const std::string& text, AssemblyNodeType& out);
bool tryFromString(const std::string& text, AssemblyNodeType& out, std::string* message = nullptr);

std::string toString(const BoundaryConditionType& value);
void fromString(const std::string& text, BoundaryConditionType& out);
bool tryFromString(const std::string& text, BoundaryConditionType& out,
                   std::string* message = nullptr);

std::string toString(const InternalConditionType& value);
void fromString(const std::string& text, InternalConditionType& out);
bool tryFromString(const std::string& text, InternalConditionType& out,
                   std::string* message = nullptr);

std::string toString(const StatisticalQueryType& value);
void fromString(const std::string& text, StatisticalQueryType& out);
bool tryFromString(const std::string& text, StatisticalQueryType& out,
                   std::string* message = nullptr);

std::string toString(const FieldType& value);
void fromString(const std::string& text, FieldType& out);
bool tryFromString(const std::string& text, FieldType& out, std::string* message = nullptr);

std::string toString(const QueryType& value);
void fromString(const std::string& text, QueryType& out);
bool tryFromString(const std::string& text, QueryType& out, std::string* message = nullptr);

std::string toString(const IndexSchemeType& value);
void fromString(const std::string& text, IndexSchemeType& out);
bool tryFromString(const std::string& text, IndexSchemeType& out, std::string* message = nullptr);

std::string toString(const SensitivityType& value);
void fromString(const std::string& text, SensitivityType& out);
bool tryFromString(const std::string& text, SensitivityType& out, std::string* message = nullptr);

std::string toString(const GlobalQueryType& value);
void fromString(const std::string& text, GlobalQueryType& out);
bool tryFromString(const std::string& text, GlobalQueryType& out, std::string* message = nullptr);

/// Number of components of a result field (3 for displacement, 6 for stress).
std::int32_t dimension(const FieldType& field);

/// Unit of a result field; fields without a unit get CompoundUnit(Null).
CompoundUnit unit(const FieldType& field);

} // namespace Zantic
