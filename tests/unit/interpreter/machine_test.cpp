// The machine's control: the error report, calls and returns, loops, switch jumps,
// function-table calls, built-in calls and the initialisation cursor.
#include <gtest/gtest.h>

#include "program.h"

namespace norvi::test {
namespace {

// main calls f at line 5; f divides by zero at line 12.
Program divide_in_function() {
    Program p;
    p.function(0, "main", 0, 0, 0);
    // op() stamps the current value of p.line on each instruction it appends, so the line has to
    // be set before the instructions it should apply to. The call gets 5 here and the division
    // gets 12 below.
    p.line = 5;
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.call(1);
    p.op(OP_END_MAIN_FUNCTION);
    p.line = 11;
    p.function(1, "f", 1, 1, 0);
    p.line = 12;
    p.push_int(1);
    p.push_int(0);
    p.op(OP_DIVIDE_INT);
    p.end_function(1);
    return p;
}

TEST(MachineReport, ListsTheCallSitesAndTheErrorLine) {
    Program p = divide_in_function();
    Outcome o = run_captured(p, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output,
              "Call stack         <br>\n"
              "File: t.norv: Line: 5: Function: f          <br>\n"
              "File: t.norv: Line: 12          <br>\n"
              "Runtime error: 182: Divide by zero.          <br>\n");
}

TEST(MachineReport, WithoutChecksHasNoCallSites) {
    Program p = divide_in_function();
    // The same program with checks off loses only the call-site line; the line of the error itself
    // is still reported, because it comes from the failing instruction.
    Outcome o = run_captured(p, false);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output,
              "Call stack         <br>\n"
              "File: t.norv: Line: 12          <br>\n"
              "Runtime error: 182: Divide by zero.          <br>\n");
}

TEST(MachineReport, WebRunsEscapeTheTextsOfTheReport) {
    Program p;
    p.rd.ginput_filenames = {"a<b>.norv"};
    p.function(0, "main", 0, 0, 0);
    p.op(OP_ERROR).error_text = "x < y & \"z\"";
    // The web flag is set inside the captured action, which runs in a forked child, so the flag
    // stays unset for the tests that follow in this process.
    Outcome o = capture([&] {
        is_web_page = 1;
        p.run();
    });
    // The file name and the error text are escaped, while the report's own <br> marks must come
    // through as markup.
    EXPECT_EQ(o.output,
              "Call stack         <br>\n"
              "File: a&lt;b&gt;.norv: Line: 1          <br>\n"
              "Runtime error: 0: x &lt; y &amp; &quot;z&quot;          <br>\n");
}

TEST(MachineReport, UnknownOpcodesStopTheRun) {
    for (short code : {0, 70, 117, 180, -3}) {
        Program p;
        p.function(0, "main", 0, 0, 0);
        p.op(code);
        // Were the unknown code merely skipped, the run would reach this normal end and the child
        // would exit with 0 instead of 1.
        p.op(OP_END_MAIN_FUNCTION);
        Outcome o = run_captured(p);
        EXPECT_EQ(o.status, 1);
        // The comparison is exact: this failure prints the bare message, without the call stack
        // and the <br> padding of a runtime error.
        EXPECT_EQ(o.output, "Unrecognised opcode: " + std::to_string(code));
    }
}

TEST(MachineReport, ErrorOpcodeReportsItsText) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    p.op(OP_ERROR).error_text = "Missing return value.";
    Outcome o = run_captured(p);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.output.find("Runtime error: 0: Missing return value.          <br>\n"), std::string::npos);
}

