// Compile state owned by options, tokens, the current token, the line writer, diagnostics and the string-constant table.
#pragma once

namespace norvc {

struct ScanState {
};

}  // namespace norvc
