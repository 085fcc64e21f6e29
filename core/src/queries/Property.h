// Property: a value kept per quadrature point of a rule (a material, an
// instance id, distance-function samples), flattened on request.
#pragma once

#include <vector>

class Property {
public:
  virtual ~Property() = default;
  virtual std::vector<double> toVector() const = 0;
};
