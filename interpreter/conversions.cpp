// Conversions of values to text (the formats visible in program output) and string
// concatenation of two or n items.
#include "conversions.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "machine.h"
#include "numconv.h"

namespace norvi {

namespace {

// A string operand: its record, or the empty string when the slot holds none (unchecked runs).
const char* string_record(const ni_var* v) {
    return v->var_type == VAR_STRING && v->svalue != nullptr ? v->svalue : u32_empty_string;
}

void join_into_lowest(ni_var* first, int n) {
    int_64 total = 0;
    for (int i = 0; i < n; i++) total += ni_rec_len(string_record(first + i));
    char* rec = static_cast<char*>(_ni_malloc(static_cast<size_t>(total) + 8));
    ni_rec_set_len(rec, total);
    char* out = rec + 8;
    for (int i = 0; i < n; i++) {
        const char* part = string_record(first + i);
        int_64 len = ni_rec_len(part);
        std::memcpy(out, part + 8, static_cast<size_t>(len));
        out += len;
    }
    ni_free_curr_mem_1(first);
    first->svalue = rec;
    first->var_type = VAR_STRING;
    first->is_constant_string = 0;
}

}  // namespace

// The digits (and sign) are ASCII: each becomes one cell, its byte and three zero bytes.
void ni_conv_int_to_string(ni_var* v) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v->ivalue);
    (void)ec;  // 24 characters hold every int_64
    int_64 n = end - digits;
    alignas(16) char rec[8 + 4 * sizeof digits] = {};
    ni_rec_set_len(rec, 4 * n);
    for (int_64 k = 0; k < n; k++) ni_rec_data(rec)[4 * k] = digits[k];
    ni_var_set_s_u32(v, rec, 0);
}

// "%.13f" without trailing zeros, whatever the magnitude: the interpreter prints no exponent.
void ni_conv_double_to_string(ni_var* v) {
    std::string text = norv::core::fixed_text(v->nvalue, 13);
    norv::core::trim_trailing_zeros(text);
    ni_var_set_s(v, text.c_str());
}

// Always two decimals: 5 hundredths is "0.05", 700 is "7.00".
void ni_conv_decimal_to_string(ni_var* v) {
    ni_var_set_s(v, norv::core::decimal_fixed_text(v->dvalue).c_str());
}

void ni_conv_bool_to_string(ni_var* v) { ni_var_set_s(v, v->ivalue != 0 ? "true" : "false"); }

// A binary without a record (never given bytes) has no bytes, which print as "0".
void ni_conv_binary_to_string(ni_var* v) {
    if (v->var_type != VAR_BINARY || v->bvalue == nullptr) {
        ni_var_set_s(v, "0");
        return;
    }
    std::string text = norv::core::bytes_to_hex(reinterpret_cast<const unsigned char*>(v->bvalue + 8),
                                                static_cast<size_t>(ni_rec_len(v->bvalue)), true, false);
    ni_var_set_s(v, text.c_str());
}

void ni_conv_link_to_string(ni_var* v) {
    if (v->pvalue == nullptr) {
        ni_var_set_s(v, "{NULL_LINK}");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "{link to %p}", v->pvalue);
    ni_var_set_s(v, text);
}

void _ni_op_strconcat(bool runtime_checks) {
    t_runtime_data& rd = *gruntime_data;
    ni_var* right = rd.sp - 1;
    ni_var* left = rd.sp - 2;
    if (runtime_checks) {
        ni_var_check_s(left);
        ni_var_check_s(right);
    }
    join_into_lowest(left, 2);
    rd.sp = right;
}

void _ni_op_strconcat_n_items(int n) {
    ni_var* first = gruntime_data->sp - n;
    for (int i = n - 1; i >= 0; i--) ni_var_check_s(first + i);
    _ni_op_strconcat_n_items_no_debug(n);
}

void _ni_op_strconcat_n_items_no_debug(int n) {
    t_runtime_data& rd = *gruntime_data;
    ni_var* first = rd.sp - n;
    join_into_lowest(first, n);
    rd.sp = first + 1;
}

}  // namespace norvi
