// The compiler that builds the standard library, before the runtime's objects exist to list.
#include "taken_c_names.h"

namespace norvc {

std::span<const TakenCName> taken_c_names() { return {}; }

}  // namespace norvc
