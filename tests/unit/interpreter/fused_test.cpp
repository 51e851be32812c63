// The sequences the machine runs in one step (operands folded into an operation, stores,
// element and member access, calls with their initialisation, returns): their results
// with and without run-time checks, and the listed instruction's error and line when an
// operand is unusual.
#include <gtest/gtest.h>

#include <cstring>

#include "decode.h"
#include "errors.h"
#include "program.h"

namespace norvi::test {
namespace {

// The optimiser's read of a local, as the front end leaves it.
void read_local(Program& p, int offset) {
    p.op_offset(OP_PUSH_VAR_1_LOC, offset);
    p.op(OP_NULL_ENTRY);
}
void set_local_int(Program& p, int offset, int_64 v) {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, offset);
    p.push_int(v);
    p.op_size(OP_POP_VAR, 1);
}
// Local `offset` becomes a link to a new block of 2 slots (of type map `map`) whose member 1 holds v.
void set_local_new_link(Program& p, int offset, int_64 v, const char* map = "") {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, offset);
    p.op_size(OP_PUSH_NEW_ALLOC, 2).type_map = map;
    p.op_size(OP_POP_VAR, 1);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, offset);
    p.op(OP_PUSH_DEREFERENCE_0);
    p.push_int(1);
    p.op(OP_ADD_TO_POINTER);
    p.push_int(v);
    p.op_size(OP_POP_VAR, 1);
}
// Local 1 becomes a stale link: a copy of a link to a new block freed through the original.
void stale_link_in_local_1(Program& p) {
    set_local_new_link(p, 3, 42);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 1);
    read_local(p, 3);
    p.op_size(OP_POP_VAR, 1);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
    p.op(OP_DEALLOC);
}
// Local 3 := a null link.
void null_link_in_local_3(Program& p) {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
    p.op(OP_PUSH_CONST_LINK);
    p.op_size(OP_POP_VAR, 1);
}
// Pushes member 0 of the object the link in local `from` leads to, its dereference on line 21.
void push_first_member(Program& p, int from) {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, from);
    p.line = 21;
    p.op(OP_PUSH_DEREFERENCE_0);
    p.op_size(OP_PUSH_VAR, 1);
}
// Pushes the value of member 1 of the object the link in local `from` leads to.
void push_member_value(Program& p, int from) {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, from);
    p.op(OP_PUSH_DEREFERENCE_0);
    p.push_int(1);
    p.op(OP_ADD_TO_POINTER);
    p.op_size(OP_PUSH_VAR, 1);
}
// Local `to` = member 1 of the object the link in local `from` leads to: the dereference (as
// `deref_map`) on line 21, the store (into a link of `store_map`) on line 22.
void set_local_from_member(Program& p, int to, int from, const char* deref_map = "", const char* store_map = "") {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, to);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, from);
    p.line = 21;
    p.op(OP_PUSH_DEREFERENCE_0).type_map = deref_map;
    p.line = 22;
    p.push_int(1);
    p.op(OP_ADD_TO_POINTER);
    p.op_size(OP_PUSH_VAR, 1);
    p.op_size(OP_POP_VAR, 1).type_map = store_map;
}
// main with 4 locals: local 0 = a, local 1 = b; `emit` leaves one value on the stack,
// which is stored into global 0.
ni_var run_main(int_64 a, int_64 b, const std::function<void(Program&)>& emit, bool checks) {
    Program p;
    p.globals(1);
    p.function(0, "main", 4, 0, 0);
    set_local_int(p, 0, a);
    set_local_int(p, 1, b);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    emit(p);
    p.op_size(OP_POP_VAR, 1);
    p.op(OP_END_MAIN_FUNCTION);
    p.run(checks);
    return p.global(0);
}

// The conditional jump on the value on top: global g = 1 when it holds, 2 when not.
void branch_into(Program& p, int g) {
    int no = p.new_label(), done = p.new_label();
    p.jump(OP_JMP_FALSE, no);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, g);
    p.push_int(1);
    p.op_size(OP_POP_VAR, 1);
    p.jump(OP_JMP, done);
    p.place(no);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, g);
    p.push_int(2);
    p.op_size(OP_POP_VAR, 1);
    p.place(done);
}

// The comparison op of the two values on the stack and its jump into global 0.
void branch_on(Program& p, short op) {
    p.op(op);
    branch_into(p, 0);
}

double as_double(int_64 word) {
    double d;
    std::memcpy(&d, &word, sizeof d);
    return d;
}

TEST(MachineFusedSteps, OperandsFoldedIntoOperationsGiveTheListedResults) {
    struct Case {
        const char* name;
        std::function<void(Program&)> emit;
        int8_t type;
        int_64 word;  // ivalue / dvalue, or the bits of a double
    };
    auto local_op_local = [](short op) {
        return [op](Program& p) {
            read_local(p, 0);
            read_local(p, 1);
            p.op(op);
        };
    };
    auto local_op_const = [](short op, int_64 k) {
        return [op, k](Program& p) {
            read_local(p, 0);
            p.push_int(k);
            p.op(op);
        };
    };
    auto expr_op_local = [](short op) {  // (a + 0) op b: the left operand is on the stack
        return [op](Program& p) {
            read_local(p, 0);
            p.push_int(0);
            p.op(OP_ADD_INT);
            read_local(p, 1);
            p.op(op);
        };
    };
    double third = 1.0 / 3.0;
    int_64 third_bits;
    std::memcpy(&third_bits, &third, sizeof third_bits);
    // x * y +/- y * y with x = 1.5, y = 0.1 in locals 2 and 3; each product rounded first.
    auto products = [](short combine) {
        return [combine](Program& p) {
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            p.push_double(1.5);
            p.op_size(OP_POP_VAR, 1);
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
            p.push_double(0.1);
            p.op_size(OP_POP_VAR, 1);
            for (int left : {2, 3}) {
                read_local(p, left);
                read_local(p, 3);
                p.op(OP_MULT_DOUBLE);
            }
            p.op(combine);
        };
    };
    volatile double x = 1.5, y = 0.1;
    double xy = x * y, yy = y * y, sum = xy + yy, difference = xy - yy;
    int_64 sum_bits, difference_bits;
    std::memcpy(&sum_bits, &sum, sizeof sum_bits);
    std::memcpy(&difference_bits, &difference, sizeof difference_bits);
    const Case cases[] = {
        {"a + b", local_op_local(OP_ADD_INT), VAR_INT, 12},
        {"a - b, address and read unfused", [](Program& p) {
             p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
             p.op_size(OP_PUSH_VAR, 1);
             read_local(p, 1);
             p.op(OP_SUBTRACT_INT);
         }, VAR_INT, 7 - 5},
        {"a * 3", local_op_const(OP_MULT_INT, 3), VAR_INT, 21},
        {"a mod -1", local_op_const(OP_MOD_INT, -1), VAR_INT, 0},
        {"(a + 0) mod b", expr_op_local(OP_MOD_INT), VAR_INT, 2},
        {"(a + 0) - (b + 1), both on the stack", [](Program& p) {
             read_local(p, 0);
             p.push_int(0);
             p.op(OP_ADD_INT);
             read_local(p, 1);
             p.push_int(1);
             p.op(OP_ADD_INT);
             p.op(OP_SUBTRACT_INT);
         }, VAR_INT, 1},
        {"a < b", local_op_local(OP_LT_INT), VAR_INT, 0},
        {"(a + 0) >= b", expr_op_local(OP_GE_INT), VAR_INT, 1},
        {"a == 7", local_op_const(OP_EQ_INT, 7), VAR_INT, 1},
        {"a / 3.0 as doubles", [](Program& p) {
             read_local(p, 0);
             p.op(OP_CONV_INT_TO_DOUBLE).conv_level = 1;
             p.push_double(3.0);
             p.op(OP_DIVIDE_DOUBLE);
             p.push_double(7.0);
             p.op(OP_DIVIDE_DOUBLE);
         }, VAR_DOUBLE, third_bits},
        {"x * y + y * y", products(OP_ADD_DOUBLE), VAR_DOUBLE, sum_bits},
        {"x * y - y * y", products(OP_SUBTRACT_DOUBLE), VAR_DOUBLE, difference_bits},
        {"decimal -1.25 x 0.50: a tie goes up", [](Program& p) {
             p.push_dec(-125);
             p.push_dec(50);
             p.op(OP_MULT_DECIMAL);
         }, VAR_DECIMAL, -62},
        {"decimal a x 0.50 from a local", [](Program& p) {
             p.op(OP_PUSH_ADDR_LOC_VAR).offset = 2;
             p.push_dec(125);
             p.op_size(OP_POP_VAR, 1);
             read_local(p, 2);
             p.push_dec(50);
             p.op(OP_MULT_DECIMAL);
         }, VAR_DECIMAL, 63},
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            ni_var v = run_main(7, 5, c.emit, checks);
            EXPECT_EQ(v.var_type, c.type) << c.name;
            if (c.type == VAR_DOUBLE) EXPECT_DOUBLE_EQ(v.nvalue, as_double(c.word)) << c.name;
            else EXPECT_EQ(v.ivalue, c.word) << c.name << (checks ? " checked" : " unchecked");
        }
    }
    EXPECT_EQ(run_main(INT64_MAX, -1, local_op_local(OP_SUBTRACT_INT), true).ivalue, INT64_MIN);
}

