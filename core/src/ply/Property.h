// One property of a PLY element: a named column of scalars, or of lists of
// scalars, held in the type it has in the file.
#pragma once

#include "ply/PlyType.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ply {

class Property {
public:
  /// An empty property; a list property starts with no lists.
  Property(std::string name, Type valueType, bool isList);

  /// A scalar property of the values, stored as storageTypeOf<T>() or as
  /// storeAs; a value that does not fit the stored type throws.
  template <class T>
  static Property fromValues(std::string name, const std::vector<T>& values);
  template <class T>
  static Property fromValues(std::string name, const std::vector<T>& values, Type storeAs);

  /// A list property, one list per entry, stored likewise.
  template <class T>
  static Property fromLists(std::string name, const std::vector<std::vector<T>>& lists);
  template <class T>
  static Property fromLists(std::string name, const std::vector<std::vector<T>>& lists,
                            Type storeAs);

  const std::string& name() const { return m_name; }
  /// The stored type of the values (of the list entries for a list property).
  Type type() const { return storageType(m_values); }
  bool isList() const { return m_isList; }
  /// Number of entries: values of a scalar property, lists of a list property.
  std::size_t size() const;
  /// Number of stored values (all list entries together for a list property).
  std::size_t valueCount() const;
  /// Longest list (0 for a scalar property).
  std::size_t maxListLength() const;

  /// The values of a scalar property as T. Throws std::runtime_error for a
  /// list property, a type the conversion refuses, or a value T cannot hold.
  template <class T>
  std::vector<T> getValues(Conversion conversion = Conversion::Any) const;
  /// The lists of a list property as T; errors as getValues.
  template <class T>
  std::vector<std::vector<T>> getLists(Conversion conversion = Conversion::Any) const;
  /// All values in entry order, lists concatenated; with listOffsets() this
  /// is the cheap way to take a large list property.
  template <class T>
  std::vector<T> getFlatValues(Conversion conversion = Conversion::Any) const;

  /// Raw storage. For a list property, list i holds the values
  /// [listOffsets()[i], listOffsets()[i + 1]); there are size() + 1 offsets.
  const Storage& storage() const { return m_values; }
  Storage& storage() { return m_values; }
  const std::vector<std::size_t>& listOffsets() const { return m_offsets; }
  std::vector<std::size_t>& listOffsets() { return m_offsets; }

  /// Throws std::runtime_error when the list offsets do not describe the stored values.
  void checkConsistency() const;

private:
  std::string m_name;
  bool m_isList;
  Storage m_values;
  std::vector<std::size_t> m_offsets;
};

} // namespace ply