// sum(n) = n <= 0 ? 0 : n + sum(n - 1), as the front end lays out a recursive call.
void emit_recursive_sum(Program& p) {
    // One frame slot, which is also the whole result, and one argument n.
    p.function(1, "sum", 1, 1, 1);
    p.op(OP_VPTR_SET_LOC);
    // The zero written here doubles as the answer for n <= 0, since the first end_function returns
    // without storing anything else.
    p.op(OP_VPTR_SET_INT_TO_0);
    int recurse = p.new_label();
    p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
    p.push_int(0);
    p.op(OP_LE_INT);
    p.jump(OP_JMP_FALSE, recurse);
    p.end_function(1);
    p.place(recurse);
    // The address of the result goes below the operands and waits there until OP_POP_VAR stores
    // through it. For n = 2 the stack holds address, 2, then sum(1) = 1; the addition leaves
    // address, 3.
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
    p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
    // Stack 2 is prepared before the argument n - 1 is evaluated, and its entry is set once the
    // value is on the stack. The n pushed earlier stays below as the left operand of the addition.
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
    p.push_int(1);
    p.op(OP_SUBTRACT_INT);
    p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
    p.call(1);
    p.op(OP_ADD_INT);
    p.op_size(OP_POP_VAR, 1);
    p.end_function(1);
}

TEST(MachineCalls, DeepRecursionReturnsAndBalancesTheStacks) {
    for (bool checks : {true, false}) {
        Program p;
        p.function(0, "main", 0, 0, 0);
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.push_int(10000);
        p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
        p.call(1);
        p.op(OP_END_MAIN_FUNCTION);
        emit_recursive_sum(p);
        // This run is not captured, so the record's pointers can be inspected afterwards; a
        // runtime error here would end the whole test process.
        p.run(checks);
        // 10000 * 10001 / 2 = 50005000, reached through 10001 nested calls counting the one with n
        // = 0.
        EXPECT_EQ(p.top().ivalue, 50005000);
        // Only the result of the outermost call may remain above main's frame. The checks below
        // then require stack 2, both base pointers and the call level to be back at main's own
        // values, whatever the depth was.
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset + 1);
        EXPECT_EQ(p.rd.sp2, &p.rd.stack2[3]);
        EXPECT_EQ(p.rd.bp_stack2, &p.rd.stack2[3]);
        EXPECT_EQ(p.rd.bp, &p.rd.stack[2]);
        EXPECT_EQ(p.rd.call_level, 0);
    }
}

TEST(MachineCalls, RunawayRecursionIsAStackOverflowNotACrash) {
    for (bool checks : {true, false}) {
        Program p;
        p.function(0, "main", 0, 0, 0);
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.call(1);
        p.op(OP_END_MAIN_FUNCTION);
        p.function(1, "forever", 1, 1, 0);
        // Every level adds an entry to stack 2 before it calls itself, and none is released
        // because no call ever returns.
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.call(1);
        p.end_function(1);
        Outcome o = run_captured(p, checks);
        // A child killed by a signal would give -1 from capture, so status 1 tells a reported
        // overflow from a crash.
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.output.find("Stack 2 overflow."), std::string::npos) << o.output.substr(o.output.size() - 200);
    }
}

TEST(MachineCalls, ObjectResultsAndVoidCallsLeaveTheirSlots) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    p.push_int(7);  // a value below the calls, which they must not disturb
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.call(1);
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.call(2);
    p.op(OP_END_MAIN_FUNCTION);
    p.function(1, "triple", 4, 3, 0);  // result of 3 slots and one more local
    p.op(OP_VPTR_SET_LOC);
    p.op_i(OP_VPTR_SET_INT, 1);
    p.op(OP_VPTR_SET_STRING_TO_NULL);
    p.op_i(OP_VPTR_SET_INT, 3);
    // The fourth slot lies outside the 3-slot result, so 99 must vanish with the frame when the
    // call returns.
    p.op_i(OP_VPTR_SET_INT, 99);
    p.end_function(1);
    p.function(2, "nothing", 0, 0, 0);
    p.end_function(2);
    p.run();
    ni_var* base = p.rd.stack + p.rd.initial_stack_offset;
    // One slot for the 7, three for the result of triple and none for nothing: 1 + 3 + 0 = 4.
    EXPECT_EQ(p.rd.sp - base, 4);
    EXPECT_EQ(base[0].ivalue, 7);
    EXPECT_EQ(base[1].ivalue, 1);
    EXPECT_EQ(text_of(base[2]), "");
    EXPECT_EQ(base[3].ivalue, 3);
}

