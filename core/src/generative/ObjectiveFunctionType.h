// The objective of one load case of a level-set optimisation.
#pragma once

#include <cstdint>

namespace Zantic {

enum class ObjectiveFunctionType : std::uint32_t {
  Compliance = 0,
  MaximumStress = 1,
};

} // namespace Zantic
