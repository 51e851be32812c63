// Process entry of norv_interpreter.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "front_end.h"
#include "machine_limits.h"
#include "whole_file.h"

namespace {

// Whatever runs short of memory (a huge program, a huge value), the run ends with a message and
// status 1 rather than an abort.
void out_of_memory() {
    std::fflush(stdout);
    std::fputs("norv_interpreter: out of memory.\n", stdout);
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    norv::limits::write_past_file_size_limit_fails();
    const int status = norvi::interpreter_main(argc, argv);
    std::exit(norv::files::standard_output_written() ? status : 1);
}
