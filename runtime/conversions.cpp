// The conversion built-ins (between numeric types, to and from strings, to and from binary
// values), the binary-value built-ins, the 64-bit bit operations, array information and the
// hexadecimal text functions. The number rules and texts live in core/numconv, shared with
// the interpreter.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtin_support.h"
#include "dates.h"
#include "norv_conversions.h"
#include "norv_dates.h"
#include "numconv.h"

namespace core = norv::core;
using norv::rt::kRecordHeader;
using norv::rt::record_bytes;
using norv::rt::record_length;
using norv::rt::store_cells;
using norv::rt::store_same;
using norv::rt::store_text;
using norv::rt::Utf8Arg;

namespace {

// ---- Values ----

char* as_result(var* result) { return reinterpret_cast<char*>(result); }

// The returned pointer is the result var itself, recast, not the address of its characters.
char* store_string(var* result, const std::string& text, const char* id)
{
    store_text(result, text, id);
    return as_result(result);
}

// The length goes on as an int, so n has to fit in one. A null pointer is replaced by a literal,
// so var_set_b_2 gets a usable address even when there are no bytes.
char* store_binary(var* result, const void* bytes, size_t n, const char* id)
{
    var_set_b_2(result, bytes != nullptr ? static_cast<const char*>(bytes) : "", static_cast<int>(n), id);
    return as_result(result);
}

// The bytes of a binary var (none when it holds no record), or error `number` with `text`.
std::string_view binary_arg(const var* v, int number, const char* text, const char* id)
{
    // The type is tested before bvalue is read, and the lines below rely on runtime_error not
    // returning.
    if (v->var_type != VAR_BINARY) runtime_error(id, number, text, "");
    if (v->data.bvalue == nullptr) return {};
    // The view points into the var's own record and copies nothing, so it is good only until that
    // var is stored to, resized or freed.
    return {record_bytes(v->data.bvalue), static_cast<size_t>(record_length(v->data.bvalue))};
}

// The first 8 bytes of a binary; a shorter one cannot be decoded.
std::string_view eight_bytes(const var* v, const char* id)
{
    std::string_view b = binary_arg(v, 1064, "Variable is not a binary variable", id);
    // The view may be longer than 8 bytes; callers copy just the first 8 and ignore the rest.
    if (b.size() < 8) runtime_error(id, 1064, "Binary variable holds fewer than 8 bytes", "");
    return b;
}

// Looks at the byte stored first in a 16-bit 1: it is 1 on a little-endian machine and 0 on a
// big-endian one.
bool little_endian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Big-endian bytes of an int on any machine.
void int_to_be_bytes(unsigned char* out, int64_t v)
{
    std::memcpy(out, &v, 8);
    // On a little-endian machine the value 1 lies in memory as 01 followed by seven zero bytes;
    // swapping the four outer-to-inner pairs puts the 01 last. A big-endian machine already has
    // that order.
    if (little_endian())
        for (int i = 0; i < 4; ++i) std::swap(out[i], out[7 - i]);
}

// Copies the record bytes as they are stored, without turning them into UTF-8, so the size depends
// on the character mode: a 10-character text gives 10 bytes in ASCII-only mode and 40 with
// four-byte cells.
char* string_record_as_binary(var* result, var* arg1, const char* id)
{
    var_check_s(arg1, id);
    return store_binary(result, record_bytes(arg1->data.svalue), static_cast<size_t>(record_length(arg1->data.svalue)),
                        id);
}

// The reverse of string_record_as_binary: the bytes are taken as finished cells, so they should
// come from the same character mode.
char* binary_as_string(var* result, var* arg1, const char* id)
{
    std::string_view b = binary_arg(arg1, 1058, "Variable is not a binary variable", id);
    // The view still points into arg1 here. That works even when result is arg1, because
    // store_cells assembles a separate record before it stores anything.
    store_cells(result, b.data(), b.size(), id);
    return as_result(result);
}

// Ties the check to the reading, since cells_of itself does not test the type.
core::Cells checked_cells(const var* v, const char* id)
{
    var_check_s(v, id);
    return norv::rt::cells_of(v);
}

// A text argument as the number readers see it (checked with var_check_s first): of any length,
// without a heap block for the usual short number.
struct NumberArg : core::NumberText {
    // The check runs inside the base initializer because the base is built from the cells before
    // this constructor's body starts.
    NumberArg(const var* v, const char* id) : core::NumberText(checked_cells(v, id)) {}
};

// The integer a text starts with (0 when none); one beyond `bits` bits is run-time error 1166,
// the error of every number read from text that does not fit, with `error` and the text.
int64_t integer_from_text(const var* arg1, int bits, const char* error, const char* id)
{
    NumberArg text(arg1, id);
    int64_t value = 0;
    if (!core::text_to_integer(text.view(), bits, value)) runtime_error(id, 1166, error, text.c_str());
    return value;
}

// Returns null for a resizable array that has no rarray yet, so callers must test the pointer
// before using it.
rarray* array_arg(const var* v, int number, const char* text, const char* id)
{
    if (v->var_type != VAR_RESIZABLE_ARRAY) runtime_error(id, number, text, "");
    return static_cast<rarray*>(v->data.pvalue);
}

}  // namespace

