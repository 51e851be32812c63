// Token codes shared by the compiler's and the interpreter's scanners: one table, from which
// the enumeration and the name lookup are built. Codes are fixed numbers; gaps are unused.
#pragma once

#include <cstdint>
#include <string_view>

// X(name, code): operators, literals and directives that the lexers assign themselves, then the
// keyword codes that a keyword-language file gives to keyword texts.
#define NORV_TOKEN_TABLE(X)                                                                        \
    X(TOK_EOF, 0) X(TOK_EQ, 1) X(TOK_NE, 2) X(TOK_LT, 3) X(TOK_LE, 4) X(TOK_GT, 5) X(TOK_GE, 6)    \
    X(TOK_PLUS, 7) X(TOK_SUBTRACT_MINUS, 8) X(TOK_MULT, 9) X(TOK_DIV, 10) X(TOK_NAME, 11)          \
    X(TOK_LPARENTHESIS, 13) X(TOK_RPARENTHESIS, 14) X(TOK_LBRACE, 15) X(TOK_RBRACE, 16)            \
    X(TOK_COMMA, 17) X(TOK_ASSIGN, 18) X(TOK_SEMICOLON, 27) X(TOK_POW, 29)                         \
    X(TOK_ADDR_STRCONCAT, 30) X(TOK_STRING_CONSTANT, 31) X(TOK_LBRACKET, 32)                       \
    X(TOK_RBRACKET, 33) X(TOK_DATE_CONSTANT, 43) X(TOK_TIME_CONSTANT, 44)                          \
    X(TOK_DATETIME_CONSTANT, 45) X(TOK_BOOLEAN_CONSTANT, 46) X(TOK_INC, 54) X(TOK_DEC, 55)         \
    X(TOK_ASSIGN_INC, 57) X(TOK_ASSIGN_DEC, 58) X(TOK_ASSIGN_STRCONCAT, 59) X(TOK_DOT, 62)         \
    X(TOK_ASSIGN_MULT, 63) X(TOK_ASSIGN_DIV, 64) X(TOK_COLON, 80) X(TOK_OPEN_HASH, 81)             \
    X(TOK_CLOSE_HASH, 82) X(TOK_NUMBER, 83)                                                        \
    X(TOK_AND, 100) X(TOK_ARRAY, 101) X(TOK_BINARY, 102) X(TOK_BOOL, 103) X(TOK_BYTE, 104)         \
    X(TOK_CALL_FUNCTION, 105) X(TOK_CALL_FUNCTION_BY_NUMBER, 106) X(TOK_CASE, 107)                 \
    X(TOK_CONST, 108) X(TOK_DATE, 109) X(TOK_DATETIME, 110) X(TOK_DECIMAL, 111)                    \
    X(TOK_DEFAULT, 112) X(TOK_DO, 113) X(TOK_DOUBLE, 114) X(TOK_ELSE, 115) X(TOK_EXTERN, 116)      \
    X(TOK_FALSE, 117) X(TOK_FALSE_UPPERCASE, 118) X(TOK_FLOAT, 119) X(TOK_FOR, 120)                \
    X(TOK_FREE, 121) X(TOK_FUNCTION, 122) X(TOK_FUNCTION_TABLE, 123) X(TOK_GENERAL, 124)           \
    X(TOK_IF, 125) X(TOK_IN, 126) X(TOK_INCLUDE, 127) X(TOK_INT, 128) X(TOK_LINK, 129)             \
    X(TOK_LINK_MODULE, 130) X(TOK_LONG_DOUBLE, 131) X(TOK_MAIN, 132) X(TOK_MEDIUM_INT, 133)        \
    X(TOK_MOD, 134) X(TOK_MODULE_NAME, 135) X(TOK_MODULE_TYPE, 136) X(TOK_NEW, 137)                \
    X(TOK_NOT, 138) X(TOK_OBJECT, 139) X(TOK_OF, 140) X(TOK_OR, 141) X(TOK_REF, 142)               \
    X(TOK_REPEAT, 143) X(TOK_RESIZABLE, 144) X(TOK_SCAN_LIST, 145) X(TOK_SCAN_LIST_DATA, 146)      \
    X(TOK_SCAN_LIST_KEYS, 147) X(TOK_SCAN_DB, 148) X(TOK_SECONDARY, 149) X(TOK_SETSIZE, 150)       \
    X(TOK_SHORT_INT, 151) X(TOK_STEP, 152) X(TOK_STRING, 153) X(TOK_SWITCH, 154)                   \
    X(TOK_TIME, 155) X(TOK_TIMES, 156) X(TOK_TO, 157) X(TOK_TRUE, 158)                             \
    X(TOK_TRUE_UPPERCASE, 159) X(TOK_TYPE, 160) X(TOK_VAL, 161) X(TOK_VAR, 162) X(TOK_VOID, 163)   \
    X(TOK_WHILE, 164) X(TOK_XOR, 165)                                                              \
    X(TOK_HASH_IF, 166) X(TOK_HASH_END, 167) X(TOK_HASH_SET, 168) X(TOK_HASH_ELSE, 169)

namespace norv {

// A token code is a signed 64-bit number; a keyword file gives each keyword code one or more keyword
// texts, and may give a keyword text an operator's code.
using TokenCode = std::int64_t;

#define NORV_TOKEN_CONSTANT(name, code) inline constexpr TokenCode name = code;
NORV_TOKEN_TABLE(NORV_TOKEN_CONSTANT)
#undef NORV_TOKEN_CONSTANT

// Keyword codes lie in this range; token_text tables are indexed by code below kTokenTextSize.
inline constexpr TokenCode kFirstKeywordCode = 100;
inline constexpr TokenCode kLastKeywordCode = 165;
inline constexpr int kTokenTextSize = 200;

// The table's name for a code ("TOK_VAR"), or the empty view for an unused code.
constexpr std::string_view token_name(TokenCode code) {
#define NORV_TOKEN_CASE(name, value) \
    if (code == value) return #name;
    NORV_TOKEN_TABLE(NORV_TOKEN_CASE)
#undef NORV_TOKEN_CASE
    return {};
}

}  // namespace norv
