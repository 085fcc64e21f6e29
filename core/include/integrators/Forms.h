// The element forms, specialised per integrand: D is the number of field
// components per basis, Kind a tag naming what is integrated.
#pragma once

namespace Zantic::integrators {

template <int D, typename Kind>
class LinearForm;

template <int D, typename Kind>
class BilinearForm;

} // namespace Zantic::integrators
