// The interpreter front end's entry points: what the driver, the embedded-interpreter
// built-ins and the machine call. Each works on the current run-time record
// (gruntime_data) and on the front-end state that belongs to it.
#pragma once

#include <string>
#include <vector>

#include "runtime_data.h"

namespace norvi {

// Scans, parses, resolves and optimises `program` into the current record and, with
// run_code and no error, runs it. Returns true when a front-end error was reported.
// include_paths is read up to its first empty entry.
bool norv_run_program(std::string& program, std::string input_filename, bool show_scan_trace, bool run_code,
                      bool array_bounds_checks, bool runtime_checks, bool show_warnings, bool command_line_mode,
                      const std::string* include_paths, bool show_additional_warnings,
                      bool show_large_strings_warnings, bool init_globals);

// Reads the keyword-language file into the current record's keyword tables and sets up the
// predefined conditional-compilation names and constants. A missing file ends the process.
void get_token_details(const std::string& source_code_language_file);

// Empties the current record's global segment layout and its global and type-cache tables.
void create_global_variables_segment();

// Enters a global into the current record's tables; returns its slot offset.
// init_dvalue is in hundredths.
int add_global_variable(const std::string& var_name, const std::string& type1, bool has_been_accessed,
                        bool initialise_variable, int_64 init_ivalue, int_64 init_dvalue, double init_nvalue,
                        const std::string& init_svalue);

// Conditional-compilation names given on the command line (":set_true=", ":set_false="),
// appended to the current record's list before get_token_details adds the predefined ones.
void add_cc_constant(const std::string& name, const std::string& value);

// Set by the embedded-interpreter built-ins before get_token_details: the predefined name
// "embedded" is then true.
extern bool gis_embedded_environment;

// Process entry of norv_interpreter.
int interpreter_main(int argc, char** argv);

}  // namespace norvi
