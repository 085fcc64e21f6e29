// One element of a PLY document ("vertex", "face", ...): a name, an entry
// count and its properties in header order, each with one value or list per entry.
#pragma once

#include "ply/Property.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ply {

class Element {
public:
  /// Throws std::runtime_error for a name that is empty or holds white space.
  Element(std::string name, std::size_t count);

  const std::string& name() const { return m_name; }
  std::size_t count() const { return m_count; }

  const std::vector<Property>& properties() const { return m_properties; }
  std::vector<std::string> propertyNames() const;
  bool hasProperty(const std::string& name) const;
  /// Throws std::runtime_error when there is no property of that name.
  const Property& property(const std::string& name) const;

  /// The values of scalar property `name` converted to T (see Conversion).
  template <class T>
  std::vector<T> getProperty(const std::string& name,
                             Conversion conversion = Conversion::Any) const {
    return scalarProperty(name).getValues<T>(conversion);
  }

  /// The lists of list property `name` converted to T.
  template <class T>
  std::vector<std::vector<T>> getListProperty(const std::string& name,
                                              Conversion conversion = Conversion::Any) const {
    return listProperty(name).getLists<T>(conversion);
  }

  /// Adds a scalar property with one value per entry, stored as
  /// storageTypeOf<T>() unless storeAs is given. A property of the same name
  /// is replaced in place.
  template <class T>
  void addProperty(const std::string& name, const std::vector<T>& values) {
    addProperty(Property::fromValues(name, values));
  }
  template <class T>
  void addProperty(const std::string& name, const std::vector<T>& values, Type storeAs) {
    addProperty(Property::fromValues(name, values, storeAs));
  }

  /// Adds a list property with one list per entry.
  template <class T>
  void addListProperty(const std::string& name, const std::vector<std::vector<T>>& lists) {
    addProperty(Property::fromLists(name, lists));
  }
  template <class T>
  void addListProperty(const std::string& name, const std::vector<std::vector<T>>& lists,
                       Type storeAs) {
    addProperty(Property::fromLists(name, lists, storeAs));
  }

  /// Adds a built property; its entry count must equal count().
  void addProperty(Property property);
  /// The same for a property whose name the caller knows to be new (the
  /// reader checks a header's names once), without searching the others.
  void appendNewProperty(Property property);
  /// Removes the property; false when there is none of that name.
  bool removeProperty(const std::string& name);

private:
  void checkNewProperty(const Property& property) const;
  const Property* find(const std::string& name) const;
  const Property& scalarProperty(const std::string& name) const;
  const Property& listProperty(const std::string& name) const;

  std::string m_name;
  std::size_t m_count;
  std::vector<Property> m_properties;
};

/// True when the name can stand in a header line: not empty, no white space.
bool isValidName(const std::string& name);

} // namespace ply