// if (a <op> b) global 0 = 1 else global 0 = 2, with the comparison and jump in one step.
TEST(MachineFusedSteps, ComparisonsWithTheirJumpTakeTheRightBranch) {
    struct Case {
        short op;
        bool right_constant;
        int_64 a, b;
        int_64 taken;  // 1 when the comparison holds
    };
    const Case cases[] = {
        {OP_LT_INT, false, 1, 2, 1}, {OP_LT_INT, false, 2, 2, 2}, {OP_LE_INT, true, 2, 2, 1},
        {OP_GT_INT, true, 2, 2, 2},  {OP_NE_INT, false, 3, 2, 1}, {OP_EQ_INT, true, 3, 2, 2},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(1);
        p.function(0, "main", 4, 0, 0);
        set_local_int(p, 0, c.a);
        set_local_int(p, 1, c.b);
        read_local(p, 0);
        if (c.right_constant) p.push_int(c.b);
        else read_local(p, 1);
        branch_on(p, c.op);
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        EXPECT_EQ(p.global(0).ivalue, c.taken) << ni_op_name(c.op) << " " << c.a << " " << c.b;
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset) << ni_op_name(c.op);
    }
}

// Local 3 links to an object whose member 0 is null and member 1 holds 5: if (a <op> p..m1),
// if (p..m == NULL_LINK), if (p..m != NULL_LINK), each one step with its jump.
TEST(MachineFusedSteps, MemberComparisonsWithTheirJumpTakeTheRightBranch) {
    struct Case {
        short op;
        int_64 member;  // 1 with a, 0 or 1 against NULL_LINK
        int_64 a;
        int_64 taken;
    };
    const Case cases[] = {
        {OP_LT_INT, 1, 4, 1},  {OP_LT_INT, 1, 5, 2},  {OP_GE_INT, 1, 5, 1}, {OP_GT_INT, 1, 5, 2},
        {OP_EQ_INT, 1, 5, 1},  {OP_NE_INT, 1, 5, 2},  {OP_LE_INT, 1, 6, 2},
        {OP_EQ_LINK, 0, 0, 1}, {OP_EQ_LINK, 1, 0, 2}, {OP_NE_LINK, 0, 0, 2}, {OP_NE_LINK, 1, 0, 1},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(1);
        p.function(0, "main", 4, 0, 0);
        set_local_int(p, 0, c.a);
        set_local_new_link(p, 3, 5);
        bool with_null = c.op == OP_EQ_LINK || c.op == OP_NE_LINK;
        if (!with_null) read_local(p, 0);
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
        p.op(OP_PUSH_DEREFERENCE_0);
        if (c.member != 0) {
            p.push_int(c.member);
            p.op(OP_ADD_TO_POINTER);
        }
        p.op_size(OP_PUSH_VAR, 1);
        if (with_null) p.op(OP_PUSH_CONST_LINK);
        branch_on(p, c.op);
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        EXPECT_EQ(p.global(0).ivalue, c.taken) << ni_op_name(c.op) << " " << c.member << " " << c.a;
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset) << ni_op_name(c.op);
    }
}

// if (a < b and b < 9) / if (a < b or b < 9) as the front end emits them: the left
// condition's jump keeps its value for the right one's `and` / `or` and the jump after it.
TEST(MachineFusedSteps, AndAndOrOfConditionsJumpOnTheirResult) {
    struct Case {
        short op;
        int_64 a, b;
        int_64 taken;
    };
    const Case cases[] = {
        {OP_AND, 1, 2, 1}, {OP_AND, 3, 2, 2}, {OP_AND, 1, 9, 2},
        {OP_OR, 3, 2, 1},  {OP_OR, 9, 9, 2},  {OP_OR, 1, 9, 1},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(1);
        p.function(0, "main", 4, 0, 0);
        set_local_int(p, 0, c.a);
        set_local_int(p, 1, c.b);
        int right_done = p.new_label(), no = p.new_label(), done = p.new_label();
        read_local(p, 0);
        read_local(p, 1);
        p.op(OP_LT_INT);
        p.jump(c.op == OP_AND ? OP_JMP_FALSE_DONT_POP : OP_JMP_TRUE_DONT_POP, right_done);
        read_local(p, 1);
        p.push_int(9);
        p.op(OP_LT_INT);
        p.op(c.op);
        p.place(right_done);
        p.jump(OP_JMP_FALSE, no);
        set_local_int(p, 2, 1);
        p.jump(OP_JMP, done);
        p.place(no);
        set_local_int(p, 2, 2);
        p.place(done);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        read_local(p, 2);
        p.op_size(OP_POP_VAR, 1);
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        EXPECT_EQ(p.global(0).ivalue, c.taken) << ni_op_name(c.op) << " " << c.a << " " << c.b;
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset) << ni_op_name(c.op);
    }
}

