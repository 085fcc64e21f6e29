// Out-of-line anchor of the assembly-node hierarchy.
#include "interface/GeometryDescriptors.h"

namespace Zantic {

AssemblyNodeDescriptor::~AssemblyNodeDescriptor() = default;

} // namespace Zantic
