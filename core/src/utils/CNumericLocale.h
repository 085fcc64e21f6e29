// Numbers with a decimal point, whatever locale the host process runs in.
#pragma once

#include <locale.h>

namespace Zantic {

/// While it lives, the calling thread runs in the "C" locale, so that the
/// numbers it writes and reads with printf's "%f" or strtod carry a decimal
/// point however the host has set LC_NUMERIC. It changes only the calling
/// thread's locale (uselocale), never the process's, and gives the thread
/// its own back on leaving; the host's setting is the host's. Keep its
/// scope to the number texts.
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
