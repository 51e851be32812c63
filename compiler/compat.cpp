// Type compatibility, the numeric promotion table, call-argument checks and the C text of every
// conversion the compiler inserts by itself.
#include "decl_util.h"
#include "scanner.h"

namespace norvc {

using namespace declutil;

namespace {

// Rows and columns of the promotion table: int, short_int, medium_int, byte, float, double, long_double.
enum NumericIndex { kInt, kShort, kMedium, kByte, kFloat, kDouble, kLongDouble, kNone };

// Matches the exact keyword text held in the scan state. A type outside the seven, decimal
// included, gives kNone, whose value 7 lies one past the last row and column of kPromotion, so a
// caller must test for it before indexing.
NumericIndex numeric_index(const Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    if (t == s.token_text_int) return kInt;
    if (t == s.token_text_short_int) return kShort;
    if (t == s.token_text_medium_int) return kMedium;
    if (t == s.token_text_byte) return kByte;
    if (t == s.token_text_float) return kFloat;
    if (t == s.token_text_double) return kDouble;
    if (t == s.token_text_long_double) return kLongDouble;
    return kNone;
}

// Result of L (row) op R (column). Deliberately not symmetric: int with float gives float, float
// with int gives double.
constexpr NumericIndex kPromotion[7][7] = {
    /* int         */ {kInt, kInt, kInt, kInt, kFloat, kDouble, kLongDouble},
    /* short_int   */ {kInt, kShort, kMedium, kShort, kFloat, kDouble, kLongDouble},
    /* medium_int  */ {kInt, kMedium, kMedium, kMedium, kFloat, kDouble, kLongDouble},
    /* byte        */ {kInt, kShort, kMedium, kByte, kFloat, kDouble, kLongDouble},
    /* float       */ {kDouble, kFloat, kDouble, kFloat, kFloat, kDouble, kLongDouble},
    /* double      */ {kDouble, kDouble, kDouble, kDouble, kDouble, kDouble, kLongDouble},
    /* long_double */ {kLongDouble, kLongDouble, kLongDouble, kLongDouble, kLongDouble, kLongDouble, kLongDouble},
};

// The way back from an index to the type's spelling. The default case answers for kLongDouble but
// would also catch kNone, so callers pass only entries read from kPromotion, which holds no kNone.
// The reference points into the scan state and is not a copy.
const std::string &numeric_spelling(const Compile &c, NumericIndex i) {
    const ScanState &s = c.scan;
    switch (i) {
        case kInt: return s.token_text_int;
        case kShort: return s.token_text_short_int;
        case kMedium: return s.token_text_medium_int;
        case kByte: return s.token_text_byte;
        case kFloat: return s.token_text_float;
        case kDouble: return s.token_text_double;
        default: return s.token_text_long_double;
    }
}

bool is_double_or_float(const Compile &c, const std::string &t) {
    return t == c.scan.token_text_double || t == c.scan.token_text_float;
}

// Rewrites the C text in place, so the variable's old content becomes the argument: x turns into
// _norvsys_conv_int_to_decimal( x). Calling it twice on one text nests the calls.
void wrap(std::string &text, const char *function) { text = std::string(function) + "( " + text + ")"; }

// Promotion when exactly one side (dec_text) is decimal and the other side is `other`.
std::string promote_with_decimal(Compile &c, const std::string &other, std::string &dec_text, std::string &other_text) {
    // An int operand is the one case where the decimal side wins: the other text is converted and
    // dec_text stays as it is. In the cases below the decimal is converted instead.
    if (is_int_type(c, other)) {
        wrap(other_text, "_norvsys_conv_int_to_decimal");
        return c.scan.token_text_decimal;
    }
    // A float operand also yields double here, because the decimal's text becomes a double; the
    // result never drops to float.
    if (is_double_or_float(c, other)) {
        wrap(dec_text, "_norvsys_conv_decimal_to_double");
        return c.scan.token_text_double;
    }
    if (other == c.scan.token_text_long_double) {
        wrap(dec_text, "_norvsys_conv_decimal_to_long_double");
        return c.scan.token_text_long_double;
    }
    // No common type: the empty string tells the caller so, and neither text has been touched.
    return "";
}

void report_void_value(Compile &c) {
    semantic_error(c, 304, "Cannot use this function in this context because it doesn't return a value (void).");
}

}  // namespace

// Two link types match when one ends in the general link and the other agrees with it on every
// word before the last. Plain equality is not tested here; callers compare the strings themselves.
bool is_compatible_link_types(Compile &c, const std::string &a, const std::string &b) {
    std::vector<std::string> wa = split_words(a), wb = split_words(b);
    // ends_in_general reads the last three words by index, so a shorter list has to be turned away
    // first or the unsigned n - 3 would wrap around.
    if (wa.size() <= 2 || wb.size() <= 2) return false;
    auto ends_in_general = [&](const std::vector<std::string> &w) {
        std::size_t n = w.size();
        return w[n - 3] == c.scan.token_text_link && w[n - 2] == c.scan.token_text_to &&
               w[n - 1] == c.scan.token_text_general;
    };
    // `general_side` ends in "link to general": the other side must start with all its words but the last.
    auto fits = [](const std::vector<std::string> &general_side, const std::vector<std::string> &other) {
        std::size_t n = general_side.size();
        // The loop reads n - 1 words of the other side, so that many must exist. For "link to
        // general" n is 3: "link to customer" passes on its first two words, and extra words after
        // them are not looked at.
        if (other.size() + 1 < n) return false;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (other[i] != general_side[i]) return false;
        }
        return true;
    };
    // When both sides end in general, b alone serves as the pattern, so the order of the arguments
    // can matter in that case.
    if (ends_in_general(wb)) return fits(wb, wa);
    if (ends_in_general(wa)) return fits(wa, wb);
    return false;
}

