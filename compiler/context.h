// The state of one compile. Every part of norv_compile reads and writes it through
// one Compile object that the driver owns and passes down; there are no compile globals.
#pragma once

#include "scan_state.h"
#include "decl_state.h"
#include "stat_state.h"

namespace norvc {

struct Compile {
    ScanState scan;  // options, tokens and the current token, output writer, diagnostics, string constants
    DeclState decl;  // types, symbol tables, function records, registers
    StatState stat;  // loop-control list, call nesting, execution-profile lists
};

}  // namespace norvc
