// norv_compile: Norv source -> one C file.
#include "driver.h"
#include "machine_limits.h"

int main(int argc, char **argv) {
    norv::limits::write_past_file_size_limit_fails();
    if (!norv::limits::stack_big_enough("norv_compile")) return 1;
    return norvc::compiler_main(argc, argv);
}