// Only answers whether a value may be supplied; it changes no text. Two numeric types pass in
// either direction, narrowing included, so the caller still has to generate the conversion.
bool is_compatible_types(Compile &c, const std::string &type_required, const std::string &type_supplied) {
    if (type_required == type_supplied) return true;
    if (is_numeric_type(c, type_required) && is_numeric_type(c, type_supplied)) return true;
    return is_compatible_link_types(c, type_required, type_supplied);
}

// Returns the result type of a binary operation, or an empty string when there is none. Only the
// decimal cases rewrite text1 or text2; for the table's types the operands' texts stay as they
// are.
std::string promote_numeric_type(Compile &c, const std::string &type1, const std::string &type2, std::string &text1,
                                 std::string &text2) {
    // Equal types return before any numeric test, so a pair of equal non-numeric types also gives
    // its own type, not the empty string. It also ensures that at most one side is decimal below.
    if (type1 == type2) return type1;
    const std::string &dec = c.scan.token_text_decimal;
    if (type1 == dec) return promote_with_decimal(c, type2, text1, text2);
    // Types and texts are swapped together, so the decimal's text still arrives as dec_text and
    // each conversion lands on its own operand.
    if (type2 == dec) return promote_with_decimal(c, type1, text2, text1);
    NumericIndex l = numeric_index(c, type1), r = numeric_index(c, type2);
    // Besides reporting that no promotion exists, this keeps kNone from indexing outside the
    // table.
    if (l == kNone || r == kNone) return "";
    // The left type picks the row: short_int with float reads row 1, column 4 and gives float,
    // while float with medium_int reads row 4, column 2 and gives double.
    return numeric_spelling(c, kPromotion[l][r]);
}

// Turns the C text of a type_from value into one of type_to, in place. Pairs without decimal that
// reach the end get a C cast with no check that they are compatible, so that question belongs to
// is_compatible_types beforehand.
void generate_type_conversion_if_necessary(Compile &c, const std::string &type_from, const std::string &type_to,
                                           std::string &text) {
    const ScanState &s = c.scan;
    if (type_from == s.token_text_void) report_void_value(c);
    if (type_from == type_to || is_compatible_link_types(c, type_from, type_to)) return;
    // Decimals go through runtime functions in both directions, and both branches return before
    // the C cast at the end.
    if (type_from == s.token_text_decimal) {
        if (is_double_or_float(c, type_to)) {
            wrap(text, "_norvsys_conv_decimal_to_double");
        } else if (type_to == s.token_text_long_double) {
            wrap(text, "_norvsys_conv_decimal_to_long_double");
        } else if (is_int_type(c, type_to)) {
            wrap(text, "_norvsys_conv_decimal_to_int");
            // The setting silences only the warning; the truncating conversion has already been
            // put into the text.
            if (s.gshow_warnings) {
                syntax_warning(c, 5,
                               "Conversion of a decimal to an int, fractional part truncated. Use cdecimal_to_int() "
                               "if this is intentional.");
            }
        } else {
            semantic_error(c, 214, "No type conversion from " + type_from + " to " + type_to +
                                       " available, use a type conversion function.");
        }
        return;
    }
    if (type_to == s.token_text_decimal) {
        if (is_int_type(c, type_from)) wrap(text, "_norvsys_conv_int_to_decimal");
        else if (is_double_or_float(c, type_from)) wrap(text, "_norvsys_conv_double_to_decimal");
        else if (type_from == s.token_text_long_double) wrap(text, "_norvsys_conv_long_double_to_decimal");
        return;
    }
    // A C cast of a floating value beyond the int range is undefined; the runtime's conversion
    // saturates (and narrower ints then keep the low bits, as integers narrow).
    if (is_int_type(c, type_to) && is_double_or_float(c, type_from)) wrap(text, "_norvsys_conv_double_to_int");
    else if (is_int_type(c, type_to) && type_from == s.token_text_long_double)
        wrap(text, "_norvsys_conv_long_double_to_int");
    // The cast goes around any saturating call added above, so that call runs first and the cast
    // then narrows its result. The inner parentheses make the cast cover a whole expression such
    // as a + b, not just a.
    text = "( (" + c_type_text_txt2(c, type_to) + ") (" + text + "))";
}

