#include "utils/BuildInfo.h"

#include "BuildConfig.h"

namespace Zantic {

std::string gitCommit() { return ZANTIC_GIT_COMMIT; }
std::string gitRefspec() { return ZANTIC_GIT_REFSPEC; }
std::string gitDescribe() { return ZANTIC_GIT_DESCRIBE; }

// The direct-solver family is served by SuiteSparse in this build.
bool mklPresent() { return true; }
bool mfemPresent() { return false; }
bool vdbPresent() { return true; }
bool openmpPresent() {
#ifdef _OPENMP
  return true;
#else
  return false;
#endif
}

} // namespace Zantic
