// The stack machine: run_icode sets up the stacks and runs the dispatch loop over the
// current record's instructions. Each opcode is a few lines here; slow paths live in the
// files of their area (calls, arrays and links, conversions, values).
#include "machine.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arithmetic.h"
#include "calls.h"
#include "conversions.h"
#include "errors.h"
#include "links.h"
#include "support.h"

namespace norvi {

namespace {

// Signed arithmetic that wraps around like the processor's instead of being undefined.
inline int_64 wrap_add(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int_64 wrap_sub(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int_64 wrap_mul(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// One up or down for OP_VAR_INC / OP_VAR_DEC and the push flags: by the variable's kind.
inline void step_variable(ni_var* v, int direction) {
    switch (v->var_type) {
        case VAR_INT: v->ivalue = wrap_add(v->ivalue, direction); break;
        case VAR_DECIMAL: v->dvalue = wrap_add(v->dvalue, 100 * direction); break;
        case VAR_DOUBLE: v->nvalue += direction; break;
        default: break;
    }
}

// The record of a string operand. Checked runs stop on a slot without one (error 161);
// unchecked runs read it as the empty string rather than following a null pointer.
inline const char* string_operand(const ni_var* v, bool checks) {
    if (v->var_type == VAR_STRING && v->svalue != nullptr) return v->svalue;
    if (checks) ni_var_check_s(v);
    return u32_empty_string;
}

bool binary_equal(const ni_var* a, const ni_var* b) {
    const char* ra = a->var_type == VAR_BINARY ? a->bvalue : nullptr;
    const char* rb = b->var_type == VAR_BINARY ? b->bvalue : nullptr;
    int_64 la = ra ? ni_rec_len(ra) : 0, lb = rb ? ni_rec_len(rb) : 0;
    return la == lb && (la == 0 || std::memcmp(ra + 8, rb + 8, static_cast<size_t>(la)) == 0);
}

[[noreturn]] void stack1_overflow(int number) { ni_runtime_error(number, "Stack 1 overflow."); }

void allocate_stacks(t_runtime_data& rd) {
    // calloc of this size maps fresh zero pages: memory is committed only where used.
    std::free(rd.stack);
    std::free(rd.stack2);
    std::free(rd.stack3);
    rd.stack = static_cast<ni_var*>(std::calloc(STACK_SIZE, sizeof(ni_var)));
    rd.stack2 = static_cast<ni_var**>(std::calloc(STACK2_SIZE, sizeof(ni_var*)));
    rd.stack3 = static_cast<ni_var*>(std::calloc(STACK3_SIZE, sizeof(ni_var)));
    if (!rd.stack || !rd.stack2 || !rd.stack3) ni_runtime_error(160, "Out of heap space.");
}

void build_argument_array(ni_var* slot) {
    int count = dest_argc < 1 ? 1 : (dest_argc > MAX_PROGRAM_ARGUMENTS ? MAX_PROGRAM_ARGUMENTS : dest_argc);
    rarray* a = static_cast<rarray*>(_ni_malloc(sizeof(rarray)));
    std::memset(static_cast<void*>(a), 0, sizeof(rarray));
    a->number_of_dimensions = 1;
    a->sizeof_array_element = 16;
    a->index_size[0] = count;
    a->total_size = count * 16;
    a->datap = static_cast<ni_var*>(_ni_malloc(static_cast<size_t>(a->total_size)));
    std::memset(static_cast<void*>(a->datap), 0, static_cast<size_t>(a->total_size));
    for (int i = 0; i < count; i++) ni_var_set_s(&a->datap[i], dest_argv[i].c_str());
    ni_var_set_as_empty(slot);
    slot->pvalue = a;
    slot->var_type = VAR_RESIZABLE_ARRAY;
}

void set_up_run(t_runtime_data& rd, bool show_large_strings) {
    ni_fill_null_strings();
    allocate_stacks(rd);
    rd.bp = &rd.stack[2];
    rd.sp3 = rd.stack3;
    ni_var_set_i(&rd.stack[0], dest_argc);
    build_argument_array(&rd.stack[1]);
    rd.stack2[1] = &rd.stack[0];
    rd.stack2[2] = &rd.stack[1];
    rd.sp2 = rd.bp_stack2 = &rd.stack2[3];
    show_large_strings_warnings = show_large_strings;
    rd.call_level = 0;
    rd.ic_ptr = rd.ic_pos_of_main_function;
    if (rd.initial_stack_offset < 2 || rd.initial_stack_offset >= STACK_SIZE) stack1_overflow(1);
    rd.sp = &rd.stack[rd.initial_stack_offset];
}

// Execution trace.

void trace_head(const t_runtime_data& rd, const t_ic& in, bool web, int& last_line) {
    if (in.line_number != last_line) {
        last_line = in.line_number;
        ni_output(web ? "    <br><br>\n\n" : "\n\n");
        std::string source;
        if (in.input_filenumber >= 0 && static_cast<size_t>(in.input_filenumber) < rd.ginput_text.size()) {
            const std::vector<std::string>& lines = rd.ginput_text[in.input_filenumber];
            if (in.line_number >= 0 && static_cast<size_t>(in.line_number) < lines.size()) source = lines[in.line_number];
        }
        ni_output("Line: " + std::to_string(in.line_number) + ": " + ni_iconvert_to_html(source));
        if (web) ni_output("    <br>");
    }
    ni_output(web ? "    <br>\n" : "\n");
    std::printf("Ic_ptr: %" PRId64 ": SP: %" PRId64 ": gruntime_data->bp_stack2: %p: %s", rd.ic_ptr,
                static_cast<int_64>(rd.sp - rd.stack), static_cast<void*>(rd.bp_stack2), ni_op_name(in.op));
    if (is_jump_op(in.op)) std::printf(" to address %d", in.jump_call_address);
    std::fflush(stdout);
}

void trace_value(const ni_var* v) {
    switch (v->var_type) {
        case VAR_INT: std::printf("%" PRId64 ": type: int", v->ivalue); break;
        case VAR_DECIMAL: std::printf("%" PRId64 ": type: decimal", v->dvalue); break;
        case VAR_DOUBLE: std::printf("%f: type: double", v->nvalue); break;
        case VAR_STRING:
            if (v->svalue && ni_rec_len(v->svalue) < 100) {
                char text[200];
                ni_str_u32_to_u8(text, v->svalue, sizeof text);
                std::printf("'%s'", text);
            }
            break;
        default: break;
    }
}

void trace_address_value(const ni_var* address) {
    std::printf(": address: %" PRIuPTR ": value: ", reinterpret_cast<uintptr_t>(address));
    trace_value(address);
}

void trace_store(const ni_var* dest, const ni_var* value) {
    std::printf(": address: %" PRIuPTR ": value: ", reinterpret_cast<uintptr_t>(dest));
    trace_value(value);
}

void trace_variable(const t_ic& in, const ni_var* address) {
    std::printf(" %" PRId64 " %s: address: %" PRIuPTR, in.offset, in.variable_name.c_str(),
                reinterpret_cast<uintptr_t>(address));
}

void trace_constant(const t_ic& in) {
    switch (in.op) {
        case OP_PUSH_CONST_INT:
        case OP_PUSH_CONST_BOOL: std::printf(": %" PRId64, in.ivalue); break;
        case OP_PUSH_CONST_DECIMAL: std::printf(": %" PRId64, in.dvalue); break;
        case OP_PUSH_CONST_DOUBLE: std::printf(": %f", in.nvalue); break;
        case OP_PUSH_CONST_STRING:
            if (in.u32_string_constant_value && ni_rec_len(in.u32_string_constant_value) < 100) {
                char text[200];
                ni_str_u32_to_u8(text, in.u32_string_constant_value, sizeof text);
                std::printf(": '%s'", text);
            }
            break;
        default: break;
    }
}

void trace_conversion(const t_ic& in, const ni_var* v) {
    switch (in.op) {
        case OP_CONV_INT_TO_DECIMAL: std::printf(": value: %" PRId64, wrap_mul(v->ivalue, 100)); break;
        case OP_CONV_INT_TO_DOUBLE: std::printf(": value: %" PRId64, v->ivalue); break;
        case OP_CONV_DOUBLE_TO_INT: std::printf(": value: %f", v->nvalue); break;
        case OP_CONV_DOUBLE_TO_DECIMAL: std::printf(": value: %f", v->nvalue * 100.0); break;
        default: std::printf(": value: %f", static_cast<double>(v->dvalue) / 100.0); break;
    }
}

void run_builtin(ni_var* result, int number) {
    if (gmachine_services.run_builtin_function == nullptr) ni_fatal("Unrecognised builtin function number.");
    gmachine_services.run_builtin_function(result, number);
}

}  // namespace

void run_icode(bool /*initialise_variables*/, bool runtime_checks, bool web, bool show_large_strings) {
    t_runtime_data* const R = gruntime_data;
    set_up_run(*R, show_large_strings);

    const bool checks = runtime_checks;
    const bool trace = gshow_execution_trace;
    const t_ic* const code = R->ic.data();
    const int_64 end = R->ic_end < static_cast<int_64>(R->ic.size()) ? R->ic_end : static_cast<int_64>(R->ic.size());
    ni_var* const stack_limit = R->stack + STACK_SIZE - 1;  // single pushes never fill the last slot
    ni_var* vptr = nullptr;  // the initialisation cursor
    int trace_line = 0;
    const t_ic* I = nullptr;

    // The dispatch table, built from the opcode table: an opcode without a handler below
    // fails to compile, a number without an opcode goes to `unknown`.
    void* dispatch[NI_OPCODE_LIMIT];
    for (void*& target : dispatch) target = &&unknown;
#define NI_DISPATCH_ENTRY(num, name, fields, effect, jump) dispatch[num] = &&L_##name;
    NI_OPCODES(NI_DISPATCH_ENTRY)
#undef NI_DISPATCH_ENTRY

    // The instruction index lives in a register; R->ic_ptr is written before every
    // instruction (errors, calls and the trace read it) and read back after the opcodes
    // whose helpers move it.
    int_64 pc = R->ic_ptr;
    // The stack pointer too: R->sp is written before each helper that works on stack 1
    // (SYNC) and read back after it (RELOAD).
    ni_var* sp = R->sp;

#define DISPATCH()                                                                               \
    do {                                                                                         \
        if (static_cast<uint64_t>(pc) >= static_cast<uint64_t>(end)) goto finished;               \
        R->ic_ptr = pc;                                                                          \
        I = code + pc;                                                                           \
        if (trace) R->sp = sp, trace_head(*R, *I, web, trace_line);                              \
        goto* dispatch[static_cast<unsigned short>(I->op) < NI_OPCODE_LIMIT ? I->op : 0];        \
    } while (0)
#define NEXT()       \
    do {             \
        ++pc;        \
        DISPATCH();  \
    } while (0)
// A fused variable read is followed by the empty entry the optimiser left in place of its
// second half; stepping over it saves a dispatch (the trace still lists it).
#define NEXT_AFTER_FUSED()                                          \
    do {                                                            \
        pc += (!trace && pc + 1 < end && code[pc + 1].op == OP_NULL_ENTRY) ? 2 : 1; \
        DISPATCH();                                                 \
    } while (0)
#define PUSH_CHECK(number) \
    if (sp >= stack_limit) [[unlikely]] stack1_overflow(number)
#define JUMP() pc = I->jump_call_address
#define SYNC() R->sp = sp
#define RELOAD() sp = R->sp
#define COPY(d, s) (checks ? ni_copy_var(d, s) : ni_copy_var_no_debug(d, s))
#define BINARY_SET(setter, expr)    \
    {                               \
        ni_var* r = --sp;        \
        ni_var* l = r - 1;          \
        setter(l, expr);            \
        NEXT();                     \
    }
#define COMPARE(field, op) BINARY_SET(ni_var_set_i, l->field op r->field)
#define COMPARE_STRINGS(expr)                            \
    {                                                    \
        ni_var* r = --sp;                             \
        ni_var* l = r - 1;                               \
        const char* a = string_operand(l, checks);       \
        const char* b = string_operand(r, checks);       \
        ni_var_set_i(l, expr);                           \
        NEXT();                                          \
    }
#define IN_PLACE(field, expr)   \
    {                           \
        ni_var* r = --sp;    \
        ni_var* l = r - 1;      \
        l->field = expr;        \
        NEXT();                 \
    }
#define COMPOUND(field, expr)                                \
    {                                                        \
        const ni_var* v = --sp;                           \
        ni_var* x = static_cast<ni_var*>((--sp)->pvalue); \
        x->field = expr;                                     \
        NEXT();                                              \
    }
#define CASE_JUMP(cond)                   \
    {                                     \
        const ni_var* c = --sp;        \
        const ni_var* s = sp - 1;      \
        if (cond) JUMP();                 \
        NEXT();                           \
    }
#define VPTR_SET(statement) \
    {                       \
        statement;          \
        vptr++;             \
        NEXT();             \
    }

    DISPATCH();

L_OP_EQ_INT: COMPARE(ivalue, ==)
L_OP_NE_INT: COMPARE(ivalue, !=)
L_OP_LT_INT: COMPARE(ivalue, <)
L_OP_GT_INT: COMPARE(ivalue, >)
L_OP_LE_INT: COMPARE(ivalue, <=)
L_OP_GE_INT: COMPARE(ivalue, >=)
L_OP_EQ_DOUBLE: COMPARE(nvalue, ==)
L_OP_NE_DOUBLE: COMPARE(nvalue, !=)
L_OP_LT_DOUBLE: COMPARE(nvalue, <)
L_OP_GT_DOUBLE: COMPARE(nvalue, >)
L_OP_LE_DOUBLE: COMPARE(nvalue, <=)
L_OP_GE_DOUBLE: COMPARE(nvalue, >=)
L_OP_EQ_DECIMAL: COMPARE(dvalue, ==)
L_OP_NE_DECIMAL: COMPARE(dvalue, !=)
L_OP_LT_DECIMAL: COMPARE(dvalue, <)
L_OP_GT_DECIMAL: COMPARE(dvalue, >)
L_OP_LE_DECIMAL: COMPARE(dvalue, <=)
L_OP_GE_DECIMAL: COMPARE(dvalue, >=)
L_OP_EQ_STRING: COMPARE_STRINGS(ni_str_u32_eq(a, b))
L_OP_NE_STRING: COMPARE_STRINGS(!ni_str_u32_eq(a, b))
L_OP_LT_STRING: COMPARE_STRINGS(ni_str_u32_cmp(a, b) < 0)
L_OP_GT_STRING: COMPARE_STRINGS(ni_str_u32_cmp(a, b) > 0)
L_OP_LE_STRING: COMPARE_STRINGS(ni_str_u32_cmp(a, b) <= 0)
L_OP_GE_STRING: COMPARE_STRINGS(ni_str_u32_cmp(a, b) >= 0)
L_OP_EQ_BOOL: COMPARE(ivalue, ==)
L_OP_NE_BOOL: COMPARE(ivalue, !=)
L_OP_EQ_BINARY: BINARY_SET(ni_var_set_i, binary_equal(l, r))
L_OP_NE_BINARY: BINARY_SET(ni_var_set_i, !binary_equal(l, r))
L_OP_EQ_LINK: COMPARE(pvalue, ==)
L_OP_NE_LINK: COMPARE(pvalue, !=)

L_OP_ADD_INT: IN_PLACE(ivalue, wrap_add(l->ivalue, r->ivalue))
L_OP_SUBTRACT_INT: IN_PLACE(ivalue, wrap_sub(l->ivalue, r->ivalue))
L_OP_MULT_INT: IN_PLACE(ivalue, wrap_mul(l->ivalue, r->ivalue))
L_OP_DIVIDE_INT: {
    ni_var* r = --sp;
    ni_var* l = r - 1;
    if (r->ivalue == 0) ni_runtime_error(182, "Divide by zero.");
    ni_var_set_n(l, static_cast<double>(l->ivalue) / static_cast<double>(r->ivalue));
    NEXT();
}
L_OP_EXP_INT: IN_PLACE(ivalue, ni_int_pow(l->ivalue, r->ivalue))
L_OP_MOD_INT: {
    ni_var* r = --sp;
    ni_var* l = r - 1;
    if (r->ivalue == 0) ni_runtime_error(182, "Divide by zero.");
    l->ivalue = ni_int_mod(l->ivalue, r->ivalue);
    NEXT();
}
L_OP_NEGATE_INT: {
    sp[-1].ivalue = wrap_sub(0, sp[-1].ivalue);
    NEXT();
}
L_OP_ADD_DOUBLE: IN_PLACE(nvalue, l->nvalue + r->nvalue)
L_OP_SUBTRACT_DOUBLE: IN_PLACE(nvalue, l->nvalue - r->nvalue)
L_OP_MULT_DOUBLE: IN_PLACE(nvalue, l->nvalue* r->nvalue)
L_OP_DIVIDE_DOUBLE: {
    ni_var* r = --sp;
    if (r->nvalue == 0.0) ni_runtime_error(183, "Divide by zero.");
    r[-1].nvalue /= r->nvalue;
    NEXT();
}
L_OP_EXP_DOUBLE: IN_PLACE(nvalue, std::pow(l->nvalue, r->nvalue))
L_OP_NEGATE_DOUBLE: {
    sp[-1].nvalue = -sp[-1].nvalue;
    NEXT();
}
L_OP_ADD_DECIMAL: IN_PLACE(dvalue, wrap_add(l->dvalue, r->dvalue))
L_OP_SUBTRACT_DECIMAL: IN_PLACE(dvalue, wrap_sub(l->dvalue, r->dvalue))
L_OP_MULT_DECIMAL: IN_PLACE(dvalue, ni_decimal_mult(l->dvalue, r->dvalue))
L_OP_DIVIDE_DECIMAL: {
    ni_var* r = --sp;
    if (r->dvalue == 0) ni_runtime_error(184, "Divide by zero.");
    r[-1].dvalue = ni_decimal_div(r[-1].dvalue, r->dvalue);
    NEXT();
}
L_OP_EXP_DECIMAL: IN_PLACE(dvalue, ni_decimal_pow(l->dvalue, r->dvalue))
L_OP_NEGATE_DECIMAL: {
    sp[-1].dvalue = wrap_sub(0, sp[-1].dvalue);
    NEXT();
}

L_OP_PUSH_VAR: {
    ni_var* a = static_cast<ni_var*>((--sp)->pvalue);
    int_64 n = I->size;
    if (trace) trace_address_value(a);
    if (sp - R->stack > STACK_SIZE - 1 - n) stack1_overflow(185);
    if (n == 1) {
        short flags = I->push_flags;
        if (flags & PUSH_PRE_INC) step_variable(a, 1);
        else if (flags & PUSH_PRE_DEC) step_variable(a, -1);
        COPY(sp, a);
        if (flags & PUSH_POST_INC) step_variable(a, 1);
        else if (flags & PUSH_POST_DEC) step_variable(a, -1);
        sp++;
    } else {
        for (int_64 i = 0; i < n; i++) COPY(sp++, a + i);
    }
    NEXT();
}
L_OP_PUSH_NEW_ALLOC: {
    PUSH_CHECK(186);
    ni_op_push_new_alloc(sp++, I->size, I->type_map);
    NEXT();
}
L_OP_PUSH_VAR_1_GLOBAL: {
    PUSH_CHECK(191);
    ni_var* v = R->global_variable_segment + I->offset;
    if (trace) trace_variable(*I, v);
    COPY(sp++, v);
    NEXT_AFTER_FUSED();
}
L_OP_PUSH_DEREFERENCE_0: {
    ni_op_dereference_link(sp - 1, I->type_map);
    NEXT();
}
L_OP_PUSH_ADDR_GLOBAL_VAR: {
    PUSH_CHECK(188);
    ni_var* v = R->global_variable_segment + I->offset;
    if (trace) trace_variable(*I, v);
    ni_var_set_p(sp++, v);
    NEXT();
}
L_OP_PUSH_ADDR_LOC_VAR: {
    PUSH_CHECK(189);
    ni_var* v = R->bp + I->offset;
    if (trace) trace_variable(*I, v);
    ni_var_set_p(sp++, v);
    NEXT();
}
L_OP_PUSH_ADDR_SP_REL: {
    PUSH_CHECK(194);
    ni_var_set_p(sp, sp + I->offset);
    sp++;
    NEXT();
}
L_OP_PUSH_ADDR_FUNCTION_PARAMETER: {
    PUSH_CHECK(190);
    ni_var* v = *(R->bp_stack2 - I->offset);
    if (trace) trace_variable(*I, v);
    ni_var_set_p(sp++, v);
    NEXT();
}
L_OP_PUSH_CONST_LINK: {
    PUSH_CHECK(195);
    ni_var_set_p(sp++, nullptr);
    NEXT();
}
L_OP_PUSH_CONST_INT: {
    PUSH_CHECK(196);
    if (trace) trace_constant(*I);
    ni_var_set_i(sp++, I->ivalue);
    NEXT();
}
L_OP_PUSH_CONST_DECIMAL: {
    PUSH_CHECK(197);
    if (trace) trace_constant(*I);
    ni_var_set_d(sp++, I->dvalue);
    NEXT();
}
L_OP_PUSH_CONST_DOUBLE: {
    PUSH_CHECK(198);
    if (trace) trace_constant(*I);
    ni_var_set_n(sp++, I->nvalue);
    NEXT();
}
L_OP_PUSH_CONST_STRING: {
    PUSH_CHECK(200);
    if (trace) trace_constant(*I);
    ni_var_set_s_u32(sp++, I->u32_string_constant_value, 1);
    NEXT();
}
L_OP_PUSH_CONST_BOOL: {
    PUSH_CHECK(199);
    if (trace) trace_constant(*I);
    ni_var_set_i(sp++, I->ivalue);
    NEXT();
}
L_OP_PUSH_VAR_1_LOC: {
    PUSH_CHECK(192);
    ni_var* v = R->bp + I->offset;
    if (trace) trace_variable(*I, v);
    COPY(sp++, v);
    NEXT_AFTER_FUSED();
}
L_OP_PUSH_VAR_1_FUNCTION_PARAMETER: {
    PUSH_CHECK(193);
    ni_var* v = *(R->bp_stack2 - I->offset);
    if (trace) trace_variable(*I, v);
    COPY(sp++, v);
    NEXT_AFTER_FUSED();
}
L_OP_POP_VAR: {
    // The value on top is dead once stored, so it moves into the variable.
    int_64 n = I->size;
    ni_var* value = sp - n;
    ni_var* dest = static_cast<ni_var*>(value[-1].pvalue);
    if (n == 1) {
        if (checks && !I->type_map.empty()) ni_check_link_store(value, I->type_map);
        if (trace) trace_store(dest, value);
    }
    for (int_64 i = 0; i < n; i++) ni_move_var(dest + i, value + i);
    sp = value - 1;
    NEXT();
}
L_OP_POP_DISCARD: {
    sp -= I->discard_count;
    NEXT();
}
L_OP_PREP_FOR_MEMBER_FUNC_CALL: {
    SYNC();
    ni_op_prep_for_member_func_call();
    RELOAD();
    NEXT();
}
L_OP_PUSH_SP_ONTO_ST2: {
    SYNC();
    ni_op_push_sp_onto_st2();
    RELOAD();
    NEXT();
}
L_OP_MOVE_SP_VALUE_TO_ST2: {
    ni_var* address = static_cast<ni_var*>((--sp)->pvalue);
    ni_op_push_st2(address, 203);
    NEXT();
}
L_OP_SET_ST2_PTR_TO_SP: {
    ni_op_push_st2(sp - I->size, 204);
    NEXT();
}
L_OP_CONV_INT_TO_STRING: {
    ni_conv_int_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_DOUBLE_TO_STRING: {
    ni_conv_double_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_DECIMAL_TO_STRING: {
    ni_conv_decimal_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_BOOL_TO_STRING: {
    ni_conv_bool_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_BINARY_TO_STRING: {
    ni_conv_binary_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_LINK_TO_STRING: {
    ni_conv_link_to_string(sp - 1);
    NEXT();
}
L_OP_CONV_INT_TO_DECIMAL: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_d(v, wrap_mul(v->ivalue, 100));
    NEXT();
}
L_OP_CONV_INT_TO_DOUBLE: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_n(v, static_cast<double>(v->ivalue));
    NEXT();
}
L_OP_CONV_DOUBLE_TO_INT: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_i(v, ni_double_to_int(v->nvalue));
    NEXT();
}
L_OP_CONV_DOUBLE_TO_DECIMAL: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_d(v, ni_conv_double_to_decimal(v->nvalue));
    NEXT();
}
L_OP_CONV_DECIMAL_TO_DOUBLE: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_n(v, static_cast<double>(v->dvalue) / 100.0);
    NEXT();
}
L_OP_CONV_DECIMAL_TO_INT: {
    ni_var* v = sp - I->conv_level;
    if (trace) trace_conversion(*I, v);
    ni_var_set_i(v, ni_conv_decimal_to_int(v->dvalue));
    NEXT();
}

L_OP_PLUS_EQ_ADD_INT: COMPOUND(ivalue, wrap_add(x->ivalue, v->ivalue))
L_OP_PLUS_EQ_SUBTRACT_INT: COMPOUND(ivalue, wrap_sub(x->ivalue, v->ivalue))
L_OP_PLUS_EQ_MULT_INT: COMPOUND(ivalue, wrap_mul(x->ivalue, v->ivalue))
L_OP_PLUS_EQ_DIV_INT: {
    if (sp[-1].ivalue == 0) ni_runtime_error(105, "Divide by zero.");
    COMPOUND(ivalue, ni_int_div(x->ivalue, v->ivalue))
}
L_OP_PLUS_EQ_ADD_DOUBLE: COMPOUND(nvalue, x->nvalue + v->nvalue)
L_OP_PLUS_EQ_SUBTRACT_DOUBLE: COMPOUND(nvalue, x->nvalue - v->nvalue)
L_OP_PLUS_EQ_MULT_DOUBLE: COMPOUND(nvalue, x->nvalue* v->nvalue)
L_OP_PLUS_EQ_DIV_DOUBLE: {
    if (sp[-1].nvalue == 0.0) ni_runtime_error(105, "Divide by zero.");
    COMPOUND(nvalue, x->nvalue / v->nvalue)
}
L_OP_PLUS_EQ_ADD_DECIMAL: COMPOUND(dvalue, wrap_add(x->dvalue, v->dvalue))
L_OP_PLUS_EQ_SUBTRACT_DECIMAL: COMPOUND(dvalue, wrap_sub(x->dvalue, v->dvalue))
L_OP_PLUS_EQ_MULT_DECIMAL: COMPOUND(dvalue, ni_decimal_mult(v->dvalue, x->dvalue))
L_OP_PLUS_EQ_DIV_DECIMAL: {
    if (sp[-1].dvalue == 0) ni_runtime_error(105, "Divide by zero.");
    COMPOUND(dvalue, ni_decimal_div(x->dvalue, v->dvalue))
}
L_OP_PLUS_EQ_CONCAT_STR:
L_OP_STRCONCAT: {
    SYNC();
    _ni_op_strconcat(checks);
    RELOAD();
    NEXT();
}
L_OP_ADD_CONST_TO_SP_ITEM: {
    sp[-1].ivalue = wrap_add(sp[-1].ivalue, I->add_sp_item);
    NEXT();
}
L_OP_DUPLICATE: {
    PUSH_CHECK(1);
    COPY(sp, sp - 1);
    sp++;
    NEXT();
}
L_OP_ARRAY_BOUNDS_CHECK: {
    int_64 i = sp[-1].ivalue;
    if (i < 0) ni_runtime_error(167, "Array negative index value, index number " + I->error_text + ", value " + std::to_string(i));
    if (i >= I->array_index_size)
        ni_runtime_error(167, "Array bounds overflow, index number " + I->error_text + ", maximum size " +
                                  std::to_string(I->array_index_size - 1) + ", value " + std::to_string(i));
    NEXT();
}
L_OP_BULK_COPY: {
    const ni_var* from = static_cast<ni_var*>((--sp)->pvalue);
    ni_var* to = static_cast<ni_var*>((--sp)->pvalue);
    for (int_64 i = 0; i < I->size; i++) COPY(to + i, from + i);
    NEXT();
}
L_OP_BULK_COPY_REVS: {
    ni_var* to = static_cast<ni_var*>((--sp)->pvalue);
    const ni_var* from = static_cast<ni_var*>((--sp)->pvalue);
    for (int_64 i = 0; i < I->size; i++) COPY(to + i, from + i);
    NEXT();
}
L_OP_ADD_TO_POINTER: {
    int_64 count = (--sp)->ivalue;
    sp[-1].pvalue = static_cast<ni_var*>(sp[-1].pvalue) + count;
    NEXT();
}
L_OP_INC_SP: {
    int_64 at = (sp - R->stack) + I->inc_sp_amount;
    if (at < 0 || at > STACK_SIZE - 1) stack1_overflow(1);
    sp = R->stack + at;
    NEXT();
}
L_OP_VAR_INC: {
    step_variable(static_cast<ni_var*>((--sp)->pvalue), 1);
    NEXT();
}
L_OP_VAR_DEC: {
    step_variable(static_cast<ni_var*>((--sp)->pvalue), -1);
    NEXT();
}
L_OP_DEALLOC: {
    ni_op_dealloc(static_cast<ni_var*>((--sp)->pvalue));
    NEXT();
}
L_OP_RARRAY_SETSIZE: {
    SYNC();
    ni_op_setsize(static_cast<int>(I->size), I->type1);
    RELOAD();
    NEXT();
}
L_OP_RARRAY_DEREFERENCE: {
    SYNC();
    ni_op_array_dereference(checks);
    RELOAD();
    NEXT();
}
L_OP_STRCONCAT_N_ITEMS: {
    SYNC();
    if (checks) _ni_op_strconcat_n_items(I->str_concat_num_items);
    else _ni_op_strconcat_n_items_no_debug(I->str_concat_num_items);
    RELOAD();
    NEXT();
}
L_OP_NULL_ENTRY:
L_OP_LABEL:
    NEXT();
L_OP_ERROR:
    ni_runtime_error(0, I->error_text);
L_OP_CALL_SYSTEM_FUNCTION: {
    SYNC();
    ni_var* result = call_function_code(checks, I->function_being_called_number, 0);
    run_builtin(result, I->jump_call_address);
    if (R->ic_ptr < R->ic_end) end_function_code(checks, true);
    RELOAD();
    pc = R->ic_ptr;
    NEXT();
}
L_OP_CALL_USER_FUNCTION: {
    SYNC();
    call_function_code(checks, I->function_being_called_number, 0);
    RELOAD();
    pc = I->jump_call_address - 1;
    NEXT();
}
L_OP_START_FUNCTION: {
    if (trace) std::printf(": %s", R->gfunction_details[I->this_function_number].function_name.c_str());
    NEXT();
}
L_OP_END_FUNCTION: {
    SYNC();
    end_function_code(checks, false);
    RELOAD();
    pc = R->ic_ptr;
    NEXT();
}
L_OP_END_MAIN_FUNCTION: {
    // The program's main result (at offset 0 of main's frame) is the process's exit status, as
    // it is for a compiled program; a program run inside the running one sets no status.
    if (runtime_data_ptr_level <= 1 && R->bp->var_type == VAR_INT) ni_norvsys_exit_code = static_cast<int32_t>(R->bp->ivalue);
    if (gmachine_services.stdlib_exit) gmachine_services.stdlib_exit(ni_get_and_post_filename);
    pc = R->ic_end;
    goto finished;
}
L_OP_CALL_TABLE_FUNCTION: {
    SYNC();
    ni_op_call_table_function(checks);
    RELOAD();
    pc = R->ic_ptr;
    NEXT();
}
L_OP_CALL_TABLE_FUNCTION_BY_NUMBER: {
    SYNC();
    ni_op_call_table_function_by_number(checks);
    RELOAD();
    pc = R->ic_ptr;
    NEXT();
}

L_OP_JMP: {
    JUMP();
    NEXT();
}
L_OP_JMP_TRUE: {
    if ((--sp)->ivalue != 0) JUMP();
    NEXT();
}
L_OP_JMP_FALSE: {
    if ((--sp)->ivalue == 0) JUMP();
    NEXT();
}
L_OP_JMP_TRUE_DONT_POP: {
    if (sp[-1].ivalue != 0) JUMP();
    NEXT();
}
L_OP_JMP_FALSE_DONT_POP: {
    if (sp[-1].ivalue == 0) JUMP();
    NEXT();
}
L_OP_JMP_NULL: {
    if ((--sp)->ivalue == 0) JUMP();
    NEXT();
}
L_OP_JMP_LE_0_DONT_POP: {
    if (sp[-1].ivalue <= 0) JUMP();
    NEXT();
}
L_OP_POP_JMP_LE: {
    int_64 right = (--sp)->ivalue;
    if (sp[-1].ivalue <= right) JUMP();
    NEXT();
}
L_OP_EQ_INT_JMP: CASE_JUMP(s->ivalue == c->ivalue)
L_OP_EQ_DOUBLE_JMP: CASE_JUMP(s->nvalue == c->nvalue)
L_OP_EQ_DECIMAL_JMP: CASE_JUMP(s->dvalue == c->dvalue)
L_OP_EQ_BOOL_JMP: CASE_JUMP(s->ivalue == c->ivalue)
L_OP_EQ_STRING_JMP: CASE_JUMP(ni_str_u32_eq(string_operand(s, checks), string_operand(c, checks)))
L_OP_NEQ_INT_JMP: CASE_JUMP(s->ivalue != c->ivalue)
L_OP_NEQ_DOUBLE_JMP: CASE_JUMP(s->nvalue != c->nvalue)
L_OP_NEQ_DECIMAL_JMP: CASE_JUMP(s->dvalue != c->dvalue)
L_OP_NEQ_BOOL_JMP: CASE_JUMP(s->ivalue != c->ivalue)
L_OP_NEQ_STRING_JMP: CASE_JUMP(!ni_str_u32_eq(string_operand(s, checks), string_operand(c, checks)))

L_OP_AND: IN_PLACE(ivalue, l->ivalue != 0 && r->ivalue != 0)
L_OP_OR: IN_PLACE(ivalue, l->ivalue != 0 || r->ivalue != 0)
L_OP_XOR: IN_PLACE(ivalue, (l->ivalue != 0) != (r->ivalue != 0))
L_OP_NOT: {
    sp[-1].ivalue = sp[-1].ivalue == 0;
    NEXT();
}
L_OP_FOR_LOOP_1: {
    // From the top: the control variable's address, the step, the end value.
    const ni_var* v = static_cast<ni_var*>(sp[-1].pvalue);
    const ni_var* step = sp - 2;
    const ni_var* last = sp - 3;
    bool is_double = I->itype == FOR_LOOP_TYPE_DOUBLE;
    // A double step of -0.0 is refused too: it would never move the variable.
    if (is_double ? step->nvalue == 0.0 : step->ivalue == 0)
        ni_runtime_error(105, "For loop cannot have a zero step size.");
    if (I->itype == FOR_LOOP_TYPE_INT || I->itype == FOR_LOOP_TYPE_DECIMAL) {
        if (step->ivalue <= 0 ? v->ivalue < last->ivalue : v->ivalue > last->ivalue) JUMP();
    } else if (is_double) {
        if (step->nvalue <= 0.0 ? v->nvalue < last->nvalue : v->nvalue > last->nvalue) JUMP();
    }
    NEXT();
}
L_OP_FOR_LOOP_2: {
    ni_var* v = static_cast<ni_var*>(sp[-1].pvalue);
    const ni_var* step = sp - 2;
    if (I->itype == FOR_LOOP_TYPE_INT || I->itype == FOR_LOOP_TYPE_DECIMAL) v->ivalue = wrap_add(v->ivalue, step->ivalue);
    else if (I->itype == FOR_LOOP_TYPE_DOUBLE) v->nvalue += step->nvalue;
    JUMP();
    NEXT();
}

L_OP_VPTR_SET_INT_TO_0: VPTR_SET(ni_var_set_i(vptr, 0))
L_OP_VPTR_SET_DECIMAL_TO_0: VPTR_SET(ni_var_set_d(vptr, 0))
L_OP_VPTR_SET_DOUBLE_TO_0: VPTR_SET(ni_var_set_n(vptr, 0.0))
L_OP_VPTR_SET_STRING_TO_NULL: VPTR_SET(ni_var_set_s_u32(vptr, u32_empty_string, 1))
L_OP_VPTR_SET_DATE_TO_NULL: VPTR_SET(ni_var_set_s_u32(vptr, u32_null_date, 1))
L_OP_VPTR_SET_TIME_TO_NULL: VPTR_SET(ni_var_set_s_u32(vptr, u32_null_time, 1))
L_OP_VPTR_SET_DATETIME_TO_NULL: VPTR_SET(ni_var_set_s_u32(vptr, u32_null_datetime, 1))
L_OP_VPTR_SET_BINARY_TO_NULL: VPTR_SET(ni_var_set_as_empty(vptr))
L_OP_VPTR_SET_INT: VPTR_SET(ni_var_set_i(vptr, I->ivalue))
L_OP_VPTR_SET_DECIMAL: VPTR_SET(ni_var_set_d(vptr, I->dvalue))
L_OP_VPTR_SET_DOUBLE: VPTR_SET(ni_var_set_n(vptr, I->nvalue))
L_OP_VPTR_SET_STRING:
L_OP_VPTR_SET_DATE:
L_OP_VPTR_SET_TIME:
L_OP_VPTR_SET_DATETIME: VPTR_SET(ni_var_set_s_u32(vptr, I->u32_string_constant_value, 1))
L_OP_VPTR_SET_LOC: {
    vptr = R->bp;
    NEXT();
}
L_OP_VPTR_REPEAT_1: {
    PUSH_CHECK(1);
    ni_var_set_i(sp++, I->ivalue);
    NEXT();
}
L_OP_VPTR_REPEAT_2: {
    if (--sp[-1].ivalue < 0) JUMP();
    NEXT();
}
L_OP_VPTR_SET_PTR_TO_NULL: VPTR_SET(ni_var_set_p(vptr, nullptr))
L_OP_VPTR_SET_AS_EMPTY: VPTR_SET(ni_var_set_as_empty(vptr))
L_OP_VPTR_SET_GLOBAL: {
    vptr = R->global_variable_segment;
    NEXT();
}
L_OP_COPY_TO_ST3: {
    // The popped value moves to stack 3 so that its address stays valid for the statement.
    int_64 n = I->size;
    if (R->sp3 - R->stack3 > STACK3_SIZE - n) ni_runtime_error(1, "Stack 3 overflow.");
    ni_var* value = sp - n;
    ni_var* copy_at = R->sp3;
    for (int_64 i = 0; i < n; i++) ni_move_var(R->sp3++, value + i);
    ni_var_set_p(value, copy_at);
    sp = value + 1;
    NEXT();
}
L_OP_RESET_ST3_POINTER: {
    R->sp3 = R->stack3;
    NEXT();
}
L_OP_SET_ST2_PTR_TO_SP_OFFSET: {
    ni_op_push_st2(sp + I->offset, 204);
    NEXT();
}

unknown:
    ni_fatal("Unrecognised opcode: " + std::to_string(I->op));

finished:
    R->ic_ptr = pc;
    R->sp = sp;
    return;

#undef DISPATCH
#undef NEXT
#undef PUSH_CHECK
#undef JUMP
#undef COPY
#undef SYNC
#undef RELOAD
#undef BINARY_SET
#undef COMPARE
#undef COMPARE_STRINGS
#undef IN_PLACE
#undef COMPOUND
#undef CASE_JUMP
#undef VPTR_SET
}

}  // namespace norvi