TEST(MachineCalls, MemberFunctionsReachTheirObject) {
    Program p;
    p.globals(2);
    p.function(0, "main", 0, 0, 0);
    // The object is the pair of globals 0 and 1; its address is what the member call receives.
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op(OP_PREP_FOR_MEMBER_FUNC_CALL);
    p.push_int(5);
    p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
    p.call(1);
    p.op(OP_END_MAIN_FUNCTION);
    p.function(1, "set_second", 0, 0, 1);
    // function() does not set this flag, so it is added by hand. The argument count of 1 above
    // leaves the object out.
    p.rd.gfunction_details[1].is_member_function = true;
    // object.second = argument: the object is one entry below the last argument.
    p.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 2);
    // One slot past the start of the object is its second field, which is global 1.
    p.push_int(1);
    p.op(OP_ADD_TO_POINTER);
    p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 1);
    p.op_size(OP_POP_VAR, 1);
    p.end_function(1);
    p.run();
    EXPECT_EQ(p.global(1).ivalue, 5);
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
    // The object's entry on stack 2 must be released along with the argument's; otherwise this
    // pointer would end higher than after a plain call.
    EXPECT_EQ(p.rd.sp2, &p.rd.stack2[3]);
}

TEST(MachineCalls, MainSeesTheArgumentCountAndArray) {
    dest_argc = 2;
    dest_argv[1] = "first";
    Program p;
    p.function(0, "main", 0, 0, 0);
    // Main's parameters are reached like those of other functions: offset 2 is the count and
    // offset 1 the array, as the last argument has offset 1.
    p.op_offset(OP_PUSH_VAR_1_FUNCTION_PARAMETER, 2);
    p.op_offset(OP_PUSH_ADDR_FUNCTION_PARAMETER, 1);
    p.push_int(1);
    p.push_int(1);
    p.op(OP_RARRAY_DEREFERENCE);
    p.op_size(OP_PUSH_VAR, 1);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    // dest_argc is global to the process and this run was not captured, so the count is put back
    // for later tests.
    dest_argc = 1;
    EXPECT_EQ(p.rd.sp[-2].ivalue, 2);
    EXPECT_EQ(text_of(p.top()), "first");
}

TEST(MachineCalls, FunctionTableCallsByNameAndNumber) {
    // select emits the instructions that pick the callee and call it; output is compared only for
    // cases that expect a failure.
    struct Case {
        std::function<void(Program&)> select;
        int status;
        std::string output;
    } cases[] = {
        {[](Program& p) { p.push_string("g"); p.op(OP_CALL_TABLE_FUNCTION); }, 0, ""},
        {[](Program& p) { p.push_int(0); p.op(OP_CALL_TABLE_FUNCTION_BY_NUMBER); }, 0, ""},
        {[](Program& p) { p.push_string("nope"); p.op(OP_CALL_TABLE_FUNCTION); }, 1,
         "Runtime error: 1: Function name 'nope' not found in function table.          <br>\n"},
        {[](Program& p) { p.push_int(2); p.op(OP_CALL_TABLE_FUNCTION_BY_NUMBER); }, 1,
         "Runtime error: 1: Function table entry 2 not found in function table.          <br>\n"},
        {[](Program& p) { p.push_int(-1); p.op(OP_CALL_TABLE_FUNCTION_BY_NUMBER); }, 1,
         "Runtime error: 1: Function table entry -1 not found in function table.          <br>\n"},
        {[](Program& p) { p.push_string("h"); p.op(OP_CALL_TABLE_FUNCTION); }, 1,  // listed, no body
         "Runtime error: 1: Function name 'h' not found in function table.          <br>\n"},
    };
    for (const Case& c : cases) {
        Program p;
        p.globals(1);
        // Entries are numbered from 0, so 0 is g and 2 is the first number past the end. No
        // function 2 is emitted, and resolve() therefore gives h the address -1, which must be
        // reported as not found.
        p.table_entry("g", 1);
        p.table_entry("h", 2);
        p.function(0, "main", 0, 0, 0);
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.op(OP_PUSH_CONST_LINK);
        p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
        c.select(p);
        // g stores 1 in the same global, so a final 42 shows that main went on after the table
        // call returned.
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        p.push_int(42);
        p.op_size(OP_POP_VAR, 1);
        p.op(OP_END_MAIN_FUNCTION);
        p.function(1, "g", 0, 0, 1);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        p.push_int(1);
        p.op_size(OP_POP_VAR, 1);
        p.end_function(1);
        Outcome o = run_captured(p);
        EXPECT_EQ(o.status, c.status) << o.output;
        if (c.status != 0) {
            EXPECT_NE(o.output.find(c.output), std::string::npos) << o.output;
        }
        if (c.status == 0) {
            // The captured run resolved labels and calls in the child's copy only. The program
            // here is still unresolved, which matters because resolve() replaces label numbers by
            // indexes and cannot be applied twice.
            p.run();
            EXPECT_EQ(p.global(0).ivalue, 42);
            EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
        }
    }
}

