// Conversion built-ins: between the numeric types, numbers to and from texts, texts and
// numbers to and from binary values, and the bit operations on ints. The numeric rules and
// number texts are the shared core algorithms, so both tools convert identically.
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors.h"
#include "families.h"
#include "dates.h"
#include "numconv.h"

namespace norvi::builtins {

namespace core = norv::core;

namespace {

// ---- Numeric conversions ----

// The C type that holds a value of each numeric type while converting.
template <typename N> struct t_held;
template <> struct t_held<core::Num_int> { using type = int64_t; };
template <> struct t_held<core::Num_short_int> { using type = int16_t; };
template <> struct t_held<core::Num_medium_int> { using type = int32_t; };
template <> struct t_held<core::Num_byte> { using type = int8_t; };
template <> struct t_held<core::Num_decimal> { using type = int64_t; };
template <> struct t_held<core::Num_float> { using type = float; };
template <> struct t_held<core::Num_double> { using type = double; };
template <> struct t_held<core::Num_long_double> { using type = long double; };

// Argument k at its type's width: the low bits of the slot's integer, or its double
// narrowed to single precision or widened to extended precision.
template <typename N> typename t_held<N>::type arg(const t_call& c, int k) {
    if constexpr (N::kind == core::NumKind::Integer || N::kind == core::NumKind::Decimal)
        return static_cast<typename t_held<N>::type>(c.i(k));
    else
        return static_cast<typename t_held<N>::type>(c.n(k));
}

template <typename N> t_word word_of(typename t_held<N>::type v) {
    if constexpr (N::kind == core::NumKind::Integer || N::kind == core::NumKind::Decimal)
        return word_i(static_cast<int_64>(v));
    else
        return word_n(static_cast<double>(v));
}

template <typename From, typename To> t_word numeric(const t_call& c) {
    using ToT = typename t_held<To>::type;
    return word_of<To>(core::convert_number<From, To, ToT>(arg<From>(c, 0)));
}

// ---- Texts ----

t_word text_result(t_call& c, const std::string& utf8) {
    set_utf8(c.result, utf8);
    return word_none();
}

t_word same_text(t_call& c) {
    norv::core::Cells t = c.cells(0);
    set_cells(c.result, t.p, t.len);
    return word_none();
}

// A number argument as the string-to-number conversions read it: of any length, without a heap
// block for the usual short number.
struct t_number_text : core::NumberText {
    explicit t_number_text(const t_call& c) : core::NumberText(c.cells(0)) {}
};

// A number read from text that does not fit stops the run: 176 for the integer readers, 177 for
// the decimal one, never a saturated or cut value.
[[noreturn]] void out_of_range(int number, const t_number_text& t) {
    ni_runtime_error(number, std::string("Invalid numerical constant: '") + t.c_str() + "'");
}

// The integer the text starts with (0 when none), of at most `bits` bits.
int64_t integer_from_text(const t_call& c, int bits) {
    t_number_text t(c);
    int64_t value = 0;
    if (!core::text_to_integer(t.view(), bits, value)) out_of_range(176, t);
    return value;
}

// ---- Binary values ----

void binary_result(t_call& c, const void* bytes, size_t n) {
    ni_var_set_b_2(c.result, n != 0 ? static_cast<const char*>(bytes) : "", static_cast<int>(n));
}

// The bytes of a binary argument (none when it holds no record); a slot that is not a
// binary stops with run-time error `error`.
std::string_view binary_arg(const t_call& c, int k, int error) {
    const ni_var* v = c.a[k];
    if (v->var_type != VAR_BINARY) ni_runtime_error(error, "Variable is not a binary variable");
    if (v->bvalue == nullptr) return {};
    return {ni_rec_data(v->bvalue), static_cast<size_t>(ni_rec_len(v->bvalue))};
}

// The first 8 bytes of a binary; a shorter one (or one without a record) cannot be decoded and
// stops the run, as it does compiled.
void first_eight(const t_call& c, int error, unsigned char out[8]) {
    std::string_view b = binary_arg(c, 0, error);
    if (b.size() < 8) ni_runtime_error(224, "Binary variable holds fewer than 8 bytes");
    std::memcpy(out, b.data(), 8);
}

t_word string_cells_as_binary(t_call& c) {
    const char* rec = c.s(0);
    binary_result(c, ni_rec_data(rec), static_cast<size_t>(ni_rec_len(rec)));
    return word_none();
}

t_word binary_as_string(t_call& c, int error) {
    std::string_view b = binary_arg(c, 0, error);
    set_cells(c.result, b.data(), b.size());
    return word_none();
}

}  // namespace

// Beyond a decimal's range the conversion stops, as reading a decimal from text does.
t_word _ni_norv_cint_to_decimal(t_call& c) {
    if (!core::integer_fits_decimal(c.i(0)))
        ni_runtime_error(177, "Invalid numerical constant: '" + std::to_string(c.i(0)) + "'");
    return word_i(core::integer_to_decimal(c.i(0)));
}

#define NI_NUMERIC(from, to) \
    t_word _ni_norv_c##from##_to_##to(t_call& c) { return numeric<core::Num_##from, core::Num_##to>(c); }
NI_NUMERIC(int, short_int)
NI_NUMERIC(int, medium_int)
NI_NUMERIC(int, byte)
NI_NUMERIC(int, float)
NI_NUMERIC(int, double)
NI_NUMERIC(int, long_double)
NI_NUMERIC(short_int, int)
NI_NUMERIC(short_int, medium_int)
NI_NUMERIC(short_int, byte)
NI_NUMERIC(short_int, decimal)
NI_NUMERIC(short_int, float)
NI_NUMERIC(short_int, double)
NI_NUMERIC(short_int, long_double)
NI_NUMERIC(medium_int, int)
NI_NUMERIC(medium_int, short_int)
NI_NUMERIC(medium_int, byte)
NI_NUMERIC(medium_int, decimal)
NI_NUMERIC(medium_int, float)
NI_NUMERIC(medium_int, double)
NI_NUMERIC(medium_int, long_double)
NI_NUMERIC(byte, int)
NI_NUMERIC(byte, short_int)
NI_NUMERIC(byte, medium_int)
NI_NUMERIC(byte, decimal)
NI_NUMERIC(byte, float)
NI_NUMERIC(byte, double)
NI_NUMERIC(byte, long_double)
NI_NUMERIC(decimal, int)
NI_NUMERIC(decimal, short_int)
NI_NUMERIC(decimal, medium_int)
NI_NUMERIC(decimal, byte)
NI_NUMERIC(decimal, float)
NI_NUMERIC(decimal, double)
NI_NUMERIC(decimal, long_double)
NI_NUMERIC(float, int)
NI_NUMERIC(float, short_int)
NI_NUMERIC(float, medium_int)
NI_NUMERIC(float, byte)
NI_NUMERIC(float, decimal)
NI_NUMERIC(float, double)
NI_NUMERIC(float, long_double)
NI_NUMERIC(double, int)
NI_NUMERIC(double, short_int)
NI_NUMERIC(double, medium_int)
NI_NUMERIC(double, byte)
NI_NUMERIC(double, decimal)
NI_NUMERIC(double, float)
NI_NUMERIC(double, long_double)
NI_NUMERIC(long_double, int)
NI_NUMERIC(long_double, short_int)
NI_NUMERIC(long_double, medium_int)
NI_NUMERIC(long_double, byte)
NI_NUMERIC(long_double, decimal)
NI_NUMERIC(long_double, float)
NI_NUMERIC(long_double, double)
#undef NI_NUMERIC

// ---- Numbers to texts ----

t_word _ni_norv_cint_to_string(t_call& c) { return text_result(c, std::to_string(c.i(0))); }
t_word _ni_norv_cshort_int_to_string(t_call& c) { return text_result(c, std::to_string(arg<core::Num_short_int>(c, 0))); }
t_word _ni_norv_cmedium_int_to_string(t_call& c) { return text_result(c, std::to_string(arg<core::Num_medium_int>(c, 0))); }
t_word _ni_norv_cbyte_to_string(t_call& c) { return text_result(c, std::to_string(arg<core::Num_byte>(c, 0))); }
t_word _ni_norv_cdecimal_to_string(t_call& c) { return text_result(c, core::decimal_text(c.i(0))); }
t_word _ni_norv_cfloat_to_string(t_call& c) { return text_result(c, core::double_text(arg<core::Num_float>(c, 0))); }
t_word _ni_norv_cdouble_to_string(t_call& c) { return text_result(c, core::double_text(c.n(0))); }
t_word _ni_norv_clong_double_to_string(t_call& c) {
    return text_result(c, core::long_double_text(arg<core::Num_long_double>(c, 0)));
}
// A bool is its low byte.
t_word _ni_norv_cbool_to_string(t_call& c) {
    return text_result(c, static_cast<unsigned char>(c.i(0)) != 0 ? "true" : "false");
}

// ---- Texts to numbers: a leading number parsed the C library's way, 0 when there is none ----

t_word _ni_norv_cstring_to_int(t_call& c) { return word_i(integer_from_text(c, 64)); }
// Parsed into 32 bits first, as the compiled runtime does, then narrowed by the dispatch.
t_word _ni_norv_cstring_to_medium_int(t_call& c) { return word_i(integer_from_text(c, 32)); }
t_word _ni_norv_cstring_to_short_int(t_call& c) { return word_i(integer_from_text(c, 32)); }
t_word _ni_norv_cstring_to_byte(t_call& c) { return word_i(integer_from_text(c, 32)); }
t_word _ni_norv_cstring_to_decimal(t_call& c) {
    t_number_text t(c);
    int64_t hundredths = 0;
    if (!core::text_to_decimal(t.c_str(), hundredths)) out_of_range(177, t);
    return word_i(hundredths);
}
t_word _ni_norv_cstring_to_double(t_call& c) { return word_n(std::atof(t_number_text(c).c_str())); }
t_word _ni_norv_cstring_to_float(t_call& c) { return word_n(static_cast<float>(std::atof(t_number_text(c).c_str()))); }
t_word _ni_norv_cstring_to_long_double(t_call& c) {
    return word_n(static_cast<double>(std::strtold(t_number_text(c).c_str(), nullptr)));
}
// Only the two exact spellings are true.
t_word _ni_norv_cstring_to_bool(t_call& c) {
    t_number_text t(c);
    return word_i(t.whole() && (t.view() == "true" || t.view() == "TRUE") ? 1 : 0);
}

// ---- Dates and times ----

t_word _ni_norv_cdate_to_string(t_call& c) { return _ni_norv_dformat(c); }
t_word _ni_norv_ctime_to_string(t_call& c) { return _ni_norv_tformat(c); }
t_word _ni_norv_cdatetime_to_string(t_call& c) { return _ni_norv_dtformat(c); }

// A date in one of the four layouts becomes "yyyy-mm-dd"; another layout gives the null date.
t_word _ni_norv_cstring_to_date(t_call& c) {
    const char* text_rec = c.s(0);
    const char* layout_rec = c.s(1);
    std::string text = utf8_of(text_rec), layout = utf8_of(layout_rec);
    norv::core::DateLayout parsed;
    if (!norv::core::parse_date_layout(layout, parsed)) return text_result(c, "0000-00-00");
    if (parsed != norv::core::DateLayout::YmdDash) return text_result(c, convert_date_to_yyyymmdd(text, layout));
    if (!ni_check_date_valid(text, layout)) ni_runtime_error(113, "Invalid date input");
    set_cells(c.result, ni_rec_data(text_rec), static_cast<size_t>(ni_rec_len(text_rec)));
    return word_none();
}

// A date that is not valid gives the null datetime rather than no value.
t_word _ni_norv_cdate_to_datetime(t_call& c) {
    std::string date = utf8_of(c.s(0));
    if (!ni_check_date_valid(date, "yyyy-mm-dd")) return text_result(c, "0000-00-00 99:99:99");
    return text_result(c, date + " 99:99:99");
}

// Times and datetimes are taken as they are.
t_word _ni_norv_cstring_to_time(t_call& c) { return same_text(c); }
t_word _ni_norv_cstring_to_datetime(t_call& c) { return same_text(c); }

// ---- Binary values ----

t_word _ni_norv_cbinary_to_string(t_call& c) {
    std::string_view b = binary_arg(c, 0, 112);
    if (static_cast<unsigned char>(c.i(1)) == 0) {
        set_cells(c.result, b.data(), b.size());
        return word_none();
    }
    return text_result(c, core::bytes_to_hex(reinterpret_cast<const unsigned char*>(b.data()), b.size(), true, false));
}

// With as_hex exactly 1 the text's UTF-8 bytes are read as hexadecimal pairs: the binary
// has one byte per pair of bytes, so a text with characters beyond ASCII never writes past
// the binary it makes.
t_word _ni_norv_cstring_to_binary(t_call& c) {
    if (static_cast<unsigned char>(c.i(1)) != 1) return string_cells_as_binary(c);
    std::string bytes;
    if (!core::hex_to_bytes(utf8_of(c.s(0)), bytes))
        ni_runtime_error(149, "Text string must be a multiple of 2 in length");
    binary_result(c, bytes.data(), bytes.size());
    return word_none();
}

t_word _ni_norv_cdate_to_binary(t_call& c) { return string_cells_as_binary(c); }
t_word _ni_norv_ctime_to_binary(t_call& c) { return string_cells_as_binary(c); }
t_word _ni_norv_cdatetime_to_binary(t_call& c) { return string_cells_as_binary(c); }

t_word _ni_norv_cbinary_to_date(t_call& c) { return binary_as_string(c, 118); }
t_word _ni_norv_cbinary_to_time(t_call& c) { return binary_as_string(c, 119); }
t_word _ni_norv_cbinary_to_datetime(t_call& c) { return binary_as_string(c, 120); }

// An int's binary is most significant byte first on any machine.
t_word _ni_norv_cint_to_binary(t_call& c) {
    uint64_t v = static_cast<uint64_t>(c.i(0));
    unsigned char bytes[8];
    for (int k = 7; k >= 0; --k, v >>= 8) bytes[k] = static_cast<unsigned char>(v);
    binary_result(c, bytes, 8);
    return word_none();
}

t_word _ni_norv_cbinary_to_int(t_call& c) {
    unsigned char bytes[8];
    first_eight(c, 121, bytes);
    uint64_t v = 0;
    for (unsigned char b : bytes) v = v << 8 | b;
    return word_i(static_cast<int_64>(v));
}

// Decimals and doubles keep the machine's own byte order.
t_word _ni_norv_cdecimal_to_binary(t_call& c) {
    int_64 v = c.i(0);
    binary_result(c, &v, 8);
    return word_none();
}

t_word _ni_norv_cdouble_to_binary(t_call& c) {
    double v = c.n(0);
    binary_result(c, &v, 8);
    return word_none();
}

t_word _ni_norv_cbinary_to_decimal(t_call& c) {
    unsigned char bytes[8];
    first_eight(c, 122, bytes);
    int_64 v;
    std::memcpy(&v, bytes, 8);
    return word_i(v);
}

t_word _ni_norv_cbinary_to_double(t_call& c) {
    unsigned char bytes[8];
    first_eight(c, 123, bytes);
    double v;
    std::memcpy(&v, bytes, 8);
    return word_n(v);
}

// ---- Bit operations on 64-bit ints; shift counts are taken modulo 64 ----

t_word _ni_norv_bit_and(t_call& c) { return word_i(c.i(0) & c.i(1)); }
t_word _ni_norv_bit_or(t_call& c) { return word_i(c.i(0) | c.i(1)); }
t_word _ni_norv_bit_xor(t_call& c) { return word_i(c.i(0) ^ c.i(1)); }
t_word _ni_norv_bit_not(t_call& c) { return word_i(~c.i(0)); }
t_word _ni_norv_bit_shift_left(t_call& c) {
    return word_i(static_cast<int_64>(static_cast<uint64_t>(c.i(0)) << (static_cast<uint64_t>(c.i(1)) & 63)));
}
// Arithmetic: the sign bit is copied in.
t_word _ni_norv_bit_shift_right(t_call& c) { return word_i(c.i(0) >> (static_cast<uint64_t>(c.i(1)) & 63)); }
// The second argument is a mask, not a bit number.
t_word _ni_norv_bit_is_set(t_call& c) { return word_i((c.i(0) & c.i(1)) != 0 ? 1 : 0); }

}  // namespace norvi::builtins
