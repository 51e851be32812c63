// Compile state owned by the statement and expression compiler.
#pragma once

namespace norvc {

struct StatState {
};

}  // namespace norvc
