// Process entry of norv_interpreter.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "errors.h"
#include "front.h"
#include "front_end.h"
#include "machine_limits.h"
#include "runtime_data.h"
#include "whole_file.h"

namespace {

// Whatever runs short of memory (a huge program, a huge value), the run ends with a message and
// status 1 rather than an abort: once the program runs, the out-of-heap run-time error at the
// instruction that asked; before, in the front end, a message with the line it was reading. The
// report needs a little memory itself: should that fail too, the message alone is written.
void out_of_memory() {
    static bool reporting = false;
    const norvi::t_runtime_data* rd = norvi::gruntime_data;
    if (!reporting && rd != nullptr) {
        reporting = true;
        if (rd->stack != nullptr) norvi::ni_runtime_error(160, "Out of heap space.");
        // The message with its line, then the end of the process: nothing is thrown from here,
        // not even where an embedded compile would be stopped by a fatal report, as a throw out
        // of an allocation could meet a frame that allows none.
        if (rd->front_end != nullptr) {
            static_cast<norvi::t_front*>(rd->front_end.get())->report_out_of_memory();
            std::_Exit(1);
        }
    }
    norv::files::flush_standard_output();
    std::fputs("norv_interpreter: out of memory.\n", stdout);
    norv::files::flush_standard_output();
    std::_Exit(1);
}

// Every way out of the run after a message (a front-end or run-time error, a usage line) says on
// standard error when standard output lost what was written to it.
void report_lost_output() { norv::files::standard_output_written(); }

}  // namespace

int main(int argc, char** argv) {
    std::atexit(report_lost_output);
    std::set_new_handler(out_of_memory);
    norv::limits::write_past_file_size_limit_fails();
    if (!norv::limits::stack_big_enough("norv_interpreter")) return 1;
    const int status = norvi::interpreter_main(argc, argv);
    std::exit(norv::files::standard_output_written() ? status : 1);
}