void answer_builtin(ni_var* result, int number) {
    // The entry just below the top of stack 2 points to the last argument, so a built-in reads its
    // arguments through that stack.
    ni_var* argument = *(gruntime_data->sp2 - 1);
    // Mixing both inputs into one number shows that each arrived: 42 * 1000 + 7 = 42007.
    ni_var_set_i(result, number * 1000 + argument->ivalue);
}

TEST(MachineCalls, BuiltInsGetTheirArgumentsAndLeaveTheirResult) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    p.op(OP_PUSH_SP_ONTO_ST2);
    p.push_int(7);
    p.op_size(OP_SET_ST2_PTR_TO_SP, 1);
    t_ic& call = p.op(OP_CALL_SYSTEM_FUNCTION);
    // The two numbers have different roles: 1 selects the details record with the frame sizes, and
    // 42 is the number handed to the built-in.
    call.function_being_called_number = 1;
    call.jump_call_address = 42;
    p.op(OP_END_MAIN_FUNCTION);
    // A built-in has no OP_START_FUNCTION, so function() is not used and its details are filled in
    // directly.
    p.rd.gfunction_details[1] = {};
    p.rd.gfunction_details[1].builtin_function = true;
    p.rd.gfunction_details[1].return_variable_size = 1;
    p.rd.gfunction_details[1].local_variables_stackframe_size = 1;
    p.rd.gfunction_details[1].number_of_function_arguments = 1;

    // No handler has been installed yet, so the call must stop the run with a plain message.
    Outcome missing = run_captured(p);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "Unrecognised builtin function number.");

    gmachine_services.run_builtin_function = answer_builtin;
    p.run();
    // The services are shared by the whole process, so the handler is removed before another test
    // can see it.
    gmachine_services.run_builtin_function = nullptr;
    EXPECT_EQ(p.top().ivalue, 42007);
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset + 1);
    EXPECT_EQ(p.rd.sp2, &p.rd.stack2[3]);
}

// for i = start to end step s: count++, as the front end lays out the loop.
Outcome run_for_loop(std::function<void(Program&)> start, std::function<void(Program&)> end_and_step, short itype,
                     int_64* count) {
    Program p;
    p.globals(2);
    p.function(0, "main", 0, 0, 0);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    start(p);
    p.op_size(OP_POP_VAR, 1);
    // End and step are pushed first and the address of the loop variable on top of them. These
    // three slots stay on the stack for the whole loop, which is why three are discarded at its
    // end.
    end_and_step(p);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    int top = p.new_label(), out = p.new_label();
    p.place(top);
    // The test stands at the top label, ahead of the body, so a loop from 1 to 0 with step 1 runs
    // no pass.
    t_ic& test = p.op(OP_FOR_LOOP_1);
    test.itype = itype;
    test.jump_call_address = out;
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);
    p.op(OP_VAR_INC);
    t_ic& step = p.op(OP_FOR_LOOP_2);
    step.itype = itype;
    step.jump_call_address = top;
    p.place(out);
    p.op(OP_POP_DISCARD).discard_count = 3;
    p.op(OP_END_MAIN_FUNCTION);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 1);  // unreachable: count starts as an int 0
    // The first run happens in a child, so a refused loop ends only that process. The count is
    // read from a second run in this process, made only after the first succeeded; on failure
    // *count keeps the caller's value.
    Outcome o = run_captured(p);
    if (o.status == 0) {
        p.global(1) = {};
        ni_var_set_i(&p.global(1), 0);
        p.run();
        *count = p.global(1).ivalue;
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
    }
    return o;
}

