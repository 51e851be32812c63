// Builds the machine's own form of the instructions: operands decoded, jump targets
// threaded past labels, superinstructions for the sequences the optimiser leaves.
#include "decode.h"

#include <algorithm>
#include <cstring>

namespace norvi {

namespace {

// Instructions that write no variable and transfer no control: between the read of the
// target of `&=` and the append, they leave the target's record alone.
bool writes_no_variable(const t_ic& in) {
    switch (in.op) {
        case OP_PUSH_CONST_INT: case OP_PUSH_CONST_DECIMAL: case OP_PUSH_CONST_DOUBLE:
        case OP_PUSH_CONST_STRING: case OP_PUSH_CONST_BOOL: case OP_PUSH_CONST_LINK:
        case OP_PUSH_ADDR_LOC_VAR: case OP_PUSH_ADDR_GLOBAL_VAR: case OP_PUSH_ADDR_FUNCTION_PARAMETER:
        case OP_PUSH_ADDR_SP_REL: case OP_PUSH_VAR_1_LOC: case OP_PUSH_VAR_1_GLOBAL: case OP_PUSH_VAR_1_FUNCTION_PARAMETER:
        case OP_NULL_ENTRY: case OP_STRCONCAT: case OP_STRCONCAT_N_ITEMS:
        case OP_CONV_INT_TO_STRING: case OP_CONV_DOUBLE_TO_STRING: case OP_CONV_DECIMAL_TO_STRING:
        case OP_CONV_BOOL_TO_STRING: case OP_CONV_BINARY_TO_STRING: case OP_CONV_LINK_TO_STRING:
        case OP_CONV_INT_TO_DECIMAL: case OP_CONV_INT_TO_DOUBLE: case OP_CONV_DOUBLE_TO_INT:
        case OP_CONV_DOUBLE_TO_DECIMAL: case OP_CONV_DECIMAL_TO_DOUBLE: case OP_CONV_DECIMAL_TO_INT:
        case OP_ADD_INT: case OP_SUBTRACT_INT: case OP_MULT_INT: case OP_DIVIDE_INT: case OP_MOD_INT:
        case OP_NEGATE_INT: case OP_ADD_DOUBLE: case OP_SUBTRACT_DOUBLE: case OP_MULT_DOUBLE:
        case OP_DIVIDE_DOUBLE: case OP_ADD_DECIMAL: case OP_SUBTRACT_DECIMAL: case OP_MULT_DECIMAL:
        case OP_DIVIDE_DECIMAL: case OP_ADD_TO_POINTER: case OP_ARRAY_BOUNDS_CHECK:
            return true;
        case OP_PUSH_VAR: return in.push_flags == 0;
        default: return false;
    }
}

// Steps that locate an array's element or a linked object for the read after them: they write
// no variable, and nothing they do frees or moves storage, so the right side of an append may
// read through them while the target's record is shared.
bool locates_only(const t_ic& in) { return in.op == OP_RARRAY_DEREFERENCE || in.op == OP_PUSH_DEREFERENCE_0; }

bool is_plain_read(const t_ic& in) { return in.op == OP_PUSH_VAR && in.size == 1 && in.push_flags == 0; }
bool is_plain_store(const t_ic& in) { return in.op == OP_POP_VAR && in.size == 1 && in.type_map.empty(); }

// The data word and slot kind of a constant push; false for other instructions.
[[gnu::always_inline]] inline bool constant_word(const t_ic& in, int_64& word, int& var_type) {
    switch (in.op) {
        case OP_PUSH_CONST_INT:
        case OP_PUSH_CONST_BOOL: word = in.ivalue; var_type = VAR_INT; return true;
        case OP_PUSH_CONST_DECIMAL: word = in.dvalue; var_type = VAR_DECIMAL; return true;
        case OP_PUSH_CONST_DOUBLE: std::memcpy(&word, &in.nvalue, sizeof word); var_type = VAR_DOUBLE; return true;
        case OP_PUSH_CONST_LINK: word = 0; var_type = VAR_POINTER; return true;
        case OP_PUSH_CONST_STRING:
            word = static_cast<int_64>(reinterpret_cast<intptr_t>(in.u32_string_constant_value));
            var_type = VAR_STRING;
            return in.u32_string_constant_value != nullptr;
        default: return false;
    }
}

// A value pushed by one step: a variable's address and its read (L, P, G), or a constant (K).
struct t_push {
    char source = 0;  // 'L', 'P', 'G', 'K'; 0 when the sequence at i is no such push
    int length = 0;
    int_64 word = 0;  // offset or constant word
    int var_type = 0;  // of a constant
    int const_op = 0;  // the constant's opcode
};

[[gnu::always_inline]] inline t_push value_push(const t_ic* code, int_64 i, int_64 end) {
    t_push p;
    if (i >= end) return p;
    const t_ic& in = code[i];
    // One switch on the opcode: the decoder asks this at nearly every instruction, several times.
    switch (in.op) {
        case OP_PUSH_CONST_INT: case OP_PUSH_CONST_BOOL: case OP_PUSH_CONST_DECIMAL: case OP_PUSH_CONST_DOUBLE:
        case OP_PUSH_CONST_LINK: case OP_PUSH_CONST_STRING:
            if (constant_word(in, p.word, p.var_type)) {
                p.source = 'K';
                p.length = 1;
                p.const_op = in.op;
            }
            return p;
        // The optimiser's one-step read, with the empty entry it leaves after it.
        case OP_PUSH_VAR_1_LOC: p.source = 'L'; break;
        case OP_PUSH_VAR_1_FUNCTION_PARAMETER: p.source = 'P'; break;
        case OP_PUSH_VAR_1_GLOBAL: p.source = 'G'; break;
        case OP_PUSH_ADDR_LOC_VAR: case OP_PUSH_ADDR_FUNCTION_PARAMETER: case OP_PUSH_ADDR_GLOBAL_VAR:
            if (i + 1 >= end || !is_plain_read(code[i + 1])) return p;
            p.source = in.op == OP_PUSH_ADDR_LOC_VAR ? 'L' : in.op == OP_PUSH_ADDR_FUNCTION_PARAMETER ? 'P' : 'G';
            p.length = 2;
            p.word = in.offset;
            return p;
        default: return p;
    }
    p.length = i + 1 < end && code[i + 1].op == OP_NULL_ENTRY ? 2 : 1;
    p.word = in.offset;
    return p;
}

// The constant opcode that pushes a right operand of an operation on values of `kind`.
enum { KIND_INT, KIND_DBL, KIND_DEC, KIND_LNK };
constexpr int KIND_INT_CONST = OP_PUSH_CONST_INT, KIND_DBL_CONST = OP_PUSH_CONST_DOUBLE,
              KIND_DEC_CONST = OP_PUSH_CONST_DECIMAL, KIND_LNK_CONST = OP_PUSH_CONST_LINK;

struct t_fold {
    int op;
    int const_op;
    unsigned short first;  // the kind of the L form; P and K follow
    bool compare;
};

// The folded operation of each opcode, looked up by opcode: the decoder asks at every instruction.
struct t_fold_table {
    t_fold entries[NI_ARITH_COUNT + NI_COMPARE_COUNT] = {
#define NI_ARITH_ENTRY(name, op, kind) {op, KIND_##kind##_CONST, XOP_##name##_L, false},
#define NI_COMPARE_ENTRY(name, op, kind, rel) {op, KIND_##kind##_CONST, XOP_##name##_L, true},
        NI_FOLDED_ARITH(NI_ARITH_ENTRY) NI_FOLDED_COMPARE(NI_COMPARE_ENTRY)
#undef NI_ARITH_ENTRY
#undef NI_COMPARE_ENTRY
    };
    // The first entry's index plus one, 0 for none: indexes, so no addresses to relocate at start-up.
    int8_t by_op[NI_OPCODE_LIMIT] = {};
    constexpr t_fold_table() {
        for (int k = NI_ARITH_COUNT + NI_COMPARE_COUNT - 1; k >= 0; k--) by_op[entries[k].op] = static_cast<int8_t>(k + 1);
    }
};
constexpr t_fold_table kFolds;

const t_fold* fold_of(int op) {
    int k = op >= 0 && op < NI_OPCODE_LIMIT ? kFolds.by_op[op] : 0;
    return k == 0 ? nullptr : &kFolds.entries[k - 1];
}

// The kind of operation f with its right operand from `right` (L, P, K), its left one from
// the stack (left 0) or from a local or parameter (left 'L', 'P'), and (jf) the conditional
// jump after it.
unsigned short fold_kind(const t_fold& f, char right, char left, bool jf) {
    int form;
    if (left == 0) form = (right == 'L' ? 0 : right == 'P' ? 1 : 2) + (jf ? 3 : 0);
    else form = (f.compare ? 6 : 3) + (left == 'P' ? (f.compare ? 4 : 2) : 0) + (right == 'L' ? 0 : 1) + (jf ? 2 : 0);
    return static_cast<unsigned short>(f.first + form);
}

// The operation at `at` folded, or null: a right operand from a constant must be of its kind.
[[gnu::always_inline]] inline const t_fold* foldable(const t_ic* code, int_64 end, int_64 at, const t_push& right) {
    const t_fold* f = at < end ? fold_of(code[at].op) : nullptr;
    if (f == nullptr || right.source == 'G' || right.source == 0) return nullptr;
    if (right.source == 'K' && right.const_op != f->const_op) return nullptr;
    return f;
}

// Where control goes after a jump to the label at `label`: one past it, and in a fused run
// on past further labels, empty entries and unconditional jumps. Returned as the index
// before that instruction (see t_dins::jump); a target outside the code ends the run.
int32_t jump_index(const t_ic* code, int_64 end, int_64 label, bool thread) {
    int_64 at = label + 1;
    for (int hops = 0; thread && hops < 64 && at >= 0 && at < end; hops++) {
        int op = code[at].op;
        if (op == OP_LABEL || op == OP_NULL_ENTRY) at++;
        else if (op == OP_JMP) at = static_cast<int_64>(code[at].jump_call_address) + 1;
        else break;
    }
    if (at < 0 || at >= end) at = end;
    return static_cast<int32_t>(at - 1);
}

// The OP_END_FUNCTION that control reaches from `at` (that instruction itself, or a jump,
// label or empty entry on the way to it), or -1.
int_64 return_reached(const t_ic* code, int_64 end, int_64 at) {
    if (at < 0 || at >= end) return -1;
    int op = code[at].op;
    if (op == OP_JMP || op == OP_LABEL || op == OP_NULL_ENTRY)
        at = static_cast<int_64>(jump_index(code, end, op == OP_JMP ? code[at].jump_call_address : at, true)) + 1;
    return at < end && code[at].op == OP_END_FUNCTION ? at : -1;
}

// Whether the OP_END_FUNCTION at `ret` names a function of the table, so that a fused
// return can take its frame's shape without a test.
bool known_function(const t_ic* code, int_64 ret, size_t functions) {
    return code[ret].this_function_number >= 0 && static_cast<size_t>(code[ret].this_function_number) < functions;
}

// d, a store that ends at `next`, also returns when the return follows (see XOP_SET_L_L_RETURN):
// the function's number where the return wants it, the OP_END_FUNCTION's index in jump.
void fuse_return(const t_ic* code, int_64 end, int_64 next, size_t functions, unsigned short kind, t_dins& d) {
    int_64 ret = return_reached(code, end, next);
    if (ret < 0 || !known_function(code, ret, functions)) return;
    d.kind = kind;
    d.jump = static_cast<int32_t>(ret);
    d.small = code[ret].this_function_number;
}

void decode_plain(const t_ic* code, int_64 end, bool thread, t_large_page_vector<t_dins>& plain) {
    for (int_64 i = 0; i < end; i++) {
        const t_ic& in = code[i];
        t_dins& d = plain[i];
        d.kind = static_cast<unsigned short>(in.op) < NI_OPCODE_LIMIT ? in.op : 0;
        int var_type = 0;
        if (!constant_word(in, d.a.i, var_type)) d.a.i = in.offset;
        d.b = in.size;
        if (in.op == OP_PUSH_NEW_ALLOC || in.op == OP_PUSH_DEREFERENCE_0 || in.op == OP_POP_VAR ||
            in.op == OP_POP_VAR_UNDER || in.op == OP_COPY_VAR)
            d.a.map = ni_intern_type_map(in.type_map);
        if (is_jump_op(in.op)) d.jump = jump_index(code, end, in.jump_call_address, thread);
        if (in.op == OP_CALL_USER_FUNCTION) {
            int_64 entry = in.jump_call_address;
            d.jump = static_cast<int32_t>((entry >= 0 && entry < end ? entry : end) - 1);
            d.small = in.function_being_called_number;
        }
        if (in.op == OP_END_FUNCTION) d.small = in.this_function_number;
    }
    plain[end].kind = XOP_END;
}

// The slot value a plain initialisation writes, or false for any other instruction.
bool init_value(const t_ic& in, ni_var& v) {
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    switch (in.op) {
        case OP_VPTR_SET_INT_TO_0: v.var_type = VAR_INT; return true;
        case OP_VPTR_SET_DECIMAL_TO_0: v.var_type = VAR_DECIMAL; return true;
        case OP_VPTR_SET_DOUBLE_TO_0: v.var_type = VAR_DOUBLE; return true;
        case OP_VPTR_SET_INT: v.ivalue = in.ivalue; v.var_type = VAR_INT; return true;
        case OP_VPTR_SET_DECIMAL: v.dvalue = in.dvalue; v.var_type = VAR_DECIMAL; return true;
        case OP_VPTR_SET_DOUBLE: v.nvalue = in.nvalue; v.var_type = VAR_DOUBLE; return true;
        case OP_VPTR_SET_PTR_TO_NULL: v.var_type = VAR_POINTER; return true;
        case OP_VPTR_SET_AS_EMPTY: return true;
        case OP_VPTR_SET_BINARY_TO_NULL: v.var_type = VAR_BINARY; return true;
        case OP_VPTR_SET_STRING_TO_NULL: v.svalue = u32_empty_string; break;
        case OP_VPTR_SET_DATE_TO_NULL: v.svalue = u32_null_date; break;
        case OP_VPTR_SET_TIME_TO_NULL: v.svalue = u32_null_time; break;
        case OP_VPTR_SET_DATETIME_TO_NULL: v.svalue = u32_null_datetime; break;
        case OP_VPTR_SET_STRING:
        case OP_VPTR_SET_DATE:
        case OP_VPTR_SET_TIME:
        case OP_VPTR_SET_DATETIME: v.svalue = in.u32_string_constant_value; break;
        default: return false;
    }
    v.var_type = VAR_STRING;
    v.is_constant_string = 1;
    return v.svalue != nullptr;
}

// A call whose callee begins OP_START_FUNCTION, OP_JMP to a block of OP_VPTR_SET_LOC and
// plain initialisations ending in OP_JMP: the call writes the slots itself and goes on at
// the body. Returns false when the callee has another shape.
bool decode_call_init(const t_ic* code, int_64 end, int_64 call, t_decoded& out, t_dins& d) {
    int_64 entry = code[call].jump_call_address;
    if (entry < 0 || entry + 1 >= end || code[entry].op != OP_START_FUNCTION || code[entry + 1].op != OP_JMP) return false;
    int_64 at = static_cast<int_64>(code[entry + 1].jump_call_address) + 1;
    if (at < 0 || at >= end || code[at].op != OP_VPTR_SET_LOC) return false;
    size_t first = out.inits.size();
    ni_var v;
    for (at++; at < end && init_value(code[at], v); at++) out.inits.push_back(v);
    if (at >= end || code[at].op != OP_JMP) {
        out.inits.resize(first);
        return false;
    }
    d.kind = XOP_CALL_INIT;
    d.a.i = static_cast<int_64>(first);
    d.b = static_cast<int_64>(out.inits.size() - first);
    d.jump = jump_index(code, end, code[at].jump_call_address, true);
    return true;
}

// After the address of element a[i] (from `first`, ending before `after`): a store of a constant or a
// local into it, or (s, the array's source, 0-2) an int comparison of its value with a
// constant or a local and the jump after it. Sets d's kind and operands but the array's
// and the index's; false for other sequences.
bool fuse_element_use(const t_ic* code, int_64 end, int_64 first, int_64 after, int s, const t_large_page_vector<t_dins>& plain,
                      t_dins& d) {
    t_push v = value_push(code, after, end);
    int_64 at = after + v.length;
    if ((v.source == 'K' || v.source == 'L') && at < end && is_plain_store(code[at])) {
        d.kind = static_cast<unsigned short>((v.source == 'K' ? XOP_ELEM_STORE_L_K : XOP_ELEM_STORE_L_L) + s);
        d.b = v.word;
        d.extra = v.var_type;
        d.length = static_cast<short>(at + 1 - first);
        return true;
    }
    if (after >= end || !is_plain_read(code[after])) return false;
    t_push right = value_push(code, after + 1, end);
    at = after + 1 + right.length;
    if (!(right.source == 'L' || (right.source == 'K' && right.const_op == OP_PUSH_CONST_INT)) || at + 1 >= end ||
        code[at + 1].op != OP_JMP_FALSE)
        return false;
    int relation = 0;
#define NI_ELEM_RELATION(name, opcode, kind, rel) \
    if (code[at].op == opcode) relation = XOP_ELEM_##name##_LK;
    NI_ELEM_COMPARED(NI_ELEM_RELATION)
#undef NI_ELEM_RELATION
    if (relation == 0) return false;
    d.kind = static_cast<unsigned short>(relation + s + (right.source == 'L' ? 3 : 0));
    d.b = right.word;
    d.jump = plain[at + 1].jump;
    d.length = static_cast<short>(at + 2 - first);
    return true;
}

// a * b + c * d or a * b - c * d at i, each operand a local's value: sets d and returns true.
bool fuse_products(const t_ic* code, int_64 end, int_64 i, t_dins& d) {
    int_64 offsets[4];
    int_64 at = i;
    for (int k = 0; k < 4; k++) {
        t_push v = value_push(code, at, end);
        if (v.source != 'L' || v.length != 2) return false;
        offsets[k] = v.word;
        at += 2;
        if (k % 2 == 1 && (at >= end || code[at++].op != OP_MULT_DOUBLE)) return false;
    }
    if (at >= end || (code[at].op != OP_ADD_DOUBLE && code[at].op != OP_SUBTRACT_DOUBLE)) return false;
    d.kind = code[at].op == OP_ADD_DOUBLE ? XOP_PRODUCTS_ADD_DOUBLE : XOP_PRODUCTS_SUBTRACT_DOUBLE;
    d.a.i = offsets[0];
    d.b = offsets[1];
    d.small = static_cast<int32_t>(offsets[2]);
    d.extra = static_cast<int32_t>(offsets[3]);
    d.length = static_cast<short>(at + 1 - i);
    return true;
}

// Double expressions (t_expr_op). The decoder follows the listed steps' value stack: an
// operand not yet loaded (a local or a constant), or a computed value (the top one in the
// accumulator, the ones below it kept aside).
struct t_operand {
    bool computed = false;
    int32_t local = 0;
    int_64 word = 0;   // a constant's data word
    int const_op = 0;  // a constant's opcode; 0 for a local
};

// The listed steps push at most this many slots (ROOM leaves room for 8 with the target).
constexpr size_t kMostPushed = 6;

// The value stack of one expression, in place: the decoder follows one at nearly every
// instruction, and most end at once.
struct t_operand_stack {
    t_operand items[kMostPushed];
    size_t count = 0;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void push_back(const t_operand& o) { items[count++] = o; }
    void pop_back() { count--; }
    t_operand& back() { return items[count - 1]; }
    t_operand& operator[](size_t k) { return items[k]; }
};

struct t_expr_builder {
    std::vector<t_expr_op>& ops;
    t_operand_stack stack;
    int computed = 0;
    int32_t result_local = -1;

