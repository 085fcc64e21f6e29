// ConvectionValues: what a convection condition prescribes at one surface
// point, the film coefficient and the temperature of the surrounding medium.
#pragma once

namespace Zantic::integrators {

struct ConvectionValues {
  double coefficient = 0.0;             // film coefficient h
  double environment_temperature = 0.0; // ambient temperature
};

} // namespace Zantic::integrators
