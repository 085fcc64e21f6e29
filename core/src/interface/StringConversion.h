// Text forms of the shared enumerations, and the width and unit of each
// result field. The texts are part of the scenario and result file formats.
//
// toString of a value outside its enumeration gives an empty text. fromString
// accepts the canonical text and, for some enumerations, one other form,
// compared exactly; any other text is a fatal error naming the text.
#pragma once

#include <cstdint>
#include <string>

#include "interface/EnumTypes.h"
#include "utils/DimensionalValue.h"

namespace Zantic {

std::string toString(GeometryType const& value);
void fromString(std::string const& text, GeometryType& out);

std::string toString(FailureCriterionType const& value);
void fromString(std::string const& text, FailureCriterionType& out);

std::string toString(HyperelasticModelType const& value);
void fromString(std::string const& text, HyperelasticModelType& out);

std::string toString(PlasticHardeningModelType const& value);
void fromString(std::string const& text, PlasticHardeningModelType& out);

std::string toString(UnitSystemType const& value);
void fromString(std::string const& text, UnitSystemType& out);

std::string toString(PhysicsType const& value);
void fromString(std::string const& text, PhysicsType& out);

std::string toString(SolverType const& value);
void fromString(std::string const& text, SolverType& out);

std::string toString(IntegratorType const& value);
void fromString(std::string const& text, IntegratorType& out);

std::string toString(AbstractMaterialType const& value);
void fromString(std::string const& text, AbstractMaterialType& out);

std::string toString(AssemblyNodeType const& value);
void fromString(std::string const& text, AssemblyNodeType& out);

std::string toString(BoundaryConditionType const& value);
void fromString(std::string const& text, BoundaryConditionType& out);

std::string toString(InternalConditionType const& value);
void fromString(std::string const& text, InternalConditionType& out);

std::string toString(StatisticalQueryType const& value);
void fromString(std::string const& text, StatisticalQueryType& out);

std::string toString(FieldType const& value);
void fromString(std::string const& text, FieldType& out);

std::string toString(QueryType const& value);
void fromString(std::string const& text, QueryType& out);

std::string toString(IndexSchemeType const& value);
void fromString(std::string const& text, IndexSchemeType& out);

std::string toString(SensitivityType const& value);
void fromString(std::string const& text, SensitivityType& out);

std::string toString(GlobalQueryType const& value);
void fromString(std::string const& text, GlobalQueryType& out);

// Number of components of a result field (3 for displacement, 6 for stress).
std::int32_t dimension(FieldType const& field);

// Unit of a result field; fields without a unit get CompoundUnit(Null).
CompoundUnit unit(FieldType const& field);

} // namespace Zantic
