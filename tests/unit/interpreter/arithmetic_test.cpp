// Arithmetic, comparisons, conversions to text and concatenation, as programs see them:
// each case computes a value and turns it into the text a program would print.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "arithmetic.h"
#include "conversions.h"
#include "program.h"

namespace norvi::test {
namespace {

// One row of the conversion table. Its emit function appends only the instructions under test; the
// test that walks the table supplies the start and end of main, and expects the result as text on
// top of the stack.
struct TextCase {
    // Printed when a comparison fails, so it is the quickest way from a failed run back to its
    // row.
    const char* what;
    std::function<void(Program&)> emit;
    // Compared exactly, so trailing zeros count: the decimal 7 must print as "7.00", while the
    // double 100.0 must print as "100".
    const char* expected;
};

// Appends a conversion and sets which stack slot it works on. Level 1 is the top value and level 2
// the one below it, which lets a left operand be converted after the right one has been pushed.
void conv(Program& p, short code, short level) { p.op(code).conv_level = level; }

const TextCase text_cases[] = {
    {"double 100.0 joined to text", [](Program& p) { p.push_double(100.0); p.op(OP_CONV_DOUBLE_TO_STRING); }, "100"},
    {"double 2.5", [](Program& p) { p.push_double(2.5); p.op(OP_CONV_DOUBLE_TO_STRING); }, "2.5"},
    {"double -0.5", [](Program& p) { p.push_double(-0.5); p.op(OP_CONV_DOUBLE_TO_STRING); }, "-0.5"},
    {"double 1e-14", [](Program& p) { p.push_double(1e-14); p.op(OP_CONV_DOUBLE_TO_STRING); }, "0"},
    {"double -1e-14", [](Program& p) { p.push_double(-1e-14); p.op(OP_CONV_DOUBLE_TO_STRING); }, "-0"},
    {"decimal -0.05", [](Program& p) { p.push_dec(-5); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.05"},
    {"decimal 12.34", [](Program& p) { p.push_dec(1234); p.op(OP_CONV_DECIMAL_TO_STRING); }, "12.34"},
    {"null link", [](Program& p) { p.op(OP_PUSH_CONST_LINK); p.op(OP_CONV_LINK_TO_STRING); }, "{NULL_LINK}"},
    {"bool", [](Program& p) { p.op_i(OP_PUSH_CONST_BOOL, 1); p.op(OP_CONV_BOOL_TO_STRING); }, "true"},
    {"int -42", [](Program& p) { p.push_int(-42); p.op(OP_CONV_INT_TO_STRING); }, "-42"},
    {"int 7 / 2 is a double",
     [](Program& p) { p.push_int(7); p.push_int(2); p.op(OP_DIVIDE_INT); p.op(OP_CONV_DOUBLE_TO_STRING); }, "3.5"},
    {"x = 7; x /= 2 stays an int",
     [](Program& p) {
         // An assignment pushes the address first and the value second, then OP_POP_VAR stores the
         // value through the address. Slot 0 exists because the test declares one global for each
         // program.
         p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_int(7); p.op_size(OP_POP_VAR, 1);
         // The compound operator takes the same operand order as a store: address below, divisor
         // on top. The quotient 3.5 has to be cut to 3 to go back into an int variable.
         p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_int(2); p.op(OP_PLUS_EQ_DIV_INT);
         // Reading the global again checks what was stored, not something the operator may have
         // left on the stack.
         p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0); p.op(OP_CONV_INT_TO_STRING);
     }, "3"},
    {"-7 mod 2", [](Program& p) { p.push_int(-7); p.push_int(2); p.op(OP_MOD_INT); p.op(OP_CONV_INT_TO_STRING); }, "-1"},
    {"7 mod -2", [](Program& p) { p.push_int(7); p.push_int(-2); p.op(OP_MOD_INT); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"2 ^ -1 truncates", [](Program& p) { p.push_int(2); p.push_int(-1); p.op(OP_EXP_INT); p.op(OP_CONV_INT_TO_STRING); }, "0"},
    {"int overflow wraps",
     [](Program& p) { p.push_int(LLONG_MAX); p.push_int(1); p.op(OP_ADD_INT); p.op(OP_CONV_INT_TO_STRING); },
     "-9223372036854775808"},
    {"1.25 * 0.50", [](Program& p) { p.push_dec(125); p.push_dec(50); p.op(OP_MULT_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "0.63"},
    {"-1.25 * 0.50: a tie goes up",
     [](Program& p) { p.push_dec(-125); p.push_dec(50); p.op(OP_MULT_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.62"},
    {"-0.51 * 1.33 to the nearest",
     [](Program& p) { p.push_dec(-51); p.push_dec(133); p.op(OP_MULT_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.68"},
    {"-0.53 / 2.00: a tie goes up",
     [](Program& p) { p.push_dec(-53); p.push_dec(200); p.op(OP_DIVIDE_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.26"},
    {"2.00 * 3.33", [](Program& p) { p.push_dec(200); p.push_dec(333); p.op(OP_MULT_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "6.66"},
    {"10.00 / 3.00", [](Program& p) { p.push_dec(1000); p.push_dec(300); p.op(OP_DIVIDE_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "3.33"},
    {"20.00 / 3.00", [](Program& p) { p.push_dec(2000); p.push_dec(300); p.op(OP_DIVIDE_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "6.67"},
    {"-2.00 / 3.00", [](Program& p) { p.push_dec(-200); p.push_dec(300); p.op(OP_DIVIDE_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.67"},
    {"1.50 ^ 2.00 keeps hundredths",
     [](Program& p) { p.push_dec(150); p.push_dec(200); p.op(OP_EXP_DECIMAL); p.op(OP_CONV_DECIMAL_TO_STRING); }, "2.25"},
    {"x = 1.25; x *= -0.50",
     [](Program& p) {
         // Stores 125 hundredths, that is 1.25, in the global that the next line multiplies in
         // place.
         p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_dec(125); p.op_size(OP_POP_VAR, 1);
         // 125 * -50 / 100 is -62.5 hundredths. The tie goes up to -62, so the compound form must
         // round the same way as OP_MULT_DECIMAL does in the rows above.
         p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_dec(-50); p.op(OP_PLUS_EQ_MULT_DECIMAL);
         p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0); p.op(OP_CONV_DECIMAL_TO_STRING);
     }, "-0.62"},
    {"double 0.29 to decimal", [](Program& p) { p.push_double(0.29); conv(p, OP_CONV_DOUBLE_TO_DECIMAL, 1); p.op(OP_CONV_DECIMAL_TO_STRING); }, "0.29"},
    {"double 0.296 to decimal", [](Program& p) { p.push_double(0.296); conv(p, OP_CONV_DOUBLE_TO_DECIMAL, 1); p.op(OP_CONV_DECIMAL_TO_STRING); }, "0.29"},
    {"double -0.29 to decimal", [](Program& p) { p.push_double(-0.29); conv(p, OP_CONV_DOUBLE_TO_DECIMAL, 1); p.op(OP_CONV_DECIMAL_TO_STRING); }, "-0.29"},
    {"decimal 2.50 to int (the fraction is dropped)", [](Program& p) { p.push_dec(250); conv(p, OP_CONV_DECIMAL_TO_INT, 1); p.op(OP_CONV_INT_TO_STRING); }, "2"},
    {"decimal -2.50 to int", [](Program& p) { p.push_dec(-250); conv(p, OP_CONV_DECIMAL_TO_INT, 1); p.op(OP_CONV_INT_TO_STRING); }, "-2"},
    {"double -2.7 to int truncates", [](Program& p) { p.push_double(-2.7); conv(p, OP_CONV_DOUBLE_TO_INT, 1); p.op(OP_CONV_INT_TO_STRING); }, "-2"},
    {"left operand converted at level 2",
     [](Program& p) { p.push_int(1); p.push_double(2.5); conv(p, OP_CONV_INT_TO_DOUBLE, 2); p.op(OP_ADD_DOUBLE); p.op(OP_CONV_DOUBLE_TO_STRING); },
     "3.5"},
    {"int to decimal", [](Program& p) { p.push_int(7); conv(p, OP_CONV_INT_TO_DECIMAL, 1); p.op(OP_CONV_DECIMAL_TO_STRING); }, "7.00"},
    {"joining an int to text",
     [](Program& p) { p.push_string("a"); p.push_int(42); p.op(OP_CONV_INT_TO_STRING); p.op(OP_STRCONCAT); }, "a42"},
    {"joining three items",
     [](Program& p) { p.push_string("a"); p.push_string("é"); p.push_string("c"); p.op(OP_STRCONCAT_N_ITEMS).str_concat_num_items = 3; },
     "aéc"},
    {"\"abc\" < \"abd\"", [](Program& p) { p.push_string("abc"); p.push_string("abd"); p.op(OP_LT_STRING); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"\"ab\" < \"abc\"", [](Program& p) { p.push_string("ab"); p.push_string("abc"); p.op(OP_LT_STRING); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"\"b\" < \"abc\"", [](Program& p) { p.push_string("b"); p.push_string("abc"); p.op(OP_LT_STRING); p.op(OP_CONV_INT_TO_STRING); }, "0"},
    {"\"abc\" >= \"abc\"", [](Program& p) { p.push_string("abc"); p.push_string("abc"); p.op(OP_GE_STRING); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"NaN != NaN", [](Program& p) { p.push_double(NAN); p.push_double(NAN); p.op(OP_NE_DOUBLE); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"xor", [](Program& p) { p.push_int(5); p.push_int(0); p.op(OP_XOR); p.op(OP_CONV_INT_TO_STRING); }, "1"},
    {"not", [](Program& p) { p.push_int(5); p.op(OP_NOT); p.op(OP_CONV_INT_TO_STRING); }, "0"},
};

// Runs each table row as a small complete program and compares the text left on its stack with the
// expected one.
TEST(MachineValues, ConversionsAndArithmeticGiveTheTextsProgramsPrint) {
    for (const TextCase& c : text_cases) {
        // A fresh program per row keeps globals and stack contents of one case from reaching the
        // next.
        Program p;
        // Two rows, the ones with x, store into global 0; the others leave it alone.
        p.globals(1);
        p.function(0, "main", 0, 0, 0);
        // The row's instructions must land between the start of main and its end instruction, so
        // the order of these calls matters.
        c.emit(p);
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        // The result is read after the program has ended, so the end instruction must leave the
        // top value in place.
        EXPECT_EQ(text_of(p.top()), c.expected) << c.what;
    }
}

// Covers the longest kind of text a double can need: near the top of its range the integer part
// alone has 309 digits.
TEST(MachineValues, HugeDoublesFitTheTextBuffer) {
    // Zeroed first, so the setter does not meet a random type or pointer in the slot.
    ni_var v{};
    ni_var_set_n(&v, -1e308);
    ni_conv_double_to_string(&v);
    std::string text = text_of(v);
    EXPECT_EQ(text.size(), 310u);  // "-", 309 digits, no fraction left
    // Just the leading digits are compared, since the double nearest to 1e308 is not exactly that
    // power of ten and its later digits are not all zeros.
    EXPECT_EQ(text.substr(0, 3), "-10");
    // This slot belongs to no program, so the test itself empties it once the text has been copied
    // out.
    ni_var_set_as_empty(&v);
}

// Joining several items must consume them all and leave one value, where the first item was.
TEST(MachineValues, ThreeItemJoinLeavesTheResultInTheLowestSlot) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    p.push_string("a");
    p.push_string("b");
    p.push_string("c");
    // The count has to match the number of strings pushed, because the instruction learns from it
    // how far down the stack to reach.
    p.op(OP_STRCONCAT_N_ITEMS).str_concat_num_items = 3;
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    // Three pushes and one join leave a net of one slot above the starting offset. A larger
    // difference would mean that operands were left behind.
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset + 1);
    // The joined text is made at run time, so it must not carry the mark of a constant string.
    EXPECT_EQ(p.top().is_constant_string, 0);
}

// Checks both effects of an increment flag: the value pushed and the value left in the variable. A
// post form pushes the old value (5, then 6 stored), a pre form the new one. One whole unit is
// added whatever the kind, so the decimal 150 becomes 250 hundredths. A string passes through
// unchanged.
TEST(MachineValues, IncrementsFollowTheVariablesKind) {
    struct Case {
        // Pushes the starting value; its type decides which kind of increment is exercised.
        std::function<void(Program&)> set;
        short flags;
        const char* pushed;
        const char* after;
    } cases[] = {
        {[](Program& p) { p.push_int(5); }, PUSH_POST_INC, "5", "6"},
        {[](Program& p) { p.push_int(5); }, PUSH_PRE_INC, "6", "6"},
        {[](Program& p) { p.push_int(5); }, PUSH_PRE_DEC, "4", "4"},
        {[](Program& p) { p.push_dec(150); }, PUSH_PRE_INC, "2.50", "2.50"},
        {[](Program& p) { p.push_double(1.5); }, PUSH_POST_DEC, "1.5", "0.5"},
        {[](Program& p) { p.push_string("s"); }, PUSH_PRE_INC, "s", "s"},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(1);
        p.function(0, "main", 0, 0, 0);
        // The address goes under the value that the case pushes, as the store that follows
        // expects.
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        c.set(p);
        p.op_size(OP_POP_VAR, 1);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        // The variable is pushed through its address, and the flags on this same instruction ask
        // for the change. The reference is used before more instructions are added.
        t_ic& push = p.op_size(OP_PUSH_VAR, 1);
        push.push_flags = c.flags;
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        // Works on a copy because the conversions replace the slot's value with text in place, and
        // the originals still belong to the program. A string matches none of the three tests and
        // is read as it is.
        auto shown = [](ni_var v) {
            ni_var slot{};
            ni_copy_var(&slot, &v);
            if (slot.var_type == VAR_INT) ni_conv_int_to_string(&slot);
            if (slot.var_type == VAR_DECIMAL) ni_conv_decimal_to_string(&slot);
            if (slot.var_type == VAR_DOUBLE) ni_conv_double_to_string(&slot);
            std::string t = text_of(slot);
            // The text is already held in t, so the copied slot can be emptied before returning.
            ni_var_set_as_empty(&slot);
            return t;
        };
        EXPECT_EQ(shown(p.top()), c.pushed) << c.pushed;
        EXPECT_EQ(shown(p.global(0)), c.after) << c.after;
    }
}

// Plain division has a number per operand type: 182 for int, 183 for double and 184 for decimal.
// Int modulo shares 182, and the three compound divisions share 105. Negative zero counts as zero.
TEST(MachineErrors, DivisionByZeroHasANumberPerOpcode) {
    struct Case {
        std::function<void(Program&)> emit;
        const char* line;
    } cases[] = {
        {[](Program& p) { p.push_int(1); p.push_int(0); p.op(OP_DIVIDE_INT); }, "182: Divide by zero."},
        {[](Program& p) { p.push_double(1); p.push_double(-0.0); p.op(OP_DIVIDE_DOUBLE); }, "183: Divide by zero."},
        {[](Program& p) { p.push_dec(100); p.push_dec(0); p.op(OP_DIVIDE_DECIMAL); }, "184: Divide by zero."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_int(0); p.op(OP_PLUS_EQ_DIV_INT); }, "105: Divide by zero."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_double(0); p.op(OP_PLUS_EQ_DIV_DOUBLE); }, "105: Divide by zero."},
        {[](Program& p) { p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0); p.push_dec(0); p.op(OP_PLUS_EQ_DIV_DECIMAL); }, "105: Divide by zero."},
        {[](Program& p) { p.push_int(LLONG_MIN); p.push_int(0); p.op(OP_MOD_INT); }, "182: Divide by zero."},
    };
    // The last argument turns run-time checks off, so these errors must be reported even in
    // unchecked runs.
    for (const Case& c : cases) expect_runtime_error(c.emit, c.line, false);
}

// The quotient would be 2^63, one more than the type can hold, so the plain C++ expression is
// undefined and traps on some processors. The mathematical remainder is 0, and that must be the
// result.
TEST(MachineValues, ModuloOfTheSmallestIntByMinusOneDoesNotTrap) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    p.push_int(LLONG_MIN);
    p.push_int(-1);
    p.op(OP_MOD_INT);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    EXPECT_EQ(p.top().ivalue, 0);
}

TEST(MachineErrors, StringOperandsAreCheckedInCheckedRuns) {
    // An equality test, an ordering test and a join stand for the instructions that need two
    // strings. The wrong operand is the right one, on top of the stack.
    for (short code : {OP_EQ_STRING, OP_LT_STRING, OP_STRCONCAT}) {
        Program p;
        p.function(0, "main", 0, 0, 0);
        p.push_string("a");
        p.push_int(3);
        p.op(code);
        p.op(OP_END_MAIN_FUNCTION);
        Outcome checked = run_captured(p, true);
        EXPECT_EQ(checked.status, 1);
        // Searched for within the output instead of compared whole. The type at the end of the
        // message is that of the pushed int.
        EXPECT_NE(checked.output.find("Runtime error: 161: Invalid var_type in var_check_s, not a string. Possible "
                                      "uninitialised variable. Type: 2"),
                  std::string::npos)
            << ni_op_name(code) << checked.output;
        Outcome unchecked = run_captured(p, false);  // reads the int as "", never a null record
        EXPECT_EQ(unchecked.status, 0) << unchecked.output;
    }
}

// A double becomes an int truncated toward zero, at halves and near the ends of the range,
// and saturates beyond them (NaN gives 0); decimal products and quotients round to the
// nearest hundredth, a tie going up.
TEST(MachineArithmetic, DoublesTruncateTowardZeroAndSaturate) {
    // Picks values around the limits. 9223372036854774784 is the largest double below 2^63 and
    // must convert exactly; 2^63 itself is one past INT64_MAX and saturates. -2^63 is INT64_MIN
    // and still in range. 1e18 + 0.5 already rounds to 1e18 as a double.
    const struct {
        double x;
        int64_t expected;
    } cases[] = {{0.5, 0}, {-0.5, 0}, {2.5, 2}, {-2.5, -2}, {2.7, 2}, {-2.7, -2}, {1e18 + 0.5, 1000000000000000000},
                 {9223372036854774784.0, 9223372036854774784}, {-9223372036854775808.0, INT64_MIN},
                 {9223372036854775808.0, INT64_MAX}, {-1e19, INT64_MIN}, {1e300, INT64_MAX},
                 {HUGE_VAL, INT64_MAX}, {-HUGE_VAL, INT64_MIN}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(ni_double_to_int(c.x), c.expected) << c.x;
    EXPECT_EQ(ni_decimal_mult(125, -50), -62);
    // -3 * 20 / 100 is -0.6 hundredths, which is nearer to -1 than to 0.
    EXPECT_EQ(ni_decimal_mult(-3, 20), -1);
    // -200 * 100 / 300 is -66.67 hundredths, nearest to -67.
    EXPECT_EQ(ni_decimal_div(-200, 300), -67);
    // Two negatives give 26.5 hundredths, and the tie goes up to 27.
    EXPECT_EQ(ni_decimal_div(-53, -200), 27);
}

}  // namespace
}  // namespace norvi::test
