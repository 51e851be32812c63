// Compile state of the statement and expression compiler.
#pragma once

namespace norvc {

struct StatState {
};

}  // namespace norvc