TEST(MachineLoops, ForLoopsRunInTheDirectionOfTheirStep) {
    // Builds the two emitters for an integer loop. They capture by value because they are called
    // after this lambda has returned.
    auto ints = [](int_64 a, int_64 b, int_64 s) {
        return std::make_tuple(std::function<void(Program&)>([a](Program& p) { p.push_int(a); }),
                               std::function<void(Program&)>([b, s](Program& p) { p.push_int(b); p.push_int(s); }));
    };
    struct Case {
        std::function<void(Program&)> start, end_and_step;
        short itype;
        int_64 runs;
    };
    // The end value is included. Step 2 from 1 to 4 visits 1 and 3, and step -2 from 5 to 0 visits
    // 5, 3 and 1.
    auto [s1, e1] = ints(1, 3, 1);
    auto [s2, e2] = ints(3, 1, -1);
    auto [s3, e3] = ints(1, 0, 1);
    auto [s4, e4] = ints(1, 4, 2);
    auto [s5, e5] = ints(5, 0, -2);
    // The double loop visits 0, 0.25, 0.5, 0.75 and 1; a quarter is exact in binary, so it lands
    // on the end value. The decimals are in hundredths: 1.00 down to -1.00 by 0.50 is also 5
    // passes.
    Case cases[] = {
        {s1, e1, FOR_LOOP_TYPE_INT, 3},
        {s2, e2, FOR_LOOP_TYPE_INT, 3},
        {s3, e3, FOR_LOOP_TYPE_INT, 0},
        {s4, e4, FOR_LOOP_TYPE_INT, 2},
        {s5, e5, FOR_LOOP_TYPE_INT, 3},
        {[](Program& p) { p.push_double(0.0); }, [](Program& p) { p.push_double(1.0); p.push_double(0.25); }, FOR_LOOP_TYPE_DOUBLE, 5},
        {[](Program& p) { p.push_dec(100); }, [](Program& p) { p.push_dec(-100); p.push_dec(-50); }, FOR_LOOP_TYPE_DECIMAL, 5},
    };
    for (const Case& c : cases) {
        // -1 matches no expected count, so a run that failed cannot pass for a loop with zero
        // passes.
        int_64 count = -1;
        Outcome o = run_for_loop(c.start, c.end_and_step, c.itype, &count);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(count, c.runs);
    }
}

TEST(MachineLoops, ZeroStepIsRefused) {
    for (short itype : {FOR_LOOP_TYPE_INT, FOR_LOOP_TYPE_DOUBLE}) {
        int_64 count = -1;
        Outcome o = run_for_loop([](Program& p) { p.push_int(1); },
                                 [itype](Program& p) {
                                     // The double case uses negative zero, which compares equal to
                                     // zero and must be refused as well.
                                     if (itype == FOR_LOOP_TYPE_INT) p.push_int(3), p.push_int(0);
                                     else p.push_double(3), p.push_double(-0.0);
                                 },
                                 itype, &count);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.output.find("Runtime error: 105: For loop cannot have a zero step size.          <br>\n"),
                  std::string::npos);
    }
}

TEST(MachineLoops, SwitchJumpsToOneCaseOnly) {
    for (int_64 value : {1, 2, 3, 9}) {
        Program p;
        p.globals(1);
        p.function(0, "main", 0, 0, 0);
        p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
        p.push_string("");
        p.op_size(OP_POP_VAR, 1);
        // The switch value stays on the stack below each case constant, through the comparisons
        // and the chosen body, until the discard after the done label.
        p.push_int(value);
        int cases[3] = {p.new_label(), p.new_label(), p.new_label()};
        int done = p.new_label();
        for (int k = 0; k < 3; k++) {
            p.push_int(k + 1);
            p.jump(OP_EQ_INT_JMP, cases[k]);
        }
        // Reached when no case matched, as with 9; without it control would run into the first
        // body.
        p.jump(OP_JMP, done);
        for (int k = 0; k < 3; k++) {
            p.place(cases[k]);
            p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
            // Each body appends its digit to the global instead of overwriting it, so running on
            // from case 1 into case 2 would show up as "12".
            p.op_offset(OP_PUSH_VAR_1_GLOBAL, 0);
            p.push_string(std::to_string(k + 1));
            p.op(OP_STRCONCAT);
            p.op_size(OP_POP_VAR, 1);
            p.jump(OP_JMP, done);
        }
        p.place(done);
        p.op(OP_POP_DISCARD).discard_count = 1;
        p.op(OP_END_MAIN_FUNCTION);
        p.run();
        EXPECT_EQ(text_of(p.global(0)), value <= 3 ? std::to_string(value) : "");
        EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
    }
}