// A step that meets an unusual operand stops where the listed instruction would, with its
// error: the report names the line of the failing instruction, not the step's first line.
TEST(MachineFusedSteps, ErrorsNameTheFailingInstructionAndItsLine) {
    struct Case {
        const char* name;
        std::function<void(Program&)> emit;  // emits line 20 onwards; the failing instruction is on line 21
        std::string error;
    };
    auto array_element = [](int_64 size, int_64 index, bool read) {
        return [=](Program& p) {
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            p.push_int(size);
            p.push_int(1);
            p.op_size(OP_RARRAY_SETSIZE, 1).type1 = "int";
            set_local_int(p, 0, index);
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            read_local(p, 0);
            p.push_int(1);
            p.line = 21;
            p.op(OP_RARRAY_DEREFERENCE);
            if (read) p.op_size(OP_PUSH_VAR, 1);
        };
    };
    // local 2 := an array of 3 ints, local 0 := index; then a[index] = 1, a[index] = local 1,
    // or a[index] < 2 with its jump, the dereference on line 21.
    enum Use { STORE_CONSTANT, STORE_LOCAL, COMPARE };
    auto element_use = [](int_64 index, Use use) {
        return [=](Program& p) {
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            p.push_int(3);
            p.push_int(1);
            p.op_size(OP_RARRAY_SETSIZE, 1).type1 = "int";
            set_local_int(p, 0, index);
            set_local_int(p, 1, 5);
            int skip = p.new_label();
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            read_local(p, 0);
            p.push_int(1);
            p.line = 21;
            p.op(OP_RARRAY_DEREFERENCE);
            p.line = 22;
            if (use == STORE_LOCAL) read_local(p, 1);
            else p.push_int(use == COMPARE ? 2 : 1);
            if (use == COMPARE) {
                p.op(OP_LT_INT);
                p.jump(OP_JMP_FALSE, skip);
            } else {
                p.op_size(OP_POP_VAR, 1);
            }
            p.place(skip);
        };
    };
    const Case cases[] = {
        {"a[3] = 1 of 3", element_use(3, STORE_CONSTANT), "168: Array bounds overflow."},
        {"a[-1] = b of 3", element_use(-1, STORE_LOCAL), "167: Array negative index."},
        {"a[7] < 2 of 3", element_use(7, COMPARE), "168: Array bounds overflow."},
        {"a mod 0 from locals",
         [](Program& p) {
             set_local_int(p, 1, 0);
             read_local(p, 0);
             read_local(p, 1);
             p.line = 21;
             p.op(OP_MOD_INT);
         },
         "182: Divide by zero."},
        {"x / 0.0 constant",
         [](Program& p) {
             p.push_double(1.5);
             p.push_double(0.0);
             p.line = 21;
             p.op(OP_DIVIDE_DOUBLE);
         },
         "183: Divide by zero."},
        {"d / 0.00 constant",
         [](Program& p) {
             p.push_dec(150);
             p.push_dec(0);
             p.line = 21;
             p.op(OP_DIVIDE_DECIMAL);
         },
         "184: Divide by zero."},
        {"a[3] of 3 read", array_element(3, 3, true), "168: Array bounds overflow."},
        {"a[-1] of 3 address", array_element(3, -1, false), "167: Array negative index."},
        {"a[0] of a non-array", [](Program& p) {
             set_local_int(p, 2, 5);
             set_local_int(p, 0, 0);
             p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
             read_local(p, 0);
             p.push_int(1);
             p.line = 21;
             p.op(OP_RARRAY_DEREFERENCE);
             p.op_size(OP_PUSH_VAR, 1);
         }, "164: Variable type is not a resizable array. Call 'setsize'."},
        {"member of a null link", [](Program& p) {
             null_link_in_local_3(p);
             p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
             p.line = 21;
             p.op(OP_PUSH_DEREFERENCE_0);
             p.line = 22;
             p.push_int(1);
             p.op(OP_ADD_TO_POINTER);
             p.op_size(OP_PUSH_VAR, 1);
         }, "187: Attempt to access a link destination on a null link "},
        {"local = member of a null link", [](Program& p) {
             null_link_in_local_3(p);
             set_local_from_member(p, 2, 3);
         }, "187: Attempt to access a link destination on a null link "},
        {"local = member of a freed block", [](Program& p) {
             stale_link_in_local_1(p);
             set_local_from_member(p, 2, 1);
         }, "1140: Attempt to access a data item that has been freed."},
        {"local < member of a freed block", [](Program& p) {
             stale_link_in_local_1(p);
             read_local(p, 0);
             push_first_member(p, 1);
             branch_on(p, OP_LT_INT);
         }, "1140: Attempt to access a data item that has been freed."},
        {"member == NULL_LINK of a null link", [](Program& p) {
             null_link_in_local_3(p);
             push_first_member(p, 3);
             p.op(OP_PUSH_CONST_LINK);
             branch_on(p, OP_EQ_LINK);
         }, "187: Attempt to access a link destination on a null link "},
        {"local = member of a block of another type", [](Program& p) {
             set_local_new_link(p, 3, 42, "<B>");
             set_local_from_member(p, 2, 3, "<A>");
         }, "205: Link type does not match the required type."},
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            Program p;
            p.function(0, "main", 4, 0, 0);
            p.line = 20;
            set_local_int(p, 0, 7);
            c.emit(p);
            p.line = 30;
            p.op(OP_END_MAIN_FUNCTION);
            // The run ends at once after its report: no leak scan of the child's heap (it
            // takes seconds per case in the sanitizer build).
            Outcome o = capture([&] {
                gni_error_exit_hook = [](int status) { _exit(status); };
                p.run(checks);
            });
            EXPECT_EQ(o.status, 1) << c.name;
            EXPECT_EQ(o.output,
                      "Call stack         <br>\n"
                      "File: t.norv: Line: 21          <br>\n"
                      "Runtime error: " + c.error + "          <br>\n")
                << c.name;
        }
    }
}

TEST(MachineFusedSteps, ElementsAndMembersReadAndWriteTheirSlots) {
    Program p;
    p.globals(2);
    p.function(0, "main", 4, 0, 0);
    // local 2: resizable array of 4 ints; a[i] = 10 * i for i = 0..3 with i in local 0.
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
    p.push_int(4);
    p.push_int(1);
    p.op_size(OP_RARRAY_SETSIZE, 1).type1 = "int";
    for (int i = 0; i < 4; i++) {
        set_local_int(p, 0, i);
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
        read_local(p, 0);
        p.push_int(1);
        p.op(OP_RARRAY_DEREFERENCE);
        p.push_int(10 * i);
        p.op_size(OP_POP_VAR, 1);
    }
    // global 0 = a[1] + a[3] read through local indexes.
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    set_local_int(p, 0, 1);
    set_local_int(p, 1, 3);
    for (int local : {0, 1}) {
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
        read_local(p, local);
        p.push_int(1);
        p.op(OP_RARRAY_DEREFERENCE);
        p.op_size(OP_PUSH_VAR, 1);
    }
    p.op(OP_ADD_INT);
    p.op_size(OP_POP_VAR, 1);
    // local 3: a link to a new block of 2 slots; member 1 = 42, then global 1 = member 1.
    set_local_new_link(p, 3, 42);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
    push_member_value(p, 3);
    p.op_size(OP_POP_VAR, 1);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    EXPECT_EQ(p.global(0).ivalue, 40);
    EXPECT_EQ(p.global(1).ivalue, 42);
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
}

// if (a[i] <op> right) global 0 = 1 else global 0 = 2, a = {0, 10, 20, 30} a local or a
// global array filled by element stores of constants and of a local, right a constant or a local.
// local 2 = member 1 of the object local 3 leads to, where member 1 links to a block of type
// <C>; the store is into a link to <C> or <D>. Checked runs report the second as the listed
// store does; unchecked runs store it.
TEST(MachineFusedSteps, LinksReadFromMembersAreCheckedWhereTheyAreStored) {
    for (bool checks : {true, false}) {
        for (const char* store_map : {"<C>", "<D>"}) {
            Program p;
            p.globals(1);
            p.function(0, "main", 4, 0, 0);
            p.line = 20;
            set_local_new_link(p, 3, 0, "<B>");
            set_local_new_link(p, 1, 7, "<C>");
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);  // local 3's member 1 = local 1
            p.op(OP_PUSH_DEREFERENCE_0).type_map = "<B>";
            p.push_int(1);
            p.op(OP_ADD_TO_POINTER);
            read_local(p, 1);
            p.op_size(OP_POP_VAR, 1).type_map = "<C>";
            set_local_from_member(p, 2, 3, "<B>", store_map);
            p.line = 30;
            p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);  // global 0 = local 2's member 1
            push_member_value(p, 2);
            p.op_size(OP_POP_VAR, 1);
            p.op(OP_END_MAIN_FUNCTION);
            bool fails = checks && std::string(store_map) == "<D>";
            Outcome o = capture([&] {
                gni_error_exit_hook = [](int status) { _exit(status); };
                p.run(checks);
                std::printf("%lld", static_cast<long long>(p.global(0).ivalue));
            });
            EXPECT_EQ(o.status, fails ? 1 : 0) << checks << store_map;
            EXPECT_EQ(o.output, fails ? "Call stack         <br>\n"
                                        "File: t.norv: Line: 22          <br>\n"
                                        "Runtime error: 205: Link type on the left of the '=' operator does not "
                                        "match the type on the right side.          <br>\n"
                                      : "7")
                << checks << store_map;
        }
    }
}

