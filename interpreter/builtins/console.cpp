// Console built-ins: print and output through the interpreter's output helpers.
#include "errors.h"
#include "families.h"

namespace norvi::builtins {

t_word _ni_norv_print(t_call& c) {
    ni_print(utf8_of(c.s(0)));
    return word_none();
}

t_word _ni_norv_output(t_call& c) {
    ni_output(utf8_of(c.s(0)));
    return word_none();
}

}  // namespace norvi::builtins
