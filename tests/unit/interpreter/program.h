// A small assembler for hand-built instruction arrays, in the shapes the front end emits,
// and a runner that captures what a run prints and how the process ends.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "machine.h"

namespace norvi::test {

// Records live as long as the process, as they do in the interpreter: every one stays
// reachable from this list, together with everything its stacks still hold.
inline t_runtime_data& new_record() {
    static std::vector<t_runtime_data*>* records = new std::vector<t_runtime_data*>;
    return *records->emplace_back(new t_runtime_data);
}

class Program {
public:
    t_runtime_data& rd;
    int line = 1;

    Program() : rd(new_record()) {
        rd.ginput_filenames = {"t.norv"};
        rd.gfunction_details.resize(8);
        rd.ic.reserve(1000);
    }

    t_ic& op(short code) {
        t_ic& in = rd.ic.emplace_back();
        in.op = code;
        in.line_number = line;
        rd.ic_end = static_cast<int_64>(rd.ic.size());
        return in;
    }
    t_ic& ic_back() { return rd.ic.back(); }
    t_ic& op_i(short code, int_64 ivalue) {
        t_ic& in = op(code);
        in.ivalue = ivalue;
        return in;
    }
    t_ic& op_size(short code, int_64 size) {
        t_ic& in = op(code);
        in.size = size;
        return in;
    }
    t_ic& op_offset(short code, int_64 offset) {
        t_ic& in = op(code);
        in.offset = offset;
        return in;
    }
    void push_int(int_64 v) { op_i(OP_PUSH_CONST_INT, v); }
    void push_dec(int_64 hundredths) { op(OP_PUSH_CONST_DECIMAL).dvalue = hundredths; }
    void push_double(double v) { op(OP_PUSH_CONST_DOUBLE).nvalue = v; }
    void push_string(const std::string& text) {
        char* rec = static_cast<char*>(_ni_malloc(8 + 4 * text.size() + 8));
        ni_str_u8_to_u32(rec, text.c_str());
        op(OP_PUSH_CONST_STRING).u32_string_constant_value = rec;
    }

    // Labels are numbers until resolve() turns them into instruction indexes.
    int new_label() { return next_label++; }
    void place(int label) { op(OP_LABEL).jump_call_address = label; }
    void jump(short code, int label) { op(code).jump_call_address = label; }

    // A function: OP_START_FUNCTION, then its initialisation of the result slot.
    void function(int number, const std::string& name, int frame_slots, int result_slots, int arguments) {
        t_function_details& f = rd.gfunction_details[number];
        f.function_name = name;
        f.local_variables_stackframe_size = frame_slots;
        f.return_variable_size = result_slots;
        f.number_of_function_arguments = arguments;
        starts[number] = static_cast<int>(rd.ic.size());
        t_ic& in = op(OP_START_FUNCTION);
        in.this_function_number = static_cast<short>(number);
        in.function_name = name;
        if (name == "main") {
            rd.ic_pos_of_main_function = starts[number];
            rd.initial_stack_offset = frame_slots + 2;
        }
    }
    void end_function(int number) { op(OP_END_FUNCTION).this_function_number = static_cast<short>(number); }
    void call(int number) {
        t_ic& in = op(OP_CALL_USER_FUNCTION);
        in.function_being_called_number = static_cast<short>(number);
        in.jump_call_address = -1 - number;  // resolved to the callee's start
    }
    void table_entry(const std::string& name, int number) {
        rd.gfunction_table.push_back({name, number, -1 - number, ""});
        rd.gnum_function_table_items = static_cast<int>(rd.gfunction_table.size());
    }
    void globals(int slots) {
        rd.gglobal_variables_section_size = slots;
        rd.global_variable_segment = static_cast<ni_var*>(_ni_malloc(16 * slots));
        std::memset(static_cast<void*>(rd.global_variable_segment), 0, 16 * slots);
    }

    // Resolves labels and calls as the front end does before a run.
    void resolve() {
        std::map<int, int> at;
        for (size_t i = 0; i < rd.ic.size(); i++)
            if (rd.ic[i].op == OP_LABEL) at[rd.ic[i].jump_call_address] = static_cast<int>(i);
        for (t_ic& in : rd.ic) {
            if (in.op == OP_LABEL || is_jump_op(in.op)) in.jump_call_address = at[in.jump_call_address];
            if (in.op == OP_CALL_USER_FUNCTION) in.jump_call_address = starts[in.function_being_called_number];
        }
        for (t_function_table_entry& e : rd.gfunction_table)
            e.function_icode_address = starts.count(e.function_number) ? starts[e.function_number] : -1;
    }

    // Runs in this process; the program must end normally.
    void run(bool checks = true) {
        resolve();
        gruntime_data = &rd;
        run_icode(true, checks, false, false);
    }

    ni_var& top() { return rd.sp[-1]; }
    ni_var& global(int offset) { return rd.global_variable_segment[offset]; }

private:
    int next_label = 1;
    std::map<int, int> starts;
};

struct Outcome {
    int status;          // exit status, or -1 when the process did not exit
    std::string output;  // everything written to standard output
};

// Runs the action in a child process and captures its standard output and exit status;
// a child that returns from the action exits 0.
inline Outcome capture(const std::function<void()>& action) {
    std::fflush(stdout);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], 1);
        action();
        std::fflush(stdout);
        std::exit(0);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline Outcome run_captured(Program& p, bool checks = true) {
    return capture([&] { p.run(checks); });
}

// Runs main() { emit } with two global slots and expects the run to stop with the
// report line "Runtime error: <line>" and status 1.
inline void expect_runtime_error(const std::function<void(Program&)>& emit, const std::string& line, bool checks = true) {
    Program p;
    p.globals(2);
    p.function(0, "main", 0, 0, 0);
    emit(p);
    p.op(OP_END_MAIN_FUNCTION);
    Outcome o = run_captured(p, checks);
    EXPECT_EQ(o.status, 1) << line;
    EXPECT_NE(o.output.find("Runtime error: " + line + "          <br>\n"), std::string::npos) << o.output;
}

// The text of a string slot.
inline std::string text_of(const ni_var& v) {
    return v.var_type == VAR_STRING && v.svalue ? ni_str_u32_to_string(v.svalue) : "<not a string>";
}

}  // namespace norvi::test
