// Every built-in function of the library, by family; each is named _ni_norv_ and its
// language name, and is listed in the number table (table.cpp).
#pragma once

#include "builtins.h"

namespace norvi::builtins {

t_word _ni_norv_print(t_call& c);
t_word _ni_norv_output(t_call& c);
t_word _ni_norv_slength(t_call& c);
t_word _ni_norv_sleft(t_call& c);
t_word _ni_norv_sright(t_call& c);
t_word _ni_norv_sright_from_pos(t_call& c);
t_word _ni_norv_smid(t_call& c);
t_word _ni_norv_schar(t_call& c);
t_word _ni_norv_stoupper(t_call& c);
t_word _ni_norv_stolower(t_call& c);
t_word _ni_norv_scaseieq(t_call& c);
t_word _ni_norv_ssearch(t_call& c);
t_word _ni_norv_srsearch(t_call& c);
t_word _ni_norv_strim(t_call& c);
t_word _ni_norv_sreplace(t_call& c);
t_word _ni_norv_sexplode(t_call& c);
t_word _ni_norv_sexplode_whitespace(t_call& c);
t_word _ni_norv_sexplode_csv(t_call& c);
t_word _ni_norv_schar_to_int(t_call& c);
t_word _ni_norv_sint_to_char(t_call& c);
t_word _ni_norv_cint_to_string(t_call& c);

}  // namespace norvi::builtins
