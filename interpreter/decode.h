// The machine's own form of the instructions, built once per run from the listed ones: a
// dense array of small records (handler, decoded operands, jump targets as indexes) and,
// where the run allows, superinstructions that do a frequent sequence in one step.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime_data.h"

namespace norvi {

// Typed binary operations whose right operand a superinstruction takes straight from a
// local (L), a parameter (P) or the constant (K) the sequence pushes; the LL, LK, PL and PK
// forms take the left operand from a local or a parameter too and push the result.
// Columns: X(name, opcode, value kind)
#define NI_FOLDED_ARITH(X)                                                                      \
    X(ADD_INT, OP_ADD_INT, INT) X(SUBTRACT_INT, OP_SUBTRACT_INT, INT) X(MULT_INT, OP_MULT_INT, INT) \
    X(MOD_INT, OP_MOD_INT, INT) X(ADD_DOUBLE, OP_ADD_DOUBLE, DBL)                               \
    X(SUBTRACT_DOUBLE, OP_SUBTRACT_DOUBLE, DBL) X(MULT_DOUBLE, OP_MULT_DOUBLE, DBL)             \
    X(DIVIDE_DOUBLE, OP_DIVIDE_DOUBLE, DBL) X(ADD_DECIMAL, OP_ADD_DECIMAL, DEC)                 \
    X(SUBTRACT_DECIMAL, OP_SUBTRACT_DECIMAL, DEC) X(MULT_DECIMAL, OP_MULT_DECIMAL, DEC)         \
    X(DIVIDE_DECIMAL, OP_DIVIDE_DECIMAL, DEC)
// Comparisons; each also has a form that takes the OP_JMP_FALSE after it. X(name, opcode, kind, operator)
#define NI_FOLDED_COMPARE(X)                                                                     \
    X(EQ_INT, OP_EQ_INT, INT, ==) X(NE_INT, OP_NE_INT, INT, !=) X(LT_INT, OP_LT_INT, INT, <)      \
    X(GT_INT, OP_GT_INT, INT, >) X(LE_INT, OP_LE_INT, INT, <=) X(GE_INT, OP_GE_INT, INT, >=)      \
    X(EQ_DOUBLE, OP_EQ_DOUBLE, DBL, ==) X(NE_DOUBLE, OP_NE_DOUBLE, DBL, !=)                      \
    X(LT_DOUBLE, OP_LT_DOUBLE, DBL, <) X(GT_DOUBLE, OP_GT_DOUBLE, DBL, >)                        \
    X(LE_DOUBLE, OP_LE_DOUBLE, DBL, <=) X(GE_DOUBLE, OP_GE_DOUBLE, DBL, >=)                      \
    X(EQ_DECIMAL, OP_EQ_DECIMAL, DEC, ==) X(NE_DECIMAL, OP_NE_DECIMAL, DEC, !=)                  \
    X(LT_DECIMAL, OP_LT_DECIMAL, DEC, <) X(GT_DECIMAL, OP_GT_DECIMAL, DEC, >)                    \
    X(LE_DECIMAL, OP_LE_DECIMAL, DEC, <=) X(GE_DECIMAL, OP_GE_DECIMAL, DEC, >=)                  \
    X(EQ_LINK, OP_EQ_LINK, LNK, ==) X(NE_LINK, OP_NE_LINK, LNK, !=)
// The int comparisons an element read of an array of ints may take with its jump.
#define NI_ELEM_COMPARED(X)                                                                  \
    X(EQ_INT, OP_EQ_INT, INT, ==) X(NE_INT, OP_NE_INT, INT, !=) X(LT_INT, OP_LT_INT, INT, <)  \
    X(GT_INT, OP_GT_INT, INT, >) X(LE_INT, OP_LE_INT, INT, <=) X(GE_INT, OP_GE_INT, INT, >=)

// The argument steps a one-argument call takes in (see XOP_CALL_ARG_K): X(name, step kind).
#define NI_CALL_ARGUMENTS(X)                                                                        \
    X(K, OP_PUSH_CONST_INT) X(L, XOP_PUSH_LOC_VALUE) X(P, XOP_PUSH_PARAM_VALUE)                      \
    X(G, XOP_PUSH_GLOBAL_VALUE) X(ML, XOP_MEMBER_READ_L) X(MP, XOP_MEMBER_READ_P)                    \
    X(ADD_LK, XOP_ADD_INT_LK) X(ADD_PK, XOP_ADD_INT_PK) X(ADD_LL, XOP_ADD_INT_LL) X(ADD_PL, XOP_ADD_INT_PL) \
    X(SUB_LK, XOP_SUBTRACT_INT_LK) X(SUB_PK, XOP_SUBTRACT_INT_PK) X(SUB_LL, XOP_SUBTRACT_INT_LL)     \
    X(SUB_PL, XOP_SUBTRACT_INT_PL)

// The operations whose store leads to the return in one step (see XOP_STORE_RETURN_ADD_INT).
#define NI_RETURNED_OPERATIONS(X)                                                                  \
    X(ADD_INT, OP_ADD_INT) X(SUBTRACT_INT, OP_SUBTRACT_INT) X(MULT_INT, OP_MULT_INT)                \
    X(ADD_DOUBLE, OP_ADD_DOUBLE) X(SUBTRACT_DOUBLE, OP_SUBTRACT_DOUBLE) X(MULT_DOUBLE, OP_MULT_DOUBLE)

// Superinstructions: numbers past the opcode table's. Each names the sequence it replaces;
// the sequence's instructions stay in place (a jump may land on any of them).
enum : unsigned short {
    XOP_PUSH_VAR_BORROW = NI_OPCODE_LIMIT,  // the read of the target of `&=`: shares its record
    XOP_APPEND_STORE,                        // the join of `&=` or `s = s & e` with its store: appends in place
    XOP_PUSH_LOC_VALUE,     // the address of a local, then OP_PUSH_VAR of one slot
    XOP_PUSH_PARAM_VALUE,   // the same for a parameter
    XOP_PUSH_GLOBAL_VALUE,  // the same for a global
    // The same three where the value is a text only read: the slot shares the variable's record.
    XOP_BORROW_LOC_VALUE, XOP_BORROW_PARAM_VALUE, XOP_BORROW_GLOBAL_VALUE,
    XOP_SET_L_L, XOP_SET_L_P, XOP_SET_L_K,  // local = local / parameter / constant
    XOP_INC_L, XOP_DEC_L,                   // address of a local, OP_VAR_INC / OP_VAR_DEC
    // Array a (local, parameter, global) indexed by a local: the element's address, or its value.
    XOP_ELEM_ADDR_L, XOP_ELEM_ADDR_P, XOP_ELEM_ADDR_G, XOP_ELEM_READ_L, XOP_ELEM_READ_P, XOP_ELEM_READ_G,
    // A member of the object a link (local, parameter) leads to: its address, or its value.
    XOP_MEMBER_ADDR_L, XOP_MEMBER_ADDR_P, XOP_MEMBER_READ_L, XOP_MEMBER_READ_P,
    // local = y..m with y a local or a parameter: the member's read and its (checked) store.
    XOP_SET_L_MEMBER_L, XOP_SET_L_MEMBER_P,
    // p..m == NULL_LINK or != NULL_LINK (the opcode in extra) and the OP_JMP_FALSE after it.
    XOP_MEMBER_NULL_JF_L, XOP_MEMBER_NULL_JF_P,
    // local <rel> p..m of ints (the relation's opcode in extra) and the OP_JMP_FALSE after it.
    XOP_LOCAL_MEMBER_JF_L, XOP_LOCAL_MEMBER_JF_P,
    XOP_CALL_INIT,      // a call whose callee starts with a block of plain slot initialisations
    XOP_ARG_CALL_INIT,  // OP_SET_ST2_PTR_TO_SP of the last argument, then such a call
    XOP_RETURN,         // a jump or label that leads to OP_END_FUNCTION, and the return
    // A call of one argument that one step computes: OP_PUSH_SP_ONTO_ST2, the argument,
    // OP_SET_ST2_PTR_TO_SP and such a call, one kind per argument step (NI_CALL_ARGUMENTS);
    // the _ADDR form starts at the address push of a local before it (the target the result
    // goes to).
#define NI_CALL_ARG_KINDS(name, step) XOP_CALL_ARG_##name, XOP_ADDR_CALL_ARG_##name,
    NI_CALL_ARGUMENTS(NI_CALL_ARG_KINDS)
#undef NI_CALL_ARG_KINDS
    // A call of several arguments, or of one that XOP_CALL_ARG does not take: OP_PUSH_SP_ONTO_ST2,
    // each argument's push (a value and OP_SET_ST2_PTR_TO_SP, or a variable's address and
    // OP_MOVE_SP_VALUE_TO_ST2) and the call, its callee starting with a plain initialisation
    // block; its argument steps (t_call_arg) threaded from a. The _ADDR form starts at the
    // address push of a local before it (the target the result goes to).
    XOP_CALL_ARGS, XOP_ADDR_CALL_ARGS,
    // local = local / parameter / constant, and the return it leads to.
    XOP_SET_L_L_RETURN, XOP_SET_L_P_RETURN, XOP_SET_L_K_RETURN,
    // An operation on the two values on top, its OP_POP_VAR, and the return it leads to: one
    // kind per operation (NI_RETURNED_OPERATIONS).
#define NI_STORE_RETURN_KINDS(name, op) XOP_STORE_RETURN_##name,
    NI_RETURNED_OPERATIONS(NI_STORE_RETURN_KINDS)
#undef NI_STORE_RETURN_KINDS
    XOP_AND_JF, XOP_OR_JF,  // OP_AND / OP_OR and the OP_JMP_FALSE after it (past labels)
    // a[i] = constant, a[i] = local: the element's address as above, the value, OP_POP_VAR.
    XOP_ELEM_STORE_L_K, XOP_ELEM_STORE_P_K, XOP_ELEM_STORE_G_K,
    XOP_ELEM_STORE_L_L, XOP_ELEM_STORE_P_L, XOP_ELEM_STORE_G_L,
    XOP_STORE,            // OP_POP_VAR of one slot into a variable of no link type
    XOP_FOR_NEXT_INT,     // OP_FOR_LOOP_2 of an int or decimal loop and the OP_FOR_LOOP_1 it goes to
    // a * b + c * d, a * b - c * d of double locals: two products of locals and their sum or difference.
    XOP_PRODUCTS_ADD_DOUBLE, XOP_PRODUCTS_SUBTRACT_DOUBLE,
    // local = a double expression of locals and constants (t_expr_op), and its OP_POP_VAR.
    XOP_EXPR_STORE_DOUBLE,
    // One comparison (an int one of locals and constants, or a double expression's with a
    // local or constant), or two joined by `and`, and the OP_JMP_FALSE the condition leads to;
    // or such a condition, the body of its loop and the jump back (see EX_CHECK_DOUBLES).
    XOP_CONDITION_JF,
// a[i] <rel> constant or local of an int array, and the OP_JMP_FALSE after it.
#define NI_ELEM_COMPARE_KINDS(name, op, kind, rel)                                                       \
    XOP_ELEM_##name##_LK, XOP_ELEM_##name##_PK, XOP_ELEM_##name##_GK, XOP_ELEM_##name##_LL,             \
        XOP_ELEM_##name##_PL, XOP_ELEM_##name##_GL,
    NI_ELEM_COMPARED(NI_ELEM_COMPARE_KINDS)
#undef NI_ELEM_COMPARE_KINDS
    // The kinds of each operation in this order (fold_kind in decode.cpp relies on it).
// An arithmetic operation's _ST forms take the OP_POP_VAR after it too (the right operand
// from a local, a constant, or the stack).
#define NI_ARITH_KINDS(name, op, kind)                                                                    \
    XOP_##name##_L, XOP_##name##_P, XOP_##name##_K, XOP_##name##_LL, XOP_##name##_LK, XOP_##name##_PL, \
        XOP_##name##_PK, XOP_##name##_L_ST, XOP_##name##_K_ST, XOP_##name##_S_ST,
#define NI_COMPARE_KINDS(name, op, kind, rel)                                                                       \
    XOP_##name##_L, XOP_##name##_P, XOP_##name##_K, XOP_##name##_L_JF, XOP_##name##_P_JF, XOP_##name##_K_JF,    \
        XOP_##name##_LL, XOP_##name##_LK, XOP_##name##_LL_JF, XOP_##name##_LK_JF, XOP_##name##_PL,               \
        XOP_##name##_PK, XOP_##name##_PL_JF, XOP_##name##_PK_JF,
    NI_FOLDED_ARITH(NI_ARITH_KINDS) NI_FOLDED_COMPARE(NI_COMPARE_KINDS)
#undef NI_ARITH_KINDS
#undef NI_COMPARE_KINDS
    XOP_END,  // the entry past the last instruction: the run ends
    XOP_LIMIT
};

// The number of listed instructions a superinstruction of fixed shape stands for (0: it
// varies). A variable's value push is two instructions, a constant's one; the decoder
// fuses only sequences of these lengths, so that the handlers step by a constant and the
// next instruction's address does not wait on a load.
constexpr int NI_ARITH_FORMS = 10, NI_COMPARE_FORMS = 14;
#define NI_COUNT_ONE(...) +1
constexpr int NI_ARITH_COUNT = 0 NI_FOLDED_ARITH(NI_COUNT_ONE);
constexpr int NI_COMPARE_COUNT = 0 NI_FOLDED_COMPARE(NI_COUNT_ONE);
#undef NI_COUNT_ONE
constexpr int fused_length(int kind) {
    // By form, in the order of NI_ARITH_KINDS and NI_COMPARE_KINDS.
    constexpr int arith[NI_ARITH_FORMS] = {3, 3, 2, 5, 4, 5, 4, 4, 3, 2};
    constexpr int compare[NI_COMPARE_FORMS] = {3, 3, 2, 4, 4, 3, 5, 4, 6, 5, 5, 4, 6, 5};
    constexpr int first_arith = XOP_ADD_INT_L, first_compare = first_arith + NI_ARITH_COUNT * NI_ARITH_FORMS;
    if (kind >= first_arith && kind < first_compare) return arith[(kind - first_arith) % NI_ARITH_FORMS];
    if (kind >= first_compare && kind < first_compare + NI_COMPARE_COUNT * NI_COMPARE_FORMS)
        return compare[(kind - first_compare) % NI_COMPARE_FORMS];
    // The element read (6), the right operand (constant 1, local 2), the comparison and the jump.
    if (kind >= XOP_ELEM_EQ_INT_LK && kind < XOP_ELEM_EQ_INT_LK + 6 * 6) return (kind - XOP_ELEM_EQ_INT_LK) % 6 < 3 ? 9 : 10;
    switch (kind) {
        case XOP_PUSH_LOC_VALUE: case XOP_PUSH_PARAM_VALUE: case XOP_PUSH_GLOBAL_VALUE: return 2;
        case XOP_SET_L_L: case XOP_SET_L_P: return 4;
        case XOP_SET_L_K: return 3;
        case XOP_INC_L: case XOP_DEC_L: return 2;
        case XOP_ELEM_ADDR_L: case XOP_ELEM_ADDR_P: case XOP_ELEM_ADDR_G: return 5;
        case XOP_ELEM_READ_L: case XOP_ELEM_READ_P: case XOP_ELEM_READ_G: return 6;
        case XOP_ELEM_STORE_L_K: case XOP_ELEM_STORE_P_K: case XOP_ELEM_STORE_G_K: return 7;
        case XOP_ELEM_STORE_L_L: case XOP_ELEM_STORE_P_L: case XOP_ELEM_STORE_G_L: return 8;
        case XOP_STORE: return 1;
        case XOP_PRODUCTS_ADD_DOUBLE: case XOP_PRODUCTS_SUBTRACT_DOUBLE: return 11;
        default: return 0;
    }
}
static_assert(fused_length(XOP_ADD_INT_S_ST) == 2 && fused_length(XOP_EQ_INT_L) == 3 &&
              fused_length(XOP_NE_LINK_PK_JF) == 5 && fused_length(XOP_END) == 0 &&
              fused_length(XOP_ELEM_GE_INT_GL) == 10 && fused_length(XOP_ELEM_GE_INT_GK) == 9, "forms in table order");

// One instruction as the machine runs it.
//   a, b: decoded operands (slot offsets, a constant's data word);
//   jump: the index before the instruction run next when a jump is taken, so that the
//         step after every instruction is one up (labels and jumps to jumps are skipped
//         in a fused run); a call's callee entry or body likewise;
//   length: instructions a superinstruction stands for; small, extra: further operands.
struct t_dins {
    const void* handler = nullptr;
    union {
        int_64 i;
        double n;
        const std::string* map;  // OP_PUSH_NEW_ALLOC, OP_PUSH_DEREFERENCE_0, OP_POP_VAR: the interned type map
    } a = {0};
    int_64 b = 0;
    int32_t jump = 0;
    unsigned short kind = 0;
    short length = 1;
    int32_t small = 0;
    int32_t extra = 0;
};
static_assert(sizeof(t_dins) == 40, "a decoded instruction stays small");

// Double expressions of locals and constants, as XOP_EXPR_STORE_DOUBLE and XOP_CONDITION_JF
// run them: a run of steps threaded like the instructions, the value in an accumulator and
// a few values kept aside in registers, each step rounded as the listed one rounds.
// Arithmetic steps, by operands: local and local, local and constant, constant and local;
// the accumulator and a local or a constant; a local or a constant and the accumulator;
// the value kept aside last and the accumulator. X(name, operator)
#define NI_EXPR_ARITH(X) X(ADD, +) X(SUB, -) X(MUL, *) X(DIV, /)
// Comparison steps that go on when they hold and leave the condition false otherwise: of two
// int locals, an int local and a constant, the accumulator and a local or a constant.
#define NI_EXPR_RELATIONS(X) X(EQ, ==) X(NE, !=) X(LT, <) X(GT, >) X(LE, <=) X(GE, >=)
enum : uint8_t {
#define NI_EXPR_ARITH_STEPS(name, op) \
    EX_##name##_LL, EX_##name##_LK, EX_##name##_KL, EX_##name##_AL, EX_##name##_AK, EX_##name##_LA, EX_##name##_KA, EX_##name##_SA,
    NI_EXPR_ARITH(NI_EXPR_ARITH_STEPS)
#undef NI_EXPR_ARITH_STEPS
#define NI_EXPR_RELATION_STEPS(name, rel) EX_##name##_INT_LL, EX_##name##_INT_LK, EX_##name##_AL, EX_##name##_AK,
    NI_EXPR_RELATIONS(NI_EXPR_RELATION_STEPS)
#undef NI_EXPR_RELATION_STEPS
    EX_LOAD_L, EX_LOAD_K, EX_LOAD_INT,  // acc = a local, a constant, an int local converted
    EX_NEGATE,                          // acc = -acc
    EX_HOLDS,                           // the condition holds
    EX_STORE,                           // the local x = acc
    // A loop (XOP_CONDITION_JF of a `while` whose body only stores double expressions into
    // locals and steps ints): first, once, that the slots it writes and copies hold what the
    // steps expect (x and y, -1 for none, plain doubles; x an int), for the steps keep them
    // so; then the condition; then the body: where a statement divides, its listed index (k)
    // to go on from on a zero divisor; stores; x = y; `x++`; the jump back k steps.
    EX_CHECK_DOUBLES, EX_CHECK_INT, EX_STATEMENT, EX_STORE_ON, EX_COPY_ON, EX_INC_INT, EX_LOOP,
    EX_LIMIT
};
constexpr int NI_EXPR_ARITH_FORMS = 8, NI_EXPR_RELATION_FORMS = 4;
constexpr int NI_EXPR_SAVED = 6;  // values an expression keeps aside at most
struct t_expr_op {
    const void* handler = nullptr;
    union {
        double n;
        int_64 i;
    } k = {0};           // a constant operand
    int32_t x = 0, y = 0;  // locals' offsets
    uint8_t code = 0;
    uint8_t save = 0;  // the step starts a new value: the accumulator is kept aside first
};

// The argument steps of XOP_CALL_ARGS, each putting one argument where its listed push does:
// a value into the next slot of stack 1 and its address onto stack 2 (a constant; a local's,
// parameter's, global's or member's value; an int sum or difference of a local or parameter
// and a constant or a local), or a variable's own address onto stack 2 (a `var` or array
// parameter); the last step enters the callee's frame.
#define NI_CALL_ARG_STEPS(X)                                                               \
    X(K) X(L) X(P) X(G) X(ML) X(MP) X(ADD_LK) X(ADD_PK) X(ADD_LL) X(ADD_PL) X(SUB_LK) X(SUB_PK) \
    X(SUB_LL) X(SUB_PL) X(ADDR_L) X(ADDR_P) X(ADDR_G) X(ENTER)
enum : uint8_t {
#define NI_CALL_ARG_STEP_CODE(name) CA_##name,
    NI_CALL_ARG_STEPS(NI_CALL_ARG_STEP_CODE)
#undef NI_CALL_ARG_STEP_CODE
    CA_LIMIT
};
// The arguments one such call takes at most: its room checks on both stacks assume this many.
constexpr int NI_CALL_ARGS_MAX = 8;
struct t_call_arg {
    const void* handler = nullptr;
    int_64 a = 0;  // the variable's (or link's) offset, or the constant's word; ENTER: the first initial value
    int_64 b = 0;  // a member's slot, or a sum's right operand (a constant's word or a local's offset)
    const std::string* map = nullptr;  // a member's dereference: the interned type map
    int_64 tag = 0;                    // a constant's kind and flag (the slot's second word)
    uint8_t code = 0;
};

// A called function's frame as the fast call and return use it.
struct t_frame_shape {
    int locals = 0;     // local_variables_stackframe_size
    int result = 0;     // return_variable_size
    int st2_pops = 0;   // stack-2 entries of a call: arguments, sp, and a member's object
};

struct t_decoded {
    t_large_page_vector<t_dins> plain;  // one record per instruction, as listed, then the end entry
    t_large_page_vector<t_dins> run;    // the same with superinstructions where they apply
    std::vector<ni_var> inits;  // slot values of the initialisation blocks fused into calls
    std::vector<t_frame_shape> frames;  // by function number
    std::vector<t_expr_op> expr_ops;    // of XOP_EXPR_STORE_DOUBLE and XOP_CONDITION_JF
    std::vector<t_call_arg> call_args;  // of XOP_CALL_ARGS
};

// Decodes instructions [0, end) of R. fuse: superinstructions and jump threading (off in
// traced runs and where large-string warnings are on); share_strings: the `&=` in place and the
// texts only read (off in traced runs). A shared text is no copy, and warns of none.
// Handlers are left null: the dispatch loop fills them from its table.
void decode_instructions(const t_runtime_data& R, int_64 end, bool fuse, bool share_strings, t_decoded& out);

}  // namespace norvi
