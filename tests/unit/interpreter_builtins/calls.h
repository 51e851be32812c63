// Calls a built-in through the dispatch the way the machine does: argument slots on stack 2,
// the last on top, and a result slot.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins.h"
#include "runtime_data.h"

namespace norvi::test {

// A slot that releases what it owns.
struct Slot {
    ni_var v{};
    Slot() = default;
    Slot(const Slot&) = delete;
    ~Slot() { ni_var_release(&v); }
};

inline std::vector<Slot>& fresh_slots(size_t n) {
    static std::vector<Slot>* slots = new std::vector<Slot>(builtins::MAX_BUILTIN_ARGUMENTS + 1);
    for (Slot& s : *slots) ni_var_set_as_empty(&s.v);
    (void)n;
    return *slots;
}

// Argument builders.
struct Arg {
    char kind;
    int_64 i = 0;
    double n = 0;
    std::string s;
    ni_var* ref = nullptr;  // an existing slot, passed as it stands
};
inline Arg I(int_64 v) { return Arg{'i', v, 0, {}, nullptr}; }
inline Arg N(double v) { return Arg{'n', 0, v, {}, nullptr}; }
inline Arg S(std::string v) { return Arg{'s', 0, 0, std::move(v), nullptr}; }
inline Arg R(ni_var* slot) { return Arg{'r', 0, 0, {}, slot}; }

inline t_runtime_data& test_record() {
    static t_runtime_data* rd = [] {
        auto* r = new t_runtime_data;
        r->stack2 = new ni_var*[64]();
        return r;
    }();
    gruntime_data = rd;
    return *rd;
}

// Runs built-in `number` with the arguments; the result stays in the returned slot until
// the next call.
inline ni_var* call(int number, std::initializer_list<Arg> args) {
    t_runtime_data& rd = test_record();
    std::vector<Slot>& slots = fresh_slots(args.size());
    ni_var** sp2 = rd.stack2 + 3;
    size_t k = 1;
    for (const Arg& a : args) {
        ni_var* v = &slots[k++].v;
        switch (a.kind) {
            case 'i': ni_var_set_i(v, a.i); break;
            case 'n': ni_var_set_n(v, a.n); break;
            case 's': ni_var_set_s(v, a.s.c_str()); break;
            default: v = a.ref; break;
        }
        *sp2++ = v;
    }
    rd.sp2 = sp2;
    rd.bp_stack2 = sp2;
    builtins::run_builtin_function(&slots[0].v, number);
    return &slots[0].v;
}

inline std::string text_of(const ni_var* v) {
    EXPECT_EQ(v->var_type, VAR_STRING);
    return v->var_type == VAR_STRING ? ni_str_u32_to_string(v->svalue) : std::string("<not a string>");
}

// For death tests: what the process prints on standard output goes to standard error.
inline void stdout_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace norvi::test

namespace norvi::test {

// A one-dimensional resizable array of `n` empty elements in the slot.
inline void make_array(ni_var* v, int_64 n) {
    auto* a = static_cast<rarray*>(_ni_malloc(sizeof(rarray)));
    *a = rarray{};
    a->number_of_dimensions = 1;
    a->sizeof_array_element = sizeof(ni_var);
    a->total_size = n * static_cast<int_64>(sizeof(ni_var));
    a->index_size[0] = n;
    a->datap = static_cast<ni_var*>(_ni_malloc(static_cast<size_t>(a->total_size) + 16));
    for (int_64 k = 0; k < n; ++k) a->datap[k] = ni_var{};
    ni_var_release(v);
    v->pvalue = a;
    v->var_type = VAR_RESIZABLE_ARRAY;
    v->is_constant_string = 0;
}

inline std::string element_text(const ni_var* v, int_64 k) {
    const ni_var* e = static_cast<const rarray*>(v->pvalue)->datap + k;
    return e->var_type == VAR_STRING ? ni_str_u32_to_string(e->svalue) : std::string("<empty>");
}

}  // namespace norvi::test