extern "C" {

// Beyond a decimal's range the conversion stops, as reading a decimal from text does.
long _norv_cint_to_decimal(long arg1, char* id)
{
    // The range is tested first, so integer_to_decimal is called only with a value that fits. This
    // pair is written by hand, which is why the macro list below has no entry from int to decimal.
    if (!core::integer_fits_decimal(arg1))
        runtime_error(id, 1166, "Decimal value out of range in cint_to_decimal()", std::to_string(arg1).c_str());
    return core::integer_to_decimal(arg1);
}

// The kind names are pasted into both the function name and the tag types: (int, long, byte, char)
// defines char _norv_cint_to_byte(long, char*) using Num_int and Num_byte. The tags are needed
// because int and decimal are both a C long, so the type alone cannot select the rule.
#define NORV_DEFINE_NUMERIC_CONVERSION(from, from_type, to, to_type)       \
    to_type _norv_c##from##_to_##to(from_type arg1, char*)                 \
    {                                                                      \
        return core::convert_number<core::Num_##from, core::Num_##to, to_type>(arg1); \
    }
// Each kind must keep the same C type in every entry: int and decimal are long, medium_int is int,
// byte is char. Under C linkage the symbol name carries no parameter types, so a declaration that
// disagrees in another language or unit would still link.
NORV_DEFINE_NUMERIC_CONVERSION(int, long, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(int, long, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(int, long, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(int, long, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(int, long, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(int, long, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(short_int, short, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(medium_int, int, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(byte, char, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(decimal, long, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, double, double)
NORV_DEFINE_NUMERIC_CONVERSION(float, float, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(double, double, long_double, long double)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, int, long)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, short_int, short)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, medium_int, int)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, byte, char)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, decimal, long)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, float, float)
NORV_DEFINE_NUMERIC_CONVERSION(long_double, long double, double, double)
#undef NORV_DEFINE_NUMERIC_CONVERSION

char* _norv_cint_to_string(var* result, long arg1, char* id) { return store_string(result, std::to_string(arg1), id); }

// A decimal arrives as a long just like an int, so the choice between this function and
// _norv_cint_to_string decides how the same bits are written.
char* _norv_cdecimal_to_string(var* result, long arg1, char* id)
{
    return store_string(result, core::decimal_text(arg1), id);
}

char* _norv_cdouble_to_string(var* result, double arg1, char* id)
{
    return store_string(result, core::double_text(arg1), id);
}

char* _norv_clong_double_to_string(var* result, long double arg1, char* id)
{
    return store_string(result, core::long_double_text(arg1), id);
}

char* _norv_cbool_to_string(var* result, char arg1, char* id)
{
    // Any value other than 0 counts as true, not just 1.
    return store_string(result, arg1 != 0 ? "true" : "false", id);
}

// Nothing is checked in these three functions; both arguments go straight to the formatting
// built-ins.
char* _norv_cdate_to_string(var* result, var* arg1, var* arg2, char* id) { return _norv_dformat(result, arg1, arg2, id); }
char* _norv_ctime_to_string(var* result, var* arg1, var* arg2, char* id) { return _norv_tformat(result, arg1, arg2, id); }
char* _norv_cdatetime_to_string(var* result, var* arg1, var* arg2, char* id)
{
    return _norv_dtformat(result, arg1, arg2, id);
}

char* _norv_cbinary_to_string(var* result, var* arg1, char arg2, char* id)
{
    std::string_view b = binary_arg(arg1, 1058, "Variable is not a binary variable", id);
    // Zero copies the bytes unchanged as cells; any other value writes them as hexadecimal text.
    if (arg2 == 0) {
        store_cells(result, b.data(), b.size(), id);
        return as_result(result);
    }
    return store_string(result,
                        core::bytes_to_hex(reinterpret_cast<const unsigned char*>(b.data()), b.size(), true, false), id);
}

// The narrower readers take the number in 32 bits, as C's atoi does, and keep the low 16 or 8.
short _norv_cstring_to_short_int(var* arg1, char* id)
{
    // Only a number beyond 32 bits is an error. "70000" passes that test and comes back as 4464,
    // its low 16 bits.
    return static_cast<short>(integer_from_text(arg1, 32, "Integer value out of range in cstring_to_short_int()", id));
}

int _norv_cstring_to_medium_int(var* arg1, char* id)
{
    return static_cast<int>(integer_from_text(arg1, 32, "Integer value out of range in cstring_to_medium_int()", id));
}

char _norv_cstring_to_byte(var* arg1, char* id)
{
    // As above with 8 bits: "300" gives 44 and no error.
    return static_cast<char>(integer_from_text(arg1, 32, "Integer value out of range in cstring_to_byte()", id));
}

long _norv_cstring_to_int(var* arg1, char* id)
{
    return integer_from_text(arg1, 64, "Integer value out of range in cstring_to_int()", id);
}

// A value that does not fit stops with error 1166, unlike in the floating-point readers below,
// which report no range error.
long _norv_cstring_to_decimal(var* arg1, char* id)
{
    NumberArg text(arg1, id);
    int64_t hundredths = 0;
    if (!core::text_to_decimal(text.c_str(), hundredths))
        runtime_error(id, 1166, "Decimal value out of range in cstring_to_decimal()", text.c_str());
    return hundredths;
}

// The temporary NumberArg lives until the end of the full expression, so its text is still there
// while atof reads it. Text without a number gives 0, and the value is read as a double before it
// is narrowed.
float _norv_cstring_to_float(var* arg1, char* id) { return static_cast<float>(std::atof(NumberArg(arg1, id).c_str())); }

double _norv_cstring_to_double(var* arg1, char* id) { return std::atof(NumberArg(arg1, id).c_str()); }

// strtold reads at the full width of long double, where atof would first round to a double. The
// null end pointer means that text after the number is ignored.
long double _norv_cstring_to_long_double(var* arg1, char* id) { return std::strtold(NumberArg(arg1, id).c_str(), nullptr); }

char _norv_cstring_to_bool(var* arg1, char* id)
{
    NumberArg text(arg1, id);
    // The comparison is exact: "true" and "TRUE" can give 1, while "True", "1" or "yes" give 0
    // without an error.
    return text.whole() && (text.view() == "true" || text.view() == "TRUE") ? 1 : 0;
}

char* _norv_cstring_to_time(var* result, var* arg1, char* id)
{
    // Only the type is checked, not whether the text is a time; the string is then stored as it
    // stands. _norv_cstring_to_datetime shares this behaviour.
    var_check_s(arg1, id);
    store_same(result, arg1, id);
    return as_result(result);
}

char* _norv_cstring_to_datetime(var* result, var* arg1, char* id) { return _norv_cstring_to_time(result, arg1, id); }

char* _norv_cstring_to_date(var* result, var* arg1, var* arg2, char* id)
{
    Utf8Arg text(arg1, id), layout_name(arg2, id);
    core::DateLayout layout;
    // A layout name that is not recognized is no error: the result is the zero date, and the text
    // in arg1 is not examined.
    if (!core::parse_date_layout(layout_name.view(), layout)) return store_string(result, "0000-00-00", id);
    // Text in this layout needs no rearranging, so it is only validated and then stored unchanged.
    // An invalid date stops with error 1059.
    if (layout == core::DateLayout::YmdDash) {
        if (!core::date_valid(text.view(), layout)) runtime_error(id, 1059, "Invalid date input", text.c_str());
        return store_string(result, std::string(text.view()), id);
    }
    // The converter writes into this fixed buffer, so its output with the closing zero must stay
    // within 16 bytes.
    char date[16];
    convert_date_to_yyyymmdd(date, const_cast<char*>(text.c_str()), const_cast<char*>(layout_name.c_str()), id);
    return store_string(result, date, id);
}

char* _norv_cstring_to_binary(var* result, var* arg1, char arg2, char* id)
{
    // Only 1 asks for hexadecimal decoding; any other value copies the string's record bytes.
    if (arg2 != 1) return string_record_as_binary(result, arg1, id);
    Utf8Arg text(arg1, id);
    // A std::string keeps its own length, so decoded zero bytes survive: "0041" becomes two bytes,
    // the first of them zero.
    std::string bytes;
    if (!core::hex_to_bytes(text.view(), bytes))
        runtime_error(id, 1085, "Text string must be a multiple of 2 in length", "");
    return store_binary(result, bytes.data(), bytes.size(), id);
}

// These three store the text of the value, not a packed form, and do not test whether it is a
// valid date or time.
char* _norv_cdate_to_binary(var* result, var* arg1, char* id) { return string_record_as_binary(result, arg1, id); }
char* _norv_ctime_to_binary(var* result, var* arg1, char* id) { return string_record_as_binary(result, arg1, id); }
char* _norv_cdatetime_to_binary(var* result, var* arg1, char* id) { return string_record_as_binary(result, arg1, id); }

// The byte order is fixed, so the binary is the same on every machine: 258 is stored as six zero
// bytes, then 01 and 02. _norv_cbinary_to_int relies on this order.
char* _norv_cint_to_binary(var* result, long arg1, char* id)
{
    unsigned char bytes[8];
    int_to_be_bytes(bytes, arg1);
    return store_binary(result, bytes, 8, id);
}

// Decimals and doubles are stored in the machine's own byte order.
char* _norv_cdecimal_to_binary(var* result, long arg1, char* id) { return store_binary(result, &arg1, 8, id); }
// The size 8 here and in the decimal version relies on double and long being 8 bytes wide.
char* _norv_cdouble_to_binary(var* result, double arg1, char* id) { return store_binary(result, &arg1, 8, id); }

// The bytes become the text without a check, so a binary of any content or length is accepted.
char* _norv_cbinary_to_date(var* result, var* arg1, char* id) { return binary_as_string(result, arg1, id); }
char* _norv_cbinary_to_time(var* result, var* arg1, char* id) { return binary_as_string(result, arg1, id); }
char* _norv_cbinary_to_datetime(var* result, var* arg1, char* id) { return binary_as_string(result, arg1, id); }

long _norv_cbinary_to_int(var* arg1, char* id)
{
    unsigned char be[8];
    std::memcpy(be, eight_bytes(arg1, id).data(), 8);
    int64_t v = 0;
    // Each step moves the value up by 8 bits and adds the next byte: final bytes 01 and 02 give 1,
    // then 1 * 256 + 2 = 258. The shift is done unsigned so that bits reaching the sign position
    // cause no signed overflow.
    for (unsigned char b : be) v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8 | b);
    return v;
}

long _norv_cbinary_to_decimal(var* arg1, char* id)
{
    long v;
    // The bytes are copied in the machine's own order, matching _norv_cdecimal_to_binary; a binary
    // made on a machine of the other byte order would read as a different number. memcpy also
    // avoids needing an aligned record.
    std::memcpy(&v, eight_bytes(arg1, id).data(), 8);
    return v;
}

double _norv_cbinary_to_double(var* arg1, char* id)
{
    double v;
    std::memcpy(&v, eight_bytes(arg1, id).data(), 8);
    return v;
}

// A date that is not valid gives the null datetime, never what the result held before.
char* _norv_cdate_to_datetime(var* result, var* arg1, char* id)
{
    Utf8Arg date(arg1, id);
    bool valid = core::date_valid(date.view(), core::DateLayout::YmdDash);
    // The time part is 99:99:99 in both cases: 2024-05-01 gives "2024-05-01 99:99:99", and an
    // invalid date gives "0000-00-00 99:99:99".
    return store_string(result, std::string(valid ? date.view() : "0000-00-00") + " 99:99:99", id);
}

long _norv_bsize(var* arg1, char* id)
{
    // The size counts bytes, and a binary var that holds no record gives 0.
    return static_cast<long>(binary_arg(arg1, 1052, "Variable is not a binary variable", id).size());
}

long _norv_bget_byte(var* arg1, long arg2, char* id)
{
    std::string_view b = binary_arg(arg1, 1052, "Variable is not a binary variable", id);
    // Positions run from 0 to size - 1, so an empty binary has no valid one.
    if (arg2 < 0 || static_cast<uint64_t>(arg2) >= b.size())
        runtime_error(id, 1052, "Attempt to get a byte beyond the size of the data variable.", "");
    // Going through unsigned char keeps the result between 0 and 255; a byte of FF gives 255 where
    // a signed char would give -1.
    return static_cast<unsigned char>(b[static_cast<size_t>(arg2)]);
}

void _norv_bset_byte(var* arg1, long arg2, long arg3, char* id)
{
    std::string_view b = binary_arg(arg1, 1053, "Variable is not a binary variable", id);
    if (arg2 < 0 || static_cast<uint64_t>(arg2) >= b.size())
        runtime_error(id, 1052, "Attempt to set a byte beyond the size of the data variable.", "");
    // Writes into the var's record in place, leaving its size alone. The range test above has
    // already ruled out a null record, whose size is 0. Only the low 8 bits of arg3 are kept, so
    // 321 stores 65.
    record_bytes(arg1->data.bvalue)[arg2] = static_cast<char>(arg3);
}

// New bytes of a grown binary are zero.
void _norv_bset_size(var* arg1, long arg2, char* id)
{
    // An empty var is accepted too and becomes a binary at the end of this function.
    if (arg1->var_type != VAR_EMPTY && arg1->var_type != VAR_BINARY)
        runtime_error(id, 1056, "Variable is not empty or a binary variable", "");
    if (arg2 < 0) runtime_error(id, 1056, "Negative size for a binary variable", "");
    // bvalue is read only from a binary var. rec is null for an empty var and also for a binary
    // that has no record yet.
    char* rec = arg1->var_type == VAR_BINARY ? arg1->data.bvalue : nullptr;
    int_64 old = rec != nullptr ? record_length(rec) : 0;
    // Shrinking only rewrites the length and keeps the block. Growing again does not bring the cut
    // bytes back: after 8, 4, 8 the last four are zero, since only the 4 counted bytes are copied.
    // With no record, even size 0 goes on to allocate one.
    if (rec != nullptr && arg2 <= old) {
        norv::rt::set_record_length(rec, arg2);
        return;
    }
    char* grown = norv::rt::new_record(arg2, true, id);
    // The copy must come before the free, because it reads the old record. Only the characters are
    // copied, as the new record has its own header with the new length.
    if (old > 0) std::memcpy(grown + kRecordHeader, rec + kRecordHeader, static_cast<size_t>(old));
    if (rec != nullptr) _free(rec);
    arg1->data.bvalue = grown;
    arg1->var_type = VAR_BINARY;
}

void _norv_bclear(var* arg1, long arg2, char* id)
{
    std::string_view b = binary_arg(arg1, 1057, "Variable is not a binary variable", id);
    // The empty test also covers a var without a record, so memset is not given a null address.
    // Only the low 8 bits of arg2 are used, and the size stays as it was.
    if (!b.empty()) std::memset(record_bytes(arg1->data.bvalue), static_cast<unsigned char>(arg2), b.size());
}

char* _norv_bint_to_hex(var* result, long arg1, char arg2, char* id)
{
    unsigned char bytes[8];
    // Big-endian bytes make the hexadecimal text start with the most significant digits on any
    // machine.
    int_to_be_bytes(bytes, arg1);
    return store_string(result, core::bytes_to_hex(bytes, 8, true, arg2 != 0), id);
}

// The Utf8Arg temporary outlives the call, so the view passed to hex_to_int64 stays valid while it
// is read.
long _norv_bhex_to_int(var* arg1, char* id) { return core::hex_to_int64(Utf8Arg(arg1, id).view()); }

long _norv_bit_and(long arg1, long arg2, char*) { return arg1 & arg2; }
long _norv_bit_or(long arg1, long arg2, char*) { return arg1 | arg2; }
long _norv_bit_xor(long arg1, long arg2, char*) { return arg1 ^ arg2; }
long _norv_bit_not(long arg1, char*) { return ~arg1; }
long _norv_bit_shift_left(long arg1, long arg2, char*)
{
    // The count is masked to 0 to 63, since shifting by 64 or more is undefined in C++: 64 shifts
    // by 0, 65 by 1 and -1 by 63. The unsigned type lets bits move into or past the sign position.
    return static_cast<long>(static_cast<uint64_t>(arg1) << (static_cast<uint64_t>(arg2) & 63));
}
// The value stays signed, so the usual compilers copy the sign bit in from the left: -8 shifted by
// 1 gives -4.
long _norv_bit_shift_right(long arg1, long arg2, char*) { return arg1 >> (static_cast<uint64_t>(arg2) & 63); }
// One common bit is enough: 4 tested against 6 gives 1 although bit 2 of the mask's value is
// missing.
char _norv_bit_is_set(long arg1, long arg2, char*) { return (arg1 & arg2) != 0 ? 1 : 0; }

// An array that was never sized has no dimensions.
long _norv_array_number_of_dimensions(var* arg1, char* id)
{
    rarray* r = array_arg(arg1, 1069, "Parameter 1 to array_number_of_dimensions must be a resizable array", id);
    return r != nullptr ? r->number_of_dimensions : 0;
}

long _norv_array_index_size(var* arg1, long arg2, char* id)
{
    rarray* r = array_arg(arg1, 1065, "Parameter 1 to array_index_size must be a resizable array", id);
    long dims = r != nullptr ? r->number_of_dimensions : 0;
    // Indexes count from 1. Below that the error is 1067, beyond the last dimension 1068. An array
    // that was never sized has dims 0, so every index fails here and r is not null at the return.
    if (arg2 <= 0) runtime_error(id, 1067, "Invalid index number in array_index_size", "");
    if (arg2 > dims) runtime_error(id, 1068, "Invalid index number in array_index_size", "");
    // The sizes are held in reverse order: with three dimensions, index 1 reads index_size[2] and
    // index 3 reads index_size[0].
    return r->index_size[dims - arg2];
}

void dec_to_hex(char* dest, unsigned char* src, int_64 num_bytes, int asc, int pad_with_leading_zeros)
{
    std::string hex = core::bytes_to_hex(src, static_cast<size_t>(num_bytes), asc != 0, pad_with_leading_zeros != 0);
    // The extra byte copies the closing zero. dest must have room for it and up to two digits per
    // source byte, so 17 bytes for an 8-byte number.
    std::memcpy(dest, hex.c_str(), hex.size() + 1);
}

void hex_to_binary(unsigned char* dest, char* src, char* id)
{
    std::string bytes;
    if (!core::hex_to_bytes(src, bytes)) runtime_error(id, 1085, "Text string must be a multiple of 2 in length", "");
    // Neither a closing zero nor a length is handed back, so the caller must know the size and
    // provide one byte for every two digits. On bad text the error comes before dest is touched.
    std::memcpy(dest, bytes.data(), bytes.size());
}

int_64 hex_to_int(char* src, char*) { return core::hex_to_int64(src); }

// The value goes on unmasked, so the caller has to pass a single nibble, 0 to 15.
unsigned char dec_to_hex_1_nibble(unsigned char i) { return static_cast<unsigned char>(core::hex_digit(i)); }

unsigned char hex_to_dec_1_char(char ch) { return static_cast<unsigned char>(core::hex_value(ch)); }

// A comparison with NaN is false, so num2 is returned then: max(NaN, 1) gives 1, but max(1, NaN)
// gives NaN.
double max(double num1, double num2) { return num1 > num2 ? num1 : num2; }

}  // extern "C"
