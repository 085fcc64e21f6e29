// PLY elements: property look-up and the entry-count invariant.
#include "ply/Element.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ply {

// Guards what may enter an element and finds properties by name. Both ways of adding run
// checkNewProperty before the list changes, so a rejected property leaves the element as it was.
// Typed getters go through scalarProperty or listProperty, which build on property and find, so a
// missing name and a wrong kind give different errors.
bool isValidName(const std::string& name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

Element::Element(std::string name, std::size_t count) : m_name(std::move(name)), m_count(count) {
  if (!isValidName(m_name))
    throw std::runtime_error("PLY: invalid element name '" + m_name +
                             "' (names must be non-empty and free of white space)");
}

std::vector<std::string> Element::propertyNames() const {
  std::vector<std::string> names;
  names.reserve(m_properties.size());
  for (const auto& p : m_properties) names.push_back(p.name());
  return names;
}

// Linear search in header order, returning the first match. The pointer refers into m_properties,
// so adding or removing a property can invalidate it.
const Property* Element::find(const std::string& name) const {
  for (const auto& p : m_properties)
    if (p.name() == name) return &p;
  return nullptr;
}

bool Element::hasProperty(const std::string& name) const { return find(name) != nullptr; }

const Property& Element::property(const std::string& name) const {
  const Property* p = find(name);
  if (!p)
    throw std::runtime_error("PLY parser: element " + m_name +
                             " has no property with name: " + name);
  return *p;
}

// A missing name already throws inside property(), so the test here only has to tell lists from
// scalars.
const Property& Element::scalarProperty(const std::string& name) const {
  const Property& p = property(name);
  if (p.isList())
    throw std::runtime_error("PLY parser: property " + name + " of element " + m_name +
                             " is a list property; read it with getListProperty");
  return p;
}

const Property& Element::listProperty(const std::string& name) const {
  const Property& p = property(name);
  if (!p.isList())
    throw std::runtime_error("PLY parser: property " + name + " of element " + m_name +
                             " is not a list property; read it with getProperty");
  return p;
}

void Element::checkNewProperty(const Property& property) const {
  if (!isValidName(property.name()))
    throw std::runtime_error("PLY: invalid property name '" + property.name() +
                             "' (names must be non-empty and free of white space)");
  property.checkConsistency();
  // Keeps entry i of each property belonging to the same element entry: a count of 8 rejects a
  // property with 7 values.
  if (property.size() != m_count)
    throw std::runtime_error("PLY: property " + property.name() + " has " +
                             std::to_string(property.size()) + " entries but element " + m_name +
                             " has " + std::to_string(m_count));
}

// The caller must guarantee a new name. A duplicate would be stored as well, yet find would keep
// returning the earlier one.
void Element::appendNewProperty(Property property) {
  checkNewProperty(property);
  m_properties.push_back(std::move(property));
}

void Element::addProperty(Property property) {
  checkNewProperty(property);
  for (auto& p : m_properties) {
    if (p.name() == property.name()) {
      // Assigning into the existing slot keeps the header order: replacing y in x, y, z leaves it
      // second. The return must follow, since property has been moved from and must not be
      // compared or appended again.
      p = std::move(property);
      return;
    }
  }
  m_properties.push_back(std::move(property));
}

bool Element::removeProperty(const std::string& name) {
  const auto it = std::find_if(m_properties.begin(), m_properties.end(),
                               [&](const Property& p) { return p.name() == name; });
  if (it == m_properties.end()) return false;
  // Later properties move up one place, so the remaining ones keep their relative order.
  m_properties.erase(it);
  return true;
}

} // namespace ply