// Initialisation of result int, s string, a array [3] of decimal, d date = "2024-01-31".
void emit_locals_initialisation(Program& p, char* date) {
    p.op(OP_VPTR_SET_LOC);
    // Each set instruction fills the slot at the cursor and moves it on: slot 0 is the int, 1 the
    // string, 2 to 4 the decimals and 5 the date.
    p.op(OP_VPTR_SET_INT_TO_0);
    p.op(OP_VPTR_SET_STRING_TO_NULL);
    p.op_i(OP_VPTR_REPEAT_1, 3);
    int again = p.new_label(), done = p.new_label();
    p.place(again);
    // Leaves the loop once the three repeats are used up. The repeat counter sits on the stack,
    // hence the single discard after the done label.
    p.jump(OP_VPTR_REPEAT_2, done);
    p.op(OP_VPTR_SET_DECIMAL_TO_0);
    p.jump(OP_JMP, again);
    p.place(done);
    p.op(OP_POP_DISCARD).discard_count = 1;
    p.op(OP_VPTR_SET_DATE).u32_string_constant_value = date;
}

TEST(MachineInit, LocalsAreInitialisedSlotBySlot) {
    char* date = static_cast<char*>(_ni_malloc(8 + 40));
    ni_str_u8_to_u32(date, "2024-01-31");
    Program p;
    p.function(0, "main", 6, 0, 0);
    emit_locals_initialisation(p, date);
    p.op(OP_END_MAIN_FUNCTION);
    p.run();
    // After main ends, bp still points at its frame, so the locals can be read from there.
    ni_var* frame = p.rd.bp;
    EXPECT_EQ(frame[0].var_type, VAR_INT);
    EXPECT_EQ(text_of(frame[1]), "");
    for (int k = 2; k < 5; k++) EXPECT_EQ(frame[k].var_type, VAR_DECIMAL);
    EXPECT_EQ(text_of(frame[5]), "2024-01-31");
    EXPECT_EQ(frame[5].svalue, date);  // shared with the instruction, not copied
    EXPECT_EQ(p.rd.sp - p.rd.stack, p.rd.initial_stack_offset);
}

TEST(MachineInit, EveryCallInitialisesItsFrameAgain) {
    // f counts the calls that find its result 0 in global 0, then dirties the result.
    char* date = static_cast<char*>(_ni_malloc(8 + 40));
    ni_str_u8_to_u32(date, "2024-01-31");
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    for (int call = 0; call < 2; call++) {
        p.op(OP_PUSH_SP_ONTO_ST2);
        p.call(1);
        // Dropping the one-slot result puts the stack back where it was, so the second call gets
        // the same slots that the first one dirtied.
        p.op(OP_POP_DISCARD).discard_count = 1;
    }
    p.op(OP_END_MAIN_FUNCTION);
    p.function(1, "f", 6, 1, 0);
    int init = p.new_label(), body = p.new_label();
    // The initialisation is laid out after the body: the function jumps there first and then back.
    // The body's end_function keeps control from running into it.
    p.jump(OP_JMP, init);
    p.place(body);
    p.op_offset(OP_PUSH_ADDR_GLOBAL_VAR, 0);
    p.op_offset(OP_PUSH_VAR_1_LOC, 0);
    // Gives 1 when the result slot is 0 and 0 otherwise, so global 0 grows only for calls that
    // start with a clean result.
    p.op(OP_NOT);
    p.op(OP_PLUS_EQ_ADD_INT);
    p.op_offset(OP_PUSH_ADDR_LOC_VAR, 0);
    // Without a fresh initialisation the second call would find this -1 and the count would stop
    // at 1 instead of 2.
    p.push_int(-1);
    p.op_size(OP_POP_VAR, 1);
    p.end_function(1);
    p.place(init);
    emit_locals_initialisation(p, date);
    p.jump(OP_JMP, body);
    p.run();
    EXPECT_EQ(p.global(0).ivalue, 2);
}

