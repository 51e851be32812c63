// Conversions of a slot's value to text, in the formats programs print.
#pragma once

#include "values.h"

namespace norvi {

void ni_conv_int_to_string(ni_var* v);      // "%ld"
void ni_conv_double_to_string(ni_var* v);   // "%.13f", trailing zeros and "." removed
void ni_conv_decimal_to_string(ni_var* v);  // "%.2f" of hundredths / 100
void ni_conv_bool_to_string(ni_var* v);     // "true" / "false"
void ni_conv_binary_to_string(ni_var* v);   // upper-case hex, leading zeros removed
void ni_conv_link_to_string(ni_var* v);     // "{NULL_LINK}" or "{link to <address>}"

}  // namespace norvi