TEST(MachineFusedSteps, ElementStoresAndComparisonsOfElements) {
    struct Case {
        short op;
        bool global_array, right_constant;
        int_64 index, right;
        int_64 taken;
    };
    const Case cases[] = {
        {OP_LT_INT, false, false, 1, 11, 1}, {OP_LT_INT, false, true, 1, 10, 2}, {OP_GT_INT, true, true, 3, 29, 1},
        {OP_GE_INT, true, false, 2, 21, 2},  {OP_EQ_INT, false, true, 0, 0, 1},   {OP_NE_INT, true, false, 3, 30, 2},
        {OP_LE_INT, false, false, 2, 20, 1},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(2);
        p.function(0, "main", 4, 0, 0);
        auto array = [&] {
            if (c.global_array) p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
            else p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
        };
        auto element = [&](int local) {
            array();
            read_local(p, local);
            p.push_int(1);
            p.op(OP_RARRAY_DEREFERENCE);
        };
        array();
        p.push_int(4);
        p.push_int(1);
        p.op_size(OP_RARRAY_SETSIZE, 1).type1 = "int";
        for (int i = 0; i < 4; i++) {
            set_local_int(p, 0, i);
            set_local_int(p, 1, 10 * i);
            element(0);
            if (i % 2 == 0) p.push_int(10 * i);
            else read_local(p, 1);
            p.op_size(OP_POP_VAR, 1);
        }
        set_local_int(p, 0, c.index);
        set_local_int(p, 1, c.right);
        element(0);
        p.op_size(OP_PUSH_VAR, 1);
        if (c.right_constant) p.push_int(c.right);
        else read_local(p, 1);
        branch_on(p, c.op);
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        std::string name = std::string(ni_op_name(c.op)) + " a[" + std::to_string(c.index) + "] " + std::to_string(c.right);
        EXPECT_EQ(p.global(0).ivalue, c.taken) << name;
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset) << name;
    }
}

// while (a < 5) a++: the increment goes straight to the loop's test.
TEST(MachineFusedSteps, IncrementBeforeAJumpGoesWhereTheJumpLeads) {
    for (int_64 start : {0, 3, 9}) {
        int_64 expected = start < 5 ? 5 : start;
        EXPECT_EQ(run_main(start, 0,
                           [](Program& p) {
                               int top = p.new_label(), out = p.new_label();
                               p.place(top);
                               read_local(p, 0);
                               p.push_int(5);
                               p.op(OP_LT_INT);
                               p.jump(OP_JMP_FALSE, out);
                               p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
                               p.op(OP_VAR_INC);
                               p.jump(OP_JMP, top);
                               p.place(out);
                               read_local(p, 0);
                           },
                           true)
                      .ivalue,
                  expected);
    }
}

// f(n) = n < 1 ? 0 : n + f(n - 1), with a string local its initialisation block resets on
// every call (f appends to it and checks it was empty), called with the argument as the last
// stack-2 entry right before the call, and returning through a jump to its end.
TEST(MachineFusedSteps, CallsInitialiseTheirFramesAndReturnThroughJumps) {
    for (bool checks : {true, false}) {
        Program p;
        p.globals(2);
        p.function(0, "main", 0, 0, 0);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.push_int(100);
        p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
        p.call(1);
        p.op_size(OP_POP_VAR, 1);
        p.op(OP_END_MAIN_FUNCTION);

        p.function(1, "f", 2, 1, 1);
        int init = p.new_label(), body = p.new_label(), recurse = p.new_label(), out = p.new_label();
        p.jump(OP_JMP, init);
        p.place(body);
        // global 1 += (local 1 == ""), then local 1 = "x".
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
        p.op_offset(OP_PUSH_VAR_1_LOC, 1);
        p.op(OP_NULL_ENTRY);
        p.push_string("");
        p.op(OP_EQ_STRING);
        p.op(OP_PLUS_EQ_ADD_INT);
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 1);
        p.push_string("x");
        p.op_size(OP_POP_VAR, 1);
        p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
        p.op(OP_NULL_ENTRY);
        p.push_int(1);
        p.op(OP_LT_INT);
        p.jump(OP_JMP_FALSE, recurse);
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
        p.push_int(0);
        p.op_size(OP_POP_VAR, 1);
        p.jump(OP_JMP, out);
        p.place(recurse);
        p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
        p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
        p.op(OP_NULL_ENTRY);
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
        p.op(OP_NULL_ENTRY);
        p.push_int(1);
        p.op(OP_SUBTRACT_INT);
        p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
        p.call(1);
        p.op(OP_ADD_INT);
        p.op_size(OP_POP_VAR, 1);
        p.place(out);
        p.end_function(1);
        p.place(init);
        p.op(OP_VPTR_SET_LOC);
        p.op(OP_VPTR_SET_INT_TO_0);
        p.op(OP_VPTR_SET_STRING_TO_NULL);
        p.jump(OP_JMP, body);
        p.run(checks);
        EXPECT_EQ(p.global(0).ivalue, 5050);
        EXPECT_EQ(p.global(1).ivalue, 101) << "every call finds its string local empty";
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
        EXPECT_EQ(p.rd.call_level, 0);
    }
}

// A function of one argument and a result, laid out as the front end does: a jump to its
// initialisation block (slot 0 an int 0, then the first `frame` - 1 further slots of
// `initialised`), which jumps back to the body.
void emit_function(Program& p, int number, const std::string& name, int frame, const std::function<void(Program&)>& body,
                   int initialised = 1 << 30) {
    p.function(number, name, frame, 1, 1);
    int init = p.new_label(), start = p.new_label();
    p.jump(OP_JMP, init);
    p.place(start);
    body(p);
    p.end_function(number);
    p.place(init);
    p.op(OP_VPTR_SET_LOC);
    for (int i = 0; i < frame && i < initialised; i++) p.op(OP_VPTR_SET_INT_TO_0);
    p.jump(OP_JMP, start);
}

// id(x) = x: the store of the parameter to the result and the return, in one step.
void emit_identity(Program& p, int number) {
    emit_function(p, number, "id", 1, [](Program& q) {
        int out = q.new_label();
        q.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
        q.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 1);
        q.op_size(OP_PUSH_VAR, 1);
        q.op_size(OP_POP_VAR, 1);
        q.jump(OP_JMP, out);
        q.place(out);
    });
}

// The stack-2 entries, the argument that `emit` pushes and the call of `number`.
void call_with(Program& p, int number, const std::function<void(Program&)>& emit) {
    p.op(OP_PUSH_SP_ONTO_ST2);
    emit(p);
    p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
    p.call(number);
}

// The stacks and the call-site record are as they were before the calls.
void expect_balanced(const Program& p, const std::string& name) {
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset) << name;
    EXPECT_EQ(p.rd.sp2, &p.rd.stack2[3]) << name;
    EXPECT_EQ(p.rd.bp, &p.rd.stack[2]) << name;
    EXPECT_EQ(p.rd.call_level, 0) << name;
}

// Locals 0 = 7, 1 = 3, 2 = a link to an object whose slot 1 is 42, 3 = "ab".
void set_argument_locals(Program& p) {
    set_local_int(p, 0, 7);
    set_local_int(p, 1, 3);
    set_local_new_link(p, 2, 42);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 3);
    p.push_string("ab");
    p.op_size(OP_POP_VAR, 1);
}

