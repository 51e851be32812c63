// norv_compile: Norv source -> one C file.
#include "driver.h"

int main(int argc, char **argv) { return norvc::compiler_main(argc, argv); }
