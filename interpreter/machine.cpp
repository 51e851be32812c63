// The stack machine: run_icode sets up the stacks and runs the dispatch loop over the
// current record's instructions. Each opcode is a few lines here; slow paths live in the
// files of their area (calls, arrays and links, conversions, values).
#include "machine.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arithmetic.h"
#include "calls.h"
#include "conversions.h"
#include "decode.h"
#include "errors.h"
#include "links.h"
#include "support.h"
#include "whole_file.h"

namespace norvi {

namespace {

// Signed arithmetic that wraps around like the processor's instead of being undefined.
inline int_64 wrap_add(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int_64 wrap_sub(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int_64 wrap_mul(int_64 a, int_64 b) { return static_cast<int_64>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

inline double word_to_double(int_64 word) {
    double d;
    std::memcpy(&d, &word, sizeof d);
    return d;
}
inline int_64 double_to_word(double d) {
    int_64 word;
    std::memcpy(&word, &d, sizeof word);
    return word;
}

// A computed double as it stands: the compiler may not fuse the multiply that made it with
// an add that uses it (one rounding instead of two). An empty asm on the register holding it.
inline void keep_rounded(double& x) {
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(x));
#elif defined(__aarch64__)
    asm("" : "+w"(x));
#else
    volatile double kept = x;
    x = kept;
#endif
}

inline bool is_plain_double(const ni_var* v) { return v->var_type == VAR_DOUBLE && v->is_constant_string == 0; }

// Runs a double expression's steps from E (decode.h t_expr_op) on the frame at bp: 1 when its
// store is done or its condition holds, 0 when a comparison fails, -1 on a zero divisor (the
// listed steps then report it). With E null, gives the steps' handlers in *table instead. A
// function of its own, so that the step, the accumulator and the frame stay in registers.
[[gnu::noinline]] int run_expression(const t_expr_op* E, ni_var* bp, int_64& resume, const void* const** table) {
    static const void* const steps[EX_LIMIT] = {
#define NI_EXPR_ARITH_TABLE(name, op) \
    &&E_##name##_LL, &&E_##name##_LK, &&E_##name##_KL, &&E_##name##_AL, &&E_##name##_AK, &&E_##name##_LA, &&E_##name##_KA, &&E_##name##_SA,
#define NI_EXPR_RELATION_TABLE(name, rel) &&E_##name##_INT_LL, &&E_##name##_INT_LK, &&E_##name##_AL, &&E_##name##_AK,
        NI_EXPR_ARITH(NI_EXPR_ARITH_TABLE) NI_EXPR_RELATIONS(NI_EXPR_RELATION_TABLE)
#undef NI_EXPR_ARITH_TABLE
#undef NI_EXPR_RELATION_TABLE
        &&E_LOAD_L, &&E_LOAD_K, &&E_LOAD_INT, &&E_NEGATE, &&E_HOLDS, &&E_STORE,
        &&E_CHECK_DOUBLES, &&E_CHECK_INT, &&E_STATEMENT, &&E_STORE_ON, &&E_COPY_ON, &&E_INC_INT, &&E_LOOP,
    };
    if (E == nullptr) {
        *table = steps;
        return 0;
    }
    double acc = 0.0, saved[NI_EXPR_SAVED + 1];
    int kept = 0;
    goto* E->handler;

#define EXPR_NEXT()          \
    do {                     \
        keep_rounded(acc);   \
        E++;                 \
        goto* E->handler;    \
    } while (0)
#define EXPR_SAVE() (saved[kept] = acc, kept += E->save)
#define EXPR_L(field) ((bp + E->field)->nvalue)
#define EXPR_APPLY_ADD(l, r) acc = (l) + (r)
#define EXPR_APPLY_SUB(l, r) acc = (l) - (r)
#define EXPR_APPLY_MUL(l, r) acc = (l) * (r)
#define EXPR_APPLY_DIV(l, r)                        \
    {                                               \
        double divisor = (r);                       \
        if (divisor == 0.0) [[unlikely]] return -1; \
        acc = (l) / divisor;                        \
    }
#define NI_EXPR_ARITH_HANDLERS(name, op)                                             \
    E_##name##_LL: EXPR_SAVE(); EXPR_APPLY_##name(EXPR_L(x), EXPR_L(y)); EXPR_NEXT(); \
    E_##name##_LK: EXPR_SAVE(); EXPR_APPLY_##name(EXPR_L(x), E->k.n); EXPR_NEXT();    \
    E_##name##_KL: EXPR_SAVE(); EXPR_APPLY_##name(E->k.n, EXPR_L(y)); EXPR_NEXT();    \
    E_##name##_AL: EXPR_APPLY_##name(acc, EXPR_L(x)); EXPR_NEXT();                    \
    E_##name##_AK: EXPR_APPLY_##name(acc, E->k.n); EXPR_NEXT();                       \
    E_##name##_LA: EXPR_APPLY_##name(EXPR_L(x), acc); EXPR_NEXT();                    \
    E_##name##_KA: EXPR_APPLY_##name(E->k.n, acc); EXPR_NEXT();                       \
    E_##name##_SA: { double left = saved[--kept]; EXPR_APPLY_##name(left, acc); } EXPR_NEXT();
#define NI_EXPR_RELATION_HANDLERS(name, rel)                                                     \
    E_##name##_INT_LL: if (!((bp + E->x)->ivalue rel (bp + E->y)->ivalue)) return 0; EXPR_NEXT(); \
    E_##name##_INT_LK: if (!((bp + E->x)->ivalue rel E->k.i)) return 0; EXPR_NEXT();              \
    E_##name##_AL: if (!(acc rel EXPR_L(x))) return 0; EXPR_NEXT();                               \
    E_##name##_AK: if (!(acc rel E->k.n)) return 0; EXPR_NEXT();
    NI_EXPR_ARITH(NI_EXPR_ARITH_HANDLERS)
    NI_EXPR_RELATIONS(NI_EXPR_RELATION_HANDLERS)
#undef NI_EXPR_ARITH_HANDLERS
#undef NI_EXPR_RELATION_HANDLERS
#undef EXPR_APPLY_ADD
#undef EXPR_APPLY_SUB
#undef EXPR_APPLY_MUL
#undef EXPR_APPLY_DIV
E_LOAD_L: EXPR_SAVE(); acc = EXPR_L(x); EXPR_NEXT();
E_LOAD_K: EXPR_SAVE(); acc = E->k.n; EXPR_NEXT();
E_LOAD_INT: EXPR_SAVE(); acc = static_cast<double>((bp + E->x)->ivalue); EXPR_NEXT();
E_NEGATE: acc = -acc; EXPR_NEXT();
E_HOLDS: return 1;
E_STORE:
    EXPR_L(x) = acc;
    return 1;
E_CHECK_DOUBLES:
    if (!is_plain_double(bp + E->x) || (E->y >= 0 && !is_plain_double(bp + E->y))) return -1;
    EXPR_NEXT();
E_CHECK_INT:
    if ((bp + E->x)->var_type != VAR_INT) return -1;
    EXPR_NEXT();
E_STATEMENT:
    resume = E->k.i;
    EXPR_NEXT();
E_STORE_ON:
    EXPR_L(x) = acc;
    EXPR_NEXT();
E_COPY_ON:
    EXPR_L(x) = EXPR_L(y);
    EXPR_NEXT();
E_INC_INT:
    (bp + E->x)->ivalue = wrap_add((bp + E->x)->ivalue, 1);
    EXPR_NEXT();
E_LOOP:
    resume = -1;
    E -= E->k.i;
    goto* E->handler;
#undef EXPR_NEXT
#undef EXPR_SAVE
#undef EXPR_L
}

void step_unset_number(ni_var* v, int direction, const t_ic* stepping);

// One up or down for OP_VAR_INC / OP_VAR_DEC and the push flags: by the variable's kind.
// `stepping` is the instruction that steps it.
inline void step_variable(ni_var* v, int direction, const t_ic* stepping) {
    switch (v->var_type) {
        case VAR_INT: v->ivalue = wrap_add(v->ivalue, direction); break;
        case VAR_DECIMAL: v->dvalue = wrap_add(v->dvalue, 100 * direction); break;
        case VAR_DOUBLE: v->nvalue += direction; break;
        case VAR_EMPTY: step_unset_number(v, direction, stepping); break;
        default: break;
    }
}

// A number no `=` has written yet (a member of a `new` object is a zero slot without a kind,
// and `+=` keeps that) counts from its value as the kind of number the instruction steps, and
// takes that kind.
[[gnu::cold, gnu::noinline]] void step_unset_number(ni_var* v, int direction, const t_ic* stepping) {
    if (stepping->itype == VAR_EMPTY) return;
    v->var_type = static_cast<int8_t>(stepping->itype);
    step_variable(v, direction, stepping);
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

// A slot written as two whole words, the data word and the tag word (kind, flag and the
// padding after them): the reads that follow a call or a return (a parameter's value and
// kind, a result's) take their bytes from those stores at once, where the halves of one
// 16-byte store reach a later 8-byte or narrower load only after a delay, and never
// through the processor's fast path for a word stored and loaded again. machine.cpp is
// built without the SLP vectoriser, which would merge the two stores back into one.
inline int_64 slot_tag(const ni_var* v) {
    return static_cast<uint8_t>(v->var_type) | static_cast<int_64>(static_cast<uint8_t>(v->is_constant_string)) << 8;
}
// store_slot where the slot owns nothing; put_slot releases what it owned first.
inline void store_slot(ni_var* v, int_64 word, int_64 tag) {
    static_assert(offsetof(ni_var, var_type) == 8, "the tag word follows the data word");
    v->ivalue = word;
    std::memcpy(reinterpret_cast<char*>(v) + 8, &tag, sizeof tag);
}
inline void put_slot(ni_var* v, int_64 word, int_64 tag) {
    ni_var_release(v);
    store_slot(v, word, tag);
}

// 1 for each kind of slot that may own a record (a string, a binary, an array).
struct t_owning_kinds {
    uint8_t may_own[256] = {};
    constexpr t_owning_kinds() { may_own[VAR_STRING] = may_own[VAR_BINARY] = may_own[VAR_RESIZABLE_ARRAY] = 1; }
};
constexpr t_owning_kinds owning_kinds;

inline unsigned may_own(const ni_var* v) { return owning_kinds.may_own[static_cast<uint8_t>(v->var_type)]; }

// Releases what a slot of a frame that has returned owns (see gni_releasing_returned_frames).
[[gnu::noinline]] void release_returned_slot(ni_var* v) {
    gni_releasing_returned_frames = true;
    ni_var_release(v);
    gni_releasing_returned_frames = false;
}

// Releases what the slots a call takes over above the stack's top own, but its frame's
// locals (enter_values): [v, frame) before the frame (one or two) and the frame's links at
// `links` (two, or three with checks). They seldom own anything, so one test of all their
// kinds comes first.
template <bool checks>
inline void release_call_slots(ni_var* v, ni_var* frame, ni_var* links) {
    unsigned owning = may_own(frame - 1) | (v < frame - 1 ? may_own(v) : 0) | may_own(links) | may_own(links + 1) |
                      (checks ? may_own(links + 2) : 0);
    if (owning) [[unlikely]] {
        gni_releasing_returned_frames = true;
        for (; v < frame; v++) ni_var_release(v);
        for (ni_var* end = links + (checks ? 3 : 2); links < end; links++) ni_var_release(links);
        gni_releasing_returned_frames = false;
    }
}

// The same for a frame's links alone.
template <bool checks>
inline void release_links(ni_var* links) {
    if (may_own(links) | may_own(links + 1) | (checks ? may_own(links + 2) : 0)) [[unlikely]] {
        for (ni_var* end = links + (checks ? 3 : 2); links < end; links++) ni_var_release(links);
    }
}

// A frame's locals set from the decoded initialisation block `init`: each slot's old
// content released (seldom anything), then the initial value copied in.
inline void enter_values(ni_var* base, const ni_var* init, int_64 count) {
    for (int_64 k = 0; k < count; k++) {
        if (may_own(base + k)) [[unlikely]] release_returned_slot(base + k);
        base[k] = init[k];
    }
}

// The member slot `member` of the object the link in `link` leads to, or null when the
// link is null, freed or of another type than `type_map` (when both are known).
inline const ni_var* member_slot(const ni_var* link, const std::string* type_map, int_64 member) {
    const dyn_block* block = static_cast<const dyn_block*>(link->pvalue);
    // One signed compare finds both a null link and a tree node's handle (no block: unread).
    if (reinterpret_cast<intptr_t>(block) <= 0 || block->status != 1) return nullptr;
    if (type_map != nullptr && block->type_map != nullptr && type_map != block->type_map) return nullptr;
    return reinterpret_cast<const ni_var*>(block->data_ptr) + member;
}

[[noreturn]] void stack1_overflow(int number) { ni_runtime_error(number, "Stack 1 overflow."); }

void allocate_stacks(t_runtime_data& rd) {
    // A record run again keeps its stacks; what the last run left in them is released.
    if (rd.stack != nullptr && rd.stack2 != nullptr && rd.stack3 != nullptr) {
        release_stack_values(rd);
        return;
    }
    release_run_stacks(rd);
    // calloc of this size maps fresh zero pages: memory is committed only where used.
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
    allocate_global_segment(rd);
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
    rd.held.clear();
    rd.ic_ptr = rd.ic_pos_of_main_function;
    if (rd.initial_stack_offset < 2 || rd.initial_stack_offset >= STACK_SIZE) stack1_overflow(1);
    rd.sp = &rd.stack[rd.initial_stack_offset];
}

// Execution trace.

// `last_line` and `last_file`: where the previous instruction stood (a line of an include file is
// no line of the main file with the same number).
void trace_head(const t_runtime_data& rd, const t_ic& in, bool web, int& last_line, int& last_file) {
    if (in.line_number != last_line || in.input_filenumber != last_file) {
        last_line = in.line_number;
        last_file = in.input_filenumber;
        ni_output(web ? "    <br><br>\n\n" : "\n\n");
        ni_output(source_line_heading(rd, in.input_filenumber, in.line_number, ni_iconvert_to_html));
        if (web) ni_output("    <br>");
    }
    ni_output(web ? "    <br>\n" : "\n");
    std::printf("Ic_ptr: %" PRId64 ": SP: %" PRId64 ": gruntime_data->bp_stack2: %p: %s", rd.ic_ptr,
                static_cast<int_64>(rd.sp - rd.stack), static_cast<void*>(rd.bp_stack2), ni_op_name(in.op));
    if (is_jump_op(in.op)) std::printf(" to address %d", in.jump_call_address);
    norv::files::flush_standard_output();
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

// The dispatch loop, one instance per combination of the execution trace and the
// run-time checks so that neither costs a test per instruction where it is off.
// OP_PUSH_VAR_BORROWED: the first text of `x = x & ...`, read in place: x's record is
// borrowed, not copied, so that OP_APPEND_UNDER can grow x where it lies. A text that is no
// record of x's own (a constant, no text) is read as OP_PUSH_VAR reads it. `top` holds x's address.
void push_var_borrowed(ni_var* top, bool checks, bool trace) {
    ni_var* a = static_cast<ni_var*>(top->pvalue);
    if (trace) trace_address_value(a);
    if (a->var_type == VAR_STRING && a->svalue != nullptr && !a->is_constant_string) {
        ni_borrow_record(a->svalue);
        top->svalue = a->svalue;
        top->var_type = VAR_STRING;
        top->is_constant_string = 2;
    } else if (checks) {
        ni_copy_var(top, a);
    } else {
        ni_copy_var_no_debug(top, a);
    }
}

// OP_APPEND_UNDER, the end of `x = x & ...`: the n texts lie under the target's address, the
// first x's record read in place. Where the target still holds that record and no other
// statement reads it, the others are appended to it where it lies, so that a text built by
// repeated appends costs linear time; otherwise they are joined into a record of their own,
// which the target takes, as any store.
void append_under(int n, bool checks, bool trace) {
    t_runtime_data& rd = *gruntime_data;
    ni_var* dest = static_cast<ni_var*>(rd.sp[-1].pvalue);
    ni_var* first = rd.sp - 1 - n;
    if (checks)
        for (ni_var* v = rd.sp - 2; v >= first; v--) ni_var_check_s(v);
    t_borrow_end end = BORROW_SHARED;
    if (first->is_constant_string == 2) {
        end = ni_end_borrow(first->svalue);
        first->is_constant_string = end == BORROW_ORPHAN ? 0 : 1;
    }
    if (end == BORROW_ALONE && dest->var_type == VAR_STRING && !dest->is_constant_string &&
        dest->svalue == first->svalue) {
        for (ni_var* right = first + 1; right < rd.sp - 1; right++)
            dest->svalue = ni_str_append(dest->svalue, string_operand(right, false));
        first->svalue = nullptr;
        first->var_type = VAR_EMPTY;
        first->is_constant_string = 0;
    } else {
        rd.sp--;
        _ni_op_strconcat_n_items_no_debug(n);
        ni_move_var(dest, first);
    }
    if (trace) trace_store(dest, dest);
    rd.sp = first;
}

// OP_POP_VAR_UNDER: a store whose right side ran first. Its n slots lie under the target's
// address and move into the target from there, so a value as large as stack 1 allows needs no
// second copy.
void pop_var_under(int_64 n, const std::string* map, bool checks, bool trace) {
    t_runtime_data& rd = *gruntime_data;
    ni_var* dest = static_cast<ni_var*>(rd.sp[-1].pvalue);
    ni_var* value = rd.sp - 1 - n;
    if (n == 1) {
        if (checks && map != nullptr) ni_check_link_store(value, map);
        if (trace) trace_store(dest, value);
    }
    for (int_64 i = 0; i < n; i++) ni_move_var(dest + i, value + i);
    rd.sp = value;
}

// OP_COPY_VAR: a value that can hold arrays copied from the address on top into the one below.
// A copy into itself (`a = a`, or through a parameter naming it) changes nothing, so it releases
// nothing that a running call holds. Any other copy goes through the stack, so that a target
// inside its source takes the source as it was.
void copy_var_from(int_64 n, const std::string* map, bool checks, bool trace) {
    t_runtime_data& rd = *gruntime_data;
    rd.sp -= 2;
    ni_var* top = rd.sp;
    ni_var* dest = static_cast<ni_var*>(top[0].pvalue);
    const ni_var* from = static_cast<ni_var*>(top[1].pvalue);
    if (trace) trace_address_value(from);
    if (dest == from) return;
    if (top - gruntime_data->stack > STACK_SIZE - 1 - n) stack1_overflow(185);
    for (int_64 i = 0; i < n; i++) {
        if (checks) ni_copy_var(top + i, from + i);
        else ni_copy_var_no_debug(top + i, from + i);
    }
    if (n == 1 && checks && map != nullptr) ni_check_link_store(top, map);
    for (int_64 i = 0; i < n; i++) ni_move_var(dest + i, top + i);
}

// The instructions above, by opcode, on stack 1 as gruntime_data's sp leaves it; `map` is the
// instruction's interned type map. False for any other opcode.
[[gnu::noinline]] bool store_slow_path(const t_ic& in, const std::string* map, bool checks, bool trace) {
    switch (in.op) {
        case OP_POP_VAR_UNDER: pop_var_under(in.size, map, checks, trace); return true;
        case OP_COPY_VAR: copy_var_from(in.size, map, checks, trace); return true;
        case OP_PUSH_VAR_BORROWED: push_var_borrowed(gruntime_data->sp - 1, checks, trace); return true;
        case OP_APPEND_UNDER: append_under(in.str_concat_num_items, checks, trace); return true;
        default: return false;
    }
}

template <bool trace, bool checks>
void run_loop(t_runtime_data* const R, bool web, bool show_large_strings) {
    const t_ic* const code = R->ic.data();
    const int_64 end = R->ic_end < static_cast<int_64>(R->ic.size()) ? R->ic_end : static_cast<int_64>(R->ic.size());
    ni_var* const stack_limit = R->stack + STACK_SIZE - 1;  // single pushes never fill the last slot
    ni_var* vptr = nullptr;  // the initialisation cursor
    int trace_line = 0, trace_file = 0;

    // The dispatch table, built from the opcode table: an opcode without a handler below
    // fails to compile, a number without an opcode goes to `unknown`.
    void* dispatch[XOP_LIMIT];
    for (void*& target : dispatch) target = &&unknown;
#define NI_DISPATCH_ENTRY(num, name, fields, effect, jump) dispatch[num] = &&L_##name;
    NI_OPCODES(NI_DISPATCH_ENTRY)
#undef NI_DISPATCH_ENTRY
    dispatch[XOP_PUSH_VAR_BORROW] = &&X_PUSH_VAR_BORROW;
    dispatch[XOP_APPEND_STORE] = &&X_APPEND_STORE;
    dispatch[XOP_PUSH_LOC_VALUE] = &&X_PUSH_LOC_VALUE;
    dispatch[XOP_PUSH_PARAM_VALUE] = &&X_PUSH_PARAM_VALUE;
    dispatch[XOP_PUSH_GLOBAL_VALUE] = &&X_PUSH_GLOBAL_VALUE;
    dispatch[XOP_BORROW_LOC_VALUE] = &&X_BORROW_LOC_VALUE;
    dispatch[XOP_BORROW_PARAM_VALUE] = &&X_BORROW_PARAM_VALUE;
    dispatch[XOP_BORROW_GLOBAL_VALUE] = &&X_BORROW_GLOBAL_VALUE;
    dispatch[XOP_SET_L_L] = &&X_SET_L_L;
    dispatch[XOP_SET_L_P] = &&X_SET_L_P;
    dispatch[XOP_SET_L_K] = &&X_SET_L_K;
    dispatch[XOP_INC_L] = &&X_INC_L;
    dispatch[XOP_DEC_L] = &&X_DEC_L;
    dispatch[XOP_ELEM_ADDR_L] = &&X_ELEM_ADDR_L;
    dispatch[XOP_ELEM_ADDR_P] = &&X_ELEM_ADDR_P;
    dispatch[XOP_ELEM_ADDR_G] = &&X_ELEM_ADDR_G;
    dispatch[XOP_ELEM_READ_L] = &&X_ELEM_READ_L;
    dispatch[XOP_ELEM_READ_P] = &&X_ELEM_READ_P;
    dispatch[XOP_ELEM_READ_G] = &&X_ELEM_READ_G;
    dispatch[XOP_MEMBER_ADDR_L] = &&X_MEMBER_ADDR_L;
    dispatch[XOP_MEMBER_ADDR_P] = &&X_MEMBER_ADDR_P;
    dispatch[XOP_MEMBER_READ_L] = &&X_MEMBER_READ_L;
    dispatch[XOP_MEMBER_READ_P] = &&X_MEMBER_READ_P;
    dispatch[XOP_SET_L_MEMBER_L] = &&X_SET_L_MEMBER_L;
    dispatch[XOP_SET_L_MEMBER_P] = &&X_SET_L_MEMBER_P;
    dispatch[XOP_MEMBER_NULL_JF_L] = &&X_MEMBER_NULL_JF_L;
    dispatch[XOP_MEMBER_NULL_JF_P] = &&X_MEMBER_NULL_JF_P;
    dispatch[XOP_LOCAL_MEMBER_JF_L] = &&X_LOCAL_MEMBER_JF_L;
    dispatch[XOP_LOCAL_MEMBER_JF_P] = &&X_LOCAL_MEMBER_JF_P;
    dispatch[XOP_CALL_INIT] = &&X_CALL_INIT;
    dispatch[XOP_ARG_CALL_INIT] = &&X_ARG_CALL_INIT;
    dispatch[XOP_RETURN] = &&X_RETURN;
#define NI_CALL_ARG_DISPATCH(name, step) \
    dispatch[XOP_CALL_ARG_##name] = &&X_CALL_ARG_##name, dispatch[XOP_ADDR_CALL_ARG_##name] = &&X_ADDR_CALL_ARG_##name;
    NI_CALL_ARGUMENTS(NI_CALL_ARG_DISPATCH)
#undef NI_CALL_ARG_DISPATCH
    dispatch[XOP_CALL_ARGS] = &&X_CALL_ARGS;
    dispatch[XOP_ADDR_CALL_ARGS] = &&X_ADDR_CALL_ARGS;
    dispatch[XOP_SET_L_L_RETURN] = &&X_SET_L_L_RETURN;
    dispatch[XOP_SET_L_P_RETURN] = &&X_SET_L_P_RETURN;
    dispatch[XOP_SET_L_K_RETURN] = &&X_SET_L_K_RETURN;
#define NI_STORE_RETURN_DISPATCH(name, op) dispatch[XOP_STORE_RETURN_##name] = &&X_STORE_RETURN_##name;
    NI_RETURNED_OPERATIONS(NI_STORE_RETURN_DISPATCH)
#undef NI_STORE_RETURN_DISPATCH
    dispatch[XOP_AND_JF] = &&X_AND_JF;
    dispatch[XOP_OR_JF] = &&X_OR_JF;
    dispatch[XOP_ELEM_STORE_L_K] = &&X_ELEM_STORE_L_K;
    dispatch[XOP_ELEM_STORE_P_K] = &&X_ELEM_STORE_P_K;
    dispatch[XOP_ELEM_STORE_G_K] = &&X_ELEM_STORE_G_K;
    dispatch[XOP_ELEM_STORE_L_L] = &&X_ELEM_STORE_L_L;
    dispatch[XOP_ELEM_STORE_P_L] = &&X_ELEM_STORE_P_L;
    dispatch[XOP_ELEM_STORE_G_L] = &&X_ELEM_STORE_G_L;
    dispatch[XOP_STORE] = &&X_STORE;
    dispatch[XOP_FOR_NEXT_INT] = &&X_FOR_NEXT_INT;
    dispatch[XOP_PRODUCTS_ADD_DOUBLE] = &&X_PRODUCTS_ADD_DOUBLE;
    dispatch[XOP_PRODUCTS_SUBTRACT_DOUBLE] = &&X_PRODUCTS_SUBTRACT_DOUBLE;
    dispatch[XOP_EXPR_STORE_DOUBLE] = &&X_EXPR_STORE_DOUBLE;
    dispatch[XOP_CONDITION_JF] = &&X_CONDITION_JF;
#define NI_ELEM_COMPARE_DISPATCH(name, op, kind, rel)                                                      \
    dispatch[XOP_ELEM_##name##_LK] = &&X_ELEM_##name##_LK, dispatch[XOP_ELEM_##name##_PK] = &&X_ELEM_##name##_PK, \
    dispatch[XOP_ELEM_##name##_GK] = &&X_ELEM_##name##_GK, dispatch[XOP_ELEM_##name##_LL] = &&X_ELEM_##name##_LL, \
    dispatch[XOP_ELEM_##name##_PL] = &&X_ELEM_##name##_PL, dispatch[XOP_ELEM_##name##_GL] = &&X_ELEM_##name##_GL;
    NI_ELEM_COMPARED(NI_ELEM_COMPARE_DISPATCH)
#undef NI_ELEM_COMPARE_DISPATCH
#define NI_ARITH_DISPATCH(name, op, kind)                                                                 \
    dispatch[XOP_##name##_L] = &&X_##name##_L, dispatch[XOP_##name##_P] = &&X_##name##_P,                 \
    dispatch[XOP_##name##_K] = &&X_##name##_K, dispatch[XOP_##name##_LL] = &&X_##name##_LL,               \
    dispatch[XOP_##name##_LK] = &&X_##name##_LK, dispatch[XOP_##name##_PL] = &&X_##name##_PL,             \
    dispatch[XOP_##name##_PK] = &&X_##name##_PK, dispatch[XOP_##name##_L_ST] = &&X_##name##_L_ST,         \
    dispatch[XOP_##name##_K_ST] = &&X_##name##_K_ST, dispatch[XOP_##name##_S_ST] = &&X_##name##_S_ST;
#define NI_COMPARE_DISPATCH(name, op, kind, rel)                                                          \
    dispatch[XOP_##name##_L] = &&X_##name##_L, dispatch[XOP_##name##_P] = &&X_##name##_P,                 \
    dispatch[XOP_##name##_K] = &&X_##name##_K, dispatch[XOP_##name##_LL] = &&X_##name##_LL,               \
    dispatch[XOP_##name##_LK] = &&X_##name##_LK, dispatch[XOP_##name##_PL] = &&X_##name##_PL,             \
    dispatch[XOP_##name##_PK] = &&X_##name##_PK,                                                          \
    dispatch[XOP_##name##_L_JF] = &&X_##name##_L_JF, dispatch[XOP_##name##_P_JF] = &&X_##name##_P_JF,     \
    dispatch[XOP_##name##_K_JF] = &&X_##name##_K_JF, dispatch[XOP_##name##_LL_JF] = &&X_##name##_LL_JF,   \
    dispatch[XOP_##name##_LK_JF] = &&X_##name##_LK_JF, dispatch[XOP_##name##_PL_JF] = &&X_##name##_PL_JF, \
    dispatch[XOP_##name##_PK_JF] = &&X_##name##_PK_JF;
    NI_FOLDED_ARITH(NI_ARITH_DISPATCH)
    NI_FOLDED_COMPARE(NI_COMPARE_DISPATCH)
#undef NI_ARITH_DISPATCH
#undef NI_COMPARE_DISPATCH
    dispatch[XOP_END] = &&finished;

    // Traced runs run every instruction as listed. A run with large-string warnings runs no
    // superinstruction, so that a warning names the line of the copy it stands for; it still
    // appends in place and shares the texts that are only read, as compiled code does, which
    // copies neither and warns of neither.
    t_decoded decoded;
    decode_instructions(*R, end, !trace && !show_large_strings, !trace, decoded);
    for (t_dins& d : decoded.plain) d.handler = dispatch[d.kind];
    for (t_dins& d : decoded.run) d.handler = dispatch[d.kind];
    const t_dins* const plain = decoded.plain.data();
    const t_dins* const run = decoded.run.data();
    const ni_var* const inits = decoded.inits.data();
    const t_frame_shape* const frames = decoded.frames.data();
    const int_64 frame_count = static_cast<int_64>(decoded.frames.size());
    const void* const* expr_steps = nullptr;
    int_64 resume = -1;  // where a loop of steps that cannot go on leaves off (-1: its start)
    run_expression(nullptr, nullptr, resume, &expr_steps);
    for (t_expr_op& op : decoded.expr_ops) op.handler = expr_steps[op.code];
    const t_expr_op* const expr_ops = decoded.expr_ops.data();
    const void* call_arg_steps[CA_LIMIT];
#define NI_CALL_ARG_STEP_DISPATCH(name) call_arg_steps[CA_##name] = &&CA_STEP_##name;
    NI_CALL_ARG_STEPS(NI_CALL_ARG_STEP_DISPATCH)
#undef NI_CALL_ARG_STEP_DISPATCH
    for (t_call_arg& step : decoded.call_args) step.handler = call_arg_steps[step.code];
    const t_call_arg* const call_args = decoded.call_args.data();
    const t_dins* D = nullptr;
    // A call's argument steps (XOP_CALL_ARGS): the step, the next slot of stack 1 and the
    // next entry of stack 2 it writes.
    const t_call_arg* arg_step = nullptr;
    ni_var* arg_slot = nullptr;
    ni_var** arg_entry = nullptr;

    // The instruction index lives in a register; R->ic_ptr is written before every
    // instruction (errors, calls and the trace read it) and read back after the opcodes
    // whose helpers move it.
    int_64 pc = R->ic_ptr;
    if (static_cast<uint64_t>(pc) > static_cast<uint64_t>(end)) pc = end;
    // The stack pointer too: R->sp is written before each helper that works on stack 1
    // (SYNC) and read back after it (RELOAD).
    ni_var* sp = R->sp;
    // Entries of the call-site record that a fused call may fill without growing it: it only
    // grows, in the listed call, which reads its size again after.
    size_t call_room = R->call_sites.size();

// The listed instruction; handlers of rare opcodes read their fields from it.
#define I (code + pc)
#define DISPATCH()                                                                       \
    do {                                                                                 \
        R->ic_ptr = pc;                                                                  \
        D = run + pc;                                                                    \
        if (trace && pc < end) R->sp = sp, trace_head(*R, *I, web, trace_line, trace_file); \
        goto* D->handler;                                                                \
    } while (0)
#define NEXT()       \
    do {             \
        ++pc;        \
        DISPATCH();  \
    } while (0)
// A superinstruction that cannot take its fast path (an error to report, a full stack, an
// unusual operand) runs the first instruction of its sequence as listed instead.
#define BAIL()               \
    do {                     \
        R->ic_ptr = pc;      \
        D = plain + pc;      \
        goto* D->handler;    \
    } while (0)
// Room for the few slots any superinstruction's sequence pushes.
#define ROOM() \
    if (sp + 8 >= stack_limit) [[unlikely]] BAIL()
// Goes on after the instruction at index `at` (a return address): outside the code, the run ends.
#define RESUME_AFTER(at)                                                                        \
    do {                                                                                     \
        pc = (at);                                                                           \
        if (static_cast<uint64_t>(pc + 1) >= static_cast<uint64_t>(end)) pc = end - 1;       \
        NEXT();                                                                              \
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
#define JUMP() pc = D->jump
#define SYNC() R->sp = sp
#define RELOAD() sp = R->sp
#define COPY(d, s) (checks ? ni_copy_var(d, s) : ni_copy_var_no_debug(d, s))
// Superinstructions run only where large-string warnings are off (decode_instructions),
// so their copies need not look for them.
#define FUSED_COPY(d, s) ni_copy_var_no_debug(d, s)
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
    int_64 n = D->b;
    if (trace) trace_address_value(a);
    if (sp - R->stack > STACK_SIZE - 1 - n) stack1_overflow(185);
    if (n == 1) {
        short flags = I->push_flags;
        if (flags & PUSH_PRE_INC) step_variable(a, 1, I);
        else if (flags & PUSH_PRE_DEC) step_variable(a, -1, I);
        COPY(sp, a);
        if (flags & PUSH_POST_INC) step_variable(a, 1, I);
        else if (flags & PUSH_POST_DEC) step_variable(a, -1, I);
        sp++;
    } else {
        for (int_64 i = 0; i < n; i++) COPY(sp++, a + i);
    }
    NEXT();
}
L_OP_PUSH_NEW_ALLOC: {
    PUSH_CHECK(186);
    ni_op_push_new_alloc(sp++, I->size, D->a.map);
    NEXT();
}
L_OP_PUSH_VAR_1_GLOBAL: {
    PUSH_CHECK(191);
    ni_var* v = R->global_variable_segment + D->a.i;
    if (trace) trace_variable(*I, v);
    COPY(sp++, v);
    NEXT_AFTER_FUSED();
}
L_OP_PUSH_DEREFERENCE_0: {
    ni_op_dereference_link(sp - 1, D->a.map);
    NEXT();
}
L_OP_PUSH_ADDR_GLOBAL_VAR: {
    PUSH_CHECK(188);
    ni_var* v = R->global_variable_segment + D->a.i;
    if (trace) trace_variable(*I, v);
    ni_var_set_p(sp++, v);
    NEXT();
}
L_OP_PUSH_ADDR_LOC_VAR: {
    PUSH_CHECK(189);
    ni_var* v = R->bp + D->a.i;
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
    ni_var* v = *(R->bp_stack2 - D->a.i);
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
    ni_var_set_i(sp++, D->a.i);
    NEXT();
}
L_OP_PUSH_CONST_DECIMAL: {
    PUSH_CHECK(197);
    if (trace) trace_constant(*I);
    ni_var_set_d(sp++, D->a.i);
    NEXT();
}
L_OP_PUSH_CONST_DOUBLE: {
    PUSH_CHECK(198);
    if (trace) trace_constant(*I);
    ni_var_set_n(sp++, D->a.n);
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
    ni_var* v = R->bp + D->a.i;
    if (trace) trace_variable(*I, v);
    COPY(sp++, v);
    NEXT_AFTER_FUSED();
}
L_OP_PUSH_VAR_1_FUNCTION_PARAMETER: {
    PUSH_CHECK(193);
    ni_var* v = *(R->bp_stack2 - D->a.i);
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
        if (checks && D->a.map != nullptr) ni_check_link_store(value, D->a.map);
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
L_OP_HOLD_ADDRESS: {
    R->held.push_back(sp[-1].pvalue);
    NEXT();
}
L_OP_RELEASE_HELD: {
    R->held.resize(R->held.size() - static_cast<size_t>(D->a.i));
    NEXT();
}
L_OP_PREP_FOR_MEMBER_FUNC_CALL: {
    SYNC();
    ni_op_prep_for_member_func_call();
    RELOAD();
    NEXT();
}
// Stack-2 pushes: the helpers report a full stack 2.
#define ST2_ROOM(entries) (R->sp2 - R->stack2 <= STACK2_SIZE - 1 - (entries))
L_OP_PUSH_SP_ONTO_ST2: {
    if (!ST2_ROOM(2)) [[unlikely]] {
        SYNC();
        ni_op_push_sp_onto_st2();
    }
    *R->sp2++ = reinterpret_cast<ni_var*>(R->bp_stack2);
    *R->sp2++ = sp;
    NEXT();
}
L_OP_MOVE_SP_VALUE_TO_ST2: {
    ni_var* address = static_cast<ni_var*>((--sp)->pvalue);
    if (!ST2_ROOM(1)) [[unlikely]] ni_op_push_st2(address, 203);
    *R->sp2++ = address;
    NEXT();
}
L_OP_SET_ST2_PTR_TO_SP: {
    if (!ST2_ROOM(1)) [[unlikely]] ni_op_push_st2(sp - I->size, 204);
    *R->sp2++ = sp - D->b;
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
                                  std::to_string(I->array_index_size) + ", value " + std::to_string(i));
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
    step_variable(static_cast<ni_var*>((--sp)->pvalue), 1, I);
    NEXT();
}
L_OP_VAR_DEC: {
    step_variable(static_cast<ni_var*>((--sp)->pvalue), -1, I);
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
    RESUME_AFTER(R->ic_ptr);
}
L_OP_CALL_USER_FUNCTION: {
    SYNC();
    call_function_code(checks, D->small, 0);
    call_room = R->call_sites.size();
    RELOAD();
    pc = D->jump;
    NEXT();
}
L_OP_START_FUNCTION: {
    if (trace) std::printf(": %s", R->gfunction_details[I->this_function_number].function_name.c_str());
    NEXT();
}
// end_function_code inline, with the frame's shape decoded. RETURN_UNUSUAL(top) holds
// where the helper must run instead, as it reports a damaged frame: top is where sp
// stands when the return begins. A fused return's function is one of the table (the
// decoder makes sure), so FUSED_RETURN_UNUSUAL looks at the frame only.
#define FUSED_RETURN_UNUSUAL(top) \
    (checks && ((top)[-1].var_type != VAR_INT || (top)[-1].ivalue != STACK_CHECK_VALUE))
#define RETURN_UNUSUAL(top) (D->small < 0 || D->small >= frame_count || FUSED_RETURN_UNUSUAL(top))
// The frame of shape f left: bp, stack 2 and sp back as they were before the call sequence
// (sp where the result goes); `result` the frame's result, `return_address` the call's index.
#define UNWIND_FRAME(f)                                                                            \
    ni_var* top = checks ? sp - 1 : sp;                                                            \
    R->bp = static_cast<ni_var*>(top[-1].pvalue);                                                  \
    int_64 return_address = top[-2].ivalue;                                                        \
    [[maybe_unused]] ni_var* result = top - 2 - (f).locals;                                                       \
    R->sp2 -= (f).st2_pops;                                                                        \
    sp = *R->sp2;                                                                                  \
    R->sp2--;                                                                                      \
    R->bp_stack2 = reinterpret_cast<ni_var**>(*R->sp2);
#define END_RETURN()                      \
    {                                     \
        if (checks) R->call_level--;      \
        RESUME_AFTER(return_address);     \
    }
#define RETURN_FROM_FRAME()                                                                        \
    {                                                                                              \
        const t_frame_shape& f = frames[D->small];                                                 \
        UNWIND_FRAME(f)                                                                            \
        /* The result moves down to where the call sequence began; the frame above is dead, */   \
        /* so a result that owns nothing is copied and left where it is. */                        \
        if (f.result == 1 && !ni_var_owns(result)) {                                               \
            ni_var_release(sp);                                                                    \
            *sp++ = *result;                                                                       \
        } else {                                                                                   \
            for (int i = 0; i < f.result; i++) ni_move_var(sp++, result + i);                      \
        }                                                                                          \
        END_RETURN()                                                                               \
    }
L_OP_END_FUNCTION: {
    if (RETURN_UNUSUAL(sp)) [[unlikely]] {
        SYNC();
        end_function_code(checks, false);
        RELOAD();
        RESUME_AFTER(R->ic_ptr);
    }
    RETURN_FROM_FRAME()
}
// A jump or label on the way to OP_END_FUNCTION; anything unusual goes there the listed way.
X_RETURN: {
    if (FUSED_RETURN_UNUSUAL(sp)) [[unlikely]] {
        pc = D->b;
        DISPATCH();
    }
    RETURN_FROM_FRAME()
}
// local = value and the return after it; the store cannot fail, so the return's checks
// come first and anything unusual runs the sequence as listed. A value for a one-slot
// result goes straight where the result goes: the frame's own result slot is dead after.
#define SET_RETURN(source)                                \
    {                                                     \
        ROOM();                                           \
        if (FUSED_RETURN_UNUSUAL(sp)) BAIL();             \
        const ni_var* from = source;                      \
        const t_frame_shape& f = frames[D->small];        \
        if (D->a.i == 0 && f.result == 1) {               \
            UNWIND_FRAME(f)                               \
            FUSED_COPY(sp, from);                         \
            sp++;                                         \
            END_RETURN()                                  \
        }                                                 \
        FUSED_COPY(R->bp + D->a.i, from);                 \
        RETURN_FROM_FRAME()                               \
    }
X_SET_L_L_RETURN: SET_RETURN(R->bp + D->b)
X_SET_L_P_RETURN: SET_RETURN(*(R->bp_stack2 - D->b))
X_SET_L_K_RETURN: {
    ROOM();
    if (FUSED_RETURN_UNUSUAL(sp)) BAIL();
    int_64 tag = D->extra | (D->extra == VAR_STRING ? 1 << 8 : 0);
    const t_frame_shape& f = frames[D->small];
    if (D->a.i == 0 && f.result == 1) {
        UNWIND_FRAME(f)
        put_slot(sp++, D->b, tag);
        END_RETURN()
    }
    put_slot(R->bp + D->a.i, D->b, tag);
    RETURN_FROM_FRAME()
}
#undef SET_RETURN
// An operation on the two values on top (the left one below), the store of its result
// through the address below them, and the return. The operands own nothing (numbers), so
// the result is written, not moved; into the caller's slot at once when it is the frame's
// one-slot result.
#define STORE_RETURN(result_word)                         \
    {                                                     \
        ni_var* l = sp - 2;                               \
        const ni_var* r = sp - 1;                         \
        if (FUSED_RETURN_UNUSUAL(l - 1)) BAIL();          \
        int_64 word = result_word;                        \
        ni_var* dest = static_cast<ni_var*>(l[-1].pvalue); \
        int_64 tag = slot_tag(l);                         \
        sp = l - 1;                                       \
        const t_frame_shape& f = frames[D->small];        \
        if (dest == R->bp && f.result == 1) {             \
            UNWIND_FRAME(f)                               \
            put_slot(sp++, word, tag);                    \
            END_RETURN()                                  \
        }                                                 \
        put_slot(dest, word, tag);                        \
        RETURN_FROM_FRAME()                               \
    }
X_STORE_RETURN_ADD_INT: STORE_RETURN(wrap_add(l->ivalue, r->ivalue))
X_STORE_RETURN_SUBTRACT_INT: STORE_RETURN(wrap_sub(l->ivalue, r->ivalue))
X_STORE_RETURN_MULT_INT: STORE_RETURN(wrap_mul(l->ivalue, r->ivalue))
X_STORE_RETURN_ADD_DOUBLE: STORE_RETURN(double_to_word(l->nvalue + r->nvalue))
X_STORE_RETURN_SUBTRACT_DOUBLE: STORE_RETURN(double_to_word(l->nvalue - r->nvalue))
X_STORE_RETURN_MULT_DOUBLE: STORE_RETURN(double_to_word(l->nvalue * r->nvalue))
#undef STORE_RETURN
#undef RETURN_UNUSUAL
#undef FUSED_RETURN_UNUSUAL
#undef RETURN_FROM_FRAME
#undef UNWIND_FRAME
#undef END_RETURN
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
    RESUME_AFTER(R->ic_ptr);
}
L_OP_CALL_TABLE_FUNCTION_BY_NUMBER: {
    SYNC();
    ni_op_call_table_function_by_number(checks);
    RELOAD();
    RESUME_AFTER(R->ic_ptr);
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
    if (I->itype == FOR_LOOP_TYPE_INT || I->itype == FOR_LOOP_TYPE_DECIMAL) {
        // A step past the end of the int range ends the loop where it is: the limit lies
        // within the range, and a wrapped value would pass the test again.
        int_64 now;
        if (__builtin_add_overflow(v->ivalue, step->ivalue, &now)) {
            pc = plain[D->jump + 1].jump;  // the exit of the loop's test, which follows its label
            NEXT();
        }
        v->ivalue = now;
    } else if (I->itype == FOR_LOOP_TYPE_DOUBLE) {
        v->nvalue += step->nvalue;
    }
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
L_OP_VPTR_SET_BINARY_TO_NULL: VPTR_SET(ni_var_set_empty_binary(vptr))
L_OP_VPTR_SET_INT: VPTR_SET(ni_var_set_i(vptr, I->ivalue))
L_OP_VPTR_SET_DECIMAL: VPTR_SET(ni_var_set_d(vptr, I->dvalue))
L_OP_VPTR_SET_DOUBLE: VPTR_SET(ni_var_set_n(vptr, I->nvalue))
L_OP_VPTR_SET_STRING:
L_OP_VPTR_SET_DATE:
L_OP_VPTR_SET_TIME:
L_OP_VPTR_SET_DATETIME: VPTR_SET(ni_var_set_s_u32(vptr, I->u32_string_constant_value, 1))
L_OP_VPTR_SET_LOC: {
    vptr = R->bp + I->ivalue;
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
    vptr = R->global_variable_segment + I->ivalue;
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

X_PUSH_VAR_BORROW: {
    ni_var* a = static_cast<ni_var*>((--sp)->pvalue);
    if (sp - R->stack > STACK_SIZE - 2) stack1_overflow(185);
    if (a->var_type == VAR_STRING && a->svalue != nullptr && !a->is_constant_string) ni_var_set_s_u32(sp, a->svalue, 1);
    else COPY(sp, a);
    sp++;
    NEXT();
}
// A variable's value in one step: the address push and its read, or the optimiser's read
// and the empty entry after it. The read's own stack check cannot fail where the first
// push's passed.
#define PUSH_VALUE(number, address) \
    {                               \
        PUSH_CHECK(number);         \
        COPY(sp, address);          \
        sp++;                       \
        pc += 2;                    \
        DISPATCH();                 \
    }
X_PUSH_LOC_VALUE: PUSH_VALUE(189, R->bp + D->a.i)
X_PUSH_PARAM_VALUE: PUSH_VALUE(190, *(R->bp_stack2 - D->a.i))
X_PUSH_GLOBAL_VALUE: PUSH_VALUE(188, R->global_variable_segment + D->a.i)
#undef PUSH_VALUE
// A variable's text that is only read before the slot is popped: the slot shares the record
// (as a constant, so that nothing releases it through the slot); other values are copied.
// extra: the error number of the listed push it stands for.
#define BORROW_VALUE(address)                                                                     \
    {                                                                                             \
        PUSH_CHECK(D->extra);                                                                     \
        const ni_var* v = address;                                                                \
        if (v->var_type == VAR_STRING && v->svalue != nullptr) ni_var_set_s_u32(sp, v->svalue, 1); \
        else COPY(sp, v);                                                                         \
        sp++;                                                                                     \
        pc += D->length;                                                                          \
        DISPATCH();                                                                               \
    }
X_BORROW_LOC_VALUE: BORROW_VALUE(R->bp + D->a.i)
X_BORROW_PARAM_VALUE: BORROW_VALUE(*(R->bp_stack2 - D->a.i))
X_BORROW_GLOBAL_VALUE: BORROW_VALUE(R->global_variable_segment + D->a.i)
#undef BORROW_VALUE

// Superinstructions that fold a right operand. Slots a sequence would push and pop at
// once are never written: a popped slot's content is never read.
#define FIELD_INT ivalue
#define FIELD_DBL nvalue
#define FIELD_DEC dvalue
#define FIELD_LNK pvalue
#define OPERAND_L(T) ((R->bp + D->a.i)->FIELD_##T)
#define OPERAND_P(T) ((*(R->bp_stack2 - D->a.i))->FIELD_##T)
#define OPERAND_K(T) OPERAND_K_##T
#define OPERAND_K_INT (D->a.i)
#define OPERAND_K_DEC (D->a.i)
#define OPERAND_K_DBL (D->a.n)
#define OPERAND_K_LNK (reinterpret_cast<void*>(D->a.i))
#define EXPR_ADD_INT(l, r) wrap_add(l, r)
#define EXPR_SUBTRACT_INT(l, r) wrap_sub(l, r)
#define EXPR_MULT_INT(l, r) wrap_mul(l, r)
#define EXPR_MOD_INT(l, r) ni_int_mod(l, r)
#define EXPR_ADD_DOUBLE(l, r) (l + r)
#define EXPR_SUBTRACT_DOUBLE(l, r) (l - r)
#define EXPR_MULT_DOUBLE(l, r) (l * r)
#define EXPR_DIVIDE_DOUBLE(l, r) (l / r)
#define EXPR_ADD_DECIMAL(l, r) wrap_add(l, r)
#define EXPR_SUBTRACT_DECIMAL(l, r) wrap_sub(l, r)
#define EXPR_MULT_DECIMAL(l, r) ni_decimal_mult(l, r)
#define EXPR_DIVIDE_DECIMAL(l, r) ni_decimal_div(l, r)
// A zero divisor goes the listed way, to its error.
#define DIVISOR_MOD_INT(r) (r == 0)
#define DIVISOR_DIVIDE_DOUBLE(r) (r == 0.0)
#define DIVISOR_DIVIDE_DECIMAL(r) (r == 0)
#define DIVISOR_ADD_INT(r) false
#define DIVISOR_SUBTRACT_INT(r) false
#define DIVISOR_MULT_INT(r) false
#define DIVISOR_ADD_DOUBLE(r) false
#define DIVISOR_SUBTRACT_DOUBLE(r) false
#define DIVISOR_MULT_DOUBLE(r) false
#define DIVISOR_ADD_DECIMAL(r) false
#define DIVISOR_SUBTRACT_DECIMAL(r) false
#define DIVISOR_MULT_DECIMAL(r) false
#define FOLD_ARITH(name, T, S)                                         \
    X_##name##_##S: {                                                  \
        ROOM();                                                        \
        auto r = OPERAND_##S(T);                                       \
        if (DIVISOR_##name(r)) BAIL();                                 \
        ni_var* l = sp - 1;                                            \
        l->FIELD_##T = EXPR_##name(l->FIELD_##T, r);                   \
        pc += fused_length(XOP_##name##_##S);                          \
        DISPATCH();                                                    \
    }
#define FOLD_COMPARE(name, T, S, rel)                                  \
    X_##name##_##S: {                                                  \
        ROOM();                                                        \
        auto r = OPERAND_##S(T);                                       \
        ni_var_set_i(sp - 1, sp[-1].FIELD_##T rel r);                  \
        pc += fused_length(XOP_##name##_##S);                          \
        DISPATCH();                                                    \
    }                                                                  \
    X_##name##_##S##_JF: {                                             \
        ROOM();                                                        \
        auto r = OPERAND_##S(T);                                       \
        bool holds = (--sp)->FIELD_##T rel r;                          \
        pc = holds ? pc + fused_length(XOP_##name##_##S##_JF) : D->jump + 1; \
        DISPATCH();                                                    \
    }
// The left operand from a local or parameter (a.i), the right from a local or the constant
// (b); the result goes where the listed sequence leaves it, in a copy of the left operand.
#define LEFT_L (R->bp + D->a.i)
#define LEFT_P (*(R->bp_stack2 - D->a.i))
#define OPERAND2_L(T) ((R->bp + D->b)->FIELD_##T)
#define OPERAND2_K(T) OPERAND2_K_##T
#define OPERAND2_K_INT (D->b)
#define OPERAND2_K_DEC (D->b)
#define OPERAND2_K_DBL (word_to_double(D->b))
#define OPERAND2_K_LNK (reinterpret_cast<void*>(D->b))
#define FOLD_ARITH_LEFT(name, T, F, S)                                 \
    X_##name##_##F##S: {                                               \
        ROOM();                                                        \
        auto r = OPERAND2_##S(T);                                      \
        if (DIVISOR_##name(r)) BAIL();                                 \
        const ni_var* x = LEFT_##F;                                    \
        if (ni_var_owns(x)) BAIL();                                    \
        ni_var_release(sp);                                            \
        ni_var_assign(sp, x);                                          \
        sp->FIELD_##T = EXPR_##name(x->FIELD_##T, r);                  \
        sp++;                                                          \
        pc += fused_length(XOP_##name##_##F##S);                       \
        DISPATCH();                                                    \
    }
#define FOLD_COMPARE_LEFT(name, T, F, S, rel)                          \
    X_##name##_##F##S: {                                               \
        ROOM();                                                        \
        auto r = OPERAND2_##S(T);                                      \
        ni_var_set_i(sp, LEFT_##F->FIELD_##T rel r);                   \
        sp++;                                                          \
        pc += fused_length(XOP_##name##_##F##S);                       \
        DISPATCH();                                                    \
    }                                                                  \
    X_##name##_##F##S##_JF: {                                          \
        ROOM();                                                        \
        auto r = OPERAND2_##S(T);                                      \
        bool holds = LEFT_##F->FIELD_##T rel r;                        \
        pc = holds ? pc + fused_length(XOP_##name##_##F##S##_JF) : D->jump + 1; \
        DISPATCH();                                                    \
    }
// The operation and the OP_POP_VAR after it: the result moves into the variable whose
// address lies below the left operand.
// STORE_MOVED(dest, src, field, value) is ni_move_var of src once src's field is value, done
// field by field: a whole-slot read of a slot just written in part would wait for the write.
#define STORE_MOVED(dest, src, field, value)      \
    {                                             \
        auto moved = (value);                     \
        int8_t type = (src)->var_type;            \
        int8_t constant = (src)->is_constant_string; \
        ni_var_release(dest);                     \
        (dest)->field = moved;                    \
        (dest)->var_type = type;                  \
        (dest)->is_constant_string = constant;    \
        (src)->ivalue = 0;                        \
        (src)->var_type = VAR_EMPTY;              \
        (src)->is_constant_string = 0;            \
    }
#define OPERAND_S(T) (sp[-1].FIELD_##T)
#define RIGHT_SLOTS_L 0
#define RIGHT_SLOTS_K 0
#define RIGHT_SLOTS_S 1
#define FOLD_ARITH_STORE(name, T, S)                                   \
    X_##name##_##S##_ST: {                                             \
        ROOM();                                                        \
        auto r = OPERAND_##S(T);                                       \
        if (DIVISOR_##name(r)) BAIL();                                 \
        ni_var* l = sp - 1 - RIGHT_SLOTS_##S;                          \
        ni_var* dest = static_cast<ni_var*>(l[-1].pvalue);             \
        if (dest == l) BAIL();                                         \
        STORE_MOVED(dest, l, FIELD_##T, EXPR_##name(l->FIELD_##T, r)); \
        sp = l - 1;                                                    \
        pc += fused_length(XOP_##name##_##S##_ST);                     \
        DISPATCH();                                                    \
    }
#define NI_ARITH_HANDLERS(name, op, kind)                                                   \
    FOLD_ARITH(name, kind, L) FOLD_ARITH(name, kind, P) FOLD_ARITH(name, kind, K)           \
    FOLD_ARITH_STORE(name, kind, L) FOLD_ARITH_STORE(name, kind, K) FOLD_ARITH_STORE(name, kind, S) \
    FOLD_ARITH_LEFT(name, kind, L, L) FOLD_ARITH_LEFT(name, kind, L, K)                     \
    FOLD_ARITH_LEFT(name, kind, P, L) FOLD_ARITH_LEFT(name, kind, P, K)
#define NI_COMPARE_HANDLERS(name, op, kind, rel)                                            \
    FOLD_COMPARE(name, kind, L, rel) FOLD_COMPARE(name, kind, P, rel) FOLD_COMPARE(name, kind, K, rel) \
    FOLD_COMPARE_LEFT(name, kind, L, L, rel) FOLD_COMPARE_LEFT(name, kind, L, K, rel)       \
    FOLD_COMPARE_LEFT(name, kind, P, L, rel) FOLD_COMPARE_LEFT(name, kind, P, K, rel)
    NI_FOLDED_ARITH(NI_ARITH_HANDLERS)
    NI_FOLDED_COMPARE(NI_COMPARE_HANDLERS)
#undef NI_ARITH_HANDLERS
#undef NI_COMPARE_HANDLERS
#undef FOLD_ARITH
#undef FOLD_COMPARE
#undef FOLD_ARITH_LEFT
#undef FOLD_ARITH_STORE
#undef OPERAND_S
#undef STORE_MOVED
#undef RIGHT_SLOTS_L
#undef RIGHT_SLOTS_K
#undef RIGHT_SLOTS_S
#undef FOLD_COMPARE_LEFT
#undef OPERAND2_L
#undef LEFT_L
#undef LEFT_P
#undef OPERAND2_K
#undef OPERAND2_K_INT
#undef OPERAND2_K_DEC
#undef OPERAND2_K_DBL
#undef OPERAND2_K_LNK

// a * b +/- c * d of double locals: the result in registers, in the slot the listed
// sequence leaves it (a copy of a). Each product is rounded before the sum, as the listed
// steps round it (keep_rounded).
#define PRODUCTS(combine)                                                 \
    {                                                                     \
        ROOM();                                                           \
        const ni_var* first = R->bp + D->a.i;                             \
        if (ni_var_owns(first)) BAIL();                                   \
        double left = first->nvalue * (R->bp + D->b)->nvalue;             \
        double right = (R->bp + D->small)->nvalue * (R->bp + D->extra)->nvalue; \
        keep_rounded(left);                                               \
        keep_rounded(right);                                              \
        ni_var_release(sp);                                               \
        ni_var_assign(sp, first);                                         \
        sp->nvalue = left combine right;                                  \
        sp++;                                                             \
        pc += fused_length(XOP_PRODUCTS_ADD_DOUBLE);                      \
        DISPATCH();                                                       \
    }
X_PRODUCTS_ADD_DOUBLE: PRODUCTS(+)
X_PRODUCTS_SUBTRACT_DOUBLE: PRODUCTS(-)
#undef PRODUCTS

// local = a double expression: computed in registers, then stored. A target or a result slot
// that is not a plain double, or a zero divisor, goes the listed way.
X_EXPR_STORE_DOUBLE: {
    ROOM();
    ni_var* bp = R->bp;
    if (!is_plain_double(bp + D->b) || (D->extra >= 0 && !is_plain_double(bp + D->extra)) ||
        run_expression(expr_ops + D->a.i, bp, resume, nullptr) < 0)
        BAIL();
    pc += D->length;
    DISPATCH();
}
// A condition of one comparison or two joined by `and`, and its jump; the second is computed
// only when the first holds, as the listed jump skips it. A whole loop leaves when the
// condition fails, or goes on as listed from the statement that cannot run as a step.
X_CONDITION_JF: {
    ROOM();
    resume = -1;
    int holds = run_expression(expr_ops + D->a.i, R->bp, resume, nullptr);
    if (holds < 0) {
        if (resume >= 0) pc = resume;
        BAIL();
    }
    pc = holds ? D->small + 1 : D->jump + 1;
    DISPATCH();
}

// The last condition of `and` / `or` and the conditional jump they lead to.
X_AND_JF: {
    bool holds = sp[-2].ivalue != 0 && sp[-1].ivalue != 0;
    sp -= 2;
    pc = holds ? D->b + 1 : D->jump + 1;
    DISPATCH();
}
X_OR_JF: {
    bool holds = sp[-2].ivalue != 0 || sp[-1].ivalue != 0;
    sp -= 2;
    pc = holds ? D->b + 1 : D->jump + 1;
    DISPATCH();
}

// local = local, parameter or constant: the value goes straight into the variable.
X_SET_L_L: {
    ROOM();
    COPY(R->bp + D->a.i, R->bp + D->b);
    pc += fused_length(XOP_SET_L_L);
    DISPATCH();
}
X_SET_L_P: {
    ROOM();
    COPY(R->bp + D->a.i, *(R->bp_stack2 - D->b));
    pc += fused_length(XOP_SET_L_P);
    DISPATCH();
}
X_SET_L_K: {
    ROOM();
    ni_var* dest = R->bp + D->a.i;
    ni_var_release(dest);
    dest->ivalue = D->b;
    dest->var_type = static_cast<int8_t>(D->small);
    dest->is_constant_string = D->small == VAR_STRING ? 1 : 0;
    pc += fused_length(XOP_SET_L_K);
    DISPATCH();
}
X_INC_L: {
    ROOM();
    step_variable(R->bp + D->a.i, 1, I + 1);
    pc = D->jump + 1;
    DISPATCH();
}
X_DEC_L: {
    ROOM();
    step_variable(R->bp + D->a.i, -1, I + 1);
    pc = D->jump + 1;
    DISPATCH();
}
X_STORE: {
    ni_var* value = sp - 1;
    ni_move_var(static_cast<ni_var*>(value[-1].pvalue), value);
    sp = value - 1;
    NEXT();
}
// The step of an int for loop and its test: from the top, the variable's address, the
// step, the end value. A zero step goes the listed way to the test's error.
X_FOR_NEXT_INT: {
    ni_var* v = static_cast<ni_var*>(sp[-1].pvalue);
    int_64 step = sp[-2].ivalue, last = sp[-3].ivalue;
    if (step == 0) BAIL();
    int_64 now;
    // A step past the end of the int range ends the loop and leaves the variable as it is.
    bool done = __builtin_add_overflow(v->ivalue, step, &now);
    if (!done) v->ivalue = now;
    done = done || (step < 0 ? now < last : now > last);
    pc = done ? D->b + 1 : D->jump + 2;
    DISPATCH();
}

// a[i] of a one-dimensional resizable array: the bounds check and the element's address
// (and read) in one step; anything unusual goes the listed way to its error.
#define ARRAY_VAR_L (R->bp + D->a.i)
#define ARRAY_VAR_P (*(R->bp_stack2 - D->a.i))
#define ARRAY_VAR_G (R->global_variable_segment + D->a.i)
// ELEMENT_AT declares e, the element of the array (S) at the index in the local at
// index_offset.
#define ELEMENT_AT(S, index_offset)                                                               \
        ROOM();                                                                                   \
        const ni_var* var = ARRAY_VAR_##S;                                                        \
        if (var->var_type != VAR_RESIZABLE_ARRAY) BAIL();                                         \
        const rarray* a = static_cast<const rarray*>(var->pvalue);                                \
        if (a == nullptr || a->number_of_dimensions != 1) BAIL();                                 \
        int_64 index = (R->bp + (index_offset))->ivalue;                                          \
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(a->index_size[0])) BAIL();      \
        ni_var* e = reinterpret_cast<ni_var*>(reinterpret_cast<char*>(a->datap) + index * a->sizeof_array_element);
#define ELEMENT(S, read)                                                                          \
    {                                                                                             \
        ELEMENT_AT(S, D->b)                                                                       \
        if (read) COPY(sp, e);                                                                    \
        else ni_var_set_p(sp, e);                                                                 \
        sp++;                                                                                     \
        pc += read ? fused_length(XOP_ELEM_READ_L) : fused_length(XOP_ELEM_ADDR_L);               \
        DISPATCH();                                                                               \
    }
X_ELEM_ADDR_L: ELEMENT(L, false)
X_ELEM_ADDR_P: ELEMENT(P, false)
X_ELEM_ADDR_G: ELEMENT(G, false)
X_ELEM_READ_L: ELEMENT(L, true)
X_ELEM_READ_P: ELEMENT(P, true)
X_ELEM_READ_G: ELEMENT(G, true)
#undef ELEMENT
// a[i] = constant (its word and kind), a[i] = local: the index's local in small.
#define ELEMENT_STORE_K(S)                                                                        \
    {                                                                                             \
        ELEMENT_AT(S, D->small)                                                                   \
        ni_var_release(e);                                                                        \
        e->ivalue = D->b;                                                                         \
        e->var_type = static_cast<int8_t>(D->extra);                                              \
        e->is_constant_string = D->extra == VAR_STRING ? 1 : 0;                                   \
        pc += fused_length(XOP_ELEM_STORE_L_K);                                                   \
        DISPATCH();                                                                               \
    }
#define ELEMENT_STORE_L(S)                                                                        \
    {                                                                                             \
        ELEMENT_AT(S, D->small)                                                                   \
        COPY(e, R->bp + D->b);                                                                    \
        pc += fused_length(XOP_ELEM_STORE_L_L);                                                   \
        DISPATCH();                                                                               \
    }
X_ELEM_STORE_L_K: ELEMENT_STORE_K(L)
X_ELEM_STORE_P_K: ELEMENT_STORE_K(P)
X_ELEM_STORE_G_K: ELEMENT_STORE_K(G)
X_ELEM_STORE_L_L: ELEMENT_STORE_L(L)
X_ELEM_STORE_P_L: ELEMENT_STORE_L(P)
X_ELEM_STORE_G_L: ELEMENT_STORE_L(G)
#undef ELEMENT_STORE_K
#undef ELEMENT_STORE_L
// a[i] <rel> constant or local, and the jump when it does not hold.
#define ELEM_RIGHT_K (D->b)
#define ELEM_RIGHT_L ((R->bp + D->b)->ivalue)
#define ELEMENT_COMPARE(name, rel, S, right)                                                      \
    X_ELEM_##name##_##S##right: {                                                                 \
        ELEMENT_AT(S, D->small)                                                                   \
        bool holds = e->ivalue rel ELEM_RIGHT_##right;                                            \
        pc = holds ? pc + fused_length(XOP_ELEM_##name##_##S##right) : D->jump + 1;               \
        DISPATCH();                                                                               \
    }
#define NI_ELEM_COMPARE_HANDLERS(name, op, kind, rel)                                             \
    ELEMENT_COMPARE(name, rel, L, K) ELEMENT_COMPARE(name, rel, P, K) ELEMENT_COMPARE(name, rel, G, K) \
    ELEMENT_COMPARE(name, rel, L, L) ELEMENT_COMPARE(name, rel, P, L) ELEMENT_COMPARE(name, rel, G, L)
    NI_ELEM_COMPARED(NI_ELEM_COMPARE_HANDLERS)
#undef NI_ELEM_COMPARE_HANDLERS
#undef ELEMENT_COMPARE
#undef ELEM_RIGHT_K
#undef ELEM_RIGHT_L
#undef ELEMENT_AT
// p..m: the link's dereference, the member's address (and read) in one step.
#define MEMBER(S, read)                                                                          \
    {                                                                                            \
        ROOM();                                                                                  \
        const ni_var* m = member_slot(ARRAY_VAR_##S, plain[pc + 1].a.map, D->b);                 \
        if (m == nullptr) BAIL();                                                                \
        if (read) COPY(sp, m);                                                                   \
        else ni_var_set_p(sp, const_cast<ni_var*>(m));                                           \
        sp++;                                                                                    \
        pc += D->length;                                                                         \
        DISPATCH();                                                                              \
    }
X_MEMBER_ADDR_L: MEMBER(L, false)
X_MEMBER_ADDR_P: MEMBER(P, false)
X_MEMBER_READ_L: MEMBER(L, true)
X_MEMBER_READ_P: MEMBER(P, true)
#undef MEMBER
// local = y..m: the member goes straight into the local. A link value is checked against the
// store's type as the listed store checks it; a mismatch goes the listed way to its error.
#define SET_L_MEMBER(S)                                                                          \
    {                                                                                            \
        ROOM();                                                                                  \
        const ni_var* m = member_slot(ARRAY_VAR_##S, plain[pc + 2].a.map, D->b);                 \
        if (m == nullptr) BAIL();                                                                \
        const std::string* store_map = plain[pc + D->length - 1].a.map;                          \
        const dyn_block* target = static_cast<const dyn_block*>(m->pvalue);                      \
        if (checks && store_map != nullptr && target != nullptr &&                               \
            (ni_is_handle(target) ||                                                             \
             (target->type_map != nullptr && target->type_map != store_map)))                    \
            BAIL();                                                                              \
        COPY(R->bp + D->small, m);                                                               \
        pc = D->jump + 1;                                                                        \
        DISPATCH();                                                                              \
    }
X_SET_L_MEMBER_L: SET_L_MEMBER(L)
X_SET_L_MEMBER_P: SET_L_MEMBER(P)
#undef SET_L_MEMBER
// p..m == NULL_LINK or != NULL_LINK, and the jump when it does not hold.
#define MEMBER_NULL_JF(S)                                                                        \
    {                                                                                            \
        ROOM();                                                                                  \
        const ni_var* m = member_slot(ARRAY_VAR_##S, plain[pc + 1].a.map, D->b);                 \
        if (m == nullptr) BAIL();                                                                \
        bool holds = (m->pvalue == nullptr) == (D->extra == OP_EQ_LINK);                         \
        pc = holds ? pc + D->length : D->jump + 1;                                               \
        DISPATCH();                                                                              \
    }
X_MEMBER_NULL_JF_L: MEMBER_NULL_JF(L)
X_MEMBER_NULL_JF_P: MEMBER_NULL_JF(P)
#undef MEMBER_NULL_JF
// local <rel> p..m of ints, and the jump when it does not hold. The dereference is the
// sequence's fourth instruction (after the local's two).
#define LOCAL_MEMBER_JF(S)                                                                       \
    {                                                                                            \
        ROOM();                                                                                  \
        const ni_var* m = member_slot(ARRAY_VAR_##S, plain[pc + 3].a.map, D->b);                 \
        if (m == nullptr) BAIL();                                                                \
        int_64 l = R->bp[D->small].ivalue, r = m->ivalue;                                        \
        bool holds = false;                                                                      \
        switch (D->extra) { NI_ELEM_COMPARED(INT_RELATION) }                                     \
        pc = holds ? pc + D->length : D->jump + 1;                                               \
        DISPATCH();                                                                              \
    }
#define INT_RELATION(name, opcode, kind, rel) \
    case opcode: holds = l rel r; break;
X_LOCAL_MEMBER_JF_L: LOCAL_MEMBER_JF(L)
X_LOCAL_MEMBER_JF_P: LOCAL_MEMBER_JF(P)
#undef INT_RELATION
#undef LOCAL_MEMBER_JF
#undef ARRAY_VAR_L
#undef ARRAY_VAR_P
#undef ARRAY_VAR_G

// A call whose callee's initialisation block only writes plain values: call_function_code
// inline, the block's slots written from the decoded values, then on at the body.
X_ARG_CALL_INIT: {
    // The last argument's stack-2 entry, then the call (the instruction after it).
    if (!ST2_ROOM(1)) BAIL();
    *R->sp2++ = sp - D->extra;
    R->ic_ptr = ++pc;
    goto call_init;
}
// The frame of call record C (of the call instruction at pc) of `locals` slots, once the caller
// has checked the room on stack 1 and in the call-site record: the call-site entry, the
// frame's links, the initialisation block's values, then on at the body.
#define ENTER_FRAME(C, locals)                              \
    {                                                    \
        if (checks) R->call_sites[++R->call_level] = call_site(pc, C->small); \
        ni_var* base = sp;                               \
        sp += locals;                                    \
        put_slot(sp++, pc, VAR_INT);                     \
        put_slot(sp++, reinterpret_cast<intptr_t>(R->bp), VAR_POINTER); \
        if (checks) put_slot(sp++, STACK_CHECK_VALUE, VAR_INT); \
        R->bp = base;                                    \
        R->bp_stack2 = R->sp2;                           \
        enter_values(base, inits + C->a.i, C->b);        \
        vptr = base + C->b;                              \
        pc = C->jump;                                    \
        NEXT();                                          \
    }
#define CALL_LEVEL_ROOM() (!checks || static_cast<size_t>(R->call_level) + 1 < call_room)
X_CALL_INIT:
call_init: {
    if (D->small < 0 || D->small >= frame_count) BAIL();
    const t_frame_shape& f = frames[D->small];
    if (sp - R->stack > STACK_SIZE - (f.locals + (checks ? 3 : 2))) BAIL();
    if (!CALL_LEVEL_ROOM()) BAIL();
    ENTER_FRAME(D, f.locals)
}
// A call of one argument: the checks of all its steps first (anything unusual runs them as
// listed), then the argument as its own step computes it (ARGUMENT leaves `from`, a slot to
// copy, or `word` and `tag`), what the slots the call takes over above the top own released
// in one pass, the address of the result's target (with_address), the stack-2 entries, the
// call-site entry, the frame's links and initial values (the initialisation block, whose
// first value is extra, writes all `small` locals), and on at the body.
#define CALL_ARG(with_address, ARGUMENT)                                                          \
    {                                                                                             \
        const t_dins* A = D + (with_address ? 2 : 1);                                             \
        if (sp + D->small + 8 >= stack_limit || !ST2_ROOM(3) || !CALL_LEVEL_ROOM()) BAIL();       \
        const ni_var* from = nullptr;                                                             \
        int_64 word = 0, tag = 0;                                                                 \
        ARGUMENT                                                                                  \
        ni_var* arg = sp + (with_address ? 1 : 0);                                                \
        ni_var* base = arg + 1;                                                                   \
        ni_var* links = base + D->small;                                                          \
        release_call_slots<checks>(sp, base, links);                                              \
        if (from == nullptr) store_slot(arg, word, tag);                                          \
        else if (ni_var_owns(from)) ni_copy_var_owned(arg, from, false);                          \
        else store_slot(arg, from->ivalue, slot_tag(from));                                       \
        if (with_address) store_slot(sp, reinterpret_cast<intptr_t>(R->bp + D->a.i), VAR_POINTER); \
        ni_var** s2 = R->sp2;                                                                     \
        s2[0] = reinterpret_cast<ni_var*>(R->bp_stack2);                                          \
        s2[1] = arg;                                                                              \
        s2[2] = arg;                                                                              \
        R->sp2 = R->bp_stack2 = s2 + 3;                                                           \
        if (checks) R->call_sites[++R->call_level] = D->b;                                        \
        store_slot(links, pc + D->length, VAR_INT);                                               \
        store_slot(links + 1, reinterpret_cast<intptr_t>(R->bp), VAR_POINTER);                   \
        if (checks) store_slot(links + 2, STACK_CHECK_VALUE, VAR_INT);                            \
        sp = links + (checks ? 3 : 2);                                                            \
        R->bp = base;                                                                             \
        enter_values(base, inits + D->extra, D->small);                                           \
        vptr = links;                                                                             \
        pc = D->jump;                                                                             \
        NEXT();                                                                                   \
    }
// The argument steps: a constant, a variable's or member's slot, an int sum of a variable
// (which must own nothing: the sum takes its kind) and a constant or a local.
#define ARG_K word = A->a.i, tag = VAR_INT;
#define ARG_L from = R->bp + A->a.i;
#define ARG_P from = *(R->bp_stack2 - A->a.i);
#define ARG_G from = R->global_variable_segment + A->a.i;
#define ARG_MEMBER(link)                                                                          \
    from = member_slot(link, plain[pc + (A - D) + 1].a.map, A->b);                                \
    if (from == nullptr) BAIL();
#define ARG_ML ARG_MEMBER(R->bp + A->a.i)
#define ARG_MP ARG_MEMBER(*(R->bp_stack2 - A->a.i))
#define ARG_SUM(left_slot, addend)                                                                \
    {                                                                                             \
        const ni_var* left = left_slot;                                                           \
        if (ni_var_owns(left)) BAIL();                                                            \
        word = wrap_add(left->ivalue, addend);                                                    \
        tag = slot_tag(left);                                                                     \
    }
#define ARG_ADD_LK ARG_SUM(R->bp + A->a.i, A->b)
#define ARG_ADD_PK ARG_SUM(*(R->bp_stack2 - A->a.i), A->b)
#define ARG_ADD_LL ARG_SUM(R->bp + A->a.i, R->bp[A->b].ivalue)
#define ARG_ADD_PL ARG_SUM(*(R->bp_stack2 - A->a.i), R->bp[A->b].ivalue)
#define ARG_SUB_LK ARG_SUM(R->bp + A->a.i, wrap_sub(0, A->b))
#define ARG_SUB_PK ARG_SUM(*(R->bp_stack2 - A->a.i), wrap_sub(0, A->b))
#define ARG_SUB_LL ARG_SUM(R->bp + A->a.i, wrap_sub(0, R->bp[A->b].ivalue))
#define ARG_SUB_PL ARG_SUM(*(R->bp_stack2 - A->a.i), wrap_sub(0, R->bp[A->b].ivalue))
#define NI_CALL_ARG_HANDLERS(name, step)            \
    X_CALL_ARG_##name: CALL_ARG(false, ARG_##name) \
    X_ADDR_CALL_ARG_##name: CALL_ARG(true, ARG_##name)
    NI_CALL_ARGUMENTS(NI_CALL_ARG_HANDLERS)
#undef NI_CALL_ARG_HANDLERS
// A call of several arguments: the room for all its pushes and the frame checked first
// (anything tight runs the sequence as listed), the target's address, the stack-2 entries
// of the call, then each argument's step. A step that cannot run (a null link's member, a
// sum of a slot that owns a record) goes the listed way from the call's first instruction:
// the slots and stack-2 entries written so far lie above the tops, where the listed pushes
// write (and release) them again.
#define CALL_ARGS(with_address)                                                                   \
    {                                                                                             \
        if (sp + D->small + NI_CALL_ARGS_MAX + 8 >= stack_limit || !ST2_ROOM(NI_CALL_ARGS_MAX + 2) || \
            !CALL_LEVEL_ROOM())                                                                   \
            BAIL();                                                                               \
        arg_slot = sp;                                                                            \
        if (with_address) put_slot(arg_slot++, reinterpret_cast<intptr_t>(R->bp + D->extra), VAR_POINTER); \
        arg_entry = R->sp2;                                                                       \
        arg_entry[0] = reinterpret_cast<ni_var*>(R->bp_stack2);                                   \
        arg_entry[1] = arg_slot;                                                                  \
        arg_entry += 2;                                                                           \
        arg_step = call_args + D->a.i;                                                            \
        goto* arg_step->handler;                                                                  \
    }
X_CALL_ARGS: CALL_ARGS(false)
X_ADDR_CALL_ARGS: CALL_ARGS(true)
#undef CALL_ARGS
#define NEXT_ARG()                 \
    do {                           \
        arg_step++;                \
        goto* arg_step->handler;   \
    } while (0)
// A value argument: in the next slot, its address on stack 2.
#define PASS_COPY(from)                   \
    {                                     \
        FUSED_COPY(arg_slot, from);       \
        *arg_entry++ = arg_slot++;        \
        NEXT_ARG();                       \
    }
#define PASS_MEMBER(link)                                                          \
    {                                                                              \
        const ni_var* m = member_slot(link, arg_step->map, arg_step->b);           \
        if (m == nullptr) BAIL();                                                  \
        PASS_COPY(m)                                                               \
    }
// An int sum of a slot (which must own nothing: the sum takes its kind) and an operand.
#define PASS_SUM(left_slot, operation, right)                                      \
    {                                                                              \
        const ni_var* left = left_slot;                                            \
        if (ni_var_owns(left)) BAIL();                                             \
        put_slot(arg_slot, operation(left->ivalue, right), slot_tag(left));       \
        *arg_entry++ = arg_slot++;                                                 \
        NEXT_ARG();                                                                \
    }
#define ARG_LOCAL (R->bp + arg_step->a)
#define ARG_PARAM (*(R->bp_stack2 - arg_step->a))
#define ARG_GLOBAL (R->global_variable_segment + arg_step->a)
CA_STEP_K: {
    put_slot(arg_slot, arg_step->a, arg_step->tag);
    *arg_entry++ = arg_slot++;
    NEXT_ARG();
}
CA_STEP_L: PASS_COPY(ARG_LOCAL)
CA_STEP_P: PASS_COPY(ARG_PARAM)
CA_STEP_G: PASS_COPY(ARG_GLOBAL)
CA_STEP_ML: PASS_MEMBER(ARG_LOCAL)
CA_STEP_MP: PASS_MEMBER(ARG_PARAM)
CA_STEP_ADD_LK: PASS_SUM(ARG_LOCAL, wrap_add, arg_step->b)
CA_STEP_ADD_PK: PASS_SUM(ARG_PARAM, wrap_add, arg_step->b)
CA_STEP_ADD_LL: PASS_SUM(ARG_LOCAL, wrap_add, R->bp[arg_step->b].ivalue)
CA_STEP_ADD_PL: PASS_SUM(ARG_PARAM, wrap_add, R->bp[arg_step->b].ivalue)
CA_STEP_SUB_LK: PASS_SUM(ARG_LOCAL, wrap_sub, arg_step->b)
CA_STEP_SUB_PK: PASS_SUM(ARG_PARAM, wrap_sub, arg_step->b)
CA_STEP_SUB_LL: PASS_SUM(ARG_LOCAL, wrap_sub, R->bp[arg_step->b].ivalue)
CA_STEP_SUB_PL: PASS_SUM(ARG_PARAM, wrap_sub, R->bp[arg_step->b].ivalue)
// A variable passed by its address: stack 2 only (the listed push's slot is popped at once).
CA_STEP_ADDR_L: *arg_entry++ = ARG_LOCAL; NEXT_ARG();
CA_STEP_ADDR_P: *arg_entry++ = ARG_PARAM; NEXT_ARG();
CA_STEP_ADDR_G: *arg_entry++ = ARG_GLOBAL; NEXT_ARG();
// The frame above the arguments: what the link slots own released, the call-site entry, the
// links and the initial values (the initialisation block writes all `small` locals), on at
// the body.
CA_STEP_ENTER: {
    ni_var* base = arg_slot;
    ni_var* links = base + D->small;
    release_links<checks>(links);
    R->sp2 = R->bp_stack2 = arg_entry;
    if (checks) R->call_sites[++R->call_level] = D->b;
    store_slot(links, pc + D->length, VAR_INT);
    store_slot(links + 1, reinterpret_cast<intptr_t>(R->bp), VAR_POINTER);
    if (checks) store_slot(links + 2, STACK_CHECK_VALUE, VAR_INT);
    sp = links + (checks ? 3 : 2);
    R->bp = base;
    enter_values(base, inits + arg_step->a, D->small);
    vptr = links;
    pc = D->jump;
    NEXT();
}
#undef NEXT_ARG
#undef PASS_COPY
#undef PASS_MEMBER
#undef PASS_SUM
#undef ARG_LOCAL
#undef ARG_PARAM
#undef ARG_GLOBAL
#undef ARG_K
#undef ARG_L
#undef ARG_P
#undef ARG_G
#undef ARG_MEMBER
#undef ARG_ML
#undef ARG_MP
#undef ARG_SUM
#undef ARG_ADD_LK
#undef ARG_ADD_PK
#undef ARG_ADD_LL
#undef ARG_ADD_PL
#undef ARG_SUB_LK
#undef ARG_SUB_PK
#undef ARG_SUB_LL
#undef ARG_SUB_PL
#undef CALL_ARG
#undef ENTER_FRAME
#undef CALL_LEVEL_ROOM
X_APPEND_STORE: {
    // From the top: the small - 1 texts appended, the first (shared with the target or a copy),
    // the target's address; then the store that follows is done here too.
    int n = D->small;
    ni_var* left = sp - n;
    ni_var* dest = static_cast<ni_var*>(left[-1].pvalue);
    if (left->var_type == VAR_STRING && left->is_constant_string && left->svalue != nullptr && dest->var_type == VAR_STRING &&
        !dest->is_constant_string && dest->svalue == left->svalue) {
        for (ni_var* right = left + 1; right < sp; right++) {
            if (checks) ni_var_check_s(right);
            dest->svalue = ni_str_append(dest->svalue, string_operand(right, false));
        }
        left->svalue = nullptr;
        left->var_type = VAR_EMPTY;
        left->is_constant_string = 0;
    } else {
        SYNC();
        if (n == 2) _ni_op_strconcat(checks);
        else if (checks) _ni_op_strconcat_n_items(n);
        else _ni_op_strconcat_n_items_no_debug(n);
        ni_move_var(dest, left);
    }
    sp = left - 1;
    pc++;
    NEXT();
}

// The stores of values that ran first, copies from an address and appends in place share the
// unknown opcode's block, which hands them to one named helper: slow paths that leave the
// dispatch loop's hot handlers as they are.
L_OP_POP_VAR_UNDER:
L_OP_COPY_VAR:
L_OP_PUSH_VAR_BORROWED:
L_OP_APPEND_UNDER:
unknown:
    SYNC();
    if (store_slow_path(*I, D->a.map, checks, trace)) [[likely]] {
        RELOAD();
        NEXT();
    }
    ni_fatal("Unrecognised opcode: " + std::to_string(I->op));

finished:
    R->ic_ptr = pc;
    R->sp = sp;
    return;

#undef I
#undef DISPATCH
#undef NEXT
#undef BAIL
#undef ROOM
#undef RESUME_AFTER
#undef NEXT_AFTER_FUSED
#undef ST2_ROOM
#undef FIELD_INT
#undef FIELD_DBL
#undef FIELD_DEC
#undef FIELD_LNK
#undef OPERAND_L
#undef OPERAND_P
#undef OPERAND_K
#undef OPERAND_K_INT
#undef OPERAND_K_DEC
#undef OPERAND_K_DBL
#undef OPERAND_K_LNK
#undef PUSH_CHECK
#undef JUMP
#undef COPY
#undef FUSED_COPY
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

}  // namespace

void release_stack_values(t_runtime_data& rd) {
    // Popped slots still own what they held; slots never used are zero, that is empty.
    for (ni_var* stack : {rd.stack, rd.stack3}) {
        if (stack == nullptr) continue;
        int_64 slots = stack == rd.stack ? STACK_SIZE : STACK3_SIZE;
        for (int_64 i = 0; i < slots; i++)
            if (ni_var_owns(&stack[i])) ni_var_set_as_empty(&stack[i]);
    }
}

void release_run_stacks(t_runtime_data& rd) {
    release_stack_values(rd);
    std::free(rd.stack);
    std::free(rd.stack2);
    std::free(rd.stack3);
    rd.stack = rd.stack3 = nullptr;
    rd.stack2 = nullptr;
}

void allocate_global_segment(t_runtime_data& rd) {
    if (rd.global_variable_segment != nullptr) return;
    int_64 slots = rd.gglobal_variables_section_size;
    // Zero pages from the system: only the part the program writes is ever committed.
    void* segment = slots < MAX_TYPE_SLOTS ? ni_try_malloc_zeroed(16 * static_cast<size_t>(slots > 0 ? slots : 1))
                                             : nullptr;
    if (segment == nullptr) {
        bool known = rd.largest_global_file >= 0 && static_cast<size_t>(rd.largest_global_file) < rd.ginput_filenames.size();
        ni_runtime_error_at(160, "Out of heap space.", known ? rd.ginput_filenames[rd.largest_global_file] : "",
                            rd.largest_global_line);
    }
    rd.global_variable_segment = static_cast<ni_var*>(segment);
    rd.global_segment_slots = slots;
}

void release_global_segment(t_runtime_data& rd) {
    if (rd.global_variable_segment == nullptr) return;
    for (int_64 i = 0; i < rd.global_segment_slots; i++) ni_var_release(&rd.global_variable_segment[i]);
    _ni_free(rd.global_variable_segment);
    rd.global_variable_segment = nullptr;
    rd.global_segment_slots = 0;
}

void run_icode(bool /*initialise_variables*/, bool runtime_checks, bool web, bool show_large_strings) {
    t_runtime_data* const R = gruntime_data;
    set_up_run(*R, show_large_strings);
    if (gshow_execution_trace) {
        if (runtime_checks) run_loop<true, true>(R, web, show_large_strings);
        else run_loop<true, false>(R, web, show_large_strings);
    } else {
        if (runtime_checks) run_loop<false, true>(R, web, show_large_strings);
        else run_loop<false, false>(R, web, show_large_strings);
    }
}

}  // namespace norvi