// main's locals: 0 = 7, 1 = 3, 2 = a link to an object whose slot 1 is 42, 3 = "ab";
// global 0 = 11. Each argument goes through id, its result into local 4 (the address push
// before the call) and into global 1 (the address pushed earlier).
TEST(MachineFusedSteps, OneArgumentCallsPassTheArgumentTheirStepComputes) {
    struct Case {
        const char* name;
        std::function<void(Program&)> argument;
        int8_t type;
        int_64 word;  // 0 for the string
    };
    auto local_op = [](short read, int offset, short op, bool constant, int_64 right) {
        return [=](Program& p) {
            p.op_offset(read, offset);
            p.op(OP_NULL_ENTRY);
            if (constant) p.push_int(right);
            else read_local(p, static_cast<int>(right));
            p.op(op);
        };
    };
    const Case cases[] = {
        {"constant", [](Program& p) { p.push_int(-5); }, VAR_INT, -5},
        {"local", [](Program& p) { read_local(p, 0); }, VAR_INT, 7},
        {"global", [](Program& p) {
             p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
             p.op_size(OP_PUSH_VAR, 1);
         }, VAR_INT, 11},
        {"string local", [](Program& p) { read_local(p, 3); }, VAR_STRING, 0},
        {"member", [](Program& p) {
             p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
             p.op(OP_PUSH_DEREFERENCE_0);
             p.push_int(1);
             p.op(OP_ADD_TO_POINTER);
             p.op_size(OP_PUSH_VAR, 1);
         }, VAR_INT, 42},
        {"local + constant", local_op(OP_PUSH_VAR_1_LOC, 0, OP_ADD_INT, true, 10), VAR_INT, 17},
        {"local - constant", local_op(OP_PUSH_VAR_1_LOC, 0, OP_SUBTRACT_INT, true, 10), VAR_INT, -3},
        {"local + local", local_op(OP_PUSH_VAR_1_LOC, 0, OP_ADD_INT, false, 1), VAR_INT, 10},
        {"local - local", local_op(OP_PUSH_VAR_1_LOC, 0, OP_SUBTRACT_INT, false, 1), VAR_INT, 4},
        {"local * constant, not a call's step", local_op(OP_PUSH_VAR_1_LOC, 0, OP_MULT_INT, true, 6), VAR_INT, 42},
        {"minimum - 1 wraps", [](Program& p) {
             set_local_int(p, 5, INT64_MIN);
             read_local(p, 5);
             p.push_int(1);
             p.op(OP_SUBTRACT_INT);
         }, VAR_INT, INT64_MAX},
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            for (bool to_local : {true, false}) {
                Program p;
                p.globals(2);
                p.function(0, "main", 8, 0, 0);
                set_argument_locals(p);
                p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
                p.push_int(11);
                p.op_size(OP_POP_VAR, 1);
                p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
                if (to_local) p.op_offset(OP_PUSH_ADDR_LOC_VAR, 4);
                call_with(p, 1, c.argument);
                if (to_local) {
                    p.op_size(OP_POP_VAR, 1);
                    read_local(p, 4);
                }
                p.op_size(OP_POP_VAR, 1);
                p.op(OP_END_MAIN_FUNCTION);
                emit_identity(p, 1);
                p.run(checks);
                std::string name = std::string(c.name) + (to_local ? ", to a local" : "") + (checks ? "" : ", unchecked");
                const ni_var& v = p.global(1);
                EXPECT_EQ(v.var_type, c.type) << name;
                if (c.type == VAR_STRING) EXPECT_EQ(ni_str_u32_to_string(v.svalue), "ab") << name;
                else EXPECT_EQ(v.ivalue, c.word) << name;
                expect_balanced(p, name);
            }
        }
    }
}

// A call takes over slots above the top that still own texts (a string comparison leaves
// its right operand there): the call releases them (a sanitizer run finds a leak if not)
// and its frame, argument and result are as usual.
TEST(MachineFusedSteps, CallsTakeOverSlotsThatStillOwnTexts) {
    auto joined = [](Program& p) {
        read_local(p, 0);
        read_local(p, 0);
        p.op(OP_STRCONCAT);
    };
    for (bool checks : {true, false}) {
        for (bool to_local : {true, false}) {
            Program p;
            p.globals(2);
            p.function(0, "main", 4, 0, 0);
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
            p.push_string("ab");
            p.op_size(OP_POP_VAR, 1);
            set_local_int(p, 1, 7);
            p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
            joined(p);
            joined(p);
            p.op(OP_EQ_STRING);
            p.op_size(OP_POP_VAR, 1);
            p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
            if (to_local) p.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
            call_with(p, 1, [](Program& q) {
                read_local(q, 1);
                q.push_int(1);
                q.op(OP_ADD_INT);
            });
            if (to_local) {
                p.op_size(OP_POP_VAR, 1);
                read_local(p, 2);
            }
            p.op_size(OP_POP_VAR, 1);
            p.op(OP_END_MAIN_FUNCTION);
            emit_function(p, 1, "id", 3, [](Program& q) {
                q.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
                q.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 1);
                q.op_size(OP_PUSH_VAR, 1);
                q.op_size(OP_POP_VAR, 1);
            });
            p.run(checks);
            std::string name = std::string(to_local ? "to a local" : "to a global") + (checks ? "" : ", unchecked");
            EXPECT_EQ(p.global(0).ivalue, 1) << name;
            EXPECT_EQ(p.global(1).var_type, VAR_INT) << name;
            EXPECT_EQ(p.global(1).ivalue, 8) << name;
            expect_balanced(p, name);
        }
    }
}

// r(x) = id(x) <op> id(2) (of ints, or of doubles when x is one): the operation on the two
// results, its store and the return in one step.
TEST(MachineFusedSteps, OperationsOnCallResultsStoreAndReturn) {
    struct Case {
        short op;
        bool doubles;
        double expected;
    };
    const Case cases[] = {
        {OP_ADD_INT, false, 9},        {OP_SUBTRACT_INT, false, 5},     {OP_MULT_INT, false, 14},
        {OP_ADD_DOUBLE, true, 9.5},    {OP_SUBTRACT_DOUBLE, true, 5.5}, {OP_MULT_DOUBLE, true, 15},
        {OP_MOD_INT, false, 1},  // not one of the operations that return with their store
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            Program p;
            p.globals(1);
            p.function(0, "main", 0, 0, 0);
            p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
            call_with(p, 2, [&](Program& q) {
                if (c.doubles) q.push_double(7.5);
                else q.push_int(7);
            });
            p.op_size(OP_POP_VAR, 1);
            p.op(OP_END_MAIN_FUNCTION);
            emit_identity(p, 1);
            p.function(2, "r", 1, 1, 1);
            p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
            call_with(p, 1, [](Program& q) {
                q.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
                q.op(OP_NULL_ENTRY);
            });
            call_with(p, 1, [&](Program& q) {
                if (c.doubles) q.push_double(2.0);
                else q.push_int(2);
            });
            p.op(c.op);
            p.op_size(OP_POP_VAR, 1);
            p.end_function(2);
            p.run(checks);
            const ni_var& v = p.global(0);
            EXPECT_EQ(v.var_type, c.doubles ? VAR_DOUBLE : VAR_INT) << ni_op_name(c.op);
            if (c.doubles) EXPECT_DOUBLE_EQ(v.nvalue, c.expected) << ni_op_name(c.op);
            else EXPECT_EQ(v.ivalue, static_cast<int_64>(c.expected)) << ni_op_name(c.op);
            expect_balanced(p, ni_op_name(c.op));
        }
    }
}

// An argument of a call of several: its pushes, whether it goes by address (the variable's
// own slot passed), and the value the callee reads.
struct CallArgument {
    const char* name;
    std::function<void(Program&)> emit;
    bool by_address;
    int8_t type;
    int_64 word;  // of a number
    const char* text;  // of a string
};

int_64 double_word(double d) {
    int_64 word;
    std::memcpy(&word, &d, sizeof word);
    return word;
}

// The arguments of the calls below, as `outer` sees them: local 0 = 7, local 1 = 3, local 2 a
// link to an object whose slot 1 is 42, local 3 = "ab", local 4 = "abab" (a text it owns),
// parameter 1 = global 0 = 11 (passed by address), global 4 = 13.
std::vector<CallArgument> call_arguments() {
    auto by_address = [](short push, int offset) {
        return [=](Program& p) { p.op_offset(push, offset); };
    };
    return {
        {"int constant", [](Program& p) { p.push_int(-5); }, false, VAR_INT, -5, nullptr},
        {"double constant", [](Program& p) { p.push_double(2.5); }, false, VAR_DOUBLE, double_word(2.5), nullptr},
        {"text constant", [](Program& p) { p.push_string("k"); }, false, VAR_STRING, 0, "k"},
        {"local", [](Program& p) { read_local(p, 0); }, false, VAR_INT, 7, nullptr},
        {"parameter", [](Program& p) {
             p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
             p.op(OP_NULL_ENTRY);
         }, false, VAR_INT, 11, nullptr},
        {"global", [](Program& p) {
             p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 4);
             p.op_size(OP_PUSH_VAR, 1);
         }, false, VAR_INT, 13, nullptr},
        {"owned text", [](Program& p) { read_local(p, 4); }, false, VAR_STRING, 0, "abab"},
        {"member", [](Program& p) { push_member_value(p, 2); }, false, VAR_INT, 42, nullptr},
        {"local + constant", [](Program& p) {
             read_local(p, 0);
             p.push_int(10);
             p.op(OP_ADD_INT);
         }, false, VAR_INT, 17, nullptr},
        {"parameter - local", [](Program& p) {
             p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
             p.op(OP_NULL_ENTRY);
             read_local(p, 1);
             p.op(OP_SUBTRACT_INT);
         }, false, VAR_INT, 8, nullptr},
        {"local * constant, two steps", [](Program& p) {
             read_local(p, 0);
             p.push_int(6);
             p.op(OP_MULT_INT);
         }, false, VAR_INT, 42, nullptr},
        {"local by address", by_address(OP_PUSH_ADDR_LOC_VAR, 1), true, VAR_INT, 3, nullptr},
        {"parameter by address", by_address(OP_PUSH_ADDR_FUNCTION_PARAMETER, 1), true, VAR_INT, 11, nullptr},
        {"global by address", by_address(OP_PUSH_ADDR_GLOBAL_VAR, 4), true, VAR_INT, 13, nullptr},
    };
}

