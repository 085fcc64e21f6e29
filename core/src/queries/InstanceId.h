// InstanceId: the per-point property naming the model a quadrature point
// came from.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "queries/Property.h"

class InstanceId : public Property {
public:
  explicit InstanceId(std::string id) : m_id(std::move(id)) {}

  const std::string& id() const { return m_id; }

  /// One number: the standard hash of the text, as the nearest double.
  std::vector<double> toVector() const override {
    return {static_cast<double>(std::hash<std::string>{}(m_id))};
  }

private:
  std::string m_id;
};