    // Appends a step; one that starts a new value keeps the accumulator aside first.
    bool emit(int code, const t_operand* x, const t_operand* y, bool starts) {
        bool save = starts && computed > 0;
        if (save && computed > NI_EXPR_SAVED) return false;
        t_expr_op op;
        op.code = static_cast<uint8_t>(code);
        op.save = save ? 1 : 0;
        for (const t_operand* o : {x, y}) {
            if (o == nullptr) continue;
            if (o->const_op != 0) op.k.i = o->word;
            else if (o == x) op.x = o->local;
            else op.y = o->local;
        }
        ops.push_back(op);
        if (starts) computed++;
        return true;
    }
};

bool is_double_operand(const t_operand& o) { return o.computed || o.const_op == 0 || o.const_op == OP_PUSH_CONST_DOUBLE; }
bool is_int_operand(const t_operand& o) { return !o.computed && (o.const_op == 0 || o.const_op == OP_PUSH_CONST_INT); }

// add, subtract, multiply, divide of doubles: 0-3; -1 for other instructions.
int double_operation(int op) {
    switch (op) {
        case OP_ADD_DOUBLE: return 0;
        case OP_SUBTRACT_DOUBLE: return 1;
        case OP_MULT_DOUBLE: return 2;
        case OP_DIVIDE_DOUBLE: return 3;
        default: return -1;
    }
}

// A comparison's relation (0-5: == != < > <= >=) and whether it compares ints; -1 for others.
int relation_of(int op, bool& ints) {
    static const int int_ops[] = {OP_EQ_INT, OP_NE_INT, OP_LT_INT, OP_GT_INT, OP_LE_INT, OP_GE_INT};
    static const int double_ops[] = {OP_EQ_DOUBLE, OP_NE_DOUBLE, OP_LT_DOUBLE, OP_GT_DOUBLE, OP_LE_DOUBLE, OP_GE_DOUBLE};
    for (int rel = 0; rel < 6; rel++) {
        if (op == int_ops[rel] || op == double_ops[rel]) {
            ints = op == int_ops[rel];
            return rel;
        }
    }
    return -1;
}

// The step of arithmetic operation `arith` (0-3) on l and r; false when it cannot be one.
bool emit_arith(t_expr_builder& b, int arith, const t_operand& l, const t_operand& r) {
    int base = EX_ADD_LL + arith * NI_EXPR_ARITH_FORMS;
    bool lk = l.const_op != 0, rk = r.const_op != 0;
    if (!l.computed && !r.computed) {
        if (lk && rk) return b.emit(EX_LOAD_K, &l, nullptr, true) && b.emit(base + 4, &r, nullptr, false);
        return b.emit(base + (lk ? 2 : rk ? 1 : 0), &l, &r, true);
    }
    if (!r.computed) return b.emit(base + (rk ? 4 : 3), &r, nullptr, false);
    if (!l.computed) return b.emit(base + (lk ? 6 : 5), &l, nullptr, false);
    b.computed--;
    return b.emit(base + 7, nullptr, nullptr, false);
}

// A push a double expression takes as an operand: a local, or an int or double constant.
bool is_number_operand(const t_push& v) {
    return v.source == 'L' || (v.source == 'K' && (v.const_op == OP_PUSH_CONST_DOUBLE || v.const_op == OP_PUSH_CONST_INT));
}

// Follows the steps of a double expression from i (pushes of locals and constants, an int
// local converted, + - * / and negation) and emits its steps; returns the index of the first
// instruction it does not take.
int_64 follow_expression(const t_ic* code, int_64 end, int_64 i, t_expr_builder& b) {
    while (i < end) {
        const t_ic& in = code[i];
        t_push v = value_push(code, i, end);
        if (is_number_operand(v)) {
            if (b.stack.size() >= kMostPushed || (v.source == 'L' && (v.word < 0 || v.word > INT32_MAX))) return i;
            t_operand o;
            if (v.source == 'K') o.word = v.word, o.const_op = v.const_op;
            else o.local = static_cast<int32_t>(v.word);
            // The listed result lies in the slot of the expression's first push, of its kind.
            if (b.stack.empty() && b.computed == 0) b.result_local = v.source == 'L' ? o.local : -1;
            b.stack.push_back(o);
            i += v.length;
            continue;
        }
        int arith = double_operation(in.op);
        if (arith >= 0) {
            if (b.stack.size() < 2) return i;
            t_operand l = b.stack[b.stack.size() - 2], r = b.stack.back();
            if (!is_double_operand(l) || !is_double_operand(r) || !emit_arith(b, arith, l, r)) return i;
            b.stack.pop_back();
            b.stack.back() = t_operand{true, 0, 0, 0};
            i++;
            continue;
        }
        if (b.stack.empty()) return i;
        t_operand& top = b.stack.back();
        if (in.op == OP_NEGATE_DOUBLE && is_double_operand(top)) {
            if (!top.computed && !b.emit(top.const_op != 0 ? EX_LOAD_K : EX_LOAD_L, &top, nullptr, true)) return i;
            b.emit(EX_NEGATE, nullptr, nullptr, false);
            top = t_operand{true, 0, 0, 0};
            i++;
            continue;
        }
        if (in.op == OP_CONV_INT_TO_DOUBLE && in.conv_level == 1 && !top.computed && top.const_op == 0) {
            if (!b.emit(EX_LOAD_INT, &top, nullptr, true)) return i;
            if (b.stack.size() == 1) b.result_local = -1;  // the conversion makes the slot a double
            top = t_operand{true, 0, 0, 0};
            i++;
            continue;
        }
        return i;
    }
    return i;
}

// One comparison of a condition at i, as steps that go on when it holds; returns the index
// after it, or -1 (no steps kept). plain: true when it is two operands with no arithmetic.
int_64 follow_comparison(const t_ic* code, int_64 end, int_64 i, std::vector<t_expr_op>& ops, bool& plain) {
    size_t first = ops.size();
    t_expr_builder b{ops, {}, 0, -1};
    int_64 at = follow_expression(code, end, i, b);
    bool ints = false;
    int rel = at < end ? relation_of(code[at].op, ints) : -1;
    bool taken = rel >= 0 && b.stack.size() == 2 && !b.stack[1].computed;
    const t_operand& l = taken ? b.stack[0] : t_operand{};
    const t_operand& r = taken ? b.stack[1] : t_operand{};
    plain = taken && ops.size() == first;
    int base = EX_EQ_INT_LL + rel * NI_EXPR_RELATION_FORMS;
    if (taken && ints) {
        taken = plain && is_int_operand(l) && l.const_op == 0 && is_int_operand(r) &&
                b.emit(base + (r.const_op != 0 ? 1 : 0), &l, &r, false);
    } else if (taken) {
        taken = is_double_operand(l) && is_double_operand(r) &&
                (l.computed || b.emit(l.const_op != 0 ? EX_LOAD_K : EX_LOAD_L, &l, nullptr, true)) &&
                b.emit(base + (r.const_op != 0 ? 3 : 2), &r, nullptr, false);
    }
    if (!taken) {
        ops.resize(first);
        return -1;
    }
    return at + 1;
}

// local = a double expression at i: the local's address, the expression, the store.
bool fuse_expression_store(const t_ic* code, int_64 end, int_64 i, t_decoded& out, t_dins& d) {
    size_t first = out.expr_ops.size();
    t_expr_builder b{out.expr_ops, {}, 0, -1};
    int_64 at = follow_expression(code, end, i + 1, b);
    t_operand target;
    target.local = static_cast<int32_t>(code[i].offset);
    if (at < end && is_plain_store(code[at]) && b.stack.size() == 1 && b.stack[0].computed && code[i].offset >= 0 &&
        code[i].offset <= INT32_MAX && at + 1 - i < 1000) {
        b.emit(EX_STORE, &target, nullptr, false);
        d.kind = XOP_EXPR_STORE_DOUBLE;
        d.a.i = static_cast<int_64>(first);
        d.b = code[i].offset;
        d.extra = b.result_local;
        d.length = static_cast<short>(at + 1 - i);
        return true;
    }
    out.expr_ops.resize(first);
    return false;
}

// The body of a loop from `at` to the jump back to its condition at `condition`: statements
// `local = double expression` and `local++`, as steps, and in `checks` what they need of the
// slots (see EX_CHECK_DOUBLES). A copy of a local needs its target or its source stored from a
// computed double elsewhere in the body: otherwise it may copy ints, and the loop would only
// ever check its slots and go the listed way.
bool follow_loop_body(const t_ic* code, int_64 end, int_64 at, int_64 condition, std::vector<t_expr_op>& ops,
                      std::vector<t_expr_op>& checks) {
    std::vector<int32_t> computed_targets;
    std::vector<std::pair<int32_t, int32_t>> copies;  // target, source
    for (int hops = 0; at < end && hops < 64; hops++) {
        const t_ic& in = code[at];
        if (in.op == OP_JMP) {
            if (jump_index(code, end, in.jump_call_address, true) + 1 != condition) return false;
            for (const auto& [target, source] : copies)
                if (std::find(computed_targets.begin(), computed_targets.end(), target) == computed_targets.end() &&
                    std::find(computed_targets.begin(), computed_targets.end(), source) == computed_targets.end())
                    return false;
            return true;
        }
        if (in.op == OP_LABEL || in.op == OP_NULL_ENTRY) {
            at++;
            continue;
        }
        if (in.op != OP_PUSH_ADDR_LOC_VAR || in.offset < 0 || in.offset > INT32_MAX) return false;
        t_expr_op step;
        step.x = static_cast<int32_t>(in.offset);
        if (at + 1 < end && code[at + 1].op == OP_VAR_INC) {
            step.code = EX_CHECK_INT;
            checks.push_back(step);
            step.code = EX_INC_INT;
            ops.push_back(step);
            at += 2;
            continue;
        }
        size_t statement = ops.size();
        step.code = EX_STATEMENT;
        step.k.i = at;
        ops.push_back(step);
        t_expr_builder b{ops, {}, 0, -1};
        int_64 stop = follow_expression(code, end, at + 1, b);
        if (stop >= end || !is_plain_store(code[stop]) || b.stack.size() != 1) return false;
        const t_operand& value = b.stack[0];
        t_expr_op check;
        check.code = EX_CHECK_DOUBLES;
        check.x = step.x;
        check.y = b.result_local;
        checks.push_back(check);
        bool divides = false;
        for (size_t k = statement + 1; k < ops.size(); k++)
            divides = divides || (ops[k].code >= EX_DIV_LL && ops[k].code < EX_DIV_LL + NI_EXPR_ARITH_FORMS);
        if (!divides) ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(statement));
        t_operand target;
        target.local = step.x;
        if (!value.computed && value.const_op == 0) {
            b.emit(EX_COPY_ON, &target, &value, false);
            copies.push_back({step.x, value.local});
        } else {
            if (value.computed) computed_targets.push_back(step.x);
            else if (value.const_op != OP_PUSH_CONST_DOUBLE) return false;
            else b.emit(EX_LOAD_K, &value, nullptr, true);
            b.emit(EX_STORE_ON, &target, nullptr, false);
        }
        at = stop + 1;
    }
    return false;
}

// A condition at i: one comparison, or two joined by `and` (the first's OP_JMP_FALSE_DONT_POP
// leads to the OP_JMP_FALSE after the OP_AND), and that OP_JMP_FALSE. A lone comparison of
// two operands is left to the folded comparisons.
bool fuse_condition(const t_ic* code, int_64 end, int_64 i, const t_large_page_vector<t_dins>& plain, t_decoded& out, t_dins& d) {
    // A comparison starts with an operand; most instructions are none.
    if (!is_number_operand(value_push(code, i, end))) return false;
    size_t first = out.expr_ops.size();
    bool plain_first = false, plain_second = false;
    int_64 at = follow_comparison(code, end, i, out.expr_ops, plain_first);
    int_64 jf = at;
    if (at >= 0 && at < end && code[at].op == OP_JMP_FALSE_DONT_POP) {
        int_64 after = follow_comparison(code, end, at + 1, out.expr_ops, plain_second);
        jf = after >= 0 && after < end && code[after].op == OP_AND ? jump_index(code, end, after, true) + 1 : -1;
        if (jf >= 0 && plain[at].jump + 1 != jf) jf = -1;
    } else if (plain_first) {
        jf = -1;
    }
    if (jf < 0 || jf >= end || code[jf].op != OP_JMP_FALSE || jf + 1 - i > 1000) {
        out.expr_ops.resize(first);
        return false;
    }
    // A loop whose body the steps can do runs whole; the condition failing leaves it.
    size_t body = out.expr_ops.size();
    t_expr_op last;
    std::vector<t_expr_op> checks;
    if (follow_loop_body(code, end, jf + 1, i, out.expr_ops, checks)) {
        out.expr_ops.insert(out.expr_ops.begin() + static_cast<std::ptrdiff_t>(first), checks.begin(), checks.end());
        last.code = EX_LOOP;
        last.k.i = static_cast<int_64>(out.expr_ops.size() - first - checks.size());
    } else {
        out.expr_ops.resize(body);
        last.code = EX_HOLDS;
    }
    out.expr_ops.push_back(last);
    d.kind = XOP_CONDITION_JF;
    d.a.i = static_cast<int_64>(first);
    d.jump = plain[jf].jump;
    d.small = static_cast<int32_t>(jf);
    d.length = static_cast<short>(jf + 1 - i);
    return true;
}

// p..m at i: the address of the link (a local or a parameter), its dereference, perhaps the
// member's offset, perhaps the read. Sets d's kind, a (the link), b (the member) and length.
[[gnu::always_inline]] inline bool member_access(const t_ic* code, int_64 end, int_64 i, t_dins& d) {
    if (i + 1 >= end) return false;
    const t_ic& in = code[i];
    if ((in.op != OP_PUSH_ADDR_LOC_VAR && in.op != OP_PUSH_ADDR_FUNCTION_PARAMETER) ||
        code[i + 1].op != OP_PUSH_DEREFERENCE_0)
        return false;
    int_64 at = i + 2, member = 0;
    if (at + 1 < end && code[at].op == OP_PUSH_CONST_INT && code[at + 1].op == OP_ADD_TO_POINTER) {
        member = code[at].ivalue;
        at += 2;
    }
    bool read = at < end && is_plain_read(code[at]);
    d.kind = static_cast<unsigned short>((read ? XOP_MEMBER_READ_L : XOP_MEMBER_ADDR_L) + (in.op == OP_PUSH_ADDR_LOC_VAR ? 0 : 1));
    d.a.i = in.offset;
    d.b = member;
    d.length = static_cast<short>(at - i + (read ? 1 : 0));
    return true;
}

// At i, p..m == NULL_LINK (or !=), or the value of a local <rel> p..m of ints, with the
// jump after it: sets d (the link in a, the member in b, the local in small, the operation's
// opcode in extra) and returns true.
bool fuse_member_compare(const t_ic* code, int_64 end, int_64 i, const t_large_page_vector<t_dins>& plain, t_dins& d) {
    t_push left = value_push(code, i, end);
    bool with_left = left.source == 'L' && left.length == 2;
    int_64 first = with_left ? i + 2 : i;
    t_dins member;
    if (!member_access(code, end, first, member) || member.kind == XOP_MEMBER_ADDR_L || member.kind == XOP_MEMBER_ADDR_P)
        return false;
    int_64 at = first + member.length;
    bool null_right = !with_left && at < end && code[at].op == OP_PUSH_CONST_LINK;
    if (null_right) at++;
    if (at + 1 >= end || code[at + 1].op != OP_JMP_FALSE) return false;
    int op = code[at].op;
    bool int_relation = false;
#define NI_IS_INT_RELATION(name, opcode, kind, rel) int_relation = int_relation || op == opcode;
    NI_ELEM_COMPARED(NI_IS_INT_RELATION)
#undef NI_IS_INT_RELATION
    if (null_right ? op != OP_EQ_LINK && op != OP_NE_LINK : !(with_left && int_relation)) return false;
    int param = member.kind == XOP_MEMBER_READ_P ? 1 : 0;
    d.kind = static_cast<unsigned short>((null_right ? XOP_MEMBER_NULL_JF_L : XOP_LOCAL_MEMBER_JF_L) + param);
    d.a.i = member.a.i;
    d.b = member.b;
    d.small = static_cast<int32_t>(left.word);
    d.extra = op;
    d.jump = plain[at + 1].jump;
    d.length = static_cast<short>(at + 2 - i);
    return true;
}

// The superinstruction starting at i, if any; d is i's record, a copy of the plain one.
void fuse_at(const t_ic* code, int_64 end, int_64 i, const t_large_page_vector<t_dins>& plain, t_decoded& out, t_dins& d) {
    const t_ic& in = code[i];
    auto source_index = [](char s) { return s == 'L' ? 0 : s == 'P' ? 1 : 2; };

    // a[i]: address of the array, the index local's value, the constant 1, the dereference,
    // and perhaps the element's read.
    if (in.op == OP_PUSH_ADDR_LOC_VAR || in.op == OP_PUSH_ADDR_FUNCTION_PARAMETER || in.op == OP_PUSH_ADDR_GLOBAL_VAR) {
        t_push index = value_push(code, i + 1, end);
        int_64 at = i + 1 + index.length;
        if (index.source == 'L' && at + 1 < end && code[at].op == OP_PUSH_CONST_INT && code[at].ivalue == 1 &&
            code[at + 1].op == OP_RARRAY_DEREFERENCE) {
            int s = in.op == OP_PUSH_ADDR_LOC_VAR ? 0 : in.op == OP_PUSH_ADDR_FUNCTION_PARAMETER ? 1 : 2;
            if (fuse_element_use(code, end, i, at + 2, s, plain, d)) {
                d.a.i = in.offset;
                d.small = static_cast<int32_t>(index.word);
                return;
            }
            bool read = at + 2 < end && is_plain_read(code[at + 2]);
            d.kind = static_cast<unsigned short>((read ? XOP_ELEM_READ_L : XOP_ELEM_ADDR_L) + s);
            d.a.i = in.offset;
            d.b = index.word;
            d.length = static_cast<short>(at + 2 - i + (read ? 1 : 0));
            return;
        }
    }
    if (fuse_member_compare(code, end, i, plain, d)) return;
    // p..m: address of the link, its dereference, perhaps the member's offset, perhaps the read.
    if (member_access(code, end, i, d)) return;
    // local = p..m: the local's address, the member's read, and the store of one slot.
    if (in.op == OP_PUSH_ADDR_LOC_VAR) {
        t_dins member;
        if (member_access(code, end, i + 1, member) && member.kind != XOP_MEMBER_ADDR_L && member.kind != XOP_MEMBER_ADDR_P) {
            int_64 store = i + 1 + member.length;
            if (store < end && code[store].op == OP_POP_VAR && code[store].size == 1) {
                d.kind = member.kind == XOP_MEMBER_READ_L ? XOP_SET_L_MEMBER_L : XOP_SET_L_MEMBER_P;
                d.a.i = member.a.i;
                d.b = member.b;
                d.small = static_cast<int32_t>(in.offset);
                d.length = static_cast<short>(member.length + 2);
                // Goes on where the labels and jumps after the store lead.
                d.jump = jump_index(code, end, store, true);
                return;
            }
        }
    }
    // local = value.
    if (in.op == OP_PUSH_ADDR_LOC_VAR) {
        t_push v = value_push(code, i + 1, end);
        int_64 store = i + 1 + v.length;
        if (v.source != 0 && v.source != 'G' && store < end && code[store].op == OP_POP_VAR && code[store].size == 1 &&
            code[store].type_map.empty()) {
            d.kind = static_cast<unsigned short>(XOP_SET_L_L + source_index(v.source));
            d.a.i = in.offset;
            d.b = v.word;
            d.small = v.var_type;
            d.length = static_cast<short>(v.length + 2);
            d.extra = v.var_type;
            fuse_return(code, end, store + 1, out.frames.size(), static_cast<unsigned short>(XOP_SET_L_L_RETURN + source_index(v.source)), d);
            return;
        }
        if (i + 1 < end && (code[i + 1].op == OP_VAR_INC || code[i + 1].op == OP_VAR_DEC)) {
            d.kind = code[i + 1].op == OP_VAR_INC ? XOP_INC_L : XOP_DEC_L;
            d.length = 2;
            // Goes on where a jump right after it leads (the end of a loop's body).
            d.jump = static_cast<int32_t>(i + 1);
            if (i + 2 < end && code[i + 2].op == OP_JMP) d.jump = plain[i + 2].jump;
            return;
        }
    }
    if (in.op == OP_PUSH_ADDR_LOC_VAR && fuse_expression_store(code, end, i, out, d)) return;
    if (fuse_condition(code, end, i, plain, out, d)) return;
    // a * b +/- c * d, every operand a double local.
    if (fuse_products(code, end, i, d)) return;
    // An operation on this push (a local or parameter) and the next (a local or a constant).
    t_push v = value_push(code, i, end);
    if (v.source == 'L' || v.source == 'P') {
        t_push right = value_push(code, i + v.length, end);
        int_64 at = i + v.length + right.length;
        const t_fold* f = right.source == 'L' || right.source == 'K' ? foldable(code, end, at, right) : nullptr;
        if (f != nullptr) {
            bool jf = f->compare && at + 1 < end && code[at + 1].op == OP_JMP_FALSE;
            d.kind = fold_kind(*f, right.source, v.source, jf);
            d.a.i = v.word;
            d.b = right.word;
            d.length = static_cast<short>(at + 1 - i + (jf ? 1 : 0));
            if (jf) d.jump = plain[at + 1].jump;
            return;
        }
    }
    // An operation whose right operand is this push, perhaps with the store after it.
    if (const t_fold* f = foldable(code, end, i + v.length, v)) {
        int_64 at = i + v.length;
        bool jf = f->compare && at + 1 < end && code[at + 1].op == OP_JMP_FALSE;
        bool store = !f->compare && v.source != 'P' && at + 1 < end && is_plain_store(code[at + 1]);
        d.kind = store ? static_cast<unsigned short>(f->first + (v.source == 'L' ? 7 : 8)) : fold_kind(*f, v.source, 0, jf);
        d.a.i = v.word;
        d.length = static_cast<short>(v.length + 1 + (jf || store ? 1 : 0));
        if (jf) d.jump = plain[at + 1].jump;
        return;
    }
    // An operation on two values on the stack, and the store after it.
    if (const t_fold* f = fold_of(in.op); f != nullptr && !f->compare && i + 1 < end && is_plain_store(code[i + 1])) {
        d.kind = static_cast<unsigned short>(f->first + 9);
        d.length = 2;
        switch (in.op) {
#define NI_STORE_RETURN_CASE(name, op)                                                     \
    case op: fuse_return(code, end, i + 2, out.frames.size(), XOP_STORE_RETURN_##name, d); break;
            NI_RETURNED_OPERATIONS(NI_STORE_RETURN_CASE)
#undef NI_STORE_RETURN_CASE
            default: break;
        }
        return;
    }
    if (is_plain_store(in)) {
        d.kind = XOP_STORE;
        return;
    }
    // The step of an int or decimal for loop and the test it jumps to.
    if (in.op == OP_FOR_LOOP_2 && (in.itype == FOR_LOOP_TYPE_INT || in.itype == FOR_LOOP_TYPE_DECIMAL)) {
        int_64 test = static_cast<int_64>(d.jump) + 1;
        if (test < end && code[test].op == OP_FOR_LOOP_1 && code[test].itype == in.itype) {
            d.kind = XOP_FOR_NEXT_INT;
            d.b = plain[test].jump;
            return;
        }
    }
    // A logical operation of a condition and its jump.
    if (in.op == OP_AND || in.op == OP_OR) {
        int_64 next = static_cast<int_64>(jump_index(code, end, i, true)) + 1;
        if (next < end && code[next].op == OP_JMP_FALSE) {
            d.kind = in.op == OP_AND ? XOP_AND_JF : XOP_OR_JF;
            d.b = next;
            d.jump = plain[next].jump;
            return;
        }
    }
    if (v.source != 0 && v.source != 'K') {
        d.kind = v.source == 'L' ? XOP_PUSH_LOC_VALUE : v.source == 'P' ? XOP_PUSH_PARAM_VALUE : XOP_PUSH_GLOBAL_VALUE;
        d.length = static_cast<short>(v.length);
        return;
    }
    if (in.op == OP_CALL_USER_FUNCTION) decode_call_init(code, end, i, out, d);
    if (in.op == OP_SET_ST2_PTR_TO_SP && i + 1 < end && code[i + 1].op == OP_CALL_USER_FUNCTION) {
        t_dins call = plain[i + 1];
        if (decode_call_init(code, end, i + 1, out, call)) {
            d = call;
            d.kind = XOP_ARG_CALL_INIT;
            d.extra = static_cast<int32_t>(in.size);
        }
    }
    // A jump or label whose way leads to the return: the return itself.
    if (in.op == OP_JMP || in.op == OP_LABEL || in.op == OP_NULL_ENTRY) {
        int_64 next = static_cast<int_64>(in.op == OP_JMP ? d.jump : jump_index(code, end, i, true)) + 1;
        if (next < end && code[next].op == OP_END_FUNCTION && known_function(code, next, out.frames.size())) {
            d = plain[next];
            d.kind = XOP_RETURN;
            d.b = next;
        }
    }
}

// The call kind that runs argument step `kind` itself (the plain form; the _ADDR form
// follows it), or 0 for a step a call does not take in.
unsigned short call_argument_kind(unsigned short kind) {
    switch (kind) {
#define NI_CALL_ARG_CASE(name, step) \
    case step: return XOP_CALL_ARG_##name;
        NI_CALL_ARGUMENTS(NI_CALL_ARG_CASE)
#undef NI_CALL_ARG_CASE
        default: return 0;
    }
}

// The call of one argument starting at i (after the other superinstructions are in place).
// a: the local of the address push; b: the call-site record's word; small: the callee's
// frame size; extra: its initialisation block's first value; jump: the callee's body;
// length: the steps up to the call instruction. The block must write the whole frame.
void fuse_call(const t_ic* code, int_64 end, int_64 i, const std::vector<t_frame_shape>& frames, t_large_page_vector<t_dins>& run) {
    bool address = code[i].op == OP_PUSH_ADDR_LOC_VAR;
    int_64 arg = i + (address ? 2 : 1);
    if (arg >= end || code[arg - 1].op != OP_PUSH_SP_ONTO_ST2) return;
    unsigned short kind = call_argument_kind(run[arg].kind);
    if (kind == 0) return;
    int_64 set = arg + run[arg].length;
    if (set + 1 >= end || run[set].kind != XOP_ARG_CALL_INIT || run[set].extra != 1) return;
    const t_dins& call = run[set];
    if (call.small < 0 || static_cast<size_t>(call.small) >= frames.size()) return;
    const t_frame_shape& callee = frames[static_cast<size_t>(call.small)];
    if (call.b != callee.locals) return;
    t_dins& d = run[i];
    d.kind = static_cast<unsigned short>(kind + (address ? 1 : 0));
    d.a.i = code[i].offset;
    d.b = call_site(set + 1, call.small);
    d.small = callee.locals;
    d.extra = static_cast<int32_t>(call.a.i);
    d.jump = call.jump;
    d.length = static_cast<short>(set + 1 - i);
}

// The argument step of a call that the run's step at j computes (a value, before its
// OP_SET_ST2_PTR_TO_SP), or false: a constant of any kind, or a one-argument call's step.
bool value_argument(const t_ic* code, int_64 end, int_64 j, const t_large_page_vector<t_dins>& run, t_call_arg& step) {
    const t_dins& d = run[j];
    if (t_push k = value_push(code, j, end); k.source == 'K') {
        if (d.kind != code[j].op) return false;
        step.code = CA_K;
        step.a = k.word;
        step.tag = k.var_type | (k.var_type == VAR_STRING ? 1 << 8 : 0);
        return true;
    }
    step.a = d.a.i;
    step.b = d.b;
    switch (d.kind) {
#define NI_ARG_STEP_CASE(name, kind) \
    case kind: step.code = CA_##name; return true;
        NI_CALL_ARGUMENTS(NI_ARG_STEP_CASE)
#undef NI_ARG_STEP_CASE
        default: return false;
    }
}

// The call starting at i (the address push of its target, or OP_PUSH_SP_ONTO_ST2) whose
// arguments are each one step (see XOP_CALL_ARGS), where fuse_call has not fused it: its
// steps appended to out.call_args. a: the first step; b: the call-site record's word; small:
// the callee's frame size; extra: the target local; jump: the callee's body; length: the
// steps up to the call instruction.
void fuse_call_args(const t_ic* code, int_64 end, int_64 i, t_decoded& out) {
    t_large_page_vector<t_dins>& run = out.run;
    bool address = code[i].op == OP_PUSH_ADDR_LOC_VAR;
    int_64 j = i + (address ? 2 : 1);
    if (run[i].kind != code[i].op || j >= end || code[j - 1].op != OP_PUSH_SP_ONTO_ST2) return;
    t_call_arg steps[NI_CALL_ARGS_MAX + 1];
    int count = 0;
    const t_dins* call = nullptr;
    while (call == nullptr) {
        if (count == NI_CALL_ARGS_MAX || j + 1 >= end) return;
        t_call_arg& step = steps[count++];
        int op = code[j].op;
        if ((op == OP_PUSH_ADDR_LOC_VAR || op == OP_PUSH_ADDR_FUNCTION_PARAMETER || op == OP_PUSH_ADDR_GLOBAL_VAR) &&
            code[j + 1].op == OP_MOVE_SP_VALUE_TO_ST2) {
            step.code = op == OP_PUSH_ADDR_LOC_VAR ? CA_ADDR_L : op == OP_PUSH_ADDR_FUNCTION_PARAMETER ? CA_ADDR_P : CA_ADDR_G;
            step.a = code[j].offset;
            j += 2;
            if (j < end && code[j].op == OP_CALL_USER_FUNCTION) {
                if (run[j].kind != XOP_CALL_INIT) return;
                call = &run[j];
            }
            continue;
        }
        if (!value_argument(code, end, j, run, step)) return;
        if (step.code == CA_ML || step.code == CA_MP) step.map = out.plain[j + 1].a.map;
        int_64 set = j + run[j].length;
        if (set + 1 >= end || code[set].op != OP_SET_ST2_PTR_TO_SP || code[set].size != 1) return;
        j = set + 1;
        if (code[j].op == OP_CALL_USER_FUNCTION) {
            if (run[set].kind != XOP_ARG_CALL_INIT) return;
            call = &run[set];
        }
    }
    if (call->small < 0 || static_cast<size_t>(call->small) >= out.frames.size()) return;
    const t_frame_shape& callee = out.frames[static_cast<size_t>(call->small)];
    if (call->b != callee.locals) return;
    t_dins& d = run[i];
    d.kind = address ? XOP_ADDR_CALL_ARGS : XOP_CALL_ARGS;
    d.a.i = static_cast<int_64>(out.call_args.size());
    d.b = call_site(j, call->small);
    d.small = callee.locals;
    d.extra = address ? static_cast<int32_t>(code[i].offset) : 0;
    d.jump = call->jump;
    d.length = static_cast<short>(j - i);
    steps[count].code = CA_ENTER;
    steps[count].a = call->a.i;
    out.call_args.insert(out.call_args.end(), steps, steps + count + 1);
}

// Borrowed text reads: a string variable's value pushed only to be read (an argument of a
// built-in that reads its texts, an operand of a comparison) shares the variable's record
// instead of copying it. The read is a value push of a variable (value_push, not 'K').
bool is_variable_read(const t_push& v) { return v.source != 0 && v.source != 'K'; }

// The stack-overflow error number of the listed push a borrowed read stands for.
int32_t borrow_error_number(short op) {
    switch (op) {
        case OP_PUSH_VAR_1_GLOBAL: return 191;
        case OP_PUSH_VAR_1_LOC: return 192;
        case OP_PUSH_VAR_1_FUNCTION_PARAMETER: return 193;
        case OP_PUSH_ADDR_GLOBAL_VAR: return 188;
        case OP_PUSH_ADDR_LOC_VAR: return 189;
        default: return 190;  // OP_PUSH_ADDR_FUNCTION_PARAMETER
    }
}

bool is_string_compare(short op) {
    return op == OP_EQ_STRING || op == OP_NE_STRING || op == OP_LT_STRING || op == OP_GT_STRING ||
           op == OP_LE_STRING || op == OP_GE_STRING;
}

// The read ending before j is a comparison's operand: its right one, or its left one with a
// constant or another variable read after it.
bool compared_only(const t_ic* code, int_64 end, int_64 j) {
    if (j < end && code[j].op == OP_PUSH_CONST_STRING) j++;
    else if (t_push next = value_push(code, j, end); is_variable_read(next)) j += next.length;
    return j < end && is_string_compare(code[j].op);
}

// The read v ending before j is an argument of a built-in call that only reads it: its
// pointer goes to stack 2 at once, the other arguments only read (a `ref` argument names
// another variable), and the call follows. reads_text(number, k) says whether the built-in
// only reads its argument k counted from the last (0).
bool passed_only(const t_ic* code, int_64 end, const t_push& v, int_64 j, bool (*reads_text)(int, int)) {
    if (j >= end || code[j].op != OP_SET_ST2_PTR_TO_SP || code[j].size != 1) return false;
    int later_arguments = 0;
    for (j++; j < end; j++) {
        const t_ic& in = code[j];
        if (in.op == OP_CALL_SYSTEM_FUNCTION) return reads_text(in.jump_call_address, later_arguments);
        if (in.op == OP_SET_ST2_PTR_TO_SP) later_arguments++;
        else if (in.op == OP_MOVE_SP_VALUE_TO_ST2) {
            const t_ic& target = code[j - 1];
            char source = target.op == OP_PUSH_ADDR_LOC_VAR ? 'L' : target.op == OP_PUSH_ADDR_GLOBAL_VAR ? 'G' : 0;
            if (source == 0 || (source == v.source && target.offset == v.word)) return false;
            later_arguments++;
        } else if (!writes_no_variable(in)) return false;
    }
    return false;
}

// The steps of a call inside an expression: its frame, its arguments and the call itself.
bool is_call_step(short op) {
    switch (op) {
        case OP_PUSH_SP_ONTO_ST2: case OP_SET_ST2_PTR_TO_SP: case OP_MOVE_SP_VALUE_TO_ST2: case OP_COPY_TO_ST3:
        case OP_CALL_SYSTEM_FUNCTION: case OP_CALL_USER_FUNCTION: case OP_PREP_FOR_MEMBER_FUNC_CALL:
        case OP_HOLD_ADDRESS: case OP_RELEASE_HELD:
            return true;
        default: return false;
    }
}

// True when the instructions [from, to), the value appended to a text variable, leave that
// variable's record alone, so that the append may share it instead of copying it first (a copy
// per append makes building a text quadratic). `target` is the variable's address push ('L'
// local, 'G' global, 0 any other address). Instructions that write no variable always qualify.
// Calls do for a plain local or global: a call reaches a local only through its address handed
// as an argument, and a global also through a parameter's address, which may stand for it, or
// as a function written in the language, which may assign it; built-ins change only the
// variables whose addresses they are given.
bool leaves_target_alone(const t_ic* code, int_64 from, int_64 to, const t_ic* target) {
    char kind = target == nullptr                             ? 0
                : target->op == OP_PUSH_ADDR_LOC_VAR    ? 'L'
                : target->op == OP_PUSH_ADDR_GLOBAL_VAR ? 'G'
                                                        : 0;
    for (int_64 k = from; k < to; k++) {
        const t_ic& in = code[k];
        bool address = in.op == OP_PUSH_ADDR_LOC_VAR || in.op == OP_PUSH_ADDR_GLOBAL_VAR ||
                       in.op == OP_PUSH_ADDR_FUNCTION_PARAMETER;
        if (address && kind != 0 && !(k + 1 < to && is_plain_read(code[k + 1]))) {
            bool names_target = in.op == target->op && in.offset == target->offset;
            if (names_target || (kind == 'G' && in.op == OP_PUSH_ADDR_FUNCTION_PARAMETER)) return false;
            continue;
        }
        if (writes_no_variable(in) || locates_only(in)) continue;
        if (kind == 0 || !is_call_step(in.op)) return false;
        if (kind == 'G' && (in.op == OP_CALL_USER_FUNCTION || in.op == OP_PREP_FOR_MEMBER_FUNC_CALL)) return false;
    }
    return true;
}

// True when a superinstruction that starts in [from, to) runs on past `to`.
bool fused_past(const t_large_page_vector<t_dins>& run, int_64 from, int_64 to) {
    for (int_64 k = from; k < to; k++)
        if (k + run[k].length > to) return true;
    return false;
}

// `s &= e` is: address of s, OP_DUPLICATE, OP_PUSH_VAR, e, OP_PLUS_EQ_CONCAT_STR, OP_POP_VAR
// (where e runs a call that can intervene, e comes first and the e after the read of s is the
// push of its value from the stack);
// `s = s & e` with s a variable is: address of s, the one-step read of s and the empty entry
// after it, e, OP_STRCONCAT (OP_STRCONCAT_N_ITEMS for `s = s & a & b`), OP_POP_VAR. When e
// leaves s's record alone, the read of s shares that record and the append grows it in place,
// then stores (XOP_APPEND_STORE, which joins and stores after all where s no longer holds the
// shared record).
void share_appended_texts(const t_ic* code, int_64 end, t_decoded& out) {
    for (int_64 i = 0; i + 3 < end; i++) {
        int_64 read = -1, first = 0;  // the target's read, and e's first instruction
        const t_ic* target = nullptr;
        if (code[i].op == OP_DUPLICATE && is_plain_read(code[i + 1])) {
            read = i + 1;
            first = i + 2;
            if (i > 0) target = &code[i - 1];
        } else {
            short read_op = code[i].op == OP_PUSH_ADDR_LOC_VAR                ? OP_PUSH_VAR_1_LOC
                            : code[i].op == OP_PUSH_ADDR_GLOBAL_VAR           ? OP_PUSH_VAR_1_GLOBAL
                            : code[i].op == OP_PUSH_ADDR_FUNCTION_PARAMETER ? OP_PUSH_VAR_1_FUNCTION_PARAMETER
                                                                              : 0;
            t_push v = value_push(code, i + 1, end);
            if (read_op == 0 || code[i + 1].op != read_op || v.length != 2 || v.word != code[i].offset) continue;
            read = i + 1;
            first = i + 3;
            target = &code[i];
        }
        int_64 j = first;
        bool calls = false;
        for (; j < end && (writes_no_variable(code[j]) || locates_only(code[j]) || is_call_step(code[j].op)); j++)
            calls = calls || is_call_step(code[j].op);
        // A join writes no variable: that of `s = s & e` is the last step before the store.
        bool joined = first == i + 3;
        if (joined) j--;
        bool append = joined ? j >= first && (code[j].op == OP_STRCONCAT || code[j].op == OP_STRCONCAT_N_ITEMS)
                             : j < end && code[j].op == OP_PLUS_EQ_CONCAT_STR;
        if (!append || j + 1 >= end || !is_plain_store(code[j + 1])) continue;
        if (calls && !leaves_target_alone(code, first, j, target)) continue;
        if (fused_past(out.run, first, j)) continue;
        if (out.run[i].length > 1) out.run[i] = out.plain[i];
        out.run[read] = out.plain[read];
        if (!joined) {
            out.run[read].kind = XOP_PUSH_VAR_BORROW;
        } else {
            const t_push v = value_push(code, read, end);
            out.run[read].kind = v.source == 'L' ? XOP_BORROW_LOC_VALUE : v.source == 'P' ? XOP_BORROW_PARAM_VALUE
                                                                                          : XOP_BORROW_GLOBAL_VALUE;
            out.run[read].a.i = v.word;
            out.run[read].length = 2;
            out.run[read].extra = borrow_error_number(code[read].op);
        }
        // The appended value read from the stack, where `x &= f()` left it before locating x:
        // it stays there until the statement ends, so the append may share its record too.
        for (int_64 k = first; k + 1 < j; k++) {
            if (code[k].op != OP_PUSH_ADDR_SP_REL || !is_plain_read(code[k + 1])) continue;
            out.run[k + 1] = out.plain[k + 1];
            out.run[k + 1].kind = XOP_PUSH_VAR_BORROW;
        }
        out.run[j] = out.plain[j];
        out.run[j].kind = XOP_APPEND_STORE;
        out.run[j].small = code[j].op == OP_STRCONCAT_N_ITEMS ? code[j].str_concat_num_items : 2;
    }
}

}  // namespace

void decode_instructions(const t_runtime_data& R, int_64 end, bool fuse, bool share_strings, t_decoded& out) {
    const t_ic* code = R.ic.data();
    reserve_in_large_pages(out.plain, static_cast<size_t>(end) + 1);
    reserve_in_large_pages(out.run, static_cast<size_t>(end) + 1);
    out.plain.assign(static_cast<size_t>(end) + 1, t_dins{});
    out.inits.clear();
    out.expr_ops.clear();
    out.call_args.clear();
    decode_plain(code, end, fuse, out.plain);

    out.frames.assign(R.gfunction_details.size(), t_frame_shape{});
    for (size_t f = 0; f < R.gfunction_details.size(); f++) {
        const t_function_details& details = R.gfunction_details[f];
        out.frames[f] = {details.local_variables_stackframe_size, details.return_variable_size,
                         details.number_of_function_arguments + (details.is_member_function ? 2 : 1)};
    }

    out.run = out.plain;
    for (int_64 i = 0; fuse && i < end; i++) {
        t_dins& d = out.run[i];
        fuse_at(code, end, i, out.plain, out, d);
        int length = fused_length(d.kind);
        if (length != 0 && length != d.length) d = out.plain[i];
    }
    for (int_64 i = 0; fuse && i < end; i++) {
        fuse_call(code, end, i, out.frames, out.run);
        fuse_call_args(code, end, i, out);
    }

    if (share_strings) share_appended_texts(code, end, out);

    bool (*reads_text)(int, int) = gmachine_services.builtin_reads_text;
    for (int_64 i = 0; share_strings && i + 1 < end; i++) {
        t_push v = value_push(code, i, end);
        if (!is_variable_read(v)) continue;
        int_64 after = i + v.length;
        if (!compared_only(code, end, after) && (reads_text == nullptr || !passed_only(code, end, v, after, reads_text)))
            continue;
        t_dins& d = out.run[i];
        d = out.plain[i];
        d.kind = v.source == 'L' ? XOP_BORROW_LOC_VALUE : v.source == 'P' ? XOP_BORROW_PARAM_VALUE : XOP_BORROW_GLOBAL_VALUE;
        d.a.i = v.word;
        d.length = static_cast<short>(v.length);
        d.extra = borrow_error_number(code[i].op);
    }
}

}  // namespace norvi
