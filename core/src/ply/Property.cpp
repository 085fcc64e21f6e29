// Typed access to PLY properties: conversions between the stored type and
// the requested one, with every value checked where it might not fit.
#include "ply/Property.h"

#include "ply/NumericConversion.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace ply {

namespace {

// Keeps a property as one flat typed vector, with offsets that cut it into lists where needed, and
// converts whole vectors on the way in and out. The factories flatten their input and store it
// through storeValues, while the getters go through getFlatValues, which visits the stored
// alternative. Both directions meet in convertValues, so the same range checks apply to storing
// and reading. The member templates are defined here, so other source files can use just the value
// types instantiated at the end.
template <class S>
std::string valueText(S v) {
  if constexpr (std::is_floating_point_v<S>) {
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v),
                                      std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
  } else if constexpr (std::is_signed_v<S>) {
    return std::to_string(static_cast<long long>(v));
  } else {
    return std::to_string(static_cast<unsigned long long>(v));
  }
}

// Copies src into dst converted to D; `name` and `isList` only word the messages.
template <class D, class S>
void convertValues(const std::vector<S>& src, std::vector<D>& dst, const std::string& name,
                   Conversion conversion, bool isList) {
  // The refusal depends on the types alone: under Widening, int32 to int16 throws even if the
  // vector is empty or all its values are small. For widening pairs this block is not compiled at
  // all.
  if constexpr (!detail::isWidening<S, D>()) {
    if (conversion == Conversion::Widening) {
      const std::string list = isList ? "list " : "";
      throw std::runtime_error("PLY parser: " + list + "property " + name +
                               " cannot be coerced to requested type " + list +
                               requestedTypeName<D>() + ". Has type " + list +
                               std::string(typeName(storageTypeOf<S>())));
    }
  }
  if constexpr (std::is_same_v<S, D>) {
    dst = src;
  } else {
    dst.resize(src.size());
    if constexpr (detail::alwaysFits<S, D>()) {
      for (std::size_t i = 0; i < src.size(); ++i) dst[i] = static_cast<D>(src[i]);
    } else {
      for (std::size_t i = 0; i < src.size(); ++i) {
        // The test has to come before the cast, since casting an out-of-range floating value to an
        // integer is undefined. A throw leaves dst partly converted, which does no harm because
        // the callers pass a local that is discarded with the exception.
        if (!detail::fits<D>(src[i]))
          throw std::runtime_error("PLY parser: value " + valueText(src[i]) + " of property " +
                                   name + " cannot be represented as " + requestedTypeName<D>());
        dst[i] = static_cast<D>(src[i]);
      }
    }
  }
}

// The visit selects the destination vector from storeAs, so T and the stored type may differ: an
// int 200 can be stored as UInt8, whereas 300 throws.
template <class T>
Storage storeValues(const std::string& name, const std::vector<T>& values, Type storeAs) {
  Storage storage = makeStorage(storeAs);
  std::visit([&](auto& dst) { convertValues(values, dst, name, Conversion::Any, false); }, storage);
  return storage;
}

} // namespace

Property::Property(std::string name, Type valueType, bool isList)
    : m_name(std::move(name)), m_isList(isList), m_values(makeStorage(valueType)) {
  // The leading 0 is the start of the first list, so adding a list later takes just its values and
  // one end offset.
  if (m_isList) m_offsets.push_back(0);
}

template <class T>
Property Property::fromValues(std::string name, const std::vector<T>& values) {
  return fromValues(std::move(name), values, storageTypeOf<T>());
}

template <class T>
Property Property::fromValues(std::string name, const std::vector<T>& values, Type storeAs) {
  Property property(std::move(name), storeAs, false);
  // `name` has been moved from by now, so the messages take it from the property.
  property.m_values = storeValues(property.m_name, values, storeAs);
  return property;
}

template <class T>
Property Property::fromLists(std::string name, const std::vector<std::vector<T>>& lists) {
  return fromLists(std::move(name), lists, storageTypeOf<T>());
}

template <class T>
Property Property::fromLists(std::string name, const std::vector<std::vector<T>>& lists,
                             Type storeAs) {
  Property property(std::move(name), storeAs, true);
  std::vector<T> flat;
  // Totalling the lengths first lets the flat vector be allocated once.
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  flat.reserve(total);
  property.m_offsets.reserve(lists.size() + 1);
  for (const auto& list : lists) {
    flat.insert(flat.end(), list.begin(), list.end());
    // The end of one list is the start of the next: lists of 2, 0 and 3 values give the offsets 0,
    // 2, 2, 5, an empty list repeating the offset before it.
    property.m_offsets.push_back(flat.size());
  }
  property.m_values = storeValues(property.m_name, flat, storeAs);
  return property;
}

