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

std::string toString(GeometryType const& value);
void fromString(std::string const& text, GeometryType& out);
bool tryFromString(std::string const& text, GeometryType& out, std::string* message = nullptr);

std::string toString(FailureCriterionType const& value);
void fromString(std::string const& text, FailureCriterionType& out);
bool tryFromString(std::string const& text, FailureCriterionType& out, std::string* message = nullptr);

std::string toString(HyperelasticModelType const& value);
void fromString(std::string const& text, HyperelasticModelType& out);
bool tryFromString(std::string const& text, HyperelasticModelType& out, std::string* message = nullptr);

std::string toString(PlasticHardeningModelType const& value);
void fromString(std::string const& text, PlasticHardeningModelType& out);
bool tryFromString(std::string const& text, PlasticHardeningModelType& out, std::string* message = nullptr);

std::string toString(UnitSystemType const& value);
void fromString(std::string const& text, UnitSystemType& out);
bool tryFromString(std::string const& text, UnitSystemType& out, std::string* message = nullptr);

std::string toString(PhysicsType const& value);
void fromString(std::string const& text, PhysicsType& out);
bool tryFromString(std::string const& text, PhysicsType& out, std::string* message = nullptr);

std::string toString(SolverType const& value);
void fromString(std::string const& text, SolverType& out);
bool tryFromString(std::string const& text, SolverType& out, std::string* message = nullptr);

std::string toString(IntegratorType const& value);
void fromString(std::string const& text, IntegratorType& out);
bool tryFromString(std::string const& text, IntegratorType& out, std::string* message = nullptr);

std::string toString(AbstractMaterialType const& value);
void fromString(std::string const& text, AbstractMaterialType& out);
bool tryFromString(std::string const& text, AbstractMaterialType& out, std::string* message = nullptr);

std::string toString(AssemblyNodeType const& value);
void fromString(std::string const& text, AssemblyNodeType& out);
bool tryFromString(std::string const& text, AssemblyNodeType& out, std::string* message = nullptr);

std::string toString(BoundaryConditionType const& value);
void fromString(std::string const& text, BoundaryConditionType& out);
bool tryFromString(std::string const& text, BoundaryConditionType& out, std::string* message = nullptr);

std::string toString(InternalConditionType const& value);
void fromString(std::string const& text, InternalConditionType& out);
bool tryFromString(std::string const& text, InternalConditionType& out, std::string* message = nullptr);

std::string toString(StatisticalQueryType const& value);
void fromString(std::string const& text, StatisticalQueryType& out);
bool tryFromString(std::string const& text, StatisticalQueryType& out, std::string* message = nullptr);

std::string toString(FieldType const& value);
void fromString(std::string const& text, FieldType& out);
bool tryFromString(std::string const& text, FieldType& out, std::string* message = nullptr);

std::string toString(QueryType const& value);
void fromString(std::string const& text, QueryType& out);
bool tryFromString(std::string const& text, QueryType& out, std::string* message = nullptr);

std::string toString(IndexSchemeType const& value);
void fromString(std::string const& text, IndexSchemeType& out);
bool tryFromString(std::string const& text, IndexSchemeType& out, std::string* message = nullptr);

std::string toString(SensitivityType const& value);
void fromString(std::string const& text, SensitivityType& out);
bool tryFromString(std::string const& text, SensitivityType& out, std::string* message = nullptr);

std::string toString(GlobalQueryType const& value);
void fromString(std::string const& text, GlobalQueryType& out);
bool tryFromString(std::string const& text, GlobalQueryType& out, std::string* message = nullptr);

/// Number of components of a result field (3 for displacement, 6 for stress).
std::int32_t dimension(FieldType const& field);

/// Unit of a result field; fields without a unit get CompoundUnit(Null).
CompoundUnit unit(FieldType const& field);

} // namespace Zantic
