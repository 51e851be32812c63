// Conversion built-ins: numbers to texts.
#include <string>

#include "families.h"

namespace norvi::builtins {

t_word _ni_norv_cint_to_string(t_call& c) {
    set_utf8(c.result, std::to_string(c.i(0)));
    return word_none();
}

}  // namespace norvi::builtins