// The stack-2 entries, the arguments and the call of `number`.
void call_with_arguments(Program& p, int number, const std::vector<const CallArgument*>& arguments) {
    p.op(OP_PUSH_SP_ONTO_ST2);
    for (const CallArgument* a : arguments) {
        a->emit(p);
        if (a->by_address) p.op(OP_MOVE_SP_VALUE_TO_ST2);
        else p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
    }
    p.call(number);
}

// Runs resolved p in a child, fused or as listed (a run with large-string warnings runs every
// instruction as listed); with print_globals the child prints globals 0 and 1 (kind and bits)
// after the run.
Outcome run_fused_or_listed(Program& p, bool checks, bool listed, bool print_globals) {
    return capture([&] {
        gni_error_exit_hook = [](int status) { _exit(status); };
        gruntime_data = &p.rd;
        run_icode(true, checks, false, listed);
        if (!print_globals) return;
        for (int g : {0, 1})
            std::printf("global %d: %d %016llx\n", g, p.global(g).var_type, static_cast<unsigned long long>(p.global(g).ivalue));
        // No leak scan of the child's heap at exit (seconds per run in the sanitizer build).
        std::fflush(stdout);
        _exit(0);
    });
}

// Runs p with its steps fused and again as listed: both end alike and print the same report.
void expect_same_as_listed(Program& p, bool checks, const std::string& name) {
    p.resolve();
    Outcome fused = run_fused_or_listed(p, checks, false, false), listed = run_fused_or_listed(p, checks, true, false);
    EXPECT_EQ(fused.status, 1) << name;
    EXPECT_EQ(fused.status, listed.status) << name;
    EXPECT_TRUE(fused.output == listed.output) << name << ": fused run ends\n"
                                               << fused.output.substr(fused.output.size() > 400 ? fused.output.size() - 400 : 0)
                                               << "\nlisted run ends\n"
                                               << listed.output.substr(listed.output.size() > 400 ? listed.output.size() - 400 : 0);
}

// Runaway recursion through calls of one argument, and of three (a constant, a local by
// address and a sum), stops at the same call, with the same call-site report, as the listed
// instructions do: on stack 2 with small frames, and on stack 1 with large ones (mostly left
// as they were: only their first slot is initialised) where main's frame moves the last call
// across each slot near the end of stack 1.
TEST(MachineFusedSteps, RunawayCallsOverflowWhereTheListedOnesDo) {
    auto next_depth = [](Program& r) {
        r.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
        r.op(OP_NULL_ENTRY);
        r.push_int(1);
        r.op(OP_ADD_INT);
    };
    const CallArgument zero = {"zero", [](Program& r) { r.push_int(0); }, false, VAR_INT, 0, nullptr};
    const CallArgument local = {"local 0", [](Program& r) { r.op_offset(OP_PUSH_ADDR_LOC_VAR, 0); }, true, VAR_INT, 0, nullptr};
    const CallArgument depth = {"depth", next_depth, false, VAR_INT, 0, nullptr};
    for (int arguments : {1, 3}) {
        for (bool checks : {true, false}) {
            for (bool to_local : {true, false}) {
                // Frames are laid end to end from main's, `step` slots apart; main's frame puts
                // the last call's frame end m - centre slots past stack 1's last slots.
                const int values = arguments == 1 ? 1 : 2;
                const int frame = 50000, links = checks ? 3 : 2, step = frame + links + values + (to_local ? 1 : 0);
                const int centre = static_cast<int>((STACK_SIZE - 6 - 2 * frame - links - (values - 1)) % step);
                std::vector<std::pair<int, int>> cases = {{1, 0}};  // frame, main's frame
                for (int m = centre - 3; m <= centre + 3; m++) cases.push_back({frame, m});
                for (auto [callee_frame, main_frame] : cases) {
                    Program p;
                    p.function(0, "main", main_frame, 0, 0);
                    if (arguments == 1) call_with(p, 1, [](Program& q) { q.push_int(0); });
                    else call_with_arguments(p, 1, {&zero, &zero, &zero});
                    p.op(OP_END_MAIN_FUNCTION);
                    p.line = 7;
                    emit_function(p, 1, "deeper", callee_frame, [&](Program& q) {
                        if (to_local) q.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
                        if (arguments == 1) call_with(q, 1, next_depth);
                        else call_with_arguments(q, 1, {&zero, &local, &depth});
                        if (to_local) q.op_size(OP_POP_VAR, 1);
                    }, 1);
                    expect_same_as_listed(p, checks,
                                          std::to_string(arguments) + " arguments, frame " + std::to_string(callee_frame) +
                                              ", main's " + std::to_string(main_frame) + (to_local ? ", to a local" : "") +
                                              (checks ? "" : ", unchecked"));
                }
            }
        }
    }
}

// An argument step that cannot run (a null link's member) reports from the listed
// instruction, inside the call sites made so far.
TEST(MachineFusedSteps, ArgumentErrorsReportAsListed) {
    for (bool checks : {true, false}) {
        Program p;
        p.function(0, "main", 0, 0, 0);
        p.line = 3;
        call_with(p, 1, [](Program& q) { q.push_int(0); });
        p.op(OP_END_MAIN_FUNCTION);
        p.line = 9;
        emit_function(p, 1, "f", 2, [](Program& q) {
            q.op_offset(OP_PUSH_ADDR_LOC_VAR, 1);
            q.op(OP_PUSH_CONST_LINK);
            q.op_size(OP_POP_VAR, 1);
            q.line = 10;
            q.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
            call_with(q, 1, [](Program& r) {
                r.op_offset(OP_PUSH_ADDR_LOC_VAR, 1);
                r.op(OP_PUSH_DEREFERENCE_0);
                r.push_int(1);
                r.op(OP_ADD_TO_POINTER);
                r.op_size(OP_PUSH_VAR, 1);
            });
            q.op_size(OP_POP_VAR, 1);
        });
        expect_same_as_listed(p, checks, checks ? "checked" : "unchecked");
    }
}

// Double expressions in postfix: a, b, c the double locals 0-2; n the int local 3 converted,
// N read as an int; t local 4; numbers are double constants, #k int ones; + - * / neg and the
// comparisons < <= > >= == != (i< ... of ints) as listed.
void emit_postfix(Program& p, const std::string& text) {
    static const std::map<std::string, short> ops = {
        {"+", OP_ADD_DOUBLE}, {"-", OP_SUBTRACT_DOUBLE}, {"*", OP_MULT_DOUBLE}, {"/", OP_DIVIDE_DOUBLE},
        {"neg", OP_NEGATE_DOUBLE}, {"<", OP_LT_DOUBLE}, {"<=", OP_LE_DOUBLE}, {">", OP_GT_DOUBLE},
        {">=", OP_GE_DOUBLE}, {"==", OP_EQ_DOUBLE}, {"!=", OP_NE_DOUBLE}, {"i<", OP_LT_INT},
        {"i>=", OP_GE_INT}, {"i==", OP_EQ_INT}, {"i!=", OP_NE_INT}};
    static const std::map<std::string, int> locals = {{"a", 0}, {"b", 1}, {"c", 2}, {"n", 3}, {"N", 3}, {"t", 4}};
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find(' ', at);
        std::string token = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        at = stop == std::string::npos ? text.size() : stop + 1;
        if (locals.count(token)) {
            read_local(p, locals.at(token));
            if (token == "n") p.op(OP_CONV_INT_TO_DOUBLE).conv_level = 1;
        } else if (ops.count(token)) {
            p.op(ops.at(token));
        } else if (token[0] == '#') {
            p.push_int(std::stoll(token.substr(1)));
        } else {
            p.push_double(std::stod(token));
        }
    }
}

