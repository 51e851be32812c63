// Compile state of the scanner and driver: options, tokens, the current token, the line writer, diagnostics, string constants.
#pragma once

namespace norvc {

struct ScanState {
};

}  // namespace norvc
