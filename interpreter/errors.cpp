// The run-time error report, the warning line and the output helpers.
#include "errors.h"

#include <cstdio>
#include <cstdlib>

#include "encoding.h"
#include "runtime_data.h"
#include "whole_file.h"

namespace norvi {

namespace {

// Returns a reference, so the empty fallback is static and outlives the call. A negative or too
// large number gives that empty name; write_call_stack passes -1 on purpose for a call site
// without an instruction.
const std::string& file_name(const t_runtime_data& rd, int file_number) {
    static const std::string none;
    if (file_number < 0 || static_cast<size_t>(file_number) >= rd.ginput_filenames.size()) return none;
    return rd.ginput_filenames[file_number];
}

const std::string& function_name(const t_runtime_data& rd, int number) {
    static const std::string none;
    if (number < 0 || static_cast<size_t>(number) >= rd.gfunction_details.size()) return none;
    return rd.gfunction_details[number].function_name;
}

// Writes by length, so zero bytes inside the text go out too. A short write is only noted and
// control returns to the caller, so a report in progress runs on to its exit.
void write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) norv::files::note_standard_output_error();
}

std::string report_text(const std::string& text) { return ni_page_text(text); }

[[noreturn]] void error_exit() {
    // Flushed before the hook runs, so the report is already out if the hook does not come back;
    // without a hook, or when it returns, the process exits with status 1.
    norv::files::flush_standard_output();
    if (gni_error_exit_hook != nullptr) gni_error_exit_hook(1);
    std::exit(1);
}

// The report's header and one line per recorded call level.
void write_call_stack(const t_runtime_data* record) {
    write("Call stack         <br>\n");
    if (record == nullptr) return;
    const t_runtime_data& rd = *record;
    int levels = rd.call_level;
    // Entry 0 is not listed, so the highest usable level is the size less one: with 4 recorded
    // sites a call_level of 10 is cut to 3. An empty list gives -1 and the loop does not run.
    if (levels > static_cast<int>(rd.call_sites.size()) - 1) levels = static_cast<int>(rd.call_sites.size()) - 1;
    for (int i = 1; i <= levels; i++) {
        int_64 at = call_site_instruction(rd.call_sites[i]);
        const t_ic* call = at < static_cast<int_64>(rd.ic.size()) ? &rd.ic[at] : nullptr;
        write("File: " + report_text(file_name(rd, call ? call->input_filenumber : -1)) + ": Line: " +
              std::to_string(call ? call->line_number : 0) + ": Function: " +
              report_text(function_name(rd, call_site_function(rd.call_sites[i]))) + "          <br>\n");
    }
}

void write_position(const std::string& file, int line) {
    write("File: " + report_text(file) + ": Line: " + std::to_string(line) + "          <br>\n");
}

[[noreturn]] void write_error_and_exit(int number, const std::string& text) {
    write("Runtime error: " + std::to_string(number) + ": " + report_text(text) + "          <br>\n");
    error_exit();
}

}  // namespace

void (*gni_error_exit_hook)(int status) = nullptr;

// Callers escape only the variable parts, so the `<br>` they write around them stays markup.
std::string ni_page_text(const std::string& text) { return is_web_page ? norv::encoding::html_escape(text) : text; }

void ni_runtime_error(int number, const std::string& text) {
    const t_runtime_data* rd = gruntime_data;
    write_call_stack(rd);
    if (rd != nullptr && rd->ic_ptr >= 0 && rd->ic_ptr < rd->ic_end && rd->ic_ptr < static_cast<int_64>(rd->ic.size())) {
        const t_ic& here = rd->ic[rd->ic_ptr];
        write_position(file_name(*rd, here.input_filenumber), here.line_number);
    } else {
        // With no current instruction an empty line stands where the position would be.
        write("          <br>\n");
    }
    write_error_and_exit(number, text);
}

void ni_runtime_error_at(int number, const std::string& text, const std::string& file, int line) {
    write_call_stack(gruntime_data);
    write_position(file, line);
    write_error_and_exit(number, text);
}

void ni_warning_only(int number, const std::string& text) {
    int line = 0;
    std::string file;
    if (const t_runtime_data* rd = gruntime_data; rd && rd->ic_ptr >= 0 && rd->ic_ptr < static_cast<int_64>(rd->ic.size())) {
        line = rd->ic[rd->ic_ptr].line_number;
        file = file_name(*rd, rd->ic[rd->ic_ptr].input_filenumber);
    }
    write("Runtime warning: " + std::to_string(number) + ": Line: " + std::to_string(line) + ": File: " + report_text(file) + ": " +
          report_text(text) + "<br>\n");
}

void ni_print(const std::string& text) {
    write(text);
    std::fputc('\n', stdout);
}

void ni_output(const std::string& text) { write(text); }

void ni_fatal(const std::string& message) {
    write(report_text(message));
    error_exit();
}

}  // namespace norvi
