// The interpreter's instruction set, defined once: number, name, the t_ic fields it reads,
// its effect on stack 1 and whether jump_call_address holds a resolved label index.
// The enum OP_*, the opcode names of listings and traces, is_jump_op and the machine's
// dispatch table are all built from NI_OPCODES; nothing else lists the opcodes.
//
// Numbers are the contract with the front end and never change. The numbers 0, 70,
// 117, 135, 138, 139 and everything above 179 are no opcodes: the machine
// stops on them with "Unrecognised opcode: <n>".
//
// Columns: X(number, name, fields read, stack-1 effect, jump)
//   stack-1 effect counts slots popped "to" pushed; the top is the slot just below sp.
//   jump 1: jump_call_address holds the index of the target OP_LABEL once resolved.
#pragma once

// Expands a caller-supplied macro X once per opcode, so the enum below and any other expansion
// take their entries from the same rows. The fields and effect columns are string literals, which
// the compiler does not check against what an opcode really does. Calls 121 and 122 and OP_LABEL
// list jump_call_address but carry jump 0, so a field name alone does not make a jump. Each row
// but the last ends in a backslash; a // comment inside would swallow the rows after it.
// NI_OPCODE_LIMIT is written by hand: the last row is 179, hence 180, and a higher number needs it
// raised.
#define NI_OPCODES(X)                                                                            \
    X(1, OP_EQ_INT, "", "2 to 1", 0)                                                             \
    X(2, OP_NE_INT, "", "2 to 1", 0)                                                             \
    X(3, OP_LT_INT, "", "2 to 1", 0)                                                             \
    X(4, OP_GT_INT, "", "2 to 1", 0)                                                             \
    X(5, OP_LE_INT, "", "2 to 1", 0)                                                             \
    X(6, OP_GE_INT, "", "2 to 1", 0)                                                             \
    X(7, OP_EQ_DOUBLE, "", "2 to 1", 0)                                                          \
    X(8, OP_NE_DOUBLE, "", "2 to 1", 0)                                                          \
    X(9, OP_LT_DOUBLE, "", "2 to 1", 0)                                                          \
    X(10, OP_GT_DOUBLE, "", "2 to 1", 0)                                                         \
    X(11, OP_LE_DOUBLE, "", "2 to 1", 0)                                                         \
    X(12, OP_GE_DOUBLE, "", "2 to 1", 0)                                                         \
    X(13, OP_EQ_DECIMAL, "", "2 to 1", 0)                                                        \
    X(14, OP_NE_DECIMAL, "", "2 to 1", 0)                                                        \
    X(15, OP_LT_DECIMAL, "", "2 to 1", 0)                                                        \
    X(16, OP_GT_DECIMAL, "", "2 to 1", 0)                                                        \
    X(17, OP_LE_DECIMAL, "", "2 to 1", 0)                                                        \
    X(18, OP_GE_DECIMAL, "", "2 to 1", 0)                                                        \
    X(19, OP_EQ_STRING, "", "2 to 1", 0)                                                         \
    X(20, OP_NE_STRING, "", "2 to 1", 0)                                                         \
    X(21, OP_LT_STRING, "", "2 to 1", 0)                                                         \
    X(22, OP_GT_STRING, "", "2 to 1", 0)                                                         \
    X(23, OP_LE_STRING, "", "2 to 1", 0)                                                         \
    X(24, OP_GE_STRING, "", "2 to 1", 0)                                                         \
    X(25, OP_EQ_BOOL, "", "2 to 1", 0)                                                           \
    X(26, OP_NE_BOOL, "", "2 to 1", 0)                                                           \
    X(27, OP_EQ_BINARY, "", "2 to 1", 0)                                                         \
    X(28, OP_NE_BINARY, "", "2 to 1", 0)                                                         \
    X(29, OP_EQ_LINK, "", "2 to 1", 0)                                                           \
    X(30, OP_NE_LINK, "", "2 to 1", 0)                                                           \
    X(31, OP_ADD_INT, "", "2 to 1", 0)                                                           \
    X(32, OP_SUBTRACT_INT, "", "2 to 1", 0)                                                      \
    X(33, OP_MULT_INT, "", "2 to 1", 0)                                                          \
    X(34, OP_DIVIDE_INT, "", "2 to 1 (double)", 0)                                               \
    X(35, OP_EXP_INT, "", "2 to 1", 0)                                                           \
    X(36, OP_MOD_INT, "", "2 to 1", 0)                                                           \
    X(37, OP_NEGATE_INT, "", "1 to 1", 0)                                                        \
    X(38, OP_ADD_DOUBLE, "", "2 to 1", 0)                                                        \
    X(39, OP_SUBTRACT_DOUBLE, "", "2 to 1", 0)                                                   \
    X(40, OP_MULT_DOUBLE, "", "2 to 1", 0)                                                       \
    X(41, OP_DIVIDE_DOUBLE, "", "2 to 1", 0)                                                     \
    X(42, OP_EXP_DOUBLE, "", "2 to 1", 0)                                                        \
    X(43, OP_NEGATE_DOUBLE, "", "1 to 1", 0)                                                     \
    X(44, OP_ADD_DECIMAL, "", "2 to 1", 0)                                                       \
    X(45, OP_SUBTRACT_DECIMAL, "", "2 to 1", 0)                                                  \
    X(46, OP_MULT_DECIMAL, "", "2 to 1", 0)                                                      \
    X(47, OP_DIVIDE_DECIMAL, "", "2 to 1", 0)                                                    \
    X(48, OP_EXP_DECIMAL, "", "2 to 1", 0)                                                       \
    X(49, OP_NEGATE_DECIMAL, "", "1 to 1", 0)                                                    \
    X(50, OP_PUSH_VAR, "size push_flags itype", "1 to size", 0)                                  \
    X(51, OP_PUSH_NEW_ALLOC, "size type_map", "0 to 1", 0)                                       \
    X(52, OP_PUSH_VAR_1_GLOBAL, "offset", "0 to 1", 0)                                           \
    X(53, OP_PUSH_DEREFERENCE_0, "type_map", "1 to 1", 0)                                        \
    X(54, OP_PUSH_ADDR_GLOBAL_VAR, "offset", "0 to 1", 0)                                        \
    X(55, OP_PUSH_ADDR_LOC_VAR, "offset", "0 to 1", 0)                                           \
    X(56, OP_PUSH_ADDR_SP_REL, "offset", "0 to 1", 0)                                            \
    X(57, OP_PUSH_ADDR_FUNCTION_PARAMETER, "offset", "0 to 1", 0)                                \
    X(58, OP_PUSH_CONST_LINK, "", "0 to 1", 0)                                                   \
    X(59, OP_PUSH_CONST_INT, "ivalue", "0 to 1", 0)                                              \
    X(60, OP_PUSH_CONST_DECIMAL, "dvalue", "0 to 1", 0)                                          \
    X(61, OP_PUSH_CONST_DOUBLE, "nvalue", "0 to 1", 0)                                           \
    X(62, OP_PUSH_CONST_STRING, "u32_string_constant_value", "0 to 1", 0)                        \
    X(63, OP_PUSH_CONST_BOOL, "ivalue", "0 to 1", 0)                                             \
    X(64, OP_PUSH_VAR_1_LOC, "offset", "0 to 1", 0)                                              \
    X(65, OP_PUSH_VAR_1_FUNCTION_PARAMETER, "offset", "0 to 1", 0)                               \
    X(66, OP_POP_VAR, "size type_map", "1 + size to 0", 0)                                       \
    X(67, OP_POP_DISCARD, "discard_count", "discard_count to 0", 0)                              \
    X(68, OP_HOLD_ADDRESS, "", "unchanged", 0)                                                   \
    X(69, OP_RELEASE_HELD, "offset", "none", 0)                                                  \
    X(71, OP_POP_VAR_UNDER, "size type_map", "size + 1 to 0", 0)                                 \
    X(72, OP_PREP_FOR_MEMBER_FUNC_CALL, "", "1 to 0; stack 2 +3", 0)                             \
    X(73, OP_PUSH_SP_ONTO_ST2, "", "0 to 0; stack 2 +2", 0)                                      \
    X(74, OP_COPY_VAR, "size type_map", "2 to 0", 0)                                             \
    X(75, OP_PUSH_VAR_BORROWED, "", "1 to 1", 0)                                                  \
    X(76, OP_MOVE_SP_VALUE_TO_ST2, "", "1 to 0; stack 2 +1", 0)                                  \
    X(77, OP_SET_ST2_PTR_TO_SP, "size", "0 to 0; stack 2 +1", 0)                                 \
    X(78, OP_CONV_INT_TO_STRING, "", "1 to 1", 0)                                                \
    X(79, OP_CONV_DOUBLE_TO_STRING, "", "1 to 1", 0)                                             \
    X(80, OP_CONV_DECIMAL_TO_STRING, "", "1 to 1", 0)                                            \
    X(81, OP_CONV_BOOL_TO_STRING, "", "1 to 1", 0)                                               \
    X(82, OP_CONV_BINARY_TO_STRING, "", "1 to 1", 0)                                             \
    X(83, OP_CONV_LINK_TO_STRING, "", "1 to 1", 0)                                               \
    X(84, OP_CONV_INT_TO_DECIMAL, "conv_level", "in place", 0)                                   \
    X(85, OP_CONV_INT_TO_DOUBLE, "conv_level", "in place", 0)                                    \
    X(86, OP_CONV_DOUBLE_TO_INT, "conv_level", "in place", 0)                                    \
    X(87, OP_CONV_DOUBLE_TO_DECIMAL, "conv_level", "in place", 0)                                \
    X(88, OP_CONV_DECIMAL_TO_DOUBLE, "conv_level", "in place", 0)                                \
    X(89, OP_CONV_DECIMAL_TO_INT, "conv_level", "in place", 0)                                   \
    X(90, OP_PLUS_EQ_ADD_INT, "", "2 to 0", 0)                                                   \
    X(91, OP_PLUS_EQ_SUBTRACT_INT, "", "2 to 0", 0)                                              \
    X(92, OP_PLUS_EQ_MULT_INT, "", "2 to 0", 0)                                                  \
    X(93, OP_PLUS_EQ_DIV_INT, "", "2 to 0", 0)                                                   \
    X(94, OP_PLUS_EQ_ADD_DOUBLE, "", "2 to 0", 0)                                                \
    X(95, OP_PLUS_EQ_SUBTRACT_DOUBLE, "", "2 to 0", 0)                                           \
    X(96, OP_PLUS_EQ_MULT_DOUBLE, "", "2 to 0", 0)                                               \
    X(97, OP_PLUS_EQ_DIV_DOUBLE, "", "2 to 0", 0)                                                \
    X(98, OP_PLUS_EQ_ADD_DECIMAL, "", "2 to 0", 0)                                               \
    X(99, OP_PLUS_EQ_SUBTRACT_DECIMAL, "", "2 to 0", 0)                                          \
    X(100, OP_PLUS_EQ_MULT_DECIMAL, "", "2 to 0", 0)                                             \
    X(101, OP_PLUS_EQ_DIV_DECIMAL, "", "2 to 0", 0)                                              \
    X(102, OP_PLUS_EQ_CONCAT_STR, "", "2 to 1", 0)                                               \
    X(103, OP_STRCONCAT, "", "2 to 1", 0)                                                        \
    X(104, OP_ADD_CONST_TO_SP_ITEM, "add_sp_item", "in place", 0)                                \
    X(105, OP_DUPLICATE, "", "1 to 2", 0)                                                        \
    X(106, OP_ARRAY_BOUNDS_CHECK, "array_index_size error_text", "unchanged", 0)                 \
    X(107, OP_BULK_COPY, "size", "2 to 0", 0)                                                    \
    X(108, OP_BULK_COPY_REVS, "size", "2 to 0", 0)                                               \
    X(109, OP_ADD_TO_POINTER, "", "2 to 1", 0)                                                   \
    X(110, OP_INC_SP, "inc_sp_amount", "moves sp", 0)                                            \
    X(111, OP_VAR_INC, "itype", "1 to 0", 0)                                                     \
    X(112, OP_VAR_DEC, "itype", "1 to 0", 0)                                                     \
    X(113, OP_DEALLOC, "", "1 to 0", 0)                                                          \
    X(114, OP_RARRAY_SETSIZE, "size type1", "k + 2 to 0", 0)                                     \
    X(115, OP_RARRAY_DEREFERENCE, "", "k + 2 to 1", 0)                                           \
    X(116, OP_STRCONCAT_N_ITEMS, "str_concat_num_items", "n to 1", 0)                            \
    X(118, OP_NULL_ENTRY, "", "none", 0)                                                         \
    X(119, OP_LABEL, "jump_call_address", "none", 0)                                             \
    X(120, OP_ERROR, "error_text", "none", 0)                                                    \
    X(121, OP_CALL_SYSTEM_FUNCTION, "function_being_called_number jump_call_address", "call", 0) \
    X(122, OP_CALL_USER_FUNCTION, "function_being_called_number jump_call_address", "call", 0)   \
    X(123, OP_START_FUNCTION, "this_function_number function_name", "none", 0)                   \
    X(124, OP_END_FUNCTION, "this_function_number", "return", 0)                                 \
    X(125, OP_END_MAIN_FUNCTION, "", "none", 0)                                                  \
    X(126, OP_CALL_TABLE_FUNCTION, "", "1, call", 0)                                             \
    X(127, OP_CALL_TABLE_FUNCTION_BY_NUMBER, "", "1, call", 0)                                   \
    X(128, OP_JMP, "jump_call_address", "none", 1)                                               \
    X(129, OP_JMP_TRUE, "jump_call_address", "1 to 0", 1)                                        \
    X(130, OP_JMP_FALSE, "jump_call_address", "1 to 0", 1)                                       \
    X(131, OP_JMP_TRUE_DONT_POP, "jump_call_address", "none", 1)                                 \
    X(132, OP_JMP_FALSE_DONT_POP, "jump_call_address", "none", 1)                                \
    X(133, OP_APPEND_UNDER, "str_concat_num_items", "n + 1 to 0", 0)                             \
    X(134, OP_JMP_NULL, "jump_call_address", "1 to 0", 1)                                        \
    X(136, OP_JMP_LE_0_DONT_POP, "jump_call_address", "none", 1)                                 \
    X(137, OP_POP_JMP_LE, "jump_call_address", "2 to 1", 1)                                      \
    X(140, OP_EQ_INT_JMP, "jump_call_address", "2 to 1", 1)                                      \
    X(141, OP_EQ_DOUBLE_JMP, "jump_call_address", "2 to 1", 1)                                   \
    X(142, OP_EQ_DECIMAL_JMP, "jump_call_address", "2 to 1", 1)                                  \
    X(143, OP_EQ_BOOL_JMP, "jump_call_address", "2 to 1", 1)                                     \
    X(144, OP_EQ_STRING_JMP, "jump_call_address", "2 to 1", 1)                                   \
    X(145, OP_NEQ_INT_JMP, "jump_call_address", "2 to 1", 1)                                     \
    X(146, OP_NEQ_DOUBLE_JMP, "jump_call_address", "2 to 1", 1)                                  \
    X(147, OP_NEQ_DECIMAL_JMP, "jump_call_address", "2 to 1", 1)                                 \
    X(148, OP_NEQ_BOOL_JMP, "jump_call_address", "2 to 1", 1)                                    \
    X(149, OP_NEQ_STRING_JMP, "jump_call_address", "2 to 1", 1)                                  \
    X(150, OP_AND, "", "2 to 1", 0)                                                              \
    X(151, OP_OR, "", "2 to 1", 0)                                                               \
    X(152, OP_XOR, "", "2 to 1", 0)                                                              \
    X(153, OP_NOT, "", "1 to 1", 0)                                                              \
    X(154, OP_FOR_LOOP_1, "itype jump_call_address", "none", 1)                                  \
    X(155, OP_FOR_LOOP_2, "itype jump_call_address", "none", 1)                                  \
    X(156, OP_VPTR_SET_INT_TO_0, "", "none", 0)                                                  \
    X(157, OP_VPTR_SET_DECIMAL_TO_0, "", "none", 0)                                              \
    X(158, OP_VPTR_SET_DOUBLE_TO_0, "", "none", 0)                                               \
    X(159, OP_VPTR_SET_STRING_TO_NULL, "", "none", 0)                                            \
    X(160, OP_VPTR_SET_DATE_TO_NULL, "", "none", 0)                                              \
    X(161, OP_VPTR_SET_TIME_TO_NULL, "", "none", 0)                                              \
    X(162, OP_VPTR_SET_DATETIME_TO_NULL, "", "none", 0)                                          \
    X(163, OP_VPTR_SET_BINARY_TO_NULL, "", "none", 0)                                            \
    X(164, OP_VPTR_SET_INT, "ivalue", "none", 0)                                                 \
    X(165, OP_VPTR_SET_DECIMAL, "dvalue", "none", 0)                                             \
    X(166, OP_VPTR_SET_DOUBLE, "nvalue", "none", 0)                                              \
    X(167, OP_VPTR_SET_STRING, "u32_string_constant_value", "none", 0)                           \
    X(168, OP_VPTR_SET_DATE, "u32_string_constant_value", "none", 0)                             \
    X(169, OP_VPTR_SET_TIME, "u32_string_constant_value", "none", 0)                             \
    X(170, OP_VPTR_SET_DATETIME, "u32_string_constant_value", "none", 0)                         \
    X(171, OP_VPTR_SET_LOC, "ivalue", "none", 0)                                                 \
    X(172, OP_VPTR_REPEAT_1, "ivalue", "0 to 1", 0)                                              \
    X(173, OP_VPTR_REPEAT_2, "jump_call_address", "in place", 1)                                 \
    X(174, OP_VPTR_SET_PTR_TO_NULL, "", "none", 0)                                               \
    X(175, OP_VPTR_SET_AS_EMPTY, "", "none", 0)                                                  \
    X(176, OP_VPTR_SET_GLOBAL, "ivalue", "none", 0)                                              \
    X(177, OP_COPY_TO_ST3, "size", "size to 1", 0)                                               \
    X(178, OP_RESET_ST3_POINTER, "", "none", 0)                                                  \
    X(179, OP_SET_ST2_PTR_TO_SP_OFFSET, "offset", "0 to 0; stack 2 +1", 0)

namespace norvi {

// One past the highest opcode number: the dispatch table's size.
inline constexpr int NI_OPCODE_LIMIT = 180;

// Each row becomes one enumerator and the other three columns are dropped: X(31, OP_ADD_INT, "",
// "2 to 1", 0) turns into OP_ADD_INT = 31, and the comma left after the last one is legal. Two
// rows with the same name fail to compile here, but two with the same number do not, since
// enumerators may share a value. The fixed short base lets a t_opcode hold a gap number such as 0
// or 70, so having this type does not prove that a value is an opcode; is_opcode answers that.
// Being unscoped, the names convert to the int parameters below without a cast.
enum t_opcode : short {
#define NI_OPCODE_ENUM(num, name, fields, effect, jump) name = num,
    NI_OPCODES(NI_OPCODE_ENUM)
#undef NI_OPCODE_ENUM
};

// The OP_* name of an opcode, or "" for a number that is no opcode.
const char* ni_op_name(int op);

// True exactly for the opcodes whose jump_call_address is a resolved label index
// (128 to 132, 134, 136, 137, 140 to 149, 154, 155 and 173).
bool is_jump_op(int op);

// True when the number is an opcode of the table.
bool is_opcode(int op);

}  // namespace norvi
