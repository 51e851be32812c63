// Process entry of norv_interpreter.
#include <cstdlib>

#include "front_end.h"

int main(int argc, char** argv) { std::exit(norvi::interpreter_main(argc, argv)); }