// Kept at namespace scope because the exit handler is a lambda without captures and can reach only
// such variables.
int library_exits = 0;
std::string exit_file;

TEST(MachineRun, MainEndsTheRunAndClosesTheLibraryOnce) {
    Program p;
    p.globals(1);
    p.function(0, "main", 0, 0, 0);
    int globals = p.new_label(), body = p.new_label();
    p.jump(OP_JMP, globals);
    p.place(body);
    p.op(OP_END_MAIN_FUNCTION);
    p.push_int(99);  // after the end: never runs
    // If the run went on past main's end, this instruction would fail it with a runtime error.
    p.op(OP_ERROR).error_text = "ran past the end of main";
    p.place(globals);
    p.op(OP_VPTR_SET_GLOBAL);
    p.op_i(OP_VPTR_SET_INT, 12);
    p.jump(OP_JMP, body);
    gmachine_services.stdlib_exit = [](const std::string& file) {
        library_exits++;
        exit_file = file;
    };
    // The exit handler must receive this name, which the test then compares with what the handler
    // recorded.
    ni_get_and_post_filename = "request.txt";
    p.run();
    gmachine_services.stdlib_exit = nullptr;
    ni_get_and_post_filename.clear();
    EXPECT_EQ(library_exits, 1);
    EXPECT_EQ(exit_file, "request.txt");
    EXPECT_EQ(p.global(0).ivalue, 12);
    // op() keeps ic_end equal to the number of instructions, so the run finishes with its position
    // past the last one although main's end sits in the middle.
    EXPECT_EQ(p.rd.ic_ptr, p.rd.ic_end);
}

TEST(MachineRun, ARecordCannotBeEnteredTwice) {
    t_runtime_data& outer = new_record();
    t_runtime_data& inner = new_record();
    Outcome o = capture([&] {
        save_and_set_runtime_data_ptr(&outer);
        save_and_set_runtime_data_ptr(&inner);
        std::printf("%d ", gruntime_data == &inner);
        restore_runtime_data_ptr();
        std::printf("%d ", gruntime_data == &outer);
        // Entering inner again is allowed because the restore above has left it. Outer is still
        // active beneath it, so the next call must be refused.
        save_and_set_runtime_data_ptr(&inner);
        save_and_set_runtime_data_ptr(&outer);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, "1 1 ERROR: Infinite loop, code calls itself.");
}

TEST(MachineTrace, PrintsOneLinePerInstructionAndTheSourceLineWhenItChanges) {
    Program p;
    p.rd.ginput_text = {{"", "main() {", "  x = 1"}};
    p.globals(1);
    p.line = 1;
    p.function(0, "main", 0, 0, 0);
    p.line = 2;
    p.push_int(1);
    p.op(OP_END_MAIN_FUNCTION);
    Outcome o = capture([&] {
        // Set in the child only, which leaves tracing off for the other tests.
        gshow_execution_trace = true;
        p.run();
    });
    EXPECT_EQ(o.status, 0);
    // The expected text stops before the value of bp_stack2, a pointer that can differ between
    // runs.
    EXPECT_NE(o.output.find("\n\nLine: 1: main() {\nIc_ptr: 0: SP: 2: gruntime_data->bp_stack2: "), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find(": OP_START_FUNCTION: main\n\nLine: 2:   x = 1\nIc_ptr: 1: SP: 2: "), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find(": OP_PUSH_CONST_INT: 1\nIc_ptr: 2: SP: 3: "), std::string::npos) << o.output;
}

}  // namespace
}  // namespace norvi::test