void set_local_double(Program& p, int offset, double v) {
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, offset);
    p.push_double(v);
    p.op_size(OP_POP_VAR, 1);
}

// main with a = 1.5, b = 0.1, c = -3.0, n = 7, t = 0.25 in locals 0-4; `emit` on line 21;
// then global 0 = t.
void doubles_main(Program& p, const std::function<void(Program&)>& emit) {
    p.globals(2);
    p.function(0, "main", 6, 0, 0);
    p.line = 20;
    set_local_double(p, 0, 1.5);
    set_local_double(p, 1, 0.1);
    set_local_double(p, 2, -3.0);
    set_local_int(p, 3, 7);
    set_local_double(p, 4, 0.25);
    p.line = 21;
    emit(p);
    p.line = 30;
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    read_local(p, 4);
    p.op_size(OP_POP_VAR, 1);
    p.op(OP_END_MAIN_FUNCTION);
}

// Runs p fused and as listed, each printing globals 0 and 1 after the run: both must end alike
// and print the same. Returns the fused run's outcome.
Outcome expect_globals_as_listed(Program& p, bool checks, const std::string& name) {
    p.resolve();
    Outcome fused = run_fused_or_listed(p, checks, false, true), listed = run_fused_or_listed(p, checks, true, true);
    EXPECT_EQ(fused.status, listed.status) << name;
    EXPECT_EQ(fused.output, listed.output) << name;
    return fused;
}

// Whether the decoder made one step of kind `kind` somewhere in p (resolved).
bool fuses_into(Program& p, unsigned short kind) {
    t_decoded decoded;
    decode_instructions(p.rd, p.rd.ic_end, true, true, decoded);
    for (const t_dins& d : decoded.run)
        if (d.kind == kind) return true;
    return false;
}

// t = a double expression in one step: the value, and the slot it leaves, are the listed ones
// whatever the shape (operands in either order, values kept aside, an int converted, constants
// only), and an unusual slot or a zero divisor goes the listed way.
TEST(MachineFusedSteps, DoubleExpressionsStoreTheListedValue) {
    struct Case {
        const char* postfix;
        bool zero_divisor = false;
        const char* before = "";  // a local (t, a) given an int first: an unusual slot
    };
    const Case cases[] = {
        {"a a * b b * - c +"},          // t = a*a - b*b + c
        {"2.0 a * b * c +"},            // t = 2.0 * a * b + c
        {"3.0 n * a / 2.0 -"},          // t = 3.0 * n / a - 2.0
        {"a b c / -"},                  // t = a - b / c
        {"1.0 a b - /"},                // t = 1.0 / (a - b)
        {"a neg b *"},                  // t = -a * b
        {"a 1.0 + b c - / c 2.0 * -"},  // values kept aside
        {"a b + c a - * b c * a b - / -"},
        {"2.0 3.0 * a +"},              // two constants
        {"t b * t -"},                  // t read and written
        {"n"},                          // t = n
        {"a N +"},                      // an int slot read as a double, as the listed add reads it
        {"a 0.0 /", true},
        {"a b b - /", true},
        {"1.0 a a - /", true},
        {"a b a - b a - - /", true},    // a / ((b - a) - (b - a))
        {"a b +", false, "t"},
        {"a b +", false, "a"},
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            std::string name = std::string(c.postfix) + (*c.before ? std::string(", int in ") + c.before : "") +
                               (checks ? "" : ", unchecked");
            Program p;
            doubles_main(p, [&](Program& q) {
                if (*c.before) set_local_int(q, *c.before == 't' ? 4 : 0, 3);
                q.op_offset(OP_PUSH_ADDR_LOC_VAR, 4);
                emit_postfix(q, c.postfix);
                q.op_size(OP_POP_VAR, 1);
            });
            Outcome o = expect_globals_as_listed(p, checks, name);
            EXPECT_TRUE(fuses_into(p, XOP_EXPR_STORE_DOUBLE)) << name;
            if (c.zero_divisor) {
                EXPECT_NE(o.output.find("File: t.norv: Line: 21          <br>\nRuntime error: 183: Divide by zero."),
                          std::string::npos) << name << o.output;
            }
        }
    }
}

// if (cond) global 1 = 1 else global 1 = 2, cond one comparison or two joined by `and` (the
// second skipped when the first fails, a zero divisor in it then unseen), in one step.
TEST(MachineFusedSteps, ConditionsTakeTheListedBranch) {
    struct Case {
        const char* first;
        const char* second;  // empty: one comparison
        bool fused;
    };
    const Case cases[] = {
        {"N #8 i<", "a a * b b * + 4.0 <=", true},    // holds, holds
        {"N #7 i<", "a a * b b * + 4.0 <=", true},    // fails first
        {"N #8 i<", "a a * b b * + 2.0 <=", true},    // fails second
        {"N N i==", "a b >", true},                   // two operands each
        {"N #7 i<", "a 0.0 / 1.0 <", true},           // the division never runs
        {"N #8 i<", "a 0.0 / 1.0 <", true},           // divide by zero
        {"a b * c >", "", true},
        {"a b * c <", "", true},
        {"c a b - / -1.0 !=", "", true},
        {"a b / a b / ==", "", false},                // a computed right side: listed
        {"a b <", "", false},                         // a lone comparison of operands: folded
        {"N #7 i!=", "", false},
        {"n 7.0 >=", "", true},
        {"a 0.0 a - / 1.0 <", "", true},
    };
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            std::string name = std::string(c.first) + " and " + c.second + (checks ? "" : ", unchecked");
            Program p;
            doubles_main(p, [&](Program& q) {
                int second = q.new_label();
                emit_postfix(q, c.first);
                if (*c.second) {
                    q.jump(OP_JMP_FALSE_DONT_POP, second);
                    emit_postfix(q, c.second);
                    q.op(OP_AND);
                    q.place(second);
                }
                branch_into(q, 1);
            });
            expect_globals_as_listed(p, checks, name);
            EXPECT_EQ(fuses_into(p, XOP_CONDITION_JF), c.fused) << name;
        }
    }
}

// while (cond) { statements } (n = 7 at first) with the whole loop in one run of steps: its results, and where
// a statement cannot run as a step (a zero divisor, an int where a double was, a double
// stepped by ++), the listed instructions go on from that statement.
TEST(MachineFusedSteps, LoopsOfDoubleStatementsRunAsListed) {
    struct Case {
        const char* first;
        const char* second;
        std::vector<const char*> body;  // "x = postfix" or "x++"
        bool whole;  // the loop runs as one run of steps
    };
    const Case cases[] = {
        {"N #50 i<", "a a * b b * + 4.0 <=", {"t = a a * b b * - c +", "b = 2.0 a * b * c +", "a = t", "N++"}, true},
        {"N #20 i<", "c 5.0 <", {"c = c 0.5 +", "t = t 1.0 a c - / +", "N++"}, true},  // divides by zero at c = 1.5
        {"N #10 i<", "t 100.0 <", {"t = t 2.0 *", "t++", "N++"}, true},
        {"N #10 i<", "a 100.0 <", {"a = a 1.0 +", "N = a", "N++"}, true},
        {"N #9 i<", "a 100.0 <", {"a = b", "N++"}, false},  // a copy alone may be of ints
    };
    static const std::map<char, int> locals = {{'a', 0}, {'b', 1}, {'c', 2}, {'N', 3}, {'t', 4}};
    for (bool checks : {true, false}) {
        for (const Case& c : cases) {
            std::string name = std::string(c.first) + " and " + c.second + ": " + c.body[0] + (checks ? "" : ", unchecked");
            Program p;
            doubles_main(p, [&](Program& q) {
                int top = q.new_label(), exit = q.new_label(), second = q.new_label();
                q.place(top);
                emit_postfix(q, c.first);
                q.jump(OP_JMP_FALSE_DONT_POP, second);
                emit_postfix(q, c.second);
                q.op(OP_AND);
                q.place(second);
                q.jump(OP_JMP_FALSE, exit);
                for (const std::string statement : c.body) {
                    q.line = 22;
                    q.op_offset(OP_PUSH_ADDR_LOC_VAR, locals.at(statement[0]));
                    if (statement.substr(1) == "++") {
                        q.op(OP_VAR_INC);
                        continue;
                    }
                    emit_postfix(q, statement.substr(4));
                    q.op_size(OP_POP_VAR, 1);
                }
                q.jump(OP_JMP, top);
                q.place(exit);
                // global 1 = N, the loop's count.
                q.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
                read_local(q, 3);
                q.op_size(OP_POP_VAR, 1);
            });
            expect_globals_as_listed(p, checks, name);
            t_decoded decoded;
            decode_instructions(p.rd, p.rd.ic_end, true, true, decoded);
            bool whole = false;
            for (const t_expr_op& op : decoded.expr_ops) whole = whole || op.code == EX_LOOP;
            EXPECT_EQ(whole, c.whole) << name;
        }
    }
}

