// Shared helpers of the statement and expression compiler: token access, keyword spellings,
// register names, emitted-text pieces, and the statement parsers that parse_stat dispatches to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decl.h"
#include "scanner.h"
#include "stat.h"

namespace norvc {

using norv::TokenCode;

// ---- Current token ----

inline TokenCode cur_tok(const Compile &c) { return c.scan.gcurr_tok; }
inline const std::string &cur_text(const Compile &c) { return c.scan.gcurr_token_text; }
inline TokenCode lookahead_tok(const Compile &c) { return c.scan.glookahead_tok; }
inline const std::string &src_pos(const Compile &c) { return c.scan.gsource_file_id_txt; }

// The keyword-language spelling of a keyword token (type texts are built from them).
inline const std::string &kw(const Compile &c, TokenCode tok) {
    return c.scan.token_text[static_cast<size_t>(tok)];
}

// "link to <target>" in the current keyword spellings.
std::string link_to_text(const Compile &c, const std::string &target);

// ---- Type classes by exact type text ----

bool is_type(const Compile &c, const std::string &type1, TokenCode keyword);

// ---- Registers ----

// The kind letters of the register that holds a value of `type1` (i, f, n, b, ld, d, s).
std::string register_kind(Compile &c, const std::string &type1);
std::string reg_name(const std::string &kind, int64_t n);  // "_norvsys_register_<kind>_<n>"
// Takes a register for a value of `type1` and returns its name.
std::string alloc_register_name(Compile &c, const std::string &type1);

// A C string literal holding the current source position: "\"File: ...: Line number: n\"".
std::string quoted_src(const Compile &c);

inline std::string to_dec(int64_t n) { return std::to_string(n); }

// ---- Nesting ----

// Counts one level of statement or expression nesting while it lives. Past the limit the
// compile ends at once with a report, instead of the recursive parsers overflowing the stack.
// An array's index is a level too (`Level::Index`), since it may hold another index: the C text
// of each index wraps the text of the one inside it, so unbounded index nesting would cost
// compile time growing with the square of its depth; where the stack runs short first, its report
// names the indexes.
// A guard made with no levels counts the steps of a loop that nest their C one more each (the
// link steps of a `..` chain): `deeper` adds one level until the guard ends.
class NestingGuard {
public:
    enum class Level { Statement, Index };
    explicit NestingGuard(Compile &c, Level level = Level::Statement, int64_t levels = 1);
    ~NestingGuard();
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    void deeper();

private:
    Compile &c_;
    Level level_;
    int64_t levels_ = 0;
};

// ---- Loop-control list ----

bool loop_control_has(const Compile &c, const std::string &name);
void loop_control_enter(Compile &c, const std::string &name);
void loop_control_leave(Compile &c, const std::string &name);

// ---- Statement parsers dispatched by parse_stat ----

void parse_if_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_while_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_do_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_repeat_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_for_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_switch_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_scan_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_scan_list_data_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_scan_list_keys_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_scan_db_statement(Compile &c, int64_t fn, bool in_void_function);
void parse_setsize_statement(Compile &c, int64_t fn);

// The C test that two values held in one `var` each (string, date, time, datetime, binary) are
// equal, given their addresses.
std::string var_held_equal(Compile &c, const std::string &type1, const std::string &left,
                           const std::string &right);

// A variable reference at the current NAME token (resolved, marked used when warnings are shown),
// with its dereference chain; returns its type and leaves its C text in `text`.
std::string parse_variable_reference(Compile &c, int64_t fn, std::string &text);

// Parses a body statement one indent level deeper, between "{" and "}" lines.
void parse_nested_body(Compile &c, int64_t fn, bool in_void_function);

// ---- Operands evaluated from the left (sequence.cpp) ----

// True when a call of f can free, move or change storage a statement is using.
bool call_can_intervene(Compile &c, const FunctionDetails &f);
// True when C text reads through, or takes an address into, an array's elements or a linked block.
bool reaches_storage(const std::string &text);

// The counters an operand's parse moves (see StatState), taken before the operand.
struct OperandMark {
    int64_t calls = 0;
    int64_t effects = 0;
};
OperandMark mark_operand(const Compile &c);

// One operand of a list: its C text and what it holds.
struct Operand {
    std::string text;
    bool calls = false;       // a call that can intervene
    bool effects = false;     // a call of any function or an increment: it runs once, in its turn
    bool text_value = false;  // a text read where a variable lies: copied when it is reached
};

// The operand just parsed into `text`, with what it ran and read since `before`.
Operand take_operand(Compile &c, std::string text, const OperandMark &before, bool text_value);
// The same for an operand parsed between two marks, before the operands after it.
Operand operand_between(Compile &c, std::string text, const OperandMark &before, const OperandMark &after,
                        bool text_value);
// True when the operands must run from the left: there are two or more, and one of them runs a
// call or an increment.
bool needs_left_order(const std::vector<Operand> &operands);
// Keeps the copy of a text value only where an operand after it runs a call or an increment,
// which could change the text before the operands are used.
void copy_texts_before_effects(std::vector<Operand> &operands);
// The start of a statement expression that takes each operand in turn into a temporary, and
// makes each operand's text its temporary; the caller adds the expression and "; })".
std::string left_order_start(Compile &c, std::vector<Operand> &operands);
// The declaration of a temporary that takes one operand (its value, its address, or a copy of
// its text when it is a text value); the operand's text becomes the temporary.
std::string take_in_turn(Compile &c, Operand &operand);
// For the two operands of an operator: the start of their statement expression, their texts made
// its temporaries, where they must run from the left; "" otherwise. Out of line, so that the
// frames of the recursive parsers stay small.
[[gnu::noinline]] std::string pair_in_left_order(Compile &c, Operand &left, Operand &right);
// The C text of an operator chain so far, kept in pieces: each operator wraps the text before it
// (`(a) + (b)` around a), and building each wrap as a whole text would copy the chain so far at
// every operator, time growing with the square of the chain's length. `wrapped` takes the text
// of the next operator built over kHole in place of the chain so far: the first kHole in it is
// where the chain goes (every template writes its left operand before its right one).
inline constexpr char kHole = '\x01';
class WrappedText {
public:
    explicit WrappedText(std::string core) : core_(std::move(core)) {}
    void wrapped(const std::string &around);
    void append(const std::string &tail) { closes_ += tail; }
    // The text, where nothing wraps it yet; nullptr otherwise.
    const std::string *whole() const { return opens_.empty() && closes_.empty() ? &core_ : nullptr; }
    std::string text() &&;

private:
    std::string core_;
    std::vector<std::string> opens_;  // innermost first
    std::string closes_;
};

// A copy of the text at `text` in a new s-register, as a C expression giving the register.
std::string copy_into_register_s(Compile &c, const std::string &text);
// A place of type type1 located once, its calls run once: a line written now takes its address
// into a p register, and the C text returned reaches the place through it (for a C scalar, the
// lvalue; for any other type, the address).
std::string located_once(Compile &c, const std::string &type1, const std::string &place);

// The C text that reaches variable `name` for a statement that names it directly (loop and
// scan variables): a member of the current object or a scalar parameter gets its access form.
std::string plain_variable_text(Compile &c, int64_t fn, const std::string &name,
                                const std::string &type1);

}  // namespace norvc
