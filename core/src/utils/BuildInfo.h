// Fixed facts of the build: version-control state and compiled-in back ends.
#pragma once

#include <string>

namespace Zantic {

std::string gitCommit();
std::string gitRefspec();
std::string gitDescribe();
bool mklPresent();
bool mfemPresent();
bool vdbPresent();
bool openmpPresent();

} // namespace Zantic
