// Console built-ins: print and output of a text on standard output, input_string of a line
// from standard input.
#include <cstdio>

#include "errors.h"
#include "families.h"

namespace norvi::builtins {

// A newline, never "<br>", also in a web run.
t_word _ni_norv_print(t_call& c) {
    t_utf8_arg text(c, 0);
    ni_print(text.text);
    return word_none();
}

t_word _ni_norv_output(t_call& c) {
    t_utf8_arg text(c, 0);
    ni_output(text.text);
    return word_none();
}

// One line, newline kept; a line longer than the buffer comes back in pieces; "" at the end
// of input.
t_word _ni_norv_input_string(t_call& c) {
    static char line[100000];  // not on the stack: a small one (ulimit -s) would not hold it
    if (std::fgets(line, sizeof line, stdin) == nullptr) line[0] = '\0';
    ni_var_set_s(c.result, line);
    return word_none();
}

}  // namespace norvi::builtins
