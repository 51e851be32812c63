// Compile state owned by types, symbol tables, function records and registers.
#pragma once

namespace norvc {

struct DeclState {
};

}  // namespace norvc
