// The stack floor the parsers read, measured when the process starts. Its own file, so that only
// the programs that read it (the two front ends) measure the stack at start-up; a compiled
// program measures it at its first call check.
#include "machine_limits.h"

namespace norv::limits {

const std::uintptr_t kStackFloor = stack_floor();

}  // namespace norv::limits
