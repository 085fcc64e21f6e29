// Numbers with a decimal point, whatever locale the host process runs in.
#pragma once

#include <locale.h>

namespace Zantic {

/// While it lives, the calling thread writes and reads numbers as the "C"
/// locale does (printf's "%f", strtod), so that files and messages carry a
/// decimal point however the host has set LC_NUMERIC. It changes only the
/// calling thread's locale (uselocale), never the process's, and restores
/// the thread's own on leaving; the host's setting is the host's.
///
///     CNumericLocale c;
///     std::snprintf(text, size, "%f", value); // "0.500000", never "0,500000"
class CNumericLocale {
public:
  CNumericLocale();
  ~CNumericLocale();
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
  locale_t m_previous;
};

} // namespace Zantic
