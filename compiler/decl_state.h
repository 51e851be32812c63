// Compile state of the declarations and types area: types, symbol tables, function records, registers.
#pragma once

namespace norvc {

struct DeclState {
};

}  // namespace norvc
