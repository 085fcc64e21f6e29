// The calling thread's numeric conventions set to "C" for a scope.
#include "utils/CNumericLocale.h"

#include <stdexcept>

namespace Zantic {

namespace {

// Made once and kept for the life of the process: threads switch to it and
// back, so it is never freed while one might still use it.
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) throw std::runtime_error("the \"C\" locale is not available");
  return c;
}

} // namespace

CNumericLocale::CNumericLocale() : m_previous(uselocale(cLocale())) {}

CNumericLocale::~CNumericLocale() { uselocale(m_previous); }

} // namespace Zantic
