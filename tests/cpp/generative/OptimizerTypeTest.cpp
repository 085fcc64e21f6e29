// Text forms of the optimiser choice and of the optimisation constraint
// kinds; unknown texts are input errors (std::invalid_argument).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FatalText.h"
#include "generative/ObjectiveFunctionType.h"
#include "generative/OptimizationConstraintType.h"
#include "generative/OptimizerType.h"

namespace {

using Zantic::OptimizationConstraintType;
using Zantic::OptimizerType;

// Converts enum values to text and back, checks that other texts are refused with an exact
// message, and pins the integer codes. Each table of value and text pairs drives expectTexts,
// which tests every pair in both directions and passes the texts to be refused on to rejection,
// which returns the message of the exception.
template <class E>
std::string rejection(const std::string& text) {
  return thrownText<std::invalid_argument>([&] {
    E out{};
    Zantic::fromString(text, out);
  });
}

template <class E>
void expectTexts(const std::vector<std::pair<E, std::string>>& table, const std::string& prefix,
                 const std::vector<std::string>& rejected) {
  for (const auto& [value, text] : table) {
    EXPECT_EQ(Zantic::toString(value), text);
    E out{};
    EXPECT_EQ(Zantic::fromString(text, out), value);
    EXPECT_EQ(out, value);
  }
  // The table must list the enumerators from 0 without gaps, so that its size is the first code
  // past the last one. With two optimizers, code 2 has to give an empty text.
  EXPECT_EQ(Zantic::toString(static_cast<E>(table.size())), "");
  for (const std::string& text : rejected) EXPECT_EQ(rejection<E>(text), prefix + text);
}

TEST(OptimizerTypeTest, TextFormsRoundTripAndRejectOtherTexts) {
  // Matching is exact: another case or the enumerator's own name is refused, and for an empty text
  // the message ends with the prefix.
  expectTexts<OptimizerType>(
      {{OptimizerType::Zantic, "zantic_inhouse"}, {OptimizerType::NLOpt, "zantic_nlopt"}},
      "Expected an Optimizer type, found ", {"ZANTIC_INHOUSE", "NLOpt", ""});
  expectTexts<OptimizationConstraintType>(
      {{OptimizationConstraintType::MaximumVolumeFraction, "maximum_volume_fraction"},
       {OptimizationConstraintType::MaximumStress, "maximum_stress"},
       {OptimizationConstraintType::MinimumFrequency, "frequency"}},
      "Expected an OptimizationConstraintType type, found ",
      {"minimum_frequency", "MaximumStress"});
}

TEST(OptimizerTypeTest, CodesAreStable) {
  // Reordering the enumerators would still pass the round trip above, but it fails here.
  EXPECT_EQ(static_cast<int>(OptimizerType::Zantic), 0);
  EXPECT_EQ(static_cast<int>(OptimizerType::NLOpt), 1);
  EXPECT_EQ(static_cast<int>(Zantic::ObjectiveFunctionType::Compliance), 0);
  EXPECT_EQ(static_cast<int>(Zantic::ObjectiveFunctionType::MaximumStress), 1);
  EXPECT_EQ(static_cast<int>(OptimizationConstraintType::MinimumFrequency), 2);
}

} // namespace
