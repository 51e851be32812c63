// Leak checking for the children of run_captured: they end on purpose with objects still allocated.
#include "exit_capture.h"

namespace norv_test {
bool in_exit_capture_child = false;
}

// LeakSanitizer calls this at exit when it is defined; a fatal child must keep its status.
extern "C" __attribute__((used, visibility("default"))) int __lsan_is_turned_off()
{
    return norv_test::in_exit_capture_child ? 1 : 0;
}
