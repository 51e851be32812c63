// The driver's own functions: command line, the two passes and the generated C frame.
#pragma once

#include "scanner.h"

namespace norvc {

// ---- Command line ----
void print_usage();
// Word 1 is the input file; every later word is an option known by how it starts, or by the
// whole word. False, with the message printed, when a number option is out of its range.
bool read_command_line(ScanState &st, int argc, const char *const *argv);

// The whole compile of one run; returns the process exit status.
int compiler_main(int argc, const char *const *argv);

// ---- Generated C frame ----

// "#function_declarations", the first line of the pass-1 file.
void write_prototypes_marker(Compile &c);
// The runtime globals every module shares ("extern" forms in a module that is not main).
void write_shared_globals(Compile &c);
// After the last top-level statement: the module initialiser, the linked-module declarations
// and, when the module has the main function, the C main().
void write_module_end(Compile &c, bool has_main_function);
// The first line of every C file the compiler writes (after its indent): how a failed compile
// tells an earlier run's output, which it removes, from a file of the user's, which it keeps.
extern const char kGeneratedFileMark[];
// Pass 2: the header and string-constant buffers, then the pass-1 file with its markers
// replaced. Returns false (after its message) when a file cannot be opened.
bool write_output_file(Compile &c, std::FILE *temp_file);

}  // namespace norvc