// Wraps the text in the runtime call that makes a string of it. String, date, time and datetime
// values pass through unchanged. The unnamed integer parameter is ignored.
void generate_conversion_to_string_if_necessary(Compile &c, int64, const std::string &type1, std::string &text) {
    const ScanState &s = c.scan;
    if (type1 == s.token_text_void) report_void_value(c);
    if (type1 == s.token_text_string || type1 == s.token_text_date || type1 == s.token_text_time ||
        type1 == s.token_text_datetime) {
        return;
    }
    const char *function = nullptr;
    if (is_link_type(c, type1)) function = "_norvsys_conv_link_to_string";
    else if (is_int_type(c, type1)) function = "_norvsys_conv_int_to_string";
    else if (is_double_or_float(c, type1)) function = "_norvsys_conv_double_to_string";
    else if (type1 == s.token_text_long_double) function = "_norvsys_conv_long_double_to_string";
    else if (type1 == s.token_text_decimal) function = "_norvsys_conv_decimal_to_string";
    else if (type1 == s.token_text_bool) function = "_norvsys_conv_bool_to_string";
    else if (type1 == s.token_text_binary) function = "_norvsys_conv_binary_to_string";
    // Tested before a register is allocated, so an unrecognised type uses none up.
    if (function == nullptr) {
        semantic_error(c, 214, "type for conversion to string not recognised: " + type1);
        return;
    }
    // Each conversion asks for a string register and names it as the call's first argument. With k
    // = 4, an int text n becomes _norvsys_conv_int_to_string( _norvsys_register_s_4, n ).
    int64 k = alloc_register_s(c);
    text = std::string(function) + "( _norvsys_register_s_" + std::to_string(k) + ", " + text + " )";
}

// Checks one argument against the callee's declaration, then adapts argument_text. The index
// counts from zero and includes a result area and a member function's object. Returns the declared
// type, or an empty string when no such argument exists.
std::string check_function_parameter_type(Compile &c, FunctionDetails &callee, const std::string &supplied_type,
                                          int64 argument_index, bool add_conversion, std::string &argument_text) {
    const std::string shown = cleanup_function_error_message(callee.function_name);
    // The declared count and the vector's size are tested separately, since the access to
    // arguments below depends on the latter.
    if (argument_index < 0 || argument_index >= callee.number_of_arguments ||
        argument_index >= static_cast<int64>(callee.arguments.size())) {
        semantic_error(c, 96, "Error in function " + shown + " function call argument number " +
                                  std::to_string(argument_index + 1) + " is not defined.");
        return "";
    }
    const std::string required = callee.arguments[argument_index].type;
    const bool is_print = callee.function_name == "_norv_print";
    const bool is_index_size = callee.function_name == "_norv_array_index_size";
    const bool is_dimensions = callee.function_name == "_norv_array_number_of_dimensions";
    bool rarray_exemption = false;
    // The session functions never read their last argument (the third entry of either, syget's
    // result area counted); pages built on the forms library pass their database connection
    // there, as other programs pass an empty text.
    const bool unused_session_argument =
        (callee.function_name == "_norv_syset_session_variable" ||
         callee.function_name == "_norv_syget_session_variable") &&
        argument_index == 2 &&
        supplied_type == "db_connection";
    // Leaves before the type check and the conversion, so the connection's text goes into the call
    // unchanged.
    if (unused_session_argument) return required;
    if (!is_compatible_types(c, required, supplied_type)) {
        std::string resolved = supplied_type;
        // A user-defined name is replaced by its definition so that a named resizable array is
        // recognised too. The error message still shows the name as supplied.
        if (const UserDefinedType *u = find_user_type(c, supplied_type)) resolved = u->definition;
        rarray_exemption = (is_index_size || is_dimensions) && argument_index == 0 &&
                           is_resizable_array_type(c, resolved);
        if (!is_print && !rarray_exemption) {
            // The argument's place in the call as written: the result area and a member
            // function's object come before it in the C call, not in the source.
            const int64 hidden = (callee.has_result_parameter ? 1 : 0) + (callee.is_member_function ? 1 : 0);
            // For a member function with a result area hidden is 2, so index 2 is reported as
            // argument 1 (2 + 1 - 2).
            semantic_error(c, 295, "Type error in function " + shown + " function call argument number " +
                                       std::to_string(argument_index + 1 - hidden) + ", expected '" + required +
                                       "' but variable is of type '" + supplied_type + "'");
        }
    }
    // Print takes any type that can be turned into a string, so a mismatch is no error above and
    // the conversion happens even when add_conversion is false. An exempted array keeps its text,
    // as it is passed as it stands.
    if (is_print) {
        generate_conversion_to_string_if_necessary(c, -1, supplied_type, argument_text);
    } else if (add_conversion && required != supplied_type && !rarray_exemption) {
        generate_type_conversion_if_necessary(c, supplied_type, required, argument_text);
    }
    return required;
}

}  // namespace norvc