std::size_t Property::size() const {
  // Offsets emptied through the mutable accessor count as no lists; without this test 0 - 1 would
  // wrap to a huge size.
  if (m_isList) return m_offsets.empty() ? 0 : m_offsets.size() - 1;
  return valueCount();
}

std::size_t Property::valueCount() const {
  return std::visit([](const auto& values) { return values.size(); }, m_values);
}

std::size_t Property::maxListLength() const {
  std::size_t longest = 0;
  // Comparing i + 1 avoids an unsigned underflow when there are no offsets, as in a scalar
  // property. The differences are unsigned too, so they are meaningful only for offsets that never
  // decrease.
  for (std::size_t i = 0; i + 1 < m_offsets.size(); ++i)
    longest = std::max(longest, m_offsets[i + 1] - m_offsets[i]);
  return longest;
}

// The mutable storage() and listOffsets() can be changed independently, and this tests whether
// they still agree: offsets 0, 2, 5 pass with five values and fail with six. Fixed ends together
// with non-decreasing steps keep each list inside the values.
void Property::checkConsistency() const {
  if (!m_isList) return;
  bool ok = !m_offsets.empty() && m_offsets.front() == 0 && m_offsets.back() == valueCount();
  for (std::size_t i = 0; ok && i + 1 < m_offsets.size(); ++i)
    ok = m_offsets[i] <= m_offsets[i + 1];
  if (!ok)
    throw std::runtime_error("PLY: list offsets of property " + m_name +
                             " do not match its values");
}

template <class T>
std::vector<T> Property::getFlatValues(Conversion conversion) const {
  std::vector<T> out;
  std::visit([&](const auto& values) { convertValues(values, out, m_name, conversion, m_isList); },
             m_values);
  return out;
}

template <class T>
std::vector<T> Property::getValues(Conversion conversion) const {
  if (m_isList)
    throw std::runtime_error("PLY parser: property " + m_name +
                             " is a list property, not a scalar property");
  return getFlatValues<T>(conversion);
}

template <class T>
std::vector<std::vector<T>> Property::getLists(Conversion conversion) const {
  if (!m_isList)
    throw std::runtime_error("PLY parser: property " + m_name +
                             " is a scalar property, not a list property");
  // Converts all values in one go and then slices them, so the flat copy and the lists are in
  // memory together. The slices trust the offsets to be consistent with the values.
  const std::vector<T> flat = getFlatValues<T>(conversion);
  std::vector<std::vector<T>> lists(size());
  for (std::size_t i = 0; i < lists.size(); ++i)
    lists[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(m_offsets[i]),
                    flat.begin() + static_cast<std::ptrdiff_t>(m_offsets[i + 1]));
  return lists;
}

// A value type used outside this file needs its own line below. char, signed char and unsigned
// char are three distinct types, as are long and long long even where their sizes agree, so each
// is listed.
#define PLY_PROPERTY_INSTANTIATE(T)                                                                \
  template Property Property::fromValues<T>(std::string, const std::vector<T>&);                   \
  template Property Property::fromValues<T>(std::string, const std::vector<T>&, Type);             \
  template Property Property::fromLists<T>(std::string, const std::vector<std::vector<T>>&);       \
  template Property Property::fromLists<T>(std::string, const std::vector<std::vector<T>>&, Type); \
  template std::vector<T> Property::getValues<T>(Conversion) const;                                \
  template std::vector<std::vector<T>> Property::getLists<T>(Conversion) const;                    \
  template std::vector<T> Property::getFlatValues<T>(Conversion) const;

PLY_PROPERTY_INSTANTIATE(char)
PLY_PROPERTY_INSTANTIATE(signed char)
PLY_PROPERTY_INSTANTIATE(unsigned char)
PLY_PROPERTY_INSTANTIATE(short)
PLY_PROPERTY_INSTANTIATE(unsigned short)
PLY_PROPERTY_INSTANTIATE(int)
PLY_PROPERTY_INSTANTIATE(unsigned int)
PLY_PROPERTY_INSTANTIATE(long)
PLY_PROPERTY_INSTANTIATE(unsigned long)
PLY_PROPERTY_INSTANTIATE(long long)
PLY_PROPERTY_INSTANTIATE(unsigned long long)
PLY_PROPERTY_INSTANTIATE(float)
PLY_PROPERTY_INSTANTIATE(double)

#undef PLY_PROPERTY_INSTANTIATE

} // namespace ply