// f(x, y, z): globals 1-3 = x, y, z; then x = 99 (the caller's variable when x goes by
// address); result 5.
void emit_three_argument_function(Program& p, int number) {
    p.function(number, "f", 1, 1, 3);
    int init = p.new_label(), start = p.new_label();
    p.jump(OP_JMP, init);
    p.place(start);
    for (int k = 1; k <= 3; k++) {
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, k);
        p.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 4 - k);
        p.op_size(OP_PUSH_VAR, 1);
        p.op_size(OP_POP_VAR, 1);
    }
    p.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 3);
    p.push_int(99);
    p.op_size(OP_POP_VAR, 1);
    set_local_int(p, 0, 5);
    p.end_function(number);
    p.place(init);
    p.op(OP_VPTR_SET_LOC);
    p.op(OP_VPTR_SET_INT_TO_0);
    p.jump(OP_JMP, start);
}

// main passes global 0 by address to outer, which sets up its locals (call_arguments),
// leaves texts it owns in the slots above its top (a string comparison's operands), calls f
// with `arguments` and puts the result in global 5 (through local 5 when to_local) and its
// local 1 in global 6. before_call emits more just before the call.
void emit_outer_call(Program& p, const std::vector<const CallArgument*>& arguments, bool to_local,
                     const std::function<void(Program&)>& before_call = nullptr) {
    p.globals(7);
    p.function(0, "main", 0, 0, 0);
    for (auto [global, value] : {std::pair{0, 11}, std::pair{4, 13}}) {
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, global);
        p.push_int(value);
        p.op_size(OP_POP_VAR, 1);
    }
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op(OP_MOVE_SP_VALUE_TO_ST2);
    p.call(1);
    p.op(OP_END_MAIN_FUNCTION);

    p.function(1, "outer", 8, 0, 1);
    int init = p.new_label(), start = p.new_label();
    p.jump(OP_JMP, init);
    p.place(start);
    set_argument_locals(p);
    auto joined = [](Program& q) {
        read_local(q, 3);
        read_local(q, 3);
        q.op(OP_STRCONCAT);
    };
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 4);
    joined(p);
    p.op_size(OP_POP_VAR, 1);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 6);
    joined(p);
    joined(p);
    p.op(OP_EQ_STRING);
    p.op_size(OP_POP_VAR, 1);
    if (before_call) before_call(p);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 5);
    if (to_local) p.op_offset(OP_PUSH_ADDR_LOC_VAR, 5);
    call_with_arguments(p, 2, arguments);
    if (to_local) {
        p.op_size(OP_POP_VAR, 1);
        read_local(p, 5);
    }
    p.op_size(OP_POP_VAR, 1);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 6);
    read_local(p, 1);
    p.op_size(OP_POP_VAR, 1);
    p.end_function(1);
    p.place(init);
    p.op(OP_VPTR_SET_LOC);
    for (int k = 0; k < 8; k++) p.op(OP_VPTR_SET_INT_TO_0);
    p.jump(OP_JMP, start);
    emit_three_argument_function(p, 2);
}

// Every kind of argument in every position of a call of three (each run of three in the
// table), to a local and to a global, with and without checks: the callee reads each as
// listed, a variable passed by address is the caller's own, and the call is one step
// exactly when each argument is one step.
TEST(MachineFusedSteps, SeveralArgumentCallsPassEachArgumentAsListed) {
    const std::vector<CallArgument> table = call_arguments();
    for (bool checks : {true, false}) {
        for (size_t k = 0; k < table.size(); k++) {
            std::vector<const CallArgument*> arguments;
            std::string name;
            for (size_t i = 0; i < 3; i++) {
                arguments.push_back(&table[(k + i) % table.size()]);
                name += std::string(i ? ", " : "") + arguments.back()->name;
            }
            for (bool to_local : {true, false}) {
                std::string label = name + (to_local ? "; to a local" : "") + (checks ? "" : "; unchecked");
                Program p;
                emit_outer_call(p, arguments, to_local);
                p.run(checks);
                for (int i = 0; i < 3; i++) {
                    const ni_var& v = p.global(i + 1);
                    EXPECT_EQ(v.var_type, arguments[i]->type) << label << ": argument " << i;
                    if (v.var_type == VAR_STRING) EXPECT_EQ(text_of(v), arguments[i]->text) << label;
                    else EXPECT_EQ(v.ivalue, arguments[i]->word) << label << ": argument " << i;
                }
                const std::string first = arguments[0]->name;
                EXPECT_EQ(p.global(0).ivalue, first == "parameter by address" ? 99 : 11) << label;
                EXPECT_EQ(p.global(6).ivalue, first == "local by address" ? 99 : 3) << label;
                EXPECT_EQ(p.global(4).ivalue, first == "global by address" ? 99 : 13) << label;
                EXPECT_EQ(p.global(5).ivalue, 5) << label;
                expect_balanced(p, label);
                bool one_step = true;
                for (const CallArgument* a : arguments) one_step = one_step && std::strstr(a->name, "two steps") == nullptr;
                // main's call of outer, of one variable by address, is one such step too, and so
                // is the call without its target (where a jump could land).
                t_decoded decoded;
                decode_instructions(p.rd, p.rd.ic_end, true, true, decoded);
                int calls = 0, addr_calls = 0;
                for (const t_dins& d : decoded.run) {
                    calls += d.kind == XOP_CALL_ARGS;
                    addr_calls += d.kind == XOP_ADDR_CALL_ARGS;
                }
                EXPECT_EQ(calls, 1 + one_step) << label;
                EXPECT_EQ(addr_calls, one_step && to_local) << label;
            }
        }
    }
}

// An argument that cannot be computed in one step (a null link's member, after a text the
// call copied and a variable passed by address) reports from the listed instruction, inside
// the call sites made so far.
TEST(MachineFusedSteps, ErrorsInAnArgumentOfSeveralReportAsListed) {
    const std::vector<CallArgument> table = call_arguments();
    auto find = [&](const std::string& name) {
        for (const CallArgument& a : table)
            if (name == a.name) return &a;
        return &table[0];
    };
    for (bool checks : {true, false}) {
        for (int position = 0; position < 3; position++) {
            std::vector<const CallArgument*> arguments = {find("owned text"), find("local by address"), find("local")};
            arguments[position] = find("member");
            Program p;
            // The link in local 2 is null by the time of the call, made on line 4.
            emit_outer_call(p, arguments, position == 1, [](Program& q) {
                q.op_offset(OP_PUSH_ADDR_LOC_VAR, 2);
                q.op(OP_PUSH_CONST_LINK);
                q.op_size(OP_POP_VAR, 1);
                q.line = 4;
            });
            expect_same_as_listed(p, checks, "member at " + std::to_string(position) + (checks ? "" : ", unchecked"));
        }
    }
}

}  // namespace
}  // namespace norvi::test
