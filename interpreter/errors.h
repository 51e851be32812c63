// Run-time errors of interpreted programs and the two output helpers. Every run-time error
// leaves through ni_runtime_error, which prints the call-stack report and ends the process.
#pragma once

#include <string>

namespace norvi {

// Prints the report (header, one line per recorded call level, the current position,
// "Runtime error: <number>: <text>") on standard output and exits with status 1.
[[noreturn]] void ni_runtime_error(int number, const std::string& text);
// The same report with the given source position in place of the current instruction's, for
// an error found before the first instruction runs.
[[noreturn]] void ni_runtime_error_at(int number, const std::string& text, const std::string& file, int line);

// Prints "Runtime warning: <n>: Line: <line>: File: <file>: <text><br>\n" and returns.
void ni_warning_only(int number, const std::string& text);

// Writes the text and "\n" / the text unchanged to standard output.
void ni_print(const std::string& text);
void ni_output(const std::string& text);

// A name or value as it goes into a message: a web run's messages are part of its HTML page, so
// there the text is HTML-escaped; elsewhere it is unchanged.
std::string ni_page_text(const std::string& text);

// Prints a message with no report (HTML-escaped in a web run, as every message) and ends the
// process with status 1 (guarded-heap
// misuse, unknown opcode or built-in, unresolvable type, ...).
[[noreturn]] void ni_fatal(const std::string& message);

// Called with the status before an error report above ends the process; a fuzz harness sets it
// to a function that throws, so that one process can go on to the next input.
extern void (*gni_error_exit_hook)(int status);

}  // namespace norvi
